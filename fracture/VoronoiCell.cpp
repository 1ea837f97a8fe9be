#include "fracture/VoronoiCell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace shc {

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
  const float t = y / sum;
  if (x >= 0.0f) return t;
  return y >= 0.0f ? 2.0f - t : -2.0f - t;
}

template <typename T>
void Grow(std::vector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

// Largest normal . corner over the used corners (cut-away ones carry -1e30 in mask). Four
// running maxima keep the loop free of a serial dependency.
float HighestDot(const V3& n, const float* xs, const float* ys, const float* zs, const float* mask,
                 std::size_t count) {
  float best[4] = {-1e30f, -1e30f, -1e30f, -1e30f};
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      const float s = n.x * xs[i + k] + n.y * ys[i + k] + n.z * zs[i + k] + mask[i + k];
      best[k] = s > best[k] ? s : best[k];
    }
  }
  for (; i < count; ++i) {
    const float s = n.x * xs[i] + n.y * ys[i] + n.z * zs[i] + mask[i];
    best[0] = s > best[0] ? s : best[0];
  }
  return std::fmax(std::fmax(best[0], best[1]), std::fmax(best[2], best[3]));
}

}  // namespace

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
    xs_.push_back(p.x);
    ys_.push_back(p.y);
    zs_.push_back(p.z);
    mask_.push_back(0.0f);
  }
  return id;
}

void VoronoiCell::StoreFace(FaceSlot& slot, const std::int32_t* ids, std::int32_t count) {
  if (count > slot.capacity) {
    slot.start = static_cast<std::int32_t>(corners_.size());
    slot.capacity = count + 4;
    corners_.resize(corners_.size() + static_cast<std::size_t>(slot.capacity));
  }
  std::memcpy(corners_.data() + slot.start, ids,
              sizeof(std::int32_t) * static_cast<std::size_t>(count));
  usedCorners_ =
      usedCorners_ + static_cast<std::size_t>(count) - static_cast<std::size_t>(slot.count);
  slot.count = count;
}

void VoronoiCell::SetBox(const V3& boxMin, const V3& boxMax) {
  Reset();
  for (int i = 0; i < 8; ++i) {
    AddPoint(V3((i & 1) ? boxMax.x : boxMin.x, (i & 2) ? boxMax.y : boxMin.y,
                (i & 4) ? boxMax.z : boxMin.z));
  }
  static const std::int32_t kCorners[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                              {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  static const float kNormals[6][3] = {{-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                       {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  for (int f = 0; f < 6; ++f) {
    FaceSlot slot;
    slot.seed = -1;
    slot.normal = V3(kNormals[f][0], kNormals[f][1], kNormals[f][2]);
    slot.offset = V3::Dot(slot.normal, points_[static_cast<std::size_t>(kCorners[f][0])]);
    StoreFace(slot, kCorners[f], 4);
    faces_.push_back(slot);
  }
}

float VoronoiCell::Radius(const V3& p) const {
  const std::size_t n = xs_.size();
  const float* xs = xs_.data();
  const float* ys = ys_.data();
  const float* zs = zs_.data();
  const float* mask = mask_.data();
  float best[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      const float dx = xs[i + k] - p.x;
      const float dy = ys[i + k] - p.y;
      const float dz = zs[i + k] - p.z;
      const float d = dx * dx + dy * dy + dz * dz + mask[i + k];
      best[k] = d > best[k] ? d : best[k];
    }
  }
  for (; i < n; ++i) {
    const float dx = xs[i] - p.x;
    const float dy = ys[i] - p.y;
    const float dz = zs[i] - p.z;
    const float d = dx * dx + dy * dy + dz * dz + mask[i];
    best[0] = d > best[0] ? d : best[0];
  }
  return std::sqrt(std::fmax(std::fmax(best[0], best[1]), std::fmax(best[2], best[3])));
}

void VoronoiCell::TrackRadius(const V3& centre) {
  centre_ = centre;
  const float r = Radius(centre);
  radiusSq_ = r * r;
}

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
  CompactCorners();
  renumber_.assign(points_.size(), -1);
  newPoints_.clear();
  for (std::int32_t& id : corners_) {
    std::int32_t& to = renumber_[static_cast<std::size_t>(id)];
    if (to < 0) {
      to = static_cast<std::int32_t>(newPoints_.size());
      newPoints_.push_back(points_[static_cast<std::size_t>(id)]);
    }
    id = to;
  }
  points_.swap(newPoints_);
  const std::size_t n = points_.size();
  xs_.resize(n);
  ys_.resize(n);
  zs_.resize(n);
  mask_.assign(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    xs_[i] = points_[i].x;
    ys_[i] = points_[i].y;
    zs_[i] = points_[i].z;
  }
  free_.clear();
  deadCount_ = 0;
}

void VoronoiCell::RemoveThinCorners() {
  // A corner on only two faces is left when a face between them shrank away; the two faces then
  // meet along a bent edge, which a fan of both would cover twice. Dropping the corner
  // straightens that edge (it lies within the merge distance of it).
  for (bool changed = true; changed;) {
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
        corners_[static_cast<std::size_t>(slot.start + out++)] = id;
      }
      usedCorners_ -= static_cast<std::size_t>(slot.count - out);
      slot.count = out;
      if (out < 3) {
        usedCorners_ -= static_cast<std::size_t>(out);
        changed = true;
        continue;
      }
      faces_[kept++] = slot;
    }
    faces_.resize(kept);
  }
}

bool VoronoiCell::ClipByPlane(const V3& normal, float offset, std::int32_t seed, float eps) {
  const std::size_t pointCount = points_.size();
  if (pointCount == 0) return false;
  if (!(HighestDot(normal, xs_.data(), ys_.data(), zs_.data(), mask_.data(), pointCount) - offset >
        eps)) {
    return false;
  }

  // Classes: 0 inside, 1 on the plane, 2 outside. A corner cut away earlier has -1e30 in its
  // mask, so it lands inside, and no face uses it. The radius about the tracked centre comes
  // along: the corners that stay and, below, the crossings, which lie between corners and so
  // never reach farther. The loops keep to one width so that they vectorise.
  Grow(side_, pointCount);
  Grow(class_, pointCount);
  {
    float* side = side_.data();
    std::int32_t* cls = class_.data();
    const float* xs = xs_.data();
    const float* ys = ys_.data();
    const float* zs = zs_.data();
    const float* mask = mask_.data();
    float keptSq = 0.0f;
    for (std::size_t i = 0; i < pointCount; ++i) {
      const float s = normal.x * xs[i] + normal.y * ys[i] + normal.z * zs[i] + mask[i] - offset;
      side[i] = s;
      const float dx = xs[i] - centre_.x;
      const float dy = ys[i] - centre_.y;
      const float dz = zs[i] - centre_.z;
      const float d = s > eps ? -1.0f : dx * dx + dy * dy + dz * dz + mask[i];
      keptSq = d > keptSq ? d : keptSq;
    }
    radiusSq_ = keptSq;
    for (std::size_t i = 0; i < pointCount; ++i) {
      const float s = side[i];
      cls[i] = 2 * static_cast<std::int32_t>(s > eps) +
               static_cast<std::int32_t>((s >= -eps) & (s <= eps));
    }
  }
  const std::int32_t* cls = class_.data();
  const float* side = side_.data();
  outsideIds_.clear();
  for (std::size_t i = 0; i < pointCount; ++i) {
    if (side[i] > eps) outsideIds_.push_back(static_cast<std::int32_t>(i));
  }
  if (outsideIds_.size() == pointCount - deadCount_) {
    Reset();
    return true;
  }

  // An untouched face keeps its slot; a cut face is rebuilt from its kept corners and the
  // crossings. A crossing is computed once per edge, from its inside corner, so both faces of
  // the edge share it; it takes the slot of a corner cut away earlier, or a new one.
  if (++epoch_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0u);
    epoch_ = 1;
  }
  Grow(seen_, pointCount);
  std::uint32_t* seen = seen_.data();
  crossings_.clear();
  onPlane_.clear();
  bool thin = false;
  std::size_t kept = 0;
  const std::size_t faceCount = faces_.size();
  for (std::size_t f = 0; f < faceCount; ++f) {
    FaceSlot slot = faces_[f];
    const std::int32_t* corners = corners_.data() + slot.start;
    std::int32_t any = 0;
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
      rebuilt_.clear();
      for (std::int32_t k = 0; k < slot.count; ++k) {
        const std::int32_t p = corners[k];
        const std::int32_t q = corners[k + 1 == slot.count ? 0 : k + 1];
        const std::int32_t cp = cls[p];
        const std::int32_t cq = cls[q];
        if (cp != 2) {
          rebuilt_.push_back(p);
          if (cp == 1 && seen[p] != epoch_) {
            seen[p] = epoch_;
            onPlane_.push_back(p);
          }
        }
        if ((cp | cq) != 2 || cp == cq) continue;
        const std::int32_t lo = std::min(p, q);
        const std::int32_t hi = std::max(p, q);
        std::int32_t id = -1;
        for (const Crossing& c : crossings_) {
          if (c.a == lo && c.b == hi) {
            id = c.id;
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
          const V3 crossing = a + (b - a) * (sIn / (sIn - sOut));
          const V3 fromCentre = crossing - centre_;
          radiusSq_ = std::fmax(radiusSq_, V3::Dot(fromCentre, fromCentre));
          id = AddPoint(crossing);
          crossings_.push_back({lo, hi, id});
          onPlane_.push_back(id);
        }
        rebuilt_.push_back(id);
      }
      if (rebuilt_.size() < 3) {
        thin = thin || !rebuilt_.empty();
        usedCorners_ -= static_cast<std::size_t>(slot.count);
        continue;
      }
      StoreFace(slot, rebuilt_.data(), static_cast<std::int32_t>(rebuilt_.size()));
      // StoreFace may have moved the pool; corners is not read again for this face.
    }
    faces_[kept++] = slot;
  }
  faces_.resize(kept);

  // Points on the plane within 4 eps of an earlier one become that one everywhere in the cell,
  // so that the faces stay joined edge to edge.
  order_.clear();
  bool merged = false;
  const float mergeSq = 16.0f * eps * eps;
  for (std::int32_t id : onPlane_) {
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
  } else if (!onPlane_.empty()) {
    thin = true;
  }
  if (faces_.empty()) {
    Reset();
    return true;
  }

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
    Compact();
    TrackRadius(centre_);
  } else if (corners_.size() > 4 * usedCorners_ + 64) {
    CompactCorners();
  }
  return true;
}

}  // namespace shc
