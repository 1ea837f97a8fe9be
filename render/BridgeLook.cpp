// TornadoObj::FillBridgeLook: the look values sister plug-ins draw the funnel with.
#include <cstring>

#include "plugin/ParamRead.h"
#include "plugin/ParticleColour.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

namespace {

constexpr int kWaterspoutPreset = 7;

}  // namespace

// Fills all 19 values in three passes, each overwriting the one before: defaults, fixed particle
// colour, waterspout preset. Slot 17 stays 0 here and gets the time in FillRenderValues.
void TornadoObj::FillBridgeLook(TimeValue t, float outLook[19]) {
  const TnLookSettings look = ReadLookSettings(t);
  const float defaults[19] = {1.0f,
                              2.2f,
                              0.4f,
                              0.5f,
                              0.85f,
                              5.0f,
                              60.0f,
                              3.0f,
                              0.8f,
                              9.0f,
                              3.0f,
                              look.funnelR * 0.5f,
                              look.funnelG * 0.5f,
                              look.funnelB * 0.5f,
                              0.4f,
                              0.29f,
                              0.18f,
                              0.0f,
                              0.0f};
  std::memcpy(outLook, defaults, sizeof defaults);
  int mode = kParticleColourNatural;
  float rgb[3] = {0, 0, 0};
  float velocityMax = 80.0f;
  ReadParticleColour(pblock2, t, mode, rgb, velocityMax);
  // The fixed colour goes unhalved into both triples, slots 11 to 13 and 14 to 16.
  if (mode == kParticleColourFixed)
    for (int c = 0; c < 3; ++c) outLook[11 + c] = outLook[14 + c] = rgb[c];
  if (tn::ParamInt(pblock2, tp::preset, t) == kWaterspoutPreset) {
    // Pairs of slot and value; slots not listed keep what they have. Slots 11 to 16 are all
    // listed, so this preset also replaces a fixed particle colour. Slot 5 drops from 5 to 4,
    // which narrows the funnel box from 7.5 to 6 core radii before lean and rope.
    const float water[][2] = {{2, 0.3f},   {5, 4.0f},   {6, 25.0f}, {7, 4.0f},   {8, 1.0f},
                              {9, 4.0f},   {11, 0.7f},  {12, 0.7f}, {13, 0.73f}, {14, 0.72f},
                              {15, 0.72f}, {16, 0.75f}, {18, 1.0f}};
    for (const auto& w : water) outLook[int(w[0])] = w[1];
  }
}
