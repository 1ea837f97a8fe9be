/*
 * Lays reinforcement through a fractured object, cut into chains tied to the pieces, and answers
 * inside tests for point lists. AddRebar builds one shared context, derives the boxes to reinforce
 * from the path or from the mesh box, and hands each to RebarCage. That makes polylines of bars
 * and ties and passes them to TraceRebar, which drops points outside the mesh and asks PieceFor
 * who holds the rest. The pieces and seeds must be final before the call, because chains store
 * piece indices and points in piece frames.
 */
#include "fracture/Rebar.h"

#include <algorithm>
#include <cmath>

#include "fracture/InsideGrid.h"
#include "fracture/PreparedMesh.h"

namespace shc {

namespace {

// No polyline gets more points than this, whatever the mesh's size against the 10 cm step.
constexpr double kMaxPolylinePoints = 1e6;

bool Finite(const V3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

int DominantAxis(const V3& d) {
  const float ax = std::fabs(d.x);
  const float ay = std::fabs(d.y);
  const float az = std::fabs(d.z);
  if (ax >= ay && ax >= az) return 0;
  return ay >= az ? 1 : 2;
}

// What every cage of one call shares. The mesh is prepared once; tracing a polyline only asks
// the inside grid.
struct RebarContext {
  const FractureSettings& settings;
  FractureResult& result;
  float step = 1.0f;
  std::vector<std::int32_t> pieceOfSeed;
  PreparedMesh prepared;
  InsideGrid inside;
  // While false, every point counts as inside; it is set once the grid has been built from a
  // closed mesh.
  bool insideTest = false;
};

// Takes the piece of the nearest seed that has one, since a cell holds the points closest to its
// seed. Without such a seed it falls back to the nearest piece position; -1 means neither search
// found anything.
std::int32_t PieceFor(const RebarContext& ctx, const V3& p) {
  float best = 1e30f;
  std::int32_t piece = -1;
  for (std::size_t s = 0; s < ctx.result.seeds.size(); ++s) {
    if (ctx.pieceOfSeed[s] < 0) continue;
    const float d = V3::Length(ctx.result.seeds[s] - p);
    if (d < best) {
      best = d;
      piece = ctx.pieceOfSeed[s];
    }
  }
  if (piece >= 0) return piece;
  best = 1e30f;
  for (std::size_t i = 0; i < ctx.result.pieces.size(); ++i) {
    const float d = V3::Length(ctx.result.pieces[i].position - p);
    if (d < best) {
      best = d;
      piece = static_cast<std::int32_t>(i);
    }
  }
  return piece;
}

void TraceRebar(RebarContext& ctx, const std::vector<V3>& points) {
  RebarChain chain;
  V3 previous;
  // Stores a chain only when it has a segment, then starts afresh, so a bar that leaves the mesh
  // and enters it again gives separate chains.
  const auto finish = [&]() {
    if (chain.points.size() >= 2) ctx.result.rebarChains.push_back(std::move(chain));
    chain = RebarChain();
  };
  for (const V3& q : points) {
    const bool inside = !ctx.insideTest || InsideGrid::Contains(ctx.inside, q);
    if (!inside) {
      finish();
      continue;
    }
    const std::int32_t index = PieceFor(ctx, q);
    if (index < 0) continue;
    // Measured between object-space points, because stored points lie in the frames of possibly
    // different pieces. There is one length fewer than points.
    if (!chain.points.empty()) chain.segmentLengths.push_back(V3::Length(q - previous));
    const Piece& piece = ctx.result.pieces[static_cast<std::size_t>(index)];
    // The conjugate of a unit quaternion undoes its rotation, which takes the object-space offset
    // into the piece's frame.
    const float conjugate[4] = {piece.rotation[0], -piece.rotation[1], -piece.rotation[2],
                                -piece.rotation[3]};
    chain.pieces.push_back(index);
    chain.points.push_back(V3::Rotate(conjugate, q - piece.position));
    previous = q;
  }
  finish();
}

void RebarCage(RebarContext& ctx, const V3& lo, const V3& hi, int a) {
  const int c = (a + 1) % 3;
  const int d = (a + 2) % 3;
  const FractureSettings& s = ctx.settings;
  const float e = std::fmax(s.rebarCover, 0.0f);
  const V3 extent = hi - lo;
  const float wc = extent[c] - 2.0f * e;
  const float wd = extent[d] - 2.0f * e;
  // Cover on both sides may use up the section: a width of 0.1 with cover 0.05 leaves nothing. The
  // negated tests also refuse NaN.
  if (!(wc > 0.0f) || !(wd > 0.0f)) return;
  const int k = std::max(2, s.rebarBars);
  const float uMin = lo[c] + e;
  const float vMin = lo[d] + e;
  const float s0 = lo[a] + e / 2.0f;
  const float s1 = hi[a] - e / 2.0f;
  // Widens the step on very long members: 500000 units at a step of 0.1 would need five million
  // points, so h becomes 0.5.
  const float h = std::fmax(ctx.step, static_cast<float>((s1 - s0) / kMaxPolylinePoints));

  std::vector<V3> polyline;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      // Keeps the outer ring of the k by k grid: with k = 4, 12 of the 16 positions carry a bar.
      if (i != 0 && i != k - 1 && j != 0 && j != k - 1) continue;
      polyline.clear();
      V3 p;
      p[c] = uMin + static_cast<float>(i) * wc / static_cast<float>(k - 1);
      p[d] = vMin + static_cast<float>(j) * wd / static_cast<float>(k - 1);
      for (std::int64_t n = 0;; ++n) {
        const float t = s0 + static_cast<float>(n) * h;
        if (!(t <= s1 + 1e-6f)) break;
        p[a] = t;
        polyline.push_back(p);
      }
      TraceRebar(ctx, polyline);
    }
  }

  const float spacing = std::fmax(std::fmax(s.rebarTieSpacing, ctx.step),
                                  static_cast<float>((s1 - s0) / kMaxPolylinePoints));
  V3 corners[4];
  for (V3& q : corners) q = V3();
  corners[0][c] = uMin;
  corners[0][d] = vMin;
  corners[1][c] = uMin + wc;
  corners[1][d] = vMin;
  corners[2][c] = uMin + wc;
  corners[2][d] = vMin + wd;
  corners[3][c] = uMin;
  corners[3][d] = vMin + wd;
  for (std::int64_t n = 0;; ++n) {
    // Ties start half a spacing in: over 0 to 1 with spacing 0.3 they sit at 0.15, 0.45 and 0.75.
    const float t = s0 + spacing / 2.0f + static_cast<float>(n) * spacing;
    if (!(t < s1)) break;
    polyline.clear();
    for (int edge = 0; edge < 4; ++edge) {
      V3 from = corners[edge];
      V3 to = corners[(edge + 1) % 4];
      from[a] = t;
      to[a] = t;
      const float length = V3::Length(to - from);
      // Clamped as a float before the cast, so a huge ratio cannot overflow int. Each side leaves
      // its end corner to the next, and the first corner is added again to close the loop.
      const int parts = static_cast<int>(std::clamp(std::ceil(length / h), 1.0f, 1e5f));
      for (int m = 0; m < parts; ++m) {
        const float f = static_cast<float>(m) / static_cast<float>(parts);
        polyline.push_back(from + (to - from) * f);
      }
    }
    V3 first = corners[0];
    first[a] = t;
    polyline.push_back(first);
    TraceRebar(ctx, polyline);
  }
}

}  // namespace

bool InsideMask(const FractureMesh& mesh, const std::vector<V3>& points,
                std::vector<std::uint8_t>& mask) {
  PreparedMesh prepared;
  PrepareMesh(mesh, prepared);
  mask.assign(points.size(), 0);
  if (prepared.FaceCount() == 0 || !prepared.closed) return false;
  InsideGrid grid;
  InsideGrid::Build(grid, prepared);
  for (std::size_t i = 0; i < points.size(); ++i) {
    mask[i] = InsideGrid::Contains(grid, points[i]) ? 1 : 0;
  }
  return true;
}

void AddRebar(const FractureMesh& mesh, const FractureSettings& settings, FractureResult& result) {
  if (mesh.positions.empty() || result.pieces.empty()) return;
  V3 boxMin;
  V3 boxMax;
  MeshBox(mesh.positions, boxMin, boxMax);
  if (!Finite(boxMin) || !Finite(boxMax)) return;

  RebarContext ctx{settings, result};
  // 10 cm in mesh units: with 0.01 metres per unit the step is 10.
  ctx.step = std::fmax(0.1f / std::fmax(settings.metresPerUnit, 1e-6f), 1e-4f);
  ctx.pieceOfSeed.assign(result.seeds.size(), -1);
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    const std::int32_t seed = result.pieces[i].seedIndex;
    if (seed >= 0 && static_cast<std::size_t>(seed) < result.seeds.size()) {
      // When several pieces share a seed, the last one is kept.
      ctx.pieceOfSeed[static_cast<std::size_t>(seed)] = static_cast<std::int32_t>(i);
    }
  }
  // In walls mode the object is a set of surfaces: every point of a bar counts as inside.
  if (settings.mode != 5) {
    PrepareMesh(mesh, ctx.prepared);
    if (ctx.prepared.FaceCount() > 0 && ctx.prepared.closed) {
      InsideGrid::Build(ctx.inside, ctx.prepared);
      ctx.insideTest = true;
    }
  }

  const std::vector<V3>& path = settings.rebarPath;
  if (path.size() < 2) {
    const V3 e = boxMax - boxMin;
    const int axis = (e.x >= e.y && e.x >= e.z) ? 0 : (e.y >= e.z ? 1 : 2);
    RebarCage(ctx, boxMin, boxMax, axis);
    return;
  }
  const float t = std::fmax(settings.rebarHalfWidth, 1e-4f);
  // Points are read in pairs, each pair a separate member; a path of five gives two and leaves the
  // fifth unused.
  for (std::size_t i = 0; i + 1 < path.size(); i += 2) {
    const V3& p0 = path[i];
    const V3& p1 = path[i + 1];
    if (!Finite(p0) || !Finite(p1)) continue;
    const int axis = DominantAxis(p1 - p0);
    V3 lo = V3::Min(p0, p1);
    V3 hi = V3::Max(p0, p1);
    for (int other : {(axis + 1) % 3, (axis + 2) % 3}) {
      lo[other] -= t;
      hi[other] += t;
    }
    if (lo.x > boxMax.x || lo.y > boxMax.y || lo.z > boxMax.z || hi.x < boxMin.x ||
        hi.y < boxMin.y || hi.z < boxMin.z) {
      continue;
    }
    RebarCage(ctx, V3::Max(lo, boxMin), V3::Min(hi, boxMax), axis);
  }
}

}  // namespace shc
