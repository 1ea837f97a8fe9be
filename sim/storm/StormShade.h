#pragma once
// Placing and colouring the cached storm cloud at one time: the storm's swirl, the move over
// the funnel top, the light of lightning flashes and the tone map to packed colours.

#include <cstdint>
#include <vector>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "vortex/V3f.h"
#include "sim/storm/Lightning.h"
#include "sim/storm/StormCloud.h"
#include "sim/storm/StormModel.h"

/// Angular rate (rad/s) of the cloud at radius r (m) from the storm centre for the spin
/// factor: a core term and the parent circulation, signed by the vortex's spin.
float StormSwirlRate(const tn::VortexParams& vortex, float radius, float spin);

/// Linear colour of a sample seen along view: scattering by octaves, powder and ambient.
tn::V3f LightStormPoint(const TnStormSample& sample, const TnStormModel& model, tn::V3f view);

/// The cache's points at vortex.time: world metres (3 floats each) into xyzOut and colour words
/// 0x03BBGGRR into coloursOut, both resized to the cache's point count. Forks `workers`
/// threads (0: one per hardware thread) over disjoint ranges; the result does not depend on it.
void ShadeStormCloud(const tn::VortexParams& vortex, const TnStormSettings& storm,
                     const TnCloudCache& cache, const std::vector<TnFlashLight>& lights,
                     std::vector<float>& xyzOut, std::vector<uint32_t>& coloursOut,
                     int workers = 0);
