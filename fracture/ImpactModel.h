#pragma once
// Bond-based peridynamic impact: particles joined by elastic bonds that break for good when
// stretched too far; what stays connected afterwards forms one crack cluster.
#include <cstdint>
#include <vector>

#include "fracture/V3.h"

namespace shc {

/// One material row: density kg/m^3, bulk modulus Pa, fracture energy J/m^2.
struct PeriMaterial {
  float density;
  float bulkModulus;
  float fractureEnergy;
};

/// The three material rows, then the horizon as a multiple of the particle spacing.
struct PeriMaterialTable {
  PeriMaterial rows[3];
  float horizonFactor;
};

inline constexpr PeriMaterialTable kPeriMaterials = {
    {{2500.0f, 4.17e10f, 8.0f}, {2400.0f, 1.67e10f, 100.0f}, {2700.0f, 3.0e10f, 60.0f}}, 3.015f};

struct ImpactParams {
  std::int32_t material = 0;  ///< row of kPeriMaterials, clamped to 0..2
  float scale = 0.01f;        ///< metres per scene unit; below 1e-9 counts as 1e-9
  V3 point;                   ///< impact point, scene units
  V3 direction;               ///< squared length below 1e-12: a radial blow
  float speed = 0.0f;         ///< metres per second at the impact point
  float radius = 0.0f;        ///< scene units
  std::int32_t threads = 0;   ///< CPU road; 0 or less: the hardware's thread count
  std::uint8_t skipGpu = 0;   ///< when set the GPU road is not tried
};

struct ImpactResult {
  std::vector<std::int32_t> labels;  ///< crack cluster per particle, 0 .. clusters - 1
  std::int32_t clusters = 0;
  std::int32_t bonds = 0;   ///< pairs built
  std::int32_t broken = 0;  ///< pairs that ended broken
  std::int32_t steps = 0;
  double milliseconds = 0.0;
  std::uint8_t gpu = 0;  ///< 1 when the GPU road ran the integration
};

/// Simulates a blow on the particles (scene units, spacing between them in scene units) and
/// labels each with its crack cluster. False, with an emptied result, for fewer than 8 particles,
/// a spacing that is not positive or a position that is not finite. Tries the GPU first unless
/// told not to; any GPU failure runs the CPU road from the start. Runs on the calling thread and
/// a team of workers joined before it returns; never throws.
bool SimulateImpact(const std::vector<V3>& particles, float spacing, const ImpactParams& params,
                    ImpactResult& result) noexcept;

/// The whole integration on the device: force once, then per step kick and drift, force, kick.
/// True when every launch and the final synchronisation succeeded and the results were copied
/// back (positions, velocities and alive flags overwritten); false leaves the host arrays as they
/// were and no runtime error pending on the calling thread.
bool SimulateImpactGpu(std::int32_t n, float* positions, float* velocities,
                       const std::int32_t* rowStart, const std::int32_t* neighbour,
                       const float* restLength, std::uint8_t* alive, float c, float s0, float V,
                       float density, float dt, std::int32_t steps);

}  // namespace shc
