/*
 * Grows, moves, tests and transforms a box held as two corners. Emptiness is encoded as inverted
 * corners, so growing needs no special first step, while the methods that move or resize the box
 * return early when it is empty.
 */
#include "host/Box3.h"

#include <algorithm>

#include "host/Matrix3.h"

void Box3::Init() {
  // Inverted bounds let the first point set both corners: adding x = 1 gives min(1e30, 1) = 1 and
  // max(-1e30, 1) = 1.
  pmin = Point3(1e30f, 1e30f, 1e30f);
  pmax = Point3(-1e30f, -1e30f, -1e30f);
}

void Box3::MakeCube(const Point3& p, float side) {
  const float h = 0.5f * side;
  pmin = p - Point3(h, h, h);
  pmax = p + Point3(h, h, h);
}

Point3 Box3::operator[](int i) const {
  // Corner 5 is binary 101: maximum x, minimum y, maximum z.
  return Point3((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z);
}

Box3& Box3::operator+=(const Point3& p) {
  pmin = Point3(std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z));
  pmax = Point3(std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z));
  return *this;
}

Box3& Box3::operator+=(const Box3& b) {
  // Adding an empty box's corners would stretch this one to 1e30 on every axis.
  if (b.IsEmpty()) return *this;
  *this += b.pmin;
  *this += b.pmax;
  return *this;
}

void Box3::IncludePoints(const Point3* pts, int count, const Matrix3* tm) {
  if (!pts) return;
  for (int i = 0; i < count; ++i) *this += tm ? pts[i] * *tm : pts[i];
}

void Box3::Translate(const Point3& p) {
  if (IsEmpty()) return;
  pmin += p;
  pmax += p;
}

void Box3::Scale(float s) {
  if (IsEmpty()) return;
  const Point3 c = Center();
  // h is the new half size: width 4 with s = 2 gives h = 4, so the new width is 8.
  const Point3 h = Width() * (0.5f * s);
  pmin = c - h;
  pmax = c + h;
}

void Box3::EnlargeBy(float s) {
  if (IsEmpty()) return;
  pmin -= Point3(s, s, s);
  pmax += Point3(s, s, s);
}

bool Box3::Contains(const Point3& p) const {
  return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
         p.z <= pmax.z;
}

bool Box3::Contains(const Box3& b) const {
  return !b.IsEmpty() && Contains(b.pmin) && Contains(b.pmax);
}

bool Box3::Intersects(const Box3& b) const {
  if (IsEmpty() || b.IsEmpty()) return false;
  // Boxes that merely touch count as intersecting.
  return pmin.x <= b.pmax.x && pmax.x >= b.pmin.x && pmin.y <= b.pmax.y && pmax.y >= b.pmin.y &&
         pmin.z <= b.pmax.z && pmax.z >= b.pmin.z;
}

Box3 Box3::operator*(const Matrix3& tm) const {
  Box3 r;
  if (IsEmpty()) return r;
  // All eight corners are needed, since a rotation can make any of them the new extreme.
  for (int i = 0; i < 8; ++i) r += (*this)[i] * tm;
  return r;
}
