/*
 * Fills the breaking solver's per-piece arrays from the pieces and keeps its flags, bonds and
 * index lists. Breaking a bond clears its alive flag and lowers both pieces' counts but leaves it
 * listed, so readers of bondList test alive. Release and the bond functions don't touch flying or
 * looseBonds: both lists are snapshots and must be built again after such a change.
 */
#include "destruction/SolverState.h"

#include <algorithm>
#include <cmath>

#include "destruction/SolverSettings.h"
#include "gpu/Lowbias32.h"

uint64_t TnCellKey(int64_t x, int64_t y, int64_t z) {
  // Cells from -2^20 to 2^20 - 1 fill 21 bits per axis; farther ones overlap in the XOR, so two
  // distant cells can share a key and a match alone doesn't prove the same cell.
  const uint64_t X = static_cast<uint32_t>(x + (int64_t(1) << 20));
  const uint64_t Y = static_cast<uint32_t>(y + (int64_t(1) << 20));
  const uint64_t Z = static_cast<uint32_t>(z + (int64_t(1) << 20));
  return (((X << 21) ^ Y) << 21) ^ Z;
}

int64_t TnCellCoord(float v, float cell) {
  constexpr double kLimit = 1099511627776.0;  // 2^40
  const double at = std::floor(static_cast<double>(v) / cell);
  // Catches NaN, which clamp would pass on to an integer cast with no defined result.
  if (!(at == at)) return 0;
  return static_cast<int64_t>(std::clamp(at, -kLimit, kLimit));
}

uint64_t TnCellKey(const Point3& p, float cell) {
  return TnCellKey(TnCellCoord(p.x, cell), TnCellCoord(p.y, cell), TnCellCoord(p.z, cell));
}

TnSolverState::TnSolverState(TnDestruct& d, const TnSolverCfg& c, float u)
    : destruct(d), cfg(c), unitsPerMetre(u) {
  const size_t n = d.pieces.size();
  position.resize(n);
  orientation.assign(n, Quat());
  velocity.assign(n, Point3());
  spin.assign(n, 0.0f);
  spinLimit.resize(n);
  radius.resize(n);
  breakForce.resize(n);
  load.assign(n, 0.0f);
  wind.assign(n, Point3());
  anchor.assign(n, 0.0f);
  bondList.resize(n);
  bondListSize.assign(n, 0);
  bondCount.assign(n, 0);
  glued.resize(n);
  resting.assign(n, 1);
  settled.assign(n, 0);
  slowSteps.assign(n, 0);
  visited.assign(n, 0);
  roofStruck.assign(n, 0);
  const float spins[4] = {cfg.buildingSpin, cfg.carSpin, cfg.treeSpin, cfg.poleSpin};
  for (size_t i = 0; i < n; ++i) {
    TnPiece& p = d.pieces[i];
    p.track.clear();
    position[i] = p.restPosition / unitsPerMetre;
    const float base = spins[std::clamp(p.kind, 0, 3)];
    const uint32_t k = static_cast<uint32_t>(i);
    // With spinVariation 0.2, a hash value of 0.75 gives 1.1 times the base.
    spinLimit[i] =
        base * (1.0f + cfg.spinVariation * (2.0f * tn::Lowbias32Unit(31u * k + 7u) - 1.0f));
    radius[i] = std::max(0.15f, 0.36f * p.size);
    // Equals the wind load at a speed of strength: dragArea 2 and strength 50 give 2 x 0.66 x 2500
    // = 3300.
    breakForce[i] = p.dragArea * kTnDragCoefficient * p.strength * p.strength;
    glued[i] = p.kind == kTnPieceBuilding && p.strengthFactor < kTnStayFactor;
  }
}

void TnSolverState::BreakBond(uint32_t bond) {
  TnGlueBond& b = bonds[bond];
  // Keeps a second break of the same bond from lowering the counts twice.
  if (!b.alive) return;
  b.alive = false;
  --bondCount[b.a];
  --bondCount[b.b];
}

void TnSolverState::BreakAllBonds(uint32_t i) {
  for (uint8_t k = 0; k < bondListSize[i]; ++k) BreakBond(bondList[i][k]);
}

bool TnSolverState::Bonded(uint32_t i, uint32_t j) const {
  for (uint8_t k = 0; k < bondListSize[i]; ++k) {
    const TnGlueBond& b = bonds[bondList[i][k]];
    if (b.alive && (b.a == j || b.b == j)) return true;
  }
  return false;
}

void TnSolverState::Release(uint32_t i, int frame, const Point3& v) {
  resting[i] = 0;
  destruct.pieces[i].breakFrame = frame;
  velocity[i] = v;
}

void TnSolverState::AddCollapse(uint32_t i, int frame) {
  TnCollapse c;
  c.frame = frame;
  c.position = position[i];
  c.weight = destruct.pieces[i].size;
  destruct.collapses.push_back(c);
}

void TnSolverState::BuildFlyingSet() {
  flying.clear();
  for (uint32_t i = 0; i < Count(); ++i)
    if (!resting[i] && !settled[i]) flying.push_back(i);
}

void TnSolverState::BuildLooseBonds() {
  looseBonds.clear();
  for (uint32_t k = 0; k < bonds.size(); ++k) {
    const TnGlueBond& b = bonds[k];
    // Only resting is tested, so a settled piece that isn't resting keeps its bonds in the list.
    if (b.alive && !resting[b.a] && !resting[b.b]) looseBonds.push_back(k);
  }
}
