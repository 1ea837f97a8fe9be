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

}  // namespace tn
