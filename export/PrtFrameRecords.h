#pragma once
// One frame of a particle sequence as PRT records: the solver's live particles, then the storm
// cloud's points.
#include <cstdint>

#include "export/PrtParticle.h"

/// MtlIndex of a storm cloud point (the particles carry their kind, 0 to 2).
constexpr std::int32_t kPrtCloudPointMaterial = 3;

/// The live particles of one frame as the solver hands them out, count entries each.
struct TnFrameParticles {
  const float* positions = nullptr;   // 3 floats each, world m
  const float* velocities = nullptr;  // 3 floats each, m/s
  const std::uint8_t* kinds = nullptr;
  const float* ages = nullptr;             // fraction of the life
  const std::uint32_t* colours = nullptr;  // 0xRRGGBB
  int count = 0;
};

/// The storm cloud's points of one frame, count entries each.
struct TnFramePoints {
  const float* xyz = nullptr;              // 3 floats each, world m
  const std::uint32_t* colours = nullptr;  // red in the low byte, then green, blue
  int count = 0;
};

/// Writes particles.count + cloud.count records to out: particle i as record i (ID i), cloud
/// point k as record particles.count + k (ID likewise, MtlIndex 3, no velocity or age);
/// positions and velocities times unitsPerMetre (scene units). Runs on TBB's worker threads;
/// the records do not depend on their number.
void FillPrtRecords(const TnFrameParticles& particles, const TnFramePoints& cloud,
                    float unitsPerMetre, PrtParticle* out);
