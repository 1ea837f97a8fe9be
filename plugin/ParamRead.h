#pragma once
// One parameter of a block at a time, read into a zero with a fresh interval, so that a value
// that cannot be read (no block, wrong type) counts as 0.
#include "host/IParamBlock2.h"

namespace tn {

inline float ParamFloat(IParamBlock2* pb, ParamID id, TimeValue t) {
  float v = 0.0f;
  Interval valid = FOREVER;
  if (pb) pb->GetValue(id, t, v, valid, 0);
  return v;
}

inline int ParamInt(IParamBlock2* pb, ParamID id, TimeValue t) {
  int v = 0;
  Interval valid = FOREVER;
  if (pb) pb->GetValue(id, t, v, valid, 0);
  return v;
}

/// The same reads with the value that stands when the parameter cannot be read.
inline int ParamIntOr(IParamBlock2* pb, ParamID id, TimeValue t, int fallback) {
  int v = fallback;
  Interval valid = FOREVER;
  return pb && pb->GetValue(id, t, v, valid, 0) ? v : fallback;
}

inline float ParamFloatOr(IParamBlock2* pb, ParamID id, TimeValue t, float fallback) {
  float v = fallback;
  Interval valid = FOREVER;
  return pb && pb->GetValue(id, t, v, valid, 0) ? v : fallback;
}

}  // namespace tn
