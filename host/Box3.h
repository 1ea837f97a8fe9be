#pragma once
// An axis-aligned box. Empty means pmin > pmax (the state after construction or Init()).
#include "host/Point3.h"

class Matrix3;

class Box3 {
 public:
  Point3 pmin = Point3(1e30f, 1e30f, 1e30f);
  Point3 pmax = Point3(-1e30f, -1e30f, -1e30f);

  Box3() = default;
  Box3(const Point3& p, const Point3& q) : pmin(p), pmax(q) {}

  /// Makes the box empty.
  void Init();
  bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
  /// A cube of the given side centred on p.
  void MakeCube(const Point3& p, float side);

  Point3 Min() const { return pmin; }
  Point3 Max() const { return pmax; }
  Point3 Center() const { return (pmin + pmax) * 0.5f; }
  /// Size along each axis (pmax - pmin).
  Point3 Width() const { return pmax - pmin; }
  /// Corner i (0..7): x from bit 0, y from bit 1, z from bit 2; a clear bit takes the minimum.
  Point3 operator[](int i) const;

  /// Grows the box to hold p / another box (an empty box adds nothing).
  Box3& operator+=(const Point3& p);
  Box3& operator+=(const Box3& b);
  /// Adds points, each transformed by tm when given.
  void IncludePoints(const Point3* pts, int count, const Matrix3* tm = nullptr);
  /// Moves the box.
  void Translate(const Point3& p);
  /// Scales the box about its centre.
  void Scale(float s);
  /// Widens every side by s.
  void EnlargeBy(float s);

  bool Contains(const Point3& p) const;
  bool Contains(const Box3& b) const;
  bool Intersects(const Box3& b) const;

  /// The box around the eight corners transformed by tm; an empty box stays empty.
  Box3 operator*(const Matrix3& tm) const;
  bool operator==(const Box3& b) const { return pmin == b.pmin && pmax == b.pmax; }
};
