/*
 * Turns wind speeds, birth rates and queued bursts into whole counts for a frame step, without
 * touching the device or keeping state; the birth carry lives with the caller. TakeBirths limits
 * one kind at a time, so FitBirths has to follow it to bound the three together.
 */
#include "sim/kernels/StepPlan.h"

#include <algorithm>
#include <cmath>

namespace tn {

int SubstepCount(const VortexParams& p, float dt) {
  const float fastest = p.maxWind + p.updraft + (p.suctionCount > 0 ? p.suctionWind : 0.0f) +
                        p.turbLarge + p.turbMedium;
  // A core radius of 40 m allows 10 m per substep; 90 m/s over 0.5 s is 45 m, a ratio of 4.5, so 5
  // substeps.
  const float ratio = fastest * dt / std::max(0.5f, 0.25f * p.coreRadius);
  // Compared before the conversion, so that NaN and huge ratios convert nothing out of range.
  if (!(ratio > 1.0f)) return 1;
  if (ratio >= static_cast<float>(kMaxSubsteps)) return kMaxSubsteps;
  return static_cast<int>(std::ceil(ratio));
}

double EmissionRateScale(const TnParticleSettings& s, int32_t capacity) {
  const double expected = kLongestLifeFactor * (static_cast<double>(s.dustRate) * s.dustLife +
                                                static_cast<double>(s.debrisRate) * s.debrisLife +
                                                static_cast<double>(s.cloudRate) * s.cloudLife);
  const double room = kPoolShare * capacity;
  return expected > room ? room / expected : 1.0;
}

int32_t TakeBirths(float rate, float h, float* carry, int32_t capacity) {
  // At 10 per second and 0.25 s, 2.5 gives 2 births and carries 0.5, so the next substep gives 3.
  const float births = (rate > 0.0f ? rate * h : 0.0f) + *carry;
  if (!(births > 0.0f)) {
    *carry = 0.0f;
    return 0;
  }
  if (births >= static_cast<float>(capacity)) {
    *carry = 0.0f;
    return capacity;
  }
  const auto whole = static_cast<int32_t>(births);
  *carry = births - static_cast<float>(whole);
  return whole;
}

void FitBirths(int32_t births[3], int32_t capacity) {
  int64_t room = capacity;
  for (int k = 0; k < 3; ++k) {
    // Births of 600, 500 and 300 in 1000 slots become 600, 400 and 0.
    births[k] = static_cast<int32_t>(std::clamp<int64_t>(births[k], 0, room));
    room -= births[k];
  }
}

int64_t BurstCount(const Burst& burst, int32_t capacity) {
  if (!(burst.count >= 1.0f)) return 0;
  if (burst.count >= static_cast<float>(capacity)) return capacity;
  return static_cast<int64_t>(burst.count);
}

BurstRelease PlanBurstRelease(const std::vector<Burst>& bursts, int32_t capacity) {
  BurstRelease release;
  int64_t total = 0;
  for (const Burst& b : bursts) total += BurstCount(b, capacity);
  release.count = static_cast<int32_t>(std::min<int64_t>(capacity / 4, total));
  if (release.count <= 0) {
    release.count = 0;
    return release;
  }
  int64_t first = 0;
  for (const Burst& b : bursts) {
    // In a pool of 4000, bursts of 600, 700 and 50 release 1000: the offsets are 0 and 600, the
    // second burst is cut to 400, and the third, starting at 1300, is left out.
    if (first >= release.count) break;
    release.offsets.push_back(static_cast<int32_t>(first));
    first += BurstCount(b, capacity);
  }
  return release;
}

}  // namespace tn
