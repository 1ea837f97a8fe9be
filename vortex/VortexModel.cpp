/*
 * Gives host callers the shared inline wind and axis functions as VortexParams members, with
 * results in plain floats.
 */
#include "vortex/VortexModel.h"

namespace tn {

void VortexParams::WindAt(float px, float py, float pz, float out[3]) const {
  const V3f wind = VortexWindAt(*this, px, py, pz);
  out[0] = wind.x;
  out[1] = wind.y;
  out[2] = wind.z;
}

void VortexParams::FunnelAxisAt(float h, float* ax, float* ay) const {
  FunnelAxis(*this, h, ax, ay);
}

}  // namespace tn
