#pragma once
// One parameter of a block at a time, read into a zero with a fresh interval, so that a value
// that cannot be read (no block, wrong type) counts as 0. A script, a scene file or a preset may
// have stored any value (the host clamps only what is typed into the panel), so numbers are
// bounded where they are read: an integer (a count, a resolution, an iteration number, a mode)
// by its parameter's range, since the solvers size memory and loops by it; a float that is not
// a number reads as the default and an infinite one as the range's end. Finite floats are read
// as stored: the formulas that use them clamp where they must.
#include <cmath>

#include "host/IParamBlock2.h"
#include "host/ParamBlockDesc2.h"

namespace tn {

/// An integer parameter's value within its range; v itself when the parameter has no range.
inline int BoundIntParam(const ParamDef* def, int v) {
  if (!def || !def->hasRange) return v;
  if (v < def->rangeLo) return static_cast<int>(def->rangeLo);
  if (v > def->rangeHi) return static_cast<int>(def->rangeHi);
  return v;
}

/// A float parameter's value with NaN read as the default and infinities as the range's ends.
inline float BoundFloatParam(const ParamDef* def, float v) {
  if (!def || !def->hasRange || std::isfinite(v)) return v;
  if (std::isnan(v)) return static_cast<float>(def->def);
  return static_cast<float>(v < 0 ? def->rangeLo : def->rangeHi);
}

inline float ParamFloat(IParamBlock2* pb, ParamID id, TimeValue t) {
  float v = 0.0f;
  Interval valid = FOREVER;
  if (!pb) return v;
  pb->GetValue(id, t, v, valid, 0);
  return BoundFloatParam(pb->GetParamDef(id), v);
}

inline int ParamInt(IParamBlock2* pb, ParamID id, TimeValue t) {
  int v = 0;
  Interval valid = FOREVER;
  if (!pb) return v;
  pb->GetValue(id, t, v, valid, 0);
  return BoundIntParam(pb->GetParamDef(id), v);
}

/// The same reads with the value that stands when the parameter cannot be read.
inline int ParamIntOr(IParamBlock2* pb, ParamID id, TimeValue t, int fallback) {
  int v = fallback;
  Interval valid = FOREVER;
  return pb && pb->GetValue(id, t, v, valid, 0) ? BoundIntParam(pb->GetParamDef(id), v) : fallback;
}

inline float ParamFloatOr(IParamBlock2* pb, ParamID id, TimeValue t, float fallback) {
  float v = fallback;
  Interval valid = FOREVER;
  return pb && pb->GetValue(id, t, v, valid, 0) ? BoundFloatParam(pb->GetParamDef(id), v)
                                                : fallback;
}

}  // namespace tn
