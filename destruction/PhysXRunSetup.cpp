/*
 * Works out what the rigid world is told about each piece. PrepareRunBodies makes the bodies and
 * finds the ground first, because densities need the thickened volumes and the height grading
 * needs the lowest box bottom. It then sets density and strength by kind, gathers the cutter's
 * bonds followed by the glue from AddGlueBonds, and last grades building pieces by height. The
 * per-piece arrays share the index of the pieces in the destruction. Lengths are scene units
 * unless divided by u, the units in a metre.
 */
#include "destruction/PhysXRunSetup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "destruction/SolverSettings.h"
#include "host/Box3.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/MaxString.h"
#include "plugin/DestructionLog.h"

namespace {

constexpr float kThinMetres = 0.1f;
constexpr float kSlabMetres = 0.25f;
constexpr float kGlueGrowMetres = 0.15f;
constexpr int kMostGlue = 6;
constexpr float kLeftAlone = 1000.0f;  // strength multipliers above this never break

struct KindTraits {
  float density;
  float multiplier;
};

KindTraits TraitsOf(int32_t kind, float s, float volume) {
  switch (kind) {
    case kTnPieceLoose:
      // Dividing by the volume gives a loose piece 1400 kg whatever its size: 2 m3 gets a density
      // of 700. The volume must therefore be above zero, which PrepareRunBodies ensures.
      return {1400.0f / volume, 0.9f};
    case kTnPieceTree:
      return {162.5f, 0.7f};
    case kTnPiecePole:
      return {900.0f, 0.8f};
    default:
      return s < 0.7f ? KindTraits{2500.0f, 0.5f} : KindTraits{2400.0f, 1.0f};
  }
}

Box3 PieceBox(const TnPiece& p) {
  // A piece that is its own node, or has no corners, is measured by its node's box.
  if (p.ownNode || p.corners.empty()) return p.nodeBox;
  Box3 box;
  for (const Point3& c : p.corners) box += c;
  return box;
}

int64_t Cell(float v, float cell) {
  // Floor rather than a cast, so that negative coordinates get their own cells: -50 with a cell of
  // 100 is cell -1, not 0. The clamp keeps huge values within the range of int64_t.
  return static_cast<int64_t>(std::clamp(std::floor(static_cast<double>(v) / cell), -1e15, 1e15));
}

// The mass a node's user gave it (QuorvaneMass, kg), or 0.
float UserMass(uint32_t handle, std::unordered_map<uint32_t, float>& cache) {
  auto found = cache.find(handle);
  if (found != cache.end()) return found->second;
  float mass = 0.0f;
  if (INode* node = GetCOREInterface()->GetINodeByHandle(handle)) {
    float v = 0.0f;
    if (node->GetUserPropFloat(MSTR(L"QuorvaneMass"), v) && v > 0.0f && std::isfinite(v)) mass = v;
  }
  // A result of 0 is cached too, so the many pieces of a node without the property cost one
  // lookup.
  cache.emplace(handle, mass);
  return mass;
}

}  // namespace

void ThickenThinPiece(shc::Piece& piece, float u) {
  if (piece.vertices.empty()) return;
  shc::V3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const shc::V3& v : piece.vertices) {
    lo = shc::V3::Min(lo, v);
    hi = shc::V3::Max(hi, v);
  }
  const shc::V3 e = hi - lo;
  // Picks the thinnest axis: extents of 4, 0.05 and 3 m give y. On a tie z yields to the others,
  // and x is taken before y.
  const int axis = e.z < std::min(e.x, e.y) ? 2 : (e.y < e.x ? 1 : 0);
  if (!(e[axis] < kThinMetres * u)) return;
  const float offset = kSlabMetres * u;
  // The count is fixed before the loop because the vector grows inside it.
  const size_t n = piece.vertices.size();
  piece.vertices.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    // Each vertex becomes two, moved half the offset down and up the axis, so a 0.05 m sheet ends
    // 0.30 m thick about the same middle. The copy must be taken before the original is shifted.
    shc::V3 up = piece.vertices[i];
    piece.vertices[i][axis] -= offset / 2;
    up[axis] += offset / 2;
    piece.vertices.push_back(up);
  }
  piece.boxMin[axis] = std::min(piece.boxMin[axis], lo[axis]) - offset / 2;
  piece.boxMax[axis] = std::max(piece.boxMax[axis], hi[axis]) + offset / 2;
  shc::V3 grown = e;
  grown[axis] += offset;
  // Takes 0.7 of the grown box as volume, but never less than before: 4 by 0.30 by 3 m gives 2.52
  // m3.
  piece.volume = std::max(0.7f * grown.x * grown.y * grown.z, piece.volume);
  // The diagonal inertia of a solid box with the volume standing in for mass, that is at density
  // 1.
  piece.inertia =
      shc::V3(grown.y * grown.y + grown.z * grown.z, grown.x * grown.x + grown.z * grown.z,
              grown.x * grown.x + grown.y * grown.y) *
      (piece.volume / 12.0f);
}

size_t AddGlueBonds(const TnDestruct& d, float u, std::vector<shc::PieceBond>& bonds) {
  std::vector<int> members;
  float cell = u;
  for (size_t i = 0; i < d.pieces.size(); ++i) {
    const TnPiece& p = d.pieces[i];
    if (p.kind != kTnPieceBuilding || p.ownNode || p.corners.empty()) continue;
    members.push_back(static_cast<int>(i));
    // The cell follows the largest member, between 1 m and 12 m, so typical pieces touch few cells
    // and a single huge one cannot make the grid too coarse. It relies on p.size being in metres.
    cell = std::max(cell, std::min(12.0f, p.size) * u);
  }
  const float grow = kGlueGrowMetres * u;
  std::vector<Box3> grown(d.pieces.size());
  std::map<std::array<int64_t, 3>, std::vector<int>> grid;
  for (int i : members) {
    Box3 box = PieceBox(d.pieces[static_cast<size_t>(i)]);
    // Both boxes of a pair are grown, so gaps of up to 0.30 m are still bridged.
    box.pmin -= Point3(grow, grow, grow);
    box.pmax += Point3(grow, grow, grow);
    grown[static_cast<size_t>(i)] = box;
    // A piece is entered in every cell its grown box touches, so two overlapping boxes share at
    // least one cell.
    for (int64_t x = Cell(box.pmin.x, cell); x <= Cell(box.pmax.x, cell); ++x)
      for (int64_t y = Cell(box.pmin.y, cell); y <= Cell(box.pmax.y, cell); ++y)
        for (int64_t z = Cell(box.pmin.z, cell); z <= Cell(box.pmax.z, cell); ++z)
          grid[{x, y, z}].push_back(i);
  }
  std::vector<int> count(d.pieces.size(), 0);
  std::set<std::pair<int, int>> glued;
  size_t added = 0;
  // The map is walked in key order and members are in index order. With the limit of six this
  // order decides which bonds are made, so an unordered grid could change the result.
  for (const auto& entry : grid) {
    const std::vector<int>& in = entry.second;
    for (size_t m = 0; m < in.size(); ++m)
      for (size_t k = m + 1; k < in.size(); ++k) {
        const int a = std::min(in[m], in[k]);
        const int b = std::max(in[m], in[k]);
        const TnPiece& pa = d.pieces[static_cast<size_t>(a)];
        const TnPiece& pb = d.pieces[static_cast<size_t>(b)];
        if (pa.node == pb.node || count[static_cast<size_t>(a)] >= kMostGlue ||
            count[static_cast<size_t>(b)] >= kMostGlue)
          continue;
        const Box3& ba = grown[static_cast<size_t>(a)];
        const Box3& bb = grown[static_cast<size_t>(b)];
        const Point3 lo(std::max(ba.pmin.x, bb.pmin.x), std::max(ba.pmin.y, bb.pmin.y),
                        std::max(ba.pmin.z, bb.pmin.z));
        const Point3 hi(std::min(ba.pmax.x, bb.pmax.x), std::min(ba.pmax.y, bb.pmax.y),
                        std::min(ba.pmax.z, bb.pmax.z));
        if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) continue;
        // A pair can meet in several cells; the set lets it through once.
        if (!glued.emplace(a, b).second) continue;
        float e[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
        std::sort(e, e + 3);
        shc::PieceBond bond;
        bond.a = a;
        bond.b = b;
        const Point3 mid = (lo + hi) * 0.5f;
        bond.centroid = shc::V3(mid.x, mid.y, mid.z);
        // The product of the two longer edges of the overlap stands for the contact face: 0.3 by 2
        // by 3 m gives 6 m2. The minimum keeps boxes that barely touch from getting a bond of no
        // area.
        bond.area = std::max(0.05f * u * u, e[1] * e[2]);
        bond.strength = 1.0f;
        bonds.push_back(bond);
        ++count[static_cast<size_t>(a)];
        ++count[static_cast<size_t>(b)];
        ++added;
      }
  }
  LogLine("physx: %zu glue bonds across the nodes of one building", added);
  return added;
}

void PrepareRunBodies(TnDestruct& d, const TnPhysXScratch& scratch, float u, const TnPhysXCfg& cfg,
                      TnRunBodies& out) {
  const size_t K = d.pieces.size();
  out.world.pieces.clear();
  out.world.bonds.clear();
  out.world.pieces.reserve(K);
  out.centres.resize(K);
  out.ground = 1e30f;
  for (size_t j = 0; j < K; ++j) {
    auto found = scratch.pieces.find(j);
    out.world.pieces.push_back(found != scratch.pieces.end() ? found->second
                                                             : ToShcPiece(d.pieces[j]));
    ThickenThinPiece(out.world.pieces.back(), u);
    // Measured from the piece itself, not the thickened body, so rest positions and ground are not
    // affected by the added slab.
    const Box3 box = PieceBox(d.pieces[j]);
    out.centres[j] = box.Center();
    d.pieces[j].restPosition = out.centres[j];
    out.ground = std::min(out.ground, box.pmin.z);
  }
  // Without pieces the search value 1e30 would be left as the ground.
  if (K == 0) out.ground = 0.0f;

  shc::WorldSettings& s = out.settings;
  s = shc::WorldSettings();
  s.pieceDensity.resize(K);
  s.pieceStrength.resize(K);
  s.pieceBondScale.assign(K, 1.0f);
  s.pieceWindThreshold.assign(K, 0.0f);
  s.pieceAnchored.assign(K, 1);
  std::unordered_map<uint32_t, float> userMass;
  const float u3 = u * u * u;
  for (size_t j = 0; j < K; ++j) {
    const TnPiece& p = d.pieces[j];
    // In cubic metres, with a minimum because densities are divided by it.
    const float volume = std::max(out.world.pieces[j].volume / u3, 1e-4f);
    KindTraits traits = TraitsOf(p.kind, p.strengthFactor, volume);
    if (p.kind != kTnPieceBuilding) {
      const float mass = UserMass(p.node, userMass);
      // Turns the mass into a density for the body's volume: 1500 kg in 3 m3 gives 500. Building
      // pieces ignore the property.
      if (mass > 0.0f) traits.density = mass / volume;
    }
    const float sf = p.strengthFactor;
    // The factor overrides the kind's multiplier at the strong end. Above 100000 the piece gets
    // 10000, past kLeftAlone; from 1.5 up it gets 2.6 and five times the bond scale; below 0.7
    // only the bonds are weakened.
    if (sf > 100000.0f) {
      traits.multiplier = 10000.0f;
    } else if (sf >= 1.5f) {
      traits.multiplier = 2.6f;
      s.pieceBondScale[j] = 5.0f;
    } else if (sf < 0.7f) {
      s.pieceBondScale[j] = 0.3f;
    }
    s.pieceDensity[j] = traits.density;
    s.pieceStrength[j] = traits.multiplier;
  }

  for (const TnScratchBond& b : scratch.bonds) {
    shc::PieceBond bond;
    bond.a = static_cast<int32_t>(b.a);
    bond.b = static_cast<int32_t>(b.b);
    bond.centroid = b.centroid;
    bond.area = b.area;
    bond.strength = 1.0f;
    out.world.bonds.push_back(bond);
  }
  out.glueBonds = AddGlueBonds(d, u, out.world.bonds);
  LogLine("physx anchors: %zu of %zu pieces hold to the ground", K, K);

  // The highest piece centre of each node, which marks the top for the grading below.
  std::map<uint32_t, float> top;
  for (size_t j = 0; j < K; ++j) {
    auto [it, made] = top.emplace(d.pieces[j].node, out.centres[j].z);
    if (!made) it->second = std::max(it->second, out.centres[j].z);
  }
  const float floor = out.ground;
  const float glue = std::max(cfg.structureGlue, 0.2f);
  for (size_t j = 0; j < K; ++j) {
    const TnPiece& p = d.pieces[j];
    if (p.kind != kTnPieceBuilding || s.pieceStrength[j] > kLeftAlone) continue;
    // At least 1 m, so a flat node does not divide by zero.
    const float span = std::max(floor + u, top[p.node]) - floor;
    float t = (out.centres[j].z - floor) / span;
    // t runs from 0 at the ground to 1 at the node's top; the form of the test also turns NaN into
    // 0.
    t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
    s.pieceStrength[j] *= 1.0f + 0.7f * (1.0f - t);
    if (s.pieceStrength[j] > kLeftAlone) continue;
    const float sf = p.strengthFactor;
    const float base = sf < 0.7f ? 30.0f : (sf >= 1.5f ? 80.0f : (sf > 1.2f ? 55.0f : 45.0f));
    // Lower pieces need more wind: with factor 1 and glue 1, a piece halfway up gets 1.175 * 45 =
    // 52.9 and one at the top 45. Pieces skipped above keep threshold 0.
    s.pieceWindThreshold[j] = (1.0f + 0.35f * (1.0f - t)) * base * glue;
  }

  // Bonds have a lower minimum than the wind thresholds: a glue setting of 0 leaves 1% of the bond
  // strength but 20% of the threshold.
  const float g = std::max(cfg.structureGlue, 0.01f);
  s.metresPerUnit = 1.0f / u;
  s.density = 2400.0f;
  s.bondStrengthPerArea = 50.0f * g;
  s.rebarStrengthPerArea = 150000.0f * g;
  s.sleepBonded = true;
  s.anchorGround = true;
  s.groundPlane = true;
  s.groundHeight = out.ground;
  s.groupRadius = 3.0f;
  if (cfg.roofs) cfg.roofs->ToHeightGrid(out.centres, u, s.roofs);
}
