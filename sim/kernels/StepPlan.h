#pragma once
// The host's arithmetic of a frame step: how many substeps, how many births per kind and
// substep, and which burst particles are released. Kept apart from the launches so that each
// rule can be checked on its own.
#include <cstdint>
#include <vector>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "sim/kernels/Burst.h"

namespace tn {

constexpr int kMaxSubsteps = 12;
/// The largest lifetime factor of a birth; sizes the expected population.
constexpr double kLongestLifeFactor = 1.4;
/// Share of the pool the expected population may fill.
constexpr double kPoolShare = 0.95;

/// Substeps of a frame of dt seconds: the fastest wind of the vortex (turbSmall not counted)
/// crosses at most max(0.5 m, a quarter of the core radius) per substep; 1 to 12.
int SubstepCount(const VortexParams& vortex, float dt);

/// Factor on all three birth rates (1 or less) so that the expected population, 1.4 x rate x
/// life summed over the kinds, stays within 95 % of the pool.
double EmissionRateScale(const TnParticleSettings& particles, int32_t capacity);

/// Births of one kind in a substep of h seconds at `rate` per second; the fraction not yet born
/// stays in *carry. Rates that are not positive give none; at most `capacity` births.
int32_t TakeBirths(float rate, float h, float* carry, int32_t capacity);

/// Trims the births of one substep, condensation first, so that they fit into the ring once.
void FitBirths(int32_t births[3], int32_t capacity);

/// The particles a frame releases from its queued bursts: at most a quarter of the pool, taken
/// from the first bursts in queue order.
struct BurstRelease {
  int32_t count = 0;             // particles released
  std::vector<int32_t> offsets;  // first particle of each burst taking part
};

/// A burst's particle count: truncated, NaN and negatives 0, at most the capacity.
int64_t BurstCount(const Burst& burst, int32_t capacity);
/// The release of `bursts` in a pool of `capacity` slots (may throw std::bad_alloc).
BurstRelease PlanBurstRelease(const std::vector<Burst>& bursts, int32_t capacity);

}  // namespace tn
