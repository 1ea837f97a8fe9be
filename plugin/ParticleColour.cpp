/*
 * Translates the block's colour parameters into the three modes, setting every output even without
 * a block.
 */
#include "plugin/ParticleColour.h"

#include "host/IParamBlock2.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoParamIds.h"

void ReadParticleColour(IParamBlock2* pb, int t, int& mode, float rgb[3], float& velocityMax) {
  int colourMode = 0;
  float vmax = 80.0f;
  if (pb) {
    Interval valid = FOREVER;
    if (!pb->GetValue(tp::colourMode, t, colourMode, valid)) colourMode = 0;
    valid = FOREVER;
    if (!pb->GetValue(tp::velocityMax, t, vmax, valid)) vmax = 80.0f;
    vmax = tn::BoundFloatParam(pb->GetParamDef(tp::velocityMax), vmax);
  }
  // Values 1 and 2 both become Fixed and differ only in where the colour comes from; an unknown
  // value such as 7 becomes Natural.
  mode = colourMode == 3                      ? kParticleColourVelocity
         : colourMode == 1 || colourMode == 2 ? kParticleColourFixed
                                              : kParticleColourNatural;
  velocityMax = vmax;
  if (colourMode == 2) {
    rgb[0] = 0.18f;
    rgb[1] = 0.42f;
    rgb[2] = 0.66f;
    return;
  }
  // The colour is read in the Natural and Velocity modes too, and is black without a block.
  const ParamID ids[3] = {tp::colourR, tp::colourG, tp::colourB};
  for (int i = 0; i < 3; ++i) {
    float v = 0.0f;
    Interval valid = FOREVER;
    if (pb) pb->GetValue(ids[i], t, v, valid);
    rgb[i] = pb ? tn::BoundFloatParam(pb->GetParamDef(ids[i]), v) : v;
  }
}
