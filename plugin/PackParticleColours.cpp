/*
 * Packs particle colours in two steps: ReadParticleColour turns the parameters into mode, colour
 * and velocityMax, then PackParticleColourWords fills the words from them.
 */
#include "plugin/PackParticleColours.h"

#include "plugin/ParticleColour.h"
#include "sim/display/ParticleColour.h"

void PackParticleColours(IParamBlock2* pb, TimeValue t, const float* velocities, uint32_t* out,
                         int count) {
  int mode = kParticleColourNatural;
  float rgb[3] = {0.0f, 0.0f, 0.0f};
  float velocityMax = 80.0f;
  ReadParticleColour(pb, t, mode, rgb, velocityMax);
  PackParticleColourWords(mode, rgb, velocityMax, velocities, out, count);
}
