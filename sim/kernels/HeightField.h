#pragma once
// The collider's ground height as the kernels read it.
#include "gpu/Cuda.h"
#include "sim/kernels/KernelRecords.h"

namespace tn {

/// Height that stands for "no ground here".
constexpr float kNoGround = -1e30f;

/// Ground height (m) of the field at the world point (x, y): the cell under it, or kNoGround
/// outside the field and when no field is loaded.
__device__ __forceinline__ float GroundHeight(const HFD& field, float x, float y) {
  if (field.enabled != 1) return kNoGround;
  const float u = (x - field.originX) * field.invCell;
  const float v = (y - field.originY) * field.invCell;
  // Written so that NaN coordinates fall outside.
  if (!(u >= 0.0f && u < static_cast<float>(field.width) && v >= 0.0f &&
        v < static_cast<float>(field.height)))
    return kNoGround;
  return tex2D<float>(field.texture, u, v);
}

}  // namespace tn
