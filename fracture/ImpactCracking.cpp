/*
 * Decides which bonds an impact leaves weak. CrackBonds fills the object with particles, lets the
 * impact model sort them into crack clusters, and has VoteSeedLabels carry those labels over to
 * the seeds. Pieces inherit the label of their seed, and each bond is then set by comparing its
 * two pieces. Strengths are overwritten, so this must run after the bonds are built and before
 * something scales them.
 */
#include "fracture/ImpactCracking.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "fracture/CutStop.h"
#include "fracture/ImpactModel.h"
#include "fracture/SeedPlacement.h"

namespace shc {

namespace {

// Keeps the low 21 bits of each index, so negative cells wrap: -1 becomes 2097151. Cells 2097152
// apart on an axis share a key.
std::uint64_t PackCell(std::int64_t ix, std::int64_t iy, std::int64_t iz) {
  const std::uint64_t mask = (1ull << 21) - 1;
  return (static_cast<std::uint64_t>(ix) & mask) | ((static_cast<std::uint64_t>(iy) & mask) << 21) |
         ((static_cast<std::uint64_t>(iz) & mask) << 42);
}

// Floor, not truncation, keeps cells equally wide across zero: -3 with cell 2 gives -2. The clamp
// keeps the cast in range and leaves room for the search offsets.
std::int64_t CellOf(float x, float cell) {
  return static_cast<std::int64_t>(
      std::clamp(std::floor(static_cast<double>(x) / static_cast<double>(cell)), -4e18, 4e18));
}

}  // namespace

// Each particle votes for one seed with its label. The cell edge must be above 0, which CrackBonds
// ensures.
std::vector<std::int32_t> VoteSeedLabels(const std::vector<V3>& seeds,
                                         const std::vector<V3>& particles,
                                         const std::vector<std::int32_t>& labels, float cell) {
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> grid;
  for (std::size_t s = 0; s < seeds.size(); ++s) {
    grid[PackCell(CellOf(seeds[s].x, cell), CellOf(seeds[s].y, cell), CellOf(seeds[s].z, cell))]
        .push_back(static_cast<std::int32_t>(s));
  }
  std::vector<std::map<std::int32_t, std::int32_t>> counts(seeds.size());
  const std::size_t n = std::min(particles.size(), labels.size());
  for (std::size_t i = 0; i < n; ++i) {
    const V3& p = particles[i];
    const std::int64_t cx = CellOf(p.x, cell), cy = CellOf(p.y, cell), cz = CellOf(p.z, cell);
    std::int32_t nearest = -1;
    // Searches a cube of 27 cells first and widens it up to 729 only while no seed is found. The
    // closest seed within the first cube that holds one gets the vote; a particle with none within
    // four cells does not vote.
    for (std::int64_t w = 1; w <= 4 && nearest < 0; ++w) {
      float best = 0.0f;
      for (std::int64_t dz = -w; dz <= w; ++dz) {
        for (std::int64_t dy = -w; dy <= w; ++dy) {
          for (std::int64_t dx = -w; dx <= w; ++dx) {
            const auto found = grid.find(PackCell(cx + dx, cy + dy, cz + dz));
            if (found == grid.end()) continue;
            for (std::int32_t s : found->second) {
              const float d = V3::Length(seeds[static_cast<std::size_t>(s)] - p);
              if (nearest < 0 || d < best) {
                nearest = s;
                best = d;
              }
            }
          }
        }
      }
    }
    if (nearest >= 0) ++counts[static_cast<std::size_t>(nearest)][labels[i]];
  }
  std::vector<std::int32_t> result(seeds.size(), -1);
  for (std::size_t s = 0; s < seeds.size(); ++s) {
    std::int32_t most = 0;
    for (const auto& [label, count] : counts[s]) {
      // The map runs through labels in ascending order and the test is strict, so with 5 votes
      // each, label 2 wins over label 7.
      if (count > most) {
        most = count;
        result[s] = label;
      }
    }
  }
  return result;
}

void CrackBonds(const PreparedMesh& mesh, const InsideGrid& inside,
                const FractureSettings& settings, const std::vector<V3>& seeds,
                FractureResult& result) {
  if (!(settings.impactSpeed > 0.0f) || !mesh.closed || result.pieces.empty()) return;
  // The particles use the seed scattering on a copy of the settings, uniform and without the
  // explicit seeds, so the caller's pattern does not shape them.
  FractureSettings scatter = settings;
  scatter.mode = 0;
  scatter.pieceCount = std::max(64, settings.impactParticles);
  scatter.seedPoints.clear();
  std::vector<V3> particles;
  ScatterSeeds(mesh, scatter, particles, &inside);
  double volume = 0.0;
  for (const Piece& piece : result.pieces) volume += piece.volume;
  if (particles.size() < 64 || !(volume > 0.0)) return;

  ImpactParams params;
  params.material = settings.impactMaterial;
  params.scale = settings.metresPerUnit;
  params.point = settings.focusPoint;
  params.direction = settings.impactDirection;
  params.speed = settings.impactSpeed;
  params.radius = settings.impactRadius > 0.0f ? settings.impactRadius : mesh.diagonal / 20.0f;
  params.threads = settings.threads;
  params.skipGpu = 0;
  // The edge of the cube each particle stands for: a volume of 160000 over 20000 particles is 8
  // each, so 2.
  const float spacing =
      static_cast<float>(std::cbrt(volume / static_cast<double>(particles.size())));
  ImpactResult impact;
  const bool simulated = SimulateImpact(particles, spacing, params, impact);
  // The model gives up quietly on Esc as on any failure, and its device road does not poll:
  // a press during it stops the cut here.
  StopOnEsc();
  if (!simulated) return;

  // About one seed per grid cell: volume 400 with 50 seeds gives an edge of 2. The floor avoids a
  // division by zero in the cell lookup.
  const float cell = std::fmax(
      static_cast<float>(
          std::cbrt(volume / static_cast<double>(std::max<std::size_t>(seeds.size(), 1)))),
      1e-9f);
  const std::vector<std::int32_t> seedLabel = VoteSeedLabels(seeds, particles, impact.labels, cell);
  const auto labelOf = [&](std::int32_t piece) {
    if (piece < 0 || static_cast<std::size_t>(piece) >= result.pieces.size()) return -1;
    const std::int32_t seed = result.pieces[static_cast<std::size_t>(piece)].seedIndex;
    if (seed < 0 || static_cast<std::size_t>(seed) >= seedLabel.size()) return -1;
    return seedLabel[static_cast<std::size_t>(seed)];
  };
  for (PieceBond& bond : result.bonds) {
    const std::int32_t a = labelOf(bond.a);
    const std::int32_t b = labelOf(bond.b);
    // Without the a >= 0 test, two pieces with no label would match at -1 and count as one
    // cluster.
    bond.strength = (a >= 0 && a == b) ? settings.bondInside : settings.bondAcross;
  }
  result.crackClusters = impact.clusters;
  result.impactMs = impact.milliseconds;
}

}  // namespace shc
