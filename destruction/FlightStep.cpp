#include "destruction/FlightStep.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "destruction/PieceWind.h"
#include "destruction/SolverSettings.h"

namespace {

constexpr float kGravity = 9.81f;
// Below this speed (squared, m^2/s^2) a substep counts as slow; after kSlowSubsteps of them in a
// row a piece the wind no longer carries settles.
constexpr float kSlowSpeedSquared = 0.36f;
constexpr int kSlowSubsteps = 18;
// Share of the piece's strength the wind must stay under for the piece to settle.
constexpr float kSettleWindShare = 0.6f;
// A closing speed (m/s) past which two flying pieces tear every bond they hold.
constexpr float kTearSpeed = 9.0f;
// A closing speed (m/s) past which a flying piece knocks a standing one loose.
constexpr float kKnockSpeed = 4.0f;
constexpr int kRoofSearch = 4;  // cells searched around a piece caught inside a building

using State = TnSolverState;

// Runs one(i) for every piece of the flying set. Only for stages in which each piece reads and
// writes nothing but its own state, so that any partition gives the same result.
template <typename One>
void ForEachFlying(const State& s, const One& one) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, s.flying.size(), 64),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t k = r.begin(); k != r.end(); ++k) one(s.flying[k]);
                    });
}

// Pieces by collision cell: entries sorted by (cell key, piece), and an open-addressing table
// from a key to its run of entries, so that each of a piece's 27 cells costs one probe rather
// than a binary search over every entry. The runs are the sorted array's, so the order in which
// partners are met is the same either way.
class CellIndex {
 public:
  struct Entry {
    uint64_t key;
    uint32_t piece;
    bool operator<(const Entry& o) const { return key != o.key ? key < o.key : piece < o.piece; }
  };

  void Build(std::vector<Entry>& entries) {
    tbb::parallel_sort(entries.begin(), entries.end());
    entries_ = &entries;
    size_t size = 16;
    int bits = 4;
    for (; size < 2 * entries.size(); size *= 2) ++bits;
    mask_ = size - 1;
    shift_ = 64 - bits;
    slots_.assign(size, Slot{0, 0, 0});
    for (uint32_t i = 0; i < entries.size();) {
      uint32_t end = i + 1;
      while (end < entries.size() && entries[end].key == entries[i].key) ++end;
      size_t at = Hash(entries[i].key);
      while (slots_[at].end != 0) at = (at + 1) & mask_;
      slots_[at] = Slot{entries[i].key, i, end};
      i = end;
    }
  }
  /// The entries of cell key as [begin, end) indices; equal when the cell is empty.
  std::pair<uint32_t, uint32_t> Find(uint64_t key) const {
    for (size_t at = Hash(key);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.end == 0) return {0, 0};
      if (slot.key == key) return {slot.begin, slot.end};
    }
  }
  uint32_t Piece(uint32_t entry) const { return (*entries_)[entry].piece; }

 private:
  struct Slot {
    uint64_t key;
    uint32_t begin;
    uint32_t end;  // 0: empty slot
  };
  // The product's top bits depend on every bit of the key (Fibonacci hashing).
  size_t Hash(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  const std::vector<Entry>* entries_ = nullptr;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 60;
};

float WindShare(const State& s, uint32_t i, int frame, int substep, float dtSub) {
  const float tb = static_cast<float>(frame - s.Piece(i).breakFrame) * s.cfg.dt +
                   static_cast<float>(substep) * dtSub;
  const float hold = s.cfg.holdSeconds;
  return tb < hold ? 1.0f : std::max(0.0f, 1.0f - (tb - hold));
}

// Wind drag with the hold time, gravity and the funnel's suction.
void Integrate(State& s, const tn::VortexParams& v, uint32_t i, int frame, int substep,
               float dtSub) {
  const TnPiece& piece = s.Piece(i);
  Point3& pos = s.position[i];
  Point3& vel = s.velocity[i];
  const Point3 w = TnWindAt(v, pos);
  const float share = WindShare(s, i, frame, substep, dtSub);
  const Point3 r = w * share - vel;
  const float rLen = r.Length();
  const float k = piece.dragArea * kTnDragCoefficient * rLen / piece.mass;
  Point3 a = r * k;
  // Lift on the broad faces carries debris up more readily than drag alone.
  a.z = 1.25f * k * r.z - kGravity;
  if (s.cfg.debrisLift > 0.0f && share > 0.0f) {
    const float hz = std::max(0.0f, pos.z - v.z);
    float ax = 0.0f;
    float ay = 0.0f;
    tn::FunnelAxis(v, hz, &ax, &ay);
    const Point3 d(ax - pos.x, ay - pos.y, 0.0f);
    const float dLen = d.Length();
    const float reach = 3.0f * v.coreRadius;
    if (dLen < reach) {
      const float kf = piece.kind == kTnPieceLoose
                           ? std::min(400.0f / std::max(piece.mass, 1.0f), 1.0f) * 0.75f + 0.25f
                           : 1.0f;
      const float g = (1.0f - dLen / reach) * share * s.cfg.debrisLift * kf;
      const Point3 n = dLen > 0.001f ? d / dLen : Point3();
      a.x += -n.y * 5.0f * g + n.x * 3.0f * g;
      a.y += n.x * 5.0f * g + n.y * 3.0f * g;
      if (pos.z - v.z < 0.6f * v.cloudBase)
        a.z += 7.0f * g;
      else
        a.z -= 2.0f * g;
    }
  }
  vel += a * dtSub;
  pos += vel * dtSub;
  s.spin[i] = std::min(s.spin[i] + rLen * 0.02f / piece.size * dtSub, s.spinLimit[i]) *
              (1.0f - 0.15f * dtSub);
}

// Loose glued pieces stay together until their bond stretches too far.
void StretchBonds(State& s) {
  for (const uint32_t k : s.looseBonds) {
    TnGlueBond& bond = s.bonds[k];
    if (!bond.alive) continue;
    const uint32_t a = bond.a;
    const uint32_t b = bond.b;
    const Point3 d = s.position[b] - s.position[a];
    const float length = d.Length();
    if (length < 0.00001f) continue;
    if (std::fabs(length - bond.restLength) > 0.3f * bond.restLength + 0.15f) {
      s.BreakBond(k);
      continue;
    }
    const float ma = s.Piece(a).mass;
    const float mb = s.Piece(b).mass;
    const float q = ((length - bond.restLength) / length) / (1.0f / ma + 1.0f / mb);
    if (!s.settled[a]) s.position[a] += d * (q / ma);
    if (!s.settled[b]) s.position[b] -= d * (q / mb);
    const Point3 mean = (s.velocity[a] * ma + s.velocity[b] * mb) / (ma + mb);
    s.velocity[a] += (mean - s.velocity[a]) * 0.5f;
    s.velocity[b] += (mean - s.velocity[b]) * 0.5f;
  }
}

void CollideFlying(State& s, uint32_t a, uint32_t b, const Point3& n, float overlap) {
  const float ma = s.Piece(a).mass;
  const float mb = s.Piece(b).mass;
  s.position[a] += n * (overlap * mb / (ma + mb));
  s.position[b] -= n * (overlap * ma / (ma + mb));
  const Point3 u = s.velocity[a] - s.velocity[b];
  const float un = u % n;
  if (un >= 0.0f) return;
  const float j = -(1.0f + s.cfg.bounce) * un / (1.0f / ma + 1.0f / mb);
  s.velocity[a] += n * (j / ma);
  s.velocity[b] -= n * (j / mb);
  const Point3 t = u - n * un;
  s.velocity[a] -= t * (0.5f * s.cfg.friction);
  s.velocity[b] += t * (0.5f * s.cfg.friction);
  s.spin[a] = std::min(s.spin[a] + std::fabs(un) * 0.3f / s.Piece(a).size, s.spinLimit[a]);
  ++s.collisions;
  if (-un > kTearSpeed) {
    s.BreakAllBonds(a);
    s.BreakAllBonds(b);
  }
}

// A flying piece against one that rests or lies still: it bounces off, and may knock a standing
// piece loose or wake a settled one.
void CollideFixed(State& s, uint32_t a, uint32_t b, const Point3& n, float overlap, int frame) {
  s.position[a] += n * overlap;
  Point3& va = s.velocity[a];
  const float un = va % n;
  if (un >= 0.0f) return;
  const float ma = s.Piece(a).mass;
  const float impulse = -(1.0f + s.cfg.bounce) * un * ma;
  va += n * (impulse / ma);
  const Point3 t = va - n * (va % n);
  va -= t * s.cfg.friction;
  s.spin[a] = std::min(s.spin[a] + std::fabs(un) * 0.3f / s.Piece(a).size, s.spinLimit[a]);
  ++s.collisions;
  const TnPiece& pb = s.Piece(b);
  const float massShare = std::min(ma / pb.mass, 1.0f);
  const float fb = s.breakForce[b];
  const bool remnant = s.anchor[b] >= kTnRemnantThreshold;
  if (s.resting[b]) {
    if (pb.strengthFactor < kTnStayFactor && -un > kKnockSpeed && impulse > 0.25f * fb &&
        (!remnant || impulse >= 2.0f * fb)) {
      for (uint8_t k = 0; k < s.bondListSize[b]; ++k) {
        TnGlueBond& bond = s.bonds[s.bondList[b][k]];
        if (!bond.alive) continue;
        s.BreakBond(s.bondList[b][k]);
        s.supportQueue.push_back(bond.a == b ? bond.b : bond.a);
      }
      s.anchor[b] = 0.0f;
      s.Release(b, frame, n * (-std::fabs(un) * 0.35f * massShare));
      if (s.glued[b]) s.AddCollapse(b, frame);
      ++s.knocks;
    }
  } else if (s.settled[b]) {
    s.settled[b] = 0;
    s.velocity[b] = n * (-std::fabs(un) * 0.3f * massShare);
  }
}

void Collide(State& s, int frame) {
  if (!s.cfg.collisions || s.flying.empty()) return;
  Box3 box;
  for (const uint32_t i : s.flying) box += s.position[i];
  box.EnlargeBy(2.0f * s.largestRadius + 1.0f);
  const float c = s.collisionCell;
  std::vector<CellIndex::Entry> entries;
  for (uint32_t i = 0; i < s.Count(); ++i)
    if (box.Contains(s.position[i])) entries.push_back({TnCellKey(s.position[i], c), i});
  CellIndex cells;
  cells.Build(entries);

  // The 27 cells of every flying piece are looked up in parallel beforehand; a piece pushed into
  // another cell by an earlier pair of the pass looks its cells up again at its turn.
  const auto cellOf = [c](const Point3& p) {
    return std::array<int64_t, 3>{TnCellCoord(p.x, c), TnCellCoord(p.y, c), TnCellCoord(p.z, c)};
  };
  using Ranges = std::array<std::pair<uint32_t, uint32_t>, 27>;
  const auto lookUp = [&cells](const std::array<int64_t, 3>& at, Ranges& out) {
    int k = 0;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          out[k++] = cells.Find(TnCellKey(at[0] + dx, at[1] + dy, at[2] + dz));
  };
  std::vector<std::array<int64_t, 3>> startCell(s.flying.size());
  std::vector<Ranges> ranges(s.flying.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, s.flying.size(), 64),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t k = r.begin(); k != r.end(); ++k) {
                        startCell[k] = cellOf(s.position[s.flying[k]]);
                        lookUp(startCell[k], ranges[k]);
                      }
                    });

  Ranges moved;
  for (size_t k = 0; k < s.flying.size(); ++k) {
    const uint32_t a = s.flying[k];
    const std::array<int64_t, 3> at = cellOf(s.position[a]);
    const Ranges* around = &ranges[k];
    if (at != startCell[k]) {
      lookUp(at, moved);
      around = &moved;
    }
    for (const auto& [begin, end] : *around)
      for (uint32_t e = begin; e < end; ++e) {
        const uint32_t b = cells.Piece(e);
        if (b == a) continue;
        const bool fixed = s.resting[b] || s.settled[b];
        if (!fixed && b < a) continue;
        const Point3 d = s.position[a] - s.position[b];
        const float r = s.radius[a] + s.radius[b];
        const float d2 = d.LengthSquared();
        if (d2 >= r * r || d2 < 1e-10f || s.Bonded(a, b)) continue;
        const float dLen = std::sqrt(d2);
        const Point3 n = d / dLen;
        if (fixed)
          CollideFixed(s, a, b, n, r - dLen, frame);
        else
          CollideFlying(s, a, b, n, r - dLen);
      }
  }
  s.BuildFlyingSet();
}

float CellHeight(const TnRoofGrid& g, int column, int row) {
  if (column < 0 || row < 0 || column >= g.columns || row >= g.rows)
    return std::numeric_limits<float>::quiet_NaN();
  return g.heights[static_cast<size_t>(column) + static_cast<size_t>(row) * g.columns];
}

// Landing on a roof, or out of a building the piece ended up inside. True on a strike.
bool HitRoof(State& s, uint32_t i) {
  const TnRoofGrid& g = *s.cfg.roofs;
  const float size = s.Piece(i).size;
  Point3& vel = s.velocity[i];
  Point3 p = (s.position[i] * g.unitsPerMetre) * g.worldToGrid / g.fileUnitsPerMetre;
  const float height = g.HeightAt(p.x, p.y);
  if (!(p.z < height)) return false;  // NaN (no roof) compares false too
  const auto world = [&g](const Point3& q) {
    return (q * g.fileUnitsPerMetre) * g.gridToWorld / g.unitsPerMetre;
  };
  if (height - p.z < 2.5f || vel.z < -5.0f) {
    if (vel.z < 0.0f) vel.z = -s.cfg.bounce * vel.z;
    vel.x *= 1.0f - 0.6f * s.cfg.friction;
    vel.y *= 1.0f - 0.6f * s.cfg.friction;
    p.z = height + 0.3f * size;
  } else {
    const int column = static_cast<int>(std::floor((p.x - g.originX) / g.cell));
    const int row = static_cast<int>(std::floor((p.y - g.originY) / g.cell));
    int best = -1;
    int bestX = 0;
    int bestY = 0;
    for (int dy = -kRoofSearch; dy <= kRoofSearch; ++dy)
      for (int dx = -kRoofSearch; dx <= kRoofSearch; ++dx) {
        const float h = CellHeight(g, column + dx, row + dy);
        const int d2 = dx * dx + dy * dy;
        if ((std::isnan(h) || h < p.z) && (best < 0 || d2 < best)) {
          best = d2;
          bestX = dx;
          bestY = dy;
        }
      }
    if (best >= 0) {
      const Point3 moved(p.x + bestX * g.cell, p.y + bestY * g.cell, p.z);
      const Point3 n = (world(moved) - world(p)).Normalize();
      const float vn = vel % n;
      if (vn < 0.0f) vel -= n * ((1.0f + s.cfg.bounce) * vn);
      vel *= 1.0f - 0.5f * s.cfg.friction;
      s.spin[i] = std::min(s.spin[i] + 2.0f, s.spinLimit[i]);
      p = moved;
    }
  }
  s.position[i] = world(p);
  return true;
}

void Settle(State& s, uint32_t i) {
  s.settled[i] = 1;
  s.velocity[i] = Point3();
  s.spin[i] = 0.0f;
}

// Rotation, settling, roofs and the ground. True on a roof strike.
bool Finish(State& s, const tn::VortexParams& v, uint32_t i, float dtSub) {
  const TnPiece& piece = s.Piece(i);
  s.orientation[i] = s.orientation[i] * QFromAngAxis(s.spin[i] * dtSub, piece.axis);
  s.orientation[i].Normalize();
  const float floor = 0.3f * piece.size + std::min(s.groundHeight, v.z);
  Point3& vel = s.velocity[i];
  if (vel.LengthSquared() < kSlowSpeedSquared) {
    if (s.slowSteps[i] < 255) ++s.slowSteps[i];
  } else {
    s.slowSteps[i] = 0;
  }
  if (s.slowSteps[i] > kSlowSubsteps &&
      TnWindAt(v, s.position[i]).Length() < kSettleWindShare * piece.strength) {
    Settle(s, i);
    return false;
  }
  bool strike = false;
  if (s.cfg.roofs && s.cfg.roofs->loaded) strike = HitRoof(s, i);
  Point3& pos = s.position[i];
  if (pos.z < floor) {
    pos.z = floor;
    if (vel.z < 0.0f) vel.z = -s.cfg.bounce * vel.z;
    vel.x *= 1.0f - 0.9f * s.cfg.friction;
    vel.y *= 1.0f - 0.9f * s.cfg.friction;
    s.spin[i] *= 0.5f;
    if (vel.Length() < 0.6f && TnWindAt(v, pos).Length() < kSettleWindShare * piece.strength)
      Settle(s, i);
  }
  return strike;
}

}  // namespace

void FlightStep(TnSolverState& s, const tn::VortexParams& v, int frame, int substep) {
  const float dtSub = s.cfg.dt / kTnSubsteps;
  ForEachFlying(s, [&](uint32_t i) { Integrate(s, v, i, frame, substep, dtSub); });
  StretchBonds(s);
  if (substep == kTnSubsteps - 1) Collide(s, frame);
  std::vector<uint8_t>& struck = s.roofStruck;
  ForEachFlying(s, [&](uint32_t i) { struck[i] = Finish(s, v, i, dtSub) ? 1 : 0; });
  for (const uint32_t i : s.flying) s.roofStrikes += struck[i];
}
