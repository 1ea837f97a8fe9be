/*
 * Scatters up to the requested number of seeds in the mesh's box, by a pattern chosen by mode:
 * uniform, drawn towards a focus point, clustered, or in flat rings. Each candidate passes through
 * one SeedSampler, which remembers the spacing cells already taken. Rejected candidates are
 * dropped and the loops have a try limit, so the result can be shorter than asked, or empty. The
 * order of the random draws is part of the result: moving one changes the seeds that follow.
 * MergeCloseSeeds is a separate pass that thins a finished list.
 */
#include "fracture/SeedPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "fracture/SeedRandom.h"

namespace shc {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Normal deviate by Box-Muller.
float Gauss(float a, float b) {
  // The lower bound on a keeps log away from zero and limits the deviate to about 5.7 in size.
  return std::sqrt(-2.0f * std::log(std::fmax(a, 1e-7f))) * std::cos(kTwoPi * b);
}

// Different cells can share a key. In Accept that turns a point away; in MergeCloseSeeds it only
// adds distance tests.
std::uint64_t CellKey(std::int64_t ix, std::int64_t iy, std::int64_t iz) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ix)) * 73856093ull) ^
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(iy)) * 19349663ull) ^
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(iz)) * 83492791ull);
}

class SeedSampler {
 public:
  // Keeps a reference to mesh and the bare inside pointer, so both must outlive the sampler.
  SeedSampler(const PreparedMesh& mesh, const InsideGrid* inside, std::int64_t wanted)
      : mesh_(mesh), inside_(inside) {
    extent_ = mesh.boxMax - mesh.boxMin;
    diagonal_ = V3::Length(extent_);
    spacing_ = std::fmax(diagonal_ * 0.002f, 1e-9f);
    // A limit for each loop, not a shared allowance: 100 wanted seeds give each loop 7000 tries.
    budget_ = wanted * 60 + 1000;
  }

  std::int64_t Budget() const { return budget_; }
  const V3& Extent() const { return extent_; }
  float Diagonal() const { return diagonal_; }

  // One spacing cell per accepted point keeps the test to one hash lookup.
  bool Accept(const V3& p) {
    const V3& lo = mesh_.boxMin;
    const V3& hi = mesh_.boxMax;
    // Written as a negated test so that NaN fails too, before the coordinates are converted to
    // integers.
    if (!(p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z)) {
      return false;
    }
    const std::uint64_t key =
        CellKey(static_cast<std::int64_t>(std::floor((p.x - lo.x) / spacing_)),
                static_cast<std::int64_t>(std::floor((p.y - lo.y) / spacing_)),
                static_cast<std::int64_t>(std::floor((p.z - lo.z) / spacing_)));
    // Points in adjoining cells can still lie closer than spacing_. The key is stored only on
    // acceptance, so a point refused by the inside test does not block its cell.
    if (used_.count(key) != 0) return false;
    if (inside_ != nullptr && !InsideGrid::Contains(*inside_, p)) return false;
    used_.insert(key);
    return true;
  }

 private:
  const PreparedMesh& mesh_;
  const InsideGrid* inside_;
  V3 extent_;
  float diagonal_ = 0.0f;
  float spacing_ = 1e-9f;
  std::int64_t budget_ = 0;
  std::unordered_set<std::uint64_t> used_;
};

void ScatterRings(const PreparedMesh& mesh, const FractureSettings& settings, std::int64_t n,
                  SeedRandom& random, SeedSampler& sampler, std::vector<V3>& seeds) {
  const V3& e = sampler.Extent();
  int normal = 0;
  // Picks the shortest box axis as the ring plane's normal: extents 4, 3, 1 give z, and 2, 1, 3
  // give y.
  if (std::fmin(e.x, e.y) > e.z) {
    normal = 2;
  } else if (e.x > e.y) {
    normal = 1;
  }
  const int axisU = normal == 2 ? 0 : (normal == 1 ? 2 : 1);
  const int axisV = normal == 2 ? 1 : (normal == 1 ? 0 : 2);
  const float planeCoord = (mesh.boxMin[normal] + mesh.boxMax[normal]) * 0.5f;
  const float centreU = settings.focusPoint[axisU];
  const float centreV = settings.focusPoint[axisV];

  // Distance from the focus to the farthest corner of the box's rectangle in that plane, so rings
  // may run past the box, where Accept drops their points.
  float radiusMax = 0.0f;
  for (int corner = 0; corner < 4; ++corner) {
    const float u = (corner & 1) ? mesh.boxMax[axisU] : mesh.boxMin[axisU];
    const float v = (corner & 2) ? mesh.boxMax[axisV] : mesh.boxMin[axisV];
    const float du = u - centreU;
    const float dv = v - centreV;
    radiusMax = std::fmax(radiusMax, std::sqrt(du * du + dv * dv));
  }

  auto place = [&](float u, float v) {
    if (static_cast<std::int64_t>(seeds.size()) >= n) return;
    V3 p;
    p[axisU] = u;
    p[axisV] = v;
    p[normal] = planeCoord;
    if (sampler.Accept(p)) seeds.push_back(p);
  };

  const std::int32_t rings = std::max(1, settings.ringCount);
  // With n = 50 and 4 rings, k is 12: the centre and rings offer 49 points, and the loop at the
  // end fills the rest.
  const std::int64_t k = std::max<std::int64_t>(3, (n - 1) / rings);
  const float jitter = settings.ringJitter;
  place(centreU, centreV);
  for (std::int32_t j = 0; j < rings; ++j) {
    if (static_cast<std::int64_t>(seeds.size()) >= n) break;
    // Four rings with exponent 1 lie at 0.125, 0.375, 0.625 and 0.875 of radiusMax; a larger
    // exponent pulls them inwards.
    const float ringRadius = std::pow((static_cast<float>(j) + 0.5f) / static_cast<float>(rings),
                                      std::fmax(settings.ringExponent, 0.2f)) *
                             radiusMax;
    const float kf = static_cast<float>(k);
    // At jitter 1 the whole ring turns by up to half a step, and each point by about a quarter
    // step more. Jitter 0 gives even rings but still uses up the draws.
    const float phase = (random.Next() - 0.5f) * jitter * kTwoPi / kf;
    for (std::int64_t i = 0; i < k; ++i) {
      const float angle = static_cast<float>(i) * kTwoPi / kf + phase +
                          (random.Next() - 0.5f) * jitter * 3.14159f / kf;
      const float radius =
          ringRadius * ((random.Next() - 0.5f) * jitter * 0.8f / static_cast<float>(rings) + 1.0f);
      place(centreU + std::cos(angle) * radius, centreV + std::sin(angle) * radius);
    }
  }
  // Replaces points lost to Accept or to the division with uniform ones in the same plane.
  for (std::int64_t tries = 0;
       static_cast<std::int64_t>(seeds.size()) < n && tries < sampler.Budget(); ++tries) {
    const float v = mesh.boxMin[axisV] + random.Next() * e[axisV];
    const float u = mesh.boxMin[axisU] + random.Next() * e[axisU];
    place(u, v);
  }
}

}  // namespace

void ScatterSeeds(const PreparedMesh& mesh, const FractureSettings& settings,
                  std::vector<V3>& seeds, const InsideGrid* inside) {
  seeds.clear();
  const std::int64_t n = std::max<std::int64_t>(1, settings.pieceCount);
  SeedRandom random(settings.seed);
  SeedSampler sampler(mesh, inside, n);
  const V3& lo = mesh.boxMin;
  const V3& e = sampler.Extent();

  if (settings.mode == 3) {
    ScatterRings(mesh, settings, n, random, sampler, seeds);
    return;
  }

  std::vector<V3> centres;
  // Accepted centres take up spacing cells in the sampler, so no seed can later be accepted in a
  // centre's own cell.
  if (settings.mode == 2) {
    const std::int64_t wantedCentres = std::max(1, settings.clusterCount);
    for (std::int64_t tries = 0;
         static_cast<std::int64_t>(centres.size()) < wantedCentres && tries < sampler.Budget();
         ++tries) {
      const float rz = random.Next();
      const float ry = random.Next();
      const float rx = random.Next();
      const V3 p(lo.x + rx * e.x, lo.y + ry * e.y, lo.z + rz * e.z);
      if (sampler.Accept(p)) centres.push_back(p);
    }
    // The fallback skips Accept; it keeps count above zero for the modulo below.
    if (centres.empty()) centres.push_back((mesh.boxMin + mesh.boxMax) * 0.5f);
  }

  float reach = 0.0f;
  for (int corner = 0; corner < 8; ++corner) {
    const V3 c((corner & 1) ? mesh.boxMax.x : lo.x, (corner & 2) ? mesh.boxMax.y : lo.y,
               (corner & 4) ? mesh.boxMax.z : lo.z);
    reach = std::fmax(reach, V3::Length(c - settings.focusPoint));
  }
  // Runs from 1 to 6. At focusAmount 0.5 it is 3.5, so a draw of 0.5 lands at about 0.09 of reach
  // instead of half.
  const float exponent = 1.0f + 5.0f * std::clamp(settings.focusAmount, 0.0f, 1.0f);
  const float sigma = sampler.Diagonal() * settings.clusterSpread;

  for (std::int64_t tries = 0;
       static_cast<std::int64_t>(seeds.size()) < n && tries < sampler.Budget(); ++tries) {
    const float r0 = random.Next();
    const float r1 = random.Next();
    const float r2 = random.Next();
    V3 p;
    if (settings.mode == 1) {
      const float g1 = Gauss(r0, r1);
      const float r3 = random.Next();
      const float g2 = Gauss(r2, r3);
      const float r4 = random.Next();
      const float r5 = random.Next();
      const float g3 = Gauss(r4, r5);
      const float length = V3::Length(V3(g1, g2, g3));
      // Three normal deviates scaled to unit length give a direction with no preferred axis; the
      // test avoids dividing by zero.
      const V3 direction = length > 1e-20f ? V3(g3, g2, g1) * (1.0f / length) : V3();
      const float r6 = random.Next();
      p = settings.focusPoint + direction * (std::pow(r6, exponent) * reach);
    } else if (settings.mode == 2) {
      const std::uint64_t count = centres.size();
      // With 4 centres, 0.7 picks index 2. The modulo catches a product that rounds up to count.
      const std::uint64_t pick = static_cast<std::uint64_t>(static_cast<float>(count) * r0) % count;
      const V3& centre = centres[pick];
      p.z = centre.z + sigma * Gauss(r1, r2);
      const float r3 = random.Next();
      const float r4 = random.Next();
      p.y = centre.y + sigma * Gauss(r3, r4);
      const float r5 = random.Next();
      const float r6 = random.Next();
      p.x = centre.x + sigma * Gauss(r5, r6);
    } else {
      p = V3(lo.x + r2 * e.x, lo.y + r1 * e.y, lo.z + r0 * e.z);
    }
    if (sampler.Accept(p)) seeds.push_back(p);
  }
}

// Keeps the earlier of two close seeds and preserves order, but later indices shift. Seeds are
// compared with kept ones only: at x = 0, 0.6 and 1.2 with tolerance 1, the middle one goes and
// the last stays.
void MergeCloseSeeds(std::vector<V3>& seeds, float tolerance) {
  if (seeds.size() < 2 || !(tolerance > 0.0f)) return;
  const double cell = tolerance;
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> grid;
  grid.reserve(seeds.size());
  std::vector<V3> kept;
  kept.reserve(seeds.size());
  auto cellOf = [cell](float value) {
    // The clamp keeps the conversion, and the steps to neighbouring cells, within 64 bits.
    const double t = std::clamp(std::floor(static_cast<double>(value) / cell), -4e18, 4e18);
    return static_cast<std::int64_t>(t);
  };
  for (const V3& p : seeds) {
    const std::int64_t ix = cellOf(p.x);
    const std::int64_t iy = cellOf(p.y);
    const std::int64_t iz = cellOf(p.z);
    bool close = false;
    // Cells are one tolerance wide, so a kept seed closer than that must be in one of these 27.
    for (std::int64_t dx = -1; dx <= 1 && !close; ++dx) {
      for (std::int64_t dy = -1; dy <= 1 && !close; ++dy) {
        for (std::int64_t dz = -1; dz <= 1 && !close; ++dz) {
          auto found = grid.find(CellKey(ix + dx, iy + dy, iz + dz));
          if (found == grid.end()) continue;
          for (std::int32_t j : found->second) {
            if (V3::Length(kept[static_cast<std::size_t>(j)] - p) < tolerance) {
              close = true;
              break;
            }
          }
        }
      }
    }
    if (close) continue;
    // Stores the index in kept, not in seeds, as the distance test reads kept.
    grid[CellKey(ix, iy, iz)].push_back(static_cast<std::int32_t>(kept.size()));
    kept.push_back(p);
  }
  seeds.swap(kept);
}

}  // namespace shc
