#pragma once
// The particle colours of the colour-mode parameters for the renderers and exporters: words
// 0x00RRGGBB, red in bits 16-23.
#include <cstdint>

#include "host/TimeValue.h"

class IParamBlock2;

/// Overwrites each of count words of out with the colour of the mode the block sets at t
/// (velocities three floats a particle, m/s, may be null). Natural colours, a null out, a count
/// of 0 or less, or the velocity mode without velocities leave every word as it was.
void PackParticleColours(IParamBlock2* pb, TimeValue t, const float* velocities, uint32_t* out,
                         int count);
