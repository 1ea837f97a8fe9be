#pragma once
// The particles' colour mode as the parameters set it: natural colours, one fixed colour
// (custom or water) or a velocity ramp.
class IParamBlock2;

/// Colour modes as the solver and the renderers see them.
constexpr int kParticleColourNatural = 0;
constexpr int kParticleColourFixed = 1;
constexpr int kParticleColourVelocity = 2;

/// Reads `colourMode` (227) and `velocityMax` (231) at t and the colour (228 to 230; water
/// (0.18, 0.42, 0.66) without reading them). An unreadable mode counts as Natural and an
/// unreadable velocityMax as 80.
void ReadParticleColour(IParamBlock2* pb, int t, int& mode, float rgb[3], float& velocityMax);
