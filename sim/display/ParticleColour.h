#pragma once
// Per-particle colours of the colour modes: one fixed colour, or a ramp by speed (blue, cyan,
// green, yellow, red from rest to velocityMax). Natural colours are the particles' own and are
// left alone. Render and export words are 0x00RRGGBB (red in bits 16-23), unlike the display's
// 0xAABBGGRR.
#include <cstdint>

/// The colour of one particle for mode 1 (rgb) or 2 (ramp of |velocity|, m/s, by velocityMax,
/// at least 1); false, out untouched, for mode 0 or mode 2 without a velocity.
bool ParticleColour(int mode, const float rgb[3], float velocityMax, const float* velocity,
                    float out[3]);
/// 0x00RRGGBB of a colour, each channel clamped to 0..1 and rounded to 0..255.
uint32_t PackRgbWord(const float rgb[3]);
/// Writes the mode's colour word of each of count particles into out (velocities three floats a
/// particle, may be null); a particle ParticleColour gives no colour for keeps its word. Nothing
/// is written for mode 0, a null out or count <= 0.
void PackParticleColourWords(int mode, const float rgb[3], float velocityMax,
                             const float* velocities, uint32_t* out, int count);
