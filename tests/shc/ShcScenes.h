#pragma once
// Small scenes of box pieces for the rigid core's tests and benchmark: one line builds a tower, a
// pair or a pile.
#include <cmath>
#include <vector>

#include "fracture/FractureRecords.h"
#include "shc/WorldRecords.h"

namespace shc::test {

/// A closed box mesh around its centre (the mass-frame origin), outward winding.
inline Piece BoxPiece(const V3& centre, const V3& half) {
  Piece p;
  p.position = centre;
  for (int i = 0; i < 8; ++i) {
    p.vertices.push_back(
        V3((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z));
  }
  // Two triangles per face, counter-clockwise seen from outside.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    p.triangles.insert(p.triangles.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
  }
  const float x = 2 * half.x, y = 2 * half.y, z = 2 * half.z;
  p.volume = x * y * z;
  p.inertia = V3((y * y + z * z), (x * x + z * z), (x * x + y * y)) * (p.volume / 12.0f);
  p.boxMin = -half;
  p.boxMax = half;
  return p;
}

/// A column of unit cubes standing on z = 0, bonded face to face.
inline FractureResult Tower(int count, float side = 1.0f) {
  FractureResult r;
  const float h = side * 0.5f;
  for (int i = 0; i < count; ++i) {
    r.pieces.push_back(BoxPiece(V3(0, 0, h + side * i), V3(h, h, h)));
  }
  for (int i = 0; i + 1 < count; ++i) {
    PieceBond b;
    b.a = i;
    b.b = i + 1;
    b.centroid = V3(0, 0, side * (i + 1));
    b.area = side * side;
    r.bonds.push_back(b);
  }
  return r;
}

/// A loose grid of nx x ny x nz boxes of the given side with gaps, starting at height z0.
inline FractureResult Pile(int nx, int ny, int nz, float side, float gap, float z0) {
  FractureResult r;
  const float h = side * 0.5f, step = side + gap;
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        // A small shift per layer so that the boxes do not land exactly on each other.
        const float shift = 0.13f * side * static_cast<float>(k % 3);
        r.pieces.push_back(
            BoxPiece(V3(i * step + shift, j * step - shift, z0 + h + k * step), V3(h, h, h)));
      }
    }
  }
  return r;
}

/// Settings in metres (one scene unit is a metre).
inline WorldSettings MetreSettings() {
  WorldSettings s;
  s.metresPerUnit = 1.0f;
  return s;
}

}  // namespace shc::test
