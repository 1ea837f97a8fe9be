/*
 * Simulates a blow on a cloud of particles joined by breakable bonds, in the manner of bond-based
 * peridynamics, and reports which particles still hang together. Simulate scales the input to
 * metres, bonds near neighbours, gives the struck zone its starting velocity and picks a stable
 * time step. The GPU or IntegrateOnCpu then advances positions, velocities and bond flags in
 * shared flat arrays. LabelClusters finally joins particles over the surviving bonds, so it has to
 * run last. SimulateImpact wraps it all and turns exceptions into a plain false.
 */
#include "fracture/ImpactModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include "fracture/CutStop.h"
#include "fracture/ImpactPhases.h"
#include "fracture/PhaseTeam.h"

namespace shc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kPi = 3.1415927f;

// Cell coordinates keep their low 21 bits: x in bits 0-20, y in 21-41, z in 42-62. Cells that
// alias far apart are told apart by the distance test.
std::uint64_t PackCell(std::int32_t ix, std::int32_t iy, std::int32_t iz) {
  const std::uint64_t mask = (1ull << 21) - 1;
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ix)) & mask) |
         ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(iy)) & mask) << 21) |
         ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(iz)) & mask) << 42);
}

// Clamped in double before the cast, because converting a value outside the int32 range is
// undefined.
std::int32_t CellCoord(float value, float cell) {
  const double t = std::floor(static_cast<double>(value) / static_cast<double>(cell));
  return static_cast<std::int32_t>(std::clamp(t, -2147483648.0, 2147483647.0));
}

// Compressed rows: the bonds of particle i are the entries from rowStart[i] up to rowStart[i + 1]
// in the three parallel arrays. Each pair is stored twice, once in each particle's row, and each
// copy has its own alive flag.
struct Bonds {
  std::vector<std::int32_t> rowStart;
  std::vector<std::int32_t> neighbour;
  std::vector<float> restLength;
  std::vector<std::uint8_t> alive;
};

// Grid cells are as wide as the horizon, so partners closer than that lie in the particle's own
// cell or the 26 around it.
void BuildBonds(const std::vector<float>& X, std::int32_t n, float horizon, Bonds& bonds) {
  struct Cell {
    std::int32_t ix, iy, iz;
  };
  std::vector<Cell> cells(static_cast<std::size_t>(n));
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> grid;
  grid.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    Cell& c = cells[s];
    c.ix = CellCoord(X[3 * s], horizon);
    c.iy = CellCoord(X[3 * s + 1], horizon);
    c.iz = CellCoord(X[3 * s + 2], horizon);
    grid[PackCell(c.ix, c.iy, c.iz)].push_back(i);
  }
  bonds.rowStart.assign(static_cast<std::size_t>(n) + 1, 0);
  bonds.neighbour.clear();
  bonds.restLength.clear();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    // Row starts are int32, as the kernels read them.
    if (bonds.neighbour.size() >
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) {
      // Tested once per row at half the int32 range. A row adds fewer than 2^28 entries, the
      // particle limit in Simulate, so the offsets cannot overflow in between. The throw makes
      // SimulateImpact return false.
      throw std::length_error("too many bonds");
    }
    bonds.rowStart[s] = static_cast<std::int32_t>(bonds.neighbour.size());
    const Cell& c = cells[s];
    for (std::int32_t dz = -1; dz <= 1; ++dz) {
      for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          // Wrapping in unsigned arithmetic; only the low 21 bits enter the key anyway.
          const auto shift = [](std::int32_t a, std::int32_t d) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                             static_cast<std::uint32_t>(d));
          };
          const auto found = grid.find(PackCell(shift(c.ix, dx), shift(c.iy, dy), shift(c.iz, dz)));
          if (found == grid.end()) continue;
          for (std::int32_t j : found->second) {
            if (j == i) continue;
            const std::size_t t = static_cast<std::size_t>(j);
            const float ex = X[3 * t] - X[3 * s];
            const float ey = X[3 * t + 1] - X[3 * s + 1];
            const float ez = X[3 * t + 2] - X[3 * s + 2];
            const float r = std::sqrt(ex * ex + ey * ey + ez * ez);
            // Drops pairs from the cube's corners and from aliased cells; the negation also drops
            // a NaN distance.
            if (!(r < horizon)) continue;
            bonds.neighbour.push_back(j);
            bonds.restLength.push_back(r);
          }
        }
      }
    }
  }
  bonds.rowStart[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(bonds.neighbour.size());
  bonds.alive.assign(bonds.neighbour.size(), 1);
}

// Path halving: each visited node is pointed at its grandparent, which keeps later walks short.
// For the chain 3, 2, 1, 0, a search from 3 links 3 to 1 and returns 0.
std::int32_t FindRoot(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[static_cast<std::size_t>(x)] != x) {
    std::int32_t& p = parent[static_cast<std::size_t>(x)];
    p = parent[static_cast<std::size_t>(p)];
    x = p;
  }
  return x;
}

bool RowHasAlive(const Bonds& bonds, std::int32_t row, std::int32_t target) {
  const std::size_t r = static_cast<std::size_t>(row);
  for (std::int32_t k = bonds.rowStart[r]; k < bonds.rowStart[r + 1]; ++k) {
    if (bonds.neighbour[static_cast<std::size_t>(k)] == target) {
      return bonds.alive[static_cast<std::size_t>(k)] != 0;
    }
  }
  return false;
}

// Adds to result.broken and result.clusters, so the result must come in reset. With bond 0-1
// intact and 1-2 broken, and counters starting at zero, the labels are 0, 0, 1 with two clusters
// and one broken bond.
void LabelClusters(const Bonds& bonds, std::int32_t n, ImpactResult& result) {
  std::vector<std::int32_t> parent(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) parent[static_cast<std::size_t>(i)] = i;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::size_t s = static_cast<std::size_t>(i);
    for (std::int32_t k = bonds.rowStart[s]; k < bonds.rowStart[s + 1]; ++k) {
      const std::int32_t j = bonds.neighbour[static_cast<std::size_t>(k)];
      // Handles each pair once, from its smaller index.
      if (j < i) continue;
      // The two copies of a bond carry separate flags, so it holds only when both are alive.
      const bool intact = bonds.alive[static_cast<std::size_t>(k)] != 0 && RowHasAlive(bonds, j, i);
      if (!intact) {
        ++result.broken;
        continue;
      }
      const std::int32_t rootJ = FindRoot(parent, j);
      const std::int32_t rootI = FindRoot(parent, i);
      parent[static_cast<std::size_t>(rootI)] = rootJ;
    }
  }
  std::vector<std::int32_t> labelOfRoot(static_cast<std::size_t>(n), -1);
  result.labels.assign(static_cast<std::size_t>(n), 0);
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t& label = labelOfRoot[static_cast<std::size_t>(FindRoot(parent, i))];
    // Clusters are numbered by their first particle, without gaps; a particle that lost its bonds
    // is a cluster of its own.
    if (label < 0) label = result.clusters++;
    result.labels[static_cast<std::size_t>(i)] = label;
  }
}

// Three crossings of the object by the elastic wave, within 50..6000 steps. A count too large
// for int32 is the largest count, not the smallest.
std::int32_t StepCount(float diagonal, float waveSpeed, float dt) {
  const float steps = std::ceil(3.0f * diagonal / (waveSpeed * dt));
  // Clamping would let a NaN through, and casting it to an integer is undefined.
  if (std::isnan(steps)) return 50;
  return static_cast<std::int32_t>(std::clamp(steps, 50.0f, 6000.0f));
}

void IntegrateOnCpu(std::int32_t n, std::vector<float>& x, std::vector<float>& v, Bonds& bonds,
                    float c, float s0, float V, float density, float dt, std::int32_t steps,
                    int threads) {
  std::vector<float> a(x.size(), 0.0f);
  const float inverseDensity = 1.0f / density;
  PhaseTeam team(threads);
  const std::int64_t count = n;
  // Splits the particles into contiguous ranges without gaps or overlap: 1000 over 3 members gives
  // 0-333, 333-666 and 666-1000, ends excluded. The int64 count keeps the product from
  // overflowing.
  const auto range = [count](int member, int members, std::int32_t& begin, std::int32_t& end) {
    begin = static_cast<std::int32_t>(member * count / members);
    end = static_cast<std::int32_t>((member + 1) * count / members);
  };
  const auto force = [&](int member, int members) {
    std::int32_t begin, end;
    range(member, members, begin, end);
    for (std::int32_t i = begin; i < end; ++i) {
      ImpactForceParticle(i, x.data(), bonds.rowStart.data(), bonds.neighbour.data(),
                          bonds.restLength.data(), bonds.alive.data(), a.data(), c, s0, V,
                          inverseDensity);
    }
  };
  const auto kick = [&](std::int32_t drift) {
    return [&, drift](int member, int members) {
      std::int32_t begin, end;
      range(member, members, begin, end);
      for (std::int32_t i = begin; i < end; ++i) {
        ImpactKickParticle(i, x.data(), v.data(), a.data(), dt, drift);
      }
    };
  };
  const auto kickDrift = kick(1);
  const auto kickOnly = kick(0);
  // The first kick needs accelerations, so forces are computed once before the loop.
  team.Run(force);
  for (std::int32_t step = 0; step < steps; ++step) {
    // Polled on step 0 and then every 32 steps, between phases on the calling thread.
    if ((step & 31) == 0) StopOnEsc();
    // Velocity Verlet: half kick and drift, new forces, half kick. The phases stay separate
    // because the force step is handed the whole position array, which must not still be moving.
    team.Run(kickDrift);
    team.Run(force);
    team.Run(kickOnly);
  }
}

bool Simulate(const std::vector<V3>& particles, float spacing, const ImpactParams& params,
              ImpactResult& result) {
  const Clock::time_point start = Clock::now();
  result = ImpactResult();
  const std::size_t count = particles.size();
  // Upper limit 2^28 particles, which keeps indices and bond offsets within int32.
  if (count < 8 || !(spacing > 0.0f) || count > static_cast<std::size_t>(1) << 28) return false;
  for (const V3& p : particles) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  const std::int32_t n = static_cast<std::int32_t>(count);

  const PeriMaterial& m = kPeriMaterials.rows[std::clamp(params.material, 0, 2)];
  const float scale = std::fmax(params.scale, 1e-9f);
  // From here on lengths are in metres: spacing 2 at scale 0.01 gives d = 0.02 and a particle
  // volume of 0.000008 cubic metres.
  const float d = spacing * scale;
  const float V = d * d * d;
  const float delta = kPeriMaterials.horizonFactor * d;
  // The standard peridynamic bond stiffness from bulk modulus and horizon; s0 below is the
  // critical stretch at which a bond breaks, from the fracture energy.
  const float c = 18.0f * m.bulkModulus / (kPi * delta * delta * delta * delta);
  const float s0 = std::sqrt(5.0f * m.fractureEnergy / (9.0f * m.bulkModulus * delta));
  if (!std::isfinite(delta) || !(delta > 0.0f)) return false;

  std::vector<float> X(3 * count);
  for (std::size_t i = 0; i < count; ++i) {
    X[3 * i] = particles[i].x * scale;
    X[3 * i + 1] = particles[i].y * scale;
    X[3 * i + 2] = particles[i].z * scale;
  }
  Bonds bonds;
  BuildBonds(X, n, delta, bonds);
  // Halved because each pair is stored in two rows.
  result.bonds = static_cast<std::int32_t>(bonds.neighbour.size() / 2);

  std::vector<float> v(3 * count, 0.0f);
  // Never smaller than one particle spacing, so a tiny radius does not shrink the struck zone to
  // nothing.
  const float R = std::fmax(params.radius * scale, d);
  const V3 P = params.point * scale;
  // Without a usable direction the blow pushes outward from the impact point, and a particle right
  // on that point goes along +z.
  const bool radial = V3::Dot(params.direction, params.direction) < 1e-12f;
  const V3 unit = radial ? V3() : params.direction * (1.0f / V3::Length(params.direction));
  for (std::size_t i = 0; i < count; ++i) {
    const V3 offset = V3(X[3 * i], X[3 * i + 1], X[3 * i + 2]) - P;
    const float N = V3::Length(offset);
    if (!(N <= R)) continue;
    // Speed falls linearly from the impact point to zero at R: speed 10 with N a quarter of R
    // gives 7.5.
    const float speed = (1.0f - N / R) * params.speed;
    V3 along = unit;
    if (radial) along = N <= 1e-9f ? V3(0.0f, 0.0f, 1.0f) : offset * (1.0f / N);
    v[3 * i] = along.x * speed;
    v[3 * i + 1] = along.y * speed;
    v[3 * i + 2] = along.z * speed;
  }

  float M = 0.0f;
  for (std::int32_t i = 0; i < n; ++i) {
    float sum = 0.0f;
    const std::size_t s = static_cast<std::size_t>(i);
    for (std::int32_t k = bonds.rowStart[s]; k < bonds.rowStart[s + 1]; ++k) {
      sum += c * V / bonds.restLength[static_cast<std::size_t>(k)];
    }
    M = std::fmax(M, sum);
  }
  // The explicit scheme's stability limit for the stiffest particle, shortened by 0.7. Density
  // 2000 and M = 4e15 give 0.7 * sqrt(1e-12), or 7e-7 seconds. The floor on M covers a cloud
  // without bonds.
  const float dt = 0.7f * std::sqrt(2.0f * m.density / std::fmax(M, 1e-12f));

  V3 lo(1e30f, 1e30f, 1e30f);
  V3 hi(-1e30f, -1e30f, -1e30f);
  for (std::size_t i = 0; i < count; ++i) {
    const V3 p(X[3 * i], X[3 * i + 1], X[3 * i + 2]);
    lo = V3::Min(lo, p);
    hi = V3::Max(hi, p);
  }
  const float diagonal = V3::Length(hi - lo);
  const float wave = std::sqrt(m.bulkModulus / m.density);
  result.steps = StepCount(diagonal, wave, dt);

  std::vector<float> x = X;
  bool onGpu = false;
  if (params.skipGpu == 0) {
    // A GPU run that returns false must leave x, v and the alive flags as they were, since the CPU
    // road starts from the same arrays.
    onGpu = SimulateImpactGpu(n, x.data(), v.data(), bonds.rowStart.data(), bonds.neighbour.data(),
                              bonds.restLength.data(), bonds.alive.data(), c, s0, V, m.density, dt,
                              result.steps);
  }
  if (onGpu) {
    result.gpu = 1;
  } else {
    const int T = params.threads > 0
                      ? params.threads
                      : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // One thread more for every 256 particles, up to T: 200 particles run on one thread, 20000 on
    // at most 79.
    const int t =
        static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(n / 256 + 1, T)));
    IntegrateOnCpu(n, x, v, bonds, c, s0, V, m.density, dt, result.steps, t);
  }

  LabelClusters(bonds, n, result);
  result.milliseconds =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
      1e6;
  return true;
}

}  // namespace

// CutStopped and the bond limit's exception also end as false here, so a caller cannot tell Esc
// from another failure and has to poll the key itself.
bool SimulateImpact(const std::vector<V3>& particles, float spacing, const ImpactParams& params,
                    ImpactResult& result) noexcept {
  try {
    return Simulate(particles, spacing, params, result);
  } catch (...) {
    // Out of memory for the bonds: the cut goes on without impact cracking.
    result = ImpactResult();
    return false;
  }
}

}  // namespace shc
