#pragma once
// A convex polyhedron cut down by half-spaces: one seed's Voronoi cell.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fracture/V3.h"

namespace shc {

/// Orthonormal basis (u, v) of the plane with normal n; (u, v, n) is right-handed.
void PlaneBasis(const V3& n, V3& outU, V3& outV);

/// The faces share their corner points, so a clip computes each crossing once and neighbouring
/// faces always agree on their common edges. Every face polygon is counter-clockwise seen from
/// outside; a box face has face seed -1. A clip rewrites only the faces it cuts; the corners it
/// cuts away keep their slots (reused by later crossings) until Compact.
class VoronoiCell {
 public:
  std::int32_t FaceCount() const { return static_cast<std::int32_t>(faces_.size()); }
  std::int32_t FaceSize(std::int32_t f) const { return Face(f).count; }
  /// Index into Points() of corner k of face f.
  std::int32_t FaceCorner(std::int32_t f, std::int32_t k) const {
    return corners_[static_cast<std::size_t>(Face(f).start + k)];
  }
  const V3& FacePoint(std::int32_t f, std::int32_t k) const {
    return points_[static_cast<std::size_t>(FaceCorner(f, k))];
  }
  /// The seed on the other side of face f, -1 for a face of the starting box.
  std::int32_t FaceSeed(std::int32_t f) const { return Face(f).seed; }
  /// Unit outward normal n and offset d of face f's plane: n . x = d on it.
  const V3& FaceNormal(std::int32_t f) const { return Face(f).normal; }
  float FaceOffset(std::int32_t f) const { return Face(f).offset; }
  /// The corner positions; after Compact exactly the corners the faces use.
  const std::vector<V3>& Points() const { return points_; }
  bool Empty() const { return faces_.empty(); }

  void Reset();
  /// Replaces the cell by the box min..max.
  void SetBox(const V3& boxMin, const V3& boxMax);
  /// Keeps the half-space normal . x <= offset. True when the cell changed (also when it became
  /// empty), false when no corner lay more than eps outside.
  bool ClipByPlane(const V3& normal, float offset, std::int32_t seed, float eps);
  /// Largest distance from p to a corner.
  float Radius(const V3& p) const;
  /// Makes the cell keep its largest distance from centre up to date through every clip.
  void TrackRadius(const V3& centre);
  /// The largest distance from the tracked centre to a corner.
  float TrackedRadius() const { return std::sqrt(radiusSq_); }
  /// Drops the corners no face uses and numbers the rest in the order the faces use them.
  void Compact();

 private:
  struct FaceSlot {
    std::int32_t start = 0;  ///< first corner in corners_
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    std::int32_t seed = -1;
    V3 normal;
    float offset = 0.0f;
  };
  struct Crossing {
    std::int32_t a;
    std::int32_t b;
    std::int32_t id;
  };

  const FaceSlot& Face(std::int32_t f) const { return faces_[static_cast<std::size_t>(f)]; }
  std::int32_t AddPoint(const V3& p);
  void StoreFace(FaceSlot& slot, const std::int32_t* ids, std::int32_t count);
  void RemoveThinCorners();
  void CompactCorners();

  std::vector<V3> points_;
  std::vector<FaceSlot> faces_;
  std::vector<std::int32_t> corners_;  ///< the faces' corner lists, each in its own slot
  std::size_t usedCorners_ = 0;        ///< corners the live faces hold

  // The corners again, one array per coordinate, with 0 for a used corner or -1e30 for one cut
  // away in mask_: the test that a plane misses the cell runs over them without branches.
  std::vector<float> xs_;
  std::vector<float> ys_;
  std::vector<float> zs_;
  std::vector<float> mask_;
  std::vector<std::int32_t> free_;  ///< slots of corners cut away
  std::size_t deadCount_ = 0;
  V3 centre_;
  float radiusSq_ = 0.0f;

  std::vector<float> side_;
  std::vector<std::int32_t> class_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t epoch_ = 0;
  std::vector<Crossing> crossings_;
  std::vector<std::int32_t> onPlane_;
  std::vector<std::int32_t> outsideIds_;
  std::vector<std::int32_t> rebuilt_;
  std::vector<std::int32_t> merged_;
  std::vector<std::int32_t> renumber_;
  std::vector<std::int32_t> order_;
  std::vector<float> angles_;
  std::vector<std::int32_t> uses_;
  std::vector<V3> newPoints_;
  std::vector<std::int32_t> newCorners_;
};

}  // namespace shc
