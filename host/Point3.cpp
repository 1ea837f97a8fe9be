/*
 * Defines Point3's constant points and its out-of-line component searches and normalising.
 */
#include "host/Point3.h"

const Point3 Point3::Origin(0.0f, 0.0f, 0.0f);
const Point3 Point3::XAxis(1.0f, 0.0f, 0.0f);
const Point3 Point3::YAxis(0.0f, 1.0f, 0.0f);
const Point3 Point3::ZAxis(0.0f, 0.0f, 1.0f);

// Ties go to the lower index: (-3, 3, 1) gives 0.
int Point3::MaxComponent() const {
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  if (ax >= ay && ax >= az) return 0;
  return ay >= az ? 1 : 2;
}

int Point3::MinComponent() const {
  const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  if (ax <= ay && ax <= az) return 0;
  return ay <= az ? 1 : 2;
}

Point3& Point3::Unify() {
  const float len = Length();
  if (len > 0.0f) *this /= len;
  return *this;
}

// Works on a copy, so this point keeps its length.
Point3 Point3::Normalize() const {
  Point3 p(*this);
  return p.Unify();
}
