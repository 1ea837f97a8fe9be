/*
 * Keeps one convex cell as a box that is cut down by half-spaces. SetBox makes the eight corners
 * and six walls, TrackRadius sets the centre for the running radius, and ClipByPlane then removes
 * what lies beyond a plane and closes the gap with a new face. Corners live in points_ and again
 * in padded coordinate arrays for the lane loops, where mask_ switches off freed slots; faces are
 * index ranges in the shared pool corners_. Slots and pool space are reused between cuts, and the
 * compaction steps tidy them when a cut degenerates or the pool grows too sparse.
 */
#include "fracture/VoronoiCell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TN_CELL_SSE 1
#else
#define TN_CELL_SSE 0
#endif

namespace shc {

// Expects a unit normal. The helper axis is one whose component of n is small: if x and y are both
// at least 0.6, z is at most about 0.53, so the cross product cannot vanish. The result is
// right-handed, u x v = n; for n = (0, 0, 1) it is u = (0, -1, 0) and v = (1, 0, 0).
void PlaneBasis(const V3& n, V3& outU, V3& outV) {
  V3 h(0.0f, 0.0f, 1.0f);
  if (std::fabs(n.x) < 0.6f) {
    h = V3(1.0f, 0.0f, 0.0f);
  } else if (std::fabs(n.y) < 0.6f) {
    h = V3(0.0f, 1.0f, 0.0f);
  }
  outU = V3::Normalized(V3::Cross(h, n));
  outV = V3::Cross(n, outU);
}

namespace {

// A monotone stand-in for atan2(y, x) over (-pi, pi]: the same order, no transcendental call.
float PseudoAngle(float y, float x) {
  const float sum = std::fabs(x) + std::fabs(y);
  if (!(sum > 0.0f)) return 0.0f;
  // The right half-plane maps to -1..1, the upper left to 1..2 and the lower left to -2..-1. The
  // directions (0, -1), (1, 0), (0, 1) and (-1, 0) give -1, 0, 1 and 2.
  const float t = y / sum;
  if (x >= 0.0f) return t;
  return y >= 0.0f ? 2.0f - t : -2.0f - t;
}

// Never shrinks, so scratch arrays keep their storage and old contents; callers must not expect
// cleared values.
template <typename T>
void Grow(std::vector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

// The coordinate arrays stay a multiple of this length in both builds, so four-wide loads never
// run past the end.
constexpr std::size_t kLane = 4;

// For example, 5 becomes (5 + 3) / 4 * 4 = 8.
std::size_t RoundUpToLanes(std::size_t n) {
  return (n + kLane - 1) / kLane * kLane;
}

// The lane loops below run over whole groups of four; the padding entries carry -1e30 in
// their mask, like corners cut away, so they never count.
#if TN_CELL_SSE
float HorizontalMax(__m128 v) {
  // Takes the maximum with neighbours swapped, then with halves swapped: 1, 7, 3, 5 becomes 7, 7,
  // 5, 5 and then 7 in all lanes.
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_cvtss_f32(v);
}
#endif

// Largest normal . corner over the used corners.
float HighestDot(const V3& n, const float* xs, const float* ys, const float* zs, const float* mask,
                 std::size_t count) {
#if TN_CELL_SSE
  // The mask is added to the dot product, so a freed slot or padding entry ends near -1e30 and
  // loses to any used corner without a branch.
  const __m128 nx = _mm_set1_ps(n.x);
  const __m128 ny = _mm_set1_ps(n.y);
  const __m128 nz = _mm_set1_ps(n.z);
  __m128 best = _mm_set1_ps(-1e30f);
  for (std::size_t i = 0; i < count; i += kLane) {
    const __m128 s = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(nx, _mm_loadu_ps(xs + i)), _mm_mul_ps(ny, _mm_loadu_ps(ys + i))),
        _mm_add_ps(_mm_mul_ps(nz, _mm_loadu_ps(zs + i)), _mm_loadu_ps(mask + i)));
    best = _mm_max_ps(best, s);
  }
  return HorizontalMax(best);
#else
  float best = -1e30f;
  for (std::size_t i = 0; i < count; ++i) {
    const float s = n.x * xs[i] + n.y * ys[i] + n.z * zs[i] + mask[i];
    best = s > best ? s : best;
  }
  return best;
#endif
}

// Largest squared distance from c over the used corners.
float FarthestSq(const V3& c, const float* xs, const float* ys, const float* zs, const float* mask,
                 std::size_t count) {
#if TN_CELL_SSE
  const __m128 cx = _mm_set1_ps(c.x);
  const __m128 cy = _mm_set1_ps(c.y);
  const __m128 cz = _mm_set1_ps(c.z);
  // Starts at zero, so masked entries cannot win and a cell without corners gives 0.
  __m128 best = _mm_setzero_ps();
  for (std::size_t i = 0; i < count; i += kLane) {
    const __m128 dx = _mm_sub_ps(_mm_loadu_ps(xs + i), cx);
    const __m128 dy = _mm_sub_ps(_mm_loadu_ps(ys + i), cy);
    const __m128 dz = _mm_sub_ps(_mm_loadu_ps(zs + i), cz);
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)),
                                _mm_add_ps(_mm_mul_ps(dz, dz), _mm_loadu_ps(mask + i)));
    best = _mm_max_ps(best, d);
  }
  return HorizontalMax(best);
#else
  float best = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const float dx = xs[i] - c.x;
    const float dy = ys[i] - c.y;
    const float dz = zs[i] - c.z;
    const float d = dx * dx + dy * dy + dz * dz + mask[i];
    best = d > best ? d : best;
  }
  return best;
#endif
}

// Side of every corner, and the largest squared distance from c over the corners that stay.
float SidesAndKeptSq(const V3& n, float offset, float eps, const V3& c, const float* xs,
                     const float* ys, const float* zs, const float* mask, std::size_t count,
                     float* side) {
#if TN_CELL_SSE
  const __m128 nx = _mm_set1_ps(n.x);
  const __m128 ny = _mm_set1_ps(n.y);
  const __m128 nz = _mm_set1_ps(n.z);
  const __m128 d0 = _mm_set1_ps(offset);
  const __m128 e = _mm_set1_ps(eps);
  const __m128 cx = _mm_set1_ps(c.x);
  const __m128 cy = _mm_set1_ps(c.y);
  const __m128 cz = _mm_set1_ps(c.z);
  __m128 best = _mm_setzero_ps();
  for (std::size_t i = 0; i < count; i += kLane) {
    const __m128 x = _mm_loadu_ps(xs + i);
    const __m128 y = _mm_loadu_ps(ys + i);
    const __m128 z = _mm_loadu_ps(zs + i);
    const __m128 m = _mm_loadu_ps(mask + i);
    const __m128 s = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, x), _mm_mul_ps(ny, y)),
                                           _mm_add_ps(_mm_mul_ps(nz, z), m)),
                                d0);
    // Masked entries also get a side near -1e30, which ClipByPlane then reads as inside.
    _mm_storeu_ps(side + i, s);
    const __m128 dx = _mm_sub_ps(x, cx);
    const __m128 dy = _mm_sub_ps(y, cy);
    const __m128 dz = _mm_sub_ps(z, cz);
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)),
                                _mm_add_ps(_mm_mul_ps(dz, dz), m));
    // The comparison mask turns the distance of a corner beyond eps into zero, so corners about to
    // be cut do not hold the radius up.
    best = _mm_max_ps(best, _mm_andnot_ps(_mm_cmpgt_ps(s, e), d));
  }
  return HorizontalMax(best);
#else
  float best = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const float s = n.x * xs[i] + n.y * ys[i] + n.z * zs[i] + mask[i] - offset;
    side[i] = s;
    const float dx = xs[i] - c.x;
    const float dy = ys[i] - c.y;
    const float dz = zs[i] - c.z;
    const float d = s > eps ? 0.0f : dx * dx + dy * dy + dz * dz + mask[i];
    best = d > best ? d : best;
  }
  return best;
#endif
}

}  // namespace

// Leaves centre_, radiusSq_ and epoch_ as they are. Old stamps in seen_ stay harmless because
// epoch_ keeps advancing.
void VoronoiCell::Reset() {
  points_.clear();
  faces_.clear();
  corners_.clear();
  usedCorners_ = 0;
  xs_.clear();
  ys_.clear();
  zs_.clear();
  mask_.clear();
  free_.clear();
  deadCount_ = 0;
}

// Takes the most recently freed slot first. The point, its lane copies and the mask must change
// together, since the lane loops never look at points_.
std::int32_t VoronoiCell::AddPoint(const V3& p) {
  std::int32_t id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
    --deadCount_;
    const std::size_t i = static_cast<std::size_t>(id);
    points_[i] = p;
    xs_[i] = p.x;
    ys_[i] = p.y;
    zs_[i] = p.z;
    mask_[i] = 0.0f;
  } else {
    id = static_cast<std::int32_t>(points_.size());
    points_.push_back(p);
    // Grows by a whole group of four with the new masks switched off: the fifth point takes the
    // arrays from 4 to 8 and leaves three padding entries.
    if (points_.size() > xs_.size()) {
      xs_.resize(xs_.size() + kLane, 0.0f);
      ys_.resize(ys_.size() + kLane, 0.0f);
      zs_.resize(zs_.size() + kLane, 0.0f);
      mask_.resize(mask_.size() + kLane, -1e30f);
    }
    const std::size_t i = static_cast<std::size_t>(id);
    xs_[i] = p.x;
    ys_[i] = p.y;
    zs_[i] = p.z;
    mask_[i] = 0.0f;
  }
  return id;
}

// A list that fits is overwritten in place; a longer one moves to the end of the pool with four
// spare entries, and its old block stays as a gap until CompactCorners. The ids must not point
// into corners_, because the resize can move it.
void VoronoiCell::StoreFace(FaceSlot& slot, const std::int32_t* ids, std::int32_t count) {
  if (count > slot.capacity) {
    slot.start = static_cast<std::int32_t>(corners_.size());
    slot.capacity = count + 4;
    corners_.resize(corners_.size() + static_cast<std::size_t>(slot.capacity));
  }
  std::memcpy(corners_.data() + slot.start, ids,
              sizeof(std::int32_t) * static_cast<std::size_t>(count));
  // slot.count must still hold the old length here, so that usedCorners_ changes by the difference
  // only.
  usedCorners_ =
      usedCorners_ + static_cast<std::size_t>(count) - static_cast<std::size_t>(slot.count);
  slot.count = count;
}

void VoronoiCell::SetBox(const V3& boxMin, const V3& boxMax) {
  Reset();
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i choose the maximum in x, y and z, so corner 5 is (max, min, max).
    AddPoint(V3((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                (i & 4) ? boxMax.z : boxMin.z));
  }
  // Each wall runs counter-clockwise seen from outside, in line with its outward normal;
  // ClipByPlane orders its new faces the same way.
  static const std::int32_t kCorners[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                              {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  static const float kNormals[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                       {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  for (int f = 0; f < 6; ++f) {
    FaceSlot slot;
    slot.seed = -1;
    slot.normal = V3(kNormals[f][0], kNormals[f][1], kNormals[f][2]);
    // Inside means normal . p <= offset, so a lower x wall at 2 gets the offset -2.
    slot.offset = V3::Dot(slot.normal, points_[static_cast<std::size_t>(kCorners[f][0])]);
    StoreFace(slot, kCorners[f], 4);
    faces_.push_back(slot);
  }
}

float VoronoiCell::Radius(const V3& p) const {
  return std::sqrt(FarthestSq(p, xs_.data(), ys_.data(), zs_.data(), mask_.data(), xs_.size()));
}

// SetBox does not refresh radiusSq_, so this has to follow it for the radius to be right before
// the first cut. ClipByPlane then measures about the same centre.
void VoronoiCell::TrackRadius(const V3& centre) {
  centre_ = centre;
  const float r = Radius(centre);
  radiusSq_ = r * r;
}

// Closes the gaps in the pool without changing any point id. Capacities shrink to the counts, so
// the next face that grows moves to the end again.
void VoronoiCell::CompactCorners() {
  newCorners_.clear();
  for (FaceSlot& slot : faces_) {
    const std::int32_t start = static_cast<std::int32_t>(newCorners_.size());
    newCorners_.insert(newCorners_.end(), corners_.begin() + slot.start,
                       corners_.begin() + slot.start + slot.count);
    slot.start = start;
    slot.capacity = slot.count;
  }
  corners_.swap(newCorners_);
}

void VoronoiCell::Compact() {
  // Has to come first: the loop below walks the whole pool, and stale entries in the gaps would
  // keep unused points alive.
  CompactCorners();
  renumber_.assign(points_.size(), -1);
  newPoints_.clear();
  for (std::int32_t& id : corners_) {
    // Points are numbered in the order the faces first use them, and those no face uses fall away.
    // Ids taken before this call are invalid afterwards.
    std::int32_t& to = renumber_[static_cast<std::size_t>(id)];
    if (to < 0) {
      to = static_cast<std::int32_t>(newPoints_.size());
      newPoints_.push_back(points_[static_cast<std::size_t>(id)]);
    }
    id = to;
  }
  points_.swap(newPoints_);
  const std::size_t n = points_.size();
  const std::size_t lanes = RoundUpToLanes(n);
  xs_.assign(lanes, 0.0f);
  ys_.assign(lanes, 0.0f);
  zs_.assign(lanes, 0.0f);
  mask_.assign(lanes, -1e30f);
  for (std::size_t i = 0; i < n; ++i) {
    mask_[i] = 0.0f;
    xs_[i] = points_[i].x;
    ys_[i] = points_[i].y;
    zs_[i] = points_[i].z;
  }
  // Every remaining slot is in use, so nothing is left to hand out again.
  free_.clear();
  deadCount_ = 0;
}

void VoronoiCell::RemoveThinCorners() {
  // A corner on only two faces is left when a face between them shrank away; the two faces then
  // meet along a bent edge, which a fan of both would cover twice. Dropping the corner
  // straightens that edge (it lies within the merge distance of it).
  for (bool changed = true; changed;) {
    // Repeats until a pass changes nothing, because dropping a face lowers the use counts of its
    // other corners and can make them thin in turn.
    changed = false;
    uses_.assign(points_.size(), 0);
    for (const FaceSlot& slot : faces_) {
      for (std::int32_t k = 0; k < slot.count; ++k) {
        ++uses_[static_cast<std::size_t>(corners_[static_cast<std::size_t>(slot.start + k)])];
      }
    }
    std::size_t kept = 0;
    for (std::size_t f = 0; f < faces_.size(); ++f) {
      FaceSlot slot = faces_[f];
      std::int32_t out = 0;
      for (std::int32_t k = 0; k < slot.count; ++k) {
        const std::int32_t id = corners_[static_cast<std::size_t>(slot.start + k)];
        if (uses_[static_cast<std::size_t>(id)] < 3) {
          changed = true;
          continue;
        }
        // Writes in place; out never passes k, so no unread entry is overwritten.
        corners_[static_cast<std::size_t>(slot.start + out++)] = id;
      }
      usedCorners_ -= static_cast<std::size_t>(slot.count - out);
      slot.count = out;
      if (out < 3) {
        // The dropped corners were subtracted above; this takes off the rest of a face that
        // vanishes. A square losing two corners subtracts 2 and then 2 again.
        usedCorners_ -= static_cast<std::size_t>(out);
        changed = true;
        continue;
      }
      faces_[kept++] = slot;
    }
    faces_.resize(kept);
  }
}

// Keeps the part with normal . p <= offset and gives the cut face the given seed. The normal must
// have unit length, since eps is used as a distance. Returns true when the cell changed, including
// when nothing is left of it, and false when no corner lies beyond eps or the cell is already
// empty.
bool VoronoiCell::ClipByPlane(const V3& normal, float offset, std::int32_t seed, float eps) {
  const std::size_t pointCount = points_.size();
  if (pointCount == 0) return false;
  const std::size_t laneCount = xs_.size();
  if (!(HighestDot(normal, xs_.data(), ys_.data(), zs_.data(), mask_.data(), laneCount) - offset >
        eps)) {
    return false;
  }

  // Classes: 0 inside, 1 on the plane, 2 outside. A corner cut away earlier has -1e30 in its
  // mask, so it lands inside, and no face uses it. The radius about the tracked centre comes
  // along: the corners that stay and, below, the crossings, which lie between corners and so
  // never reach farther.
  Grow(side_, laneCount);
  Grow(class_, laneCount);
  {
    float* side = side_.data();
    std::int32_t* cls = class_.data();
    radiusSq_ = SidesAndKeptSq(normal, offset, eps, centre_, xs_.data(), ys_.data(), zs_.data(),
                               mask_.data(), laneCount, side);
    for (std::size_t i = 0; i < laneCount; ++i) {
      const float s = side[i];
      // The two tests exclude each other, so the sum is 0, 1 or 2. With eps 0.01, sides of -0.3,
      // 0.005 and 0.5 give 0, 1 and 2.
      cls[i] = 2 * static_cast<std::int32_t>(s > eps) +
               static_cast<std::int32_t>((s >= -eps) & (s <= eps));
    }
  }
  const std::int32_t* cls = class_.data();
  const float* side = side_.data();
  outsideIds_.clear();
  for (std::size_t i = 0; i < pointCount; ++i) {
    if (cls[i] == 2) outsideIds_.push_back(static_cast<std::int32_t>(i));
  }
  // Freed slots are in pointCount but never outside, so they are subtracted to compare with the
  // live corners alone.
  if (outsideIds_.size() == pointCount - deadCount_) {
    Reset();
    return true;
  }

  // An untouched face keeps its slot; a cut face is rebuilt from its kept corners and the
  // crossings. A crossing is computed once per edge, from its inside corner, so both faces of
  // the edge share it; it takes the slot of a corner cut away earlier, or a new one. The
  // scratch arrays are sized for the worst case first and then written without checks.
  if (++epoch_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0u);
    epoch_ = 1;
  }
  Grow(seen_, pointCount);
  std::uint32_t* seen = seen_.data();
  // Read before the loop lowers usedCorners_. Each crossing belongs to an edge of some face, so
  // there are at most this many.
  const std::size_t refs = usedCorners_;
  Grow(crossings_, refs + 1);
  Grow(onPlane_, pointCount + refs + 1);
  Crossing* crossings = crossings_.data();
  std::int32_t* onPlane = onPlane_.data();
  std::size_t crossingCount = 0;
  std::size_t onPlaneCount = 0;
  bool thin = false;
  std::size_t kept = 0;
  const std::size_t faceCount = faces_.size();
  for (std::size_t f = 0; f < faceCount; ++f) {
    FaceSlot slot = faces_[f];
    const std::int32_t* corners = corners_.data() + slot.start;
    std::int32_t any = 0;
    // The AND stays 2 only if every corner is outside; the OR is 0 only if every corner is
    // strictly inside. A face that merely touches the plane is rebuilt as well, so its corners on
    // the plane are collected for the new face.
    std::int32_t all = 2;
    for (std::int32_t k = 0; k < slot.count; ++k) {
      const std::int32_t c = cls[corners[k]];
      any |= c;
      all &= c;
    }
    if (all == 2) {
      usedCorners_ -= static_cast<std::size_t>(slot.count);
      continue;
    }
    if (any != 0) {
      // Each edge adds at most its first corner and one crossing.
      Grow(rebuilt_, 2 * static_cast<std::size_t>(slot.count));
      std::int32_t* rebuilt = rebuilt_.data();
      std::int32_t built = 0;
      for (std::int32_t k = 0; k < slot.count; ++k) {
        const std::int32_t p = corners[k];
        const std::int32_t q = corners[k + 1 == slot.count ? 0 : k + 1];
        const std::int32_t cp = cls[p];
        const std::int32_t cq = cls[q];
        if (cp != 2) {
          rebuilt[built++] = p;
          if (cp == 1 && seen[p] != epoch_) {
            seen[p] = epoch_;
            onPlane[onPlaneCount++] = p;
          }
        }
        // Only an edge between classes 0 and 2 needs a crossing. From 1 to 2 the corner on the
        // plane already serves as one, and the OR is 3.
        if ((cp | cq) != 2 || cp == cq) continue;
        // Neighbouring faces walk a shared edge in opposite directions, so the key is sorted.
        const std::int32_t lo = std::min(p, q);
        const std::int32_t hi = std::max(p, q);
        std::int32_t id = -1;
        for (std::size_t c = 0; c < crossingCount; ++c) {
          if (crossings[c].a == lo && crossings[c].b == hi) {
            id = crossings[c].id;
            break;
          }
        }
        if (id < 0) {
          const std::int32_t in = cp == 0 ? p : q;
          const std::int32_t out = cp == 0 ? q : p;
          const float sIn = side[in];
          const float sOut = side[out];
          const V3 a = points_[static_cast<std::size_t>(in)];
          const V3 b = points_[static_cast<std::size_t>(out)];
          // The sides have opposite signs, so the factor lies between 0 and 1: -1 and 3 give -1 /
          // -4, a quarter of the way from the inside corner.
          const V3 crossing = a + (b - a) * (sIn / (sIn - sOut));
          const V3 fromCentre = crossing - centre_;
          radiusSq_ = V3::Greater(radiusSq_, V3::Dot(fromCentre, fromCentre));
          id = AddPoint(crossing);
          crossings[crossingCount++] = {lo, hi, id};
          onPlane[onPlaneCount++] = id;
        }
        rebuilt[built++] = id;
      }
      if (built < 3) {
        // One or two corners left over may now lie on only two faces, so the cleanup at the end
        // has to run.
        thin = thin || built > 0;
        usedCorners_ -= static_cast<std::size_t>(slot.count);
        continue;
      }
      // StoreFace may move the pool; corners is not read again for this face.
      StoreFace(slot, rebuilt, built);
    }
    faces_[kept++] = slot;
  }
  faces_.resize(kept);

  // Points on the plane within 4 eps of an earlier one become that one everywhere in the cell,
  // so that the faces stay joined edge to edge.
  order_.clear();
  bool merged = false;
  // The square of 4 eps, compared with squared distances.
  const float mergeSq = 16.0f * eps * eps;
  for (std::size_t o = 0; o < onPlaneCount; ++o) {
    const std::int32_t id = onPlane[o];
    std::int32_t into = -1;
    for (std::int32_t held : order_) {
      const V3 d = points_[static_cast<std::size_t>(held)] - points_[static_cast<std::size_t>(id)];
      if (V3::Dot(d, d) <= mergeSq) {
        into = held;
        break;
      }
    }
    if (into < 0) {
      order_.push_back(id);
      continue;
    }
    if (!merged) {
      merged_.resize(points_.size());
      for (std::size_t i = 0; i < merged_.size(); ++i) merged_[i] = static_cast<std::int32_t>(i);
      merged = true;
    }
    // The target is always a point kept in order_, which maps to itself, so one lookup resolves
    // any id.
    merged_[static_cast<std::size_t>(id)] = into;
  }
  if (merged) {
    thin = true;
    std::size_t faces = 0;
    for (std::size_t f = 0; f < faces_.size(); ++f) {
      FaceSlot slot = faces_[f];
      std::int32_t* corners = corners_.data() + slot.start;
      std::int32_t w = 0;
      for (std::int32_t k = 0; k < slot.count; ++k) {
        const std::int32_t id = merged_[static_cast<std::size_t>(corners[k])];
        // Joined neighbours collapse here, and the loop after this one removes a repeat across the
        // end. With 10 joined to 9 and 11 to 4, the face 4, 9, 10, 6, 11 becomes 4, 9, 6, 4 and
        // then 4, 9, 6.
        if (w > 0 && corners[w - 1] == id) continue;
        corners[w++] = id;
      }
      while (w > 1 && corners[w - 1] == corners[0]) --w;
      usedCorners_ -= static_cast<std::size_t>(slot.count - w);
      slot.count = w;
      if (w < 3) {
        usedCorners_ -= static_cast<std::size_t>(w);
        continue;
      }
      faces_[faces++] = slot;
    }
    faces_.resize(faces);
  }

  // The new face needs three distinct points. Their mean lies inside the convex outline, so
  // sorting by angle about it gives the outline's order.
  if (order_.size() >= 3) {
    V3 centre;
    for (std::int32_t id : order_) centre += points_[static_cast<std::size_t>(id)];
    centre = centre * (1.0f / static_cast<float>(order_.size()));
    V3 u;
    V3 v;
    PlaneBasis(normal, u, v);
    angles_.resize(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const V3 d = points_[static_cast<std::size_t>(order_[i])] - centre;
      angles_[i] = PseudoAngle(V3::Dot(d, v), V3::Dot(d, u));
    }
    // Counter-clockwise about the normal; insertion sort, as a cut face has a handful of
    // corners, and equal angles keep their order.
    for (std::size_t i = 1; i < order_.size(); ++i) {
      const float angle = angles_[i];
      const std::int32_t id = order_[i];
      std::size_t j = i;
      while (j > 0 && angles_[j - 1] > angle) {
        angles_[j] = angles_[j - 1];
        order_[j] = order_[j - 1];
        --j;
      }
      angles_[j] = angle;
      order_[j] = id;
    }
    FaceSlot slot;
    slot.seed = seed;
    slot.normal = normal;
    slot.offset = offset;
    StoreFace(slot, order_.data(), static_cast<std::int32_t>(order_.size()));
    faces_.push_back(slot);
  } else if (onPlaneCount > 0) {
    // The plane only shaved off a corner or an edge within the tolerance; no face is added, but
    // the neighbours may need straightening.
    thin = true;
  }
  if (faces_.empty()) {
    Reset();
    return true;
  }

  // Freed only now: until the faces were rebuilt, the positions and sides of these corners were
  // still needed for crossings, and AddPoint must not reuse their slots.
  for (std::int32_t id : outsideIds_) {
    mask_[static_cast<std::size_t>(id)] = -1e30f;
    free_.push_back(id);
  }
  deadCount_ += outsideIds_.size();
  if (thin) {
    // Rare: a face shrank away or corners were joined; straighten and renumber everything.
    RemoveThinCorners();
    if (faces_.empty()) {
      Reset();
      return true;
    }
    // Follows the thinning, which leaves unused points behind. The radius is measured afresh
    // because a dropped corner may have been the farthest.
    Compact();
    TrackRadius(centre_);
  } else if (corners_.size() > 4 * usedCorners_ + 64) {
    CompactCorners();
  }
  return true;
}

}  // namespace shc
