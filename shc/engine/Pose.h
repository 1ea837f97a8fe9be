#pragma once
// A rigid pose (rotation w, x, y, z and a position) and the few operations on poses that the
// engine road needs. A pose maps a local point p to rotation(p) + position.
#include <cmath>

#include "fracture/V3.h"
#include "shc/SolverMath.h"

namespace shc::engine {

struct Pose {
  V3 position;
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};

  Pose() = default;
  Pose(const V3& p, const float q[4]) : position(p) {
    for (int k = 0; k < 4; ++k) rotation[k] = q[k];
  }
};

/// The point p of the pose's local frame in the outer frame.
inline V3 Apply(const Pose& pose, const V3& p) {
  return V3::Rotate(pose.rotation, p) + pose.position;
}

/// The pose a · b: first b, then a.
inline Pose Compose(const Pose& a, const Pose& b) {
  Pose out;
  QuatMul(a.rotation, b.rotation, out.rotation);
  out.position = Apply(a, b.position);
  return out;
}

inline Pose Inverse(const Pose& pose) {
  Pose out;
  QuatConj(pose.rotation, out.rotation);
  out.position = -V3::Rotate(out.rotation, pose.position);
  return out;
}

inline bool IsFinite(const Pose& pose) {
  return std::isfinite(pose.position.x) && std::isfinite(pose.position.y) &&
         std::isfinite(pose.position.z) && std::isfinite(pose.rotation[0]) &&
         std::isfinite(pose.rotation[1]) && std::isfinite(pose.rotation[2]) &&
         std::isfinite(pose.rotation[3]);
}

/// The unit quaternion (w, x, y, z) of the 3x3 matrix whose columns are x, y and z, normalised;
/// the identity when the matrix gives no usable rotation.
inline void QuatFromColumns(const V3& x, const V3& y, const V3& z, float out[4]) {
  const float trace = x.x + y.y + z.z;
  float q[4];
  if (trace > 0.0f) {
    const float t = std::sqrt(trace + 1.0f) * 2.0f;
    q[0] = 0.25f * t;
    q[1] = (y.z - z.y) / t;
    q[2] = (z.x - x.z) / t;
    q[3] = (x.y - y.x) / t;
  } else if (x.x > y.y && x.x > z.z) {
    const float t = std::sqrt(std::fmax(1.0f + x.x - y.y - z.z, 0.0f)) * 2.0f;
    q[0] = t > 0.0f ? (y.z - z.y) / t : 0.0f;
    q[1] = 0.25f * t;
    q[2] = t > 0.0f ? (y.x + x.y) / t : 0.0f;
    q[3] = t > 0.0f ? (z.x + x.z) / t : 0.0f;
  } else if (y.y > z.z) {
    const float t = std::sqrt(std::fmax(1.0f + y.y - x.x - z.z, 0.0f)) * 2.0f;
    q[0] = t > 0.0f ? (z.x - x.z) / t : 0.0f;
    q[1] = t > 0.0f ? (y.x + x.y) / t : 0.0f;
    q[2] = 0.25f * t;
    q[3] = t > 0.0f ? (z.y + y.z) / t : 0.0f;
  } else {
    const float t = std::sqrt(std::fmax(1.0f + z.z - x.x - y.y, 0.0f)) * 2.0f;
    q[0] = t > 0.0f ? (x.y - y.x) / t : 0.0f;
    q[1] = t > 0.0f ? (z.x + x.z) / t : 0.0f;
    q[2] = t > 0.0f ? (z.y + y.z) / t : 0.0f;
    q[3] = 0.25f * t;
  }
  if (!(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]))) {
    q[0] = 1.0f;
    q[1] = q[2] = q[3] = 0.0f;
  }
  QuatNormalize(q);
  for (int k = 0; k < 4; ++k) out[k] = q[k];
}

}  // namespace shc::engine
