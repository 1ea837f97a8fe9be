/*
 * Roughens the cut faces of fractured pieces by splitting them finer and displacing their free
 * vertices with noise. RoughenPieces derives one amplitude, frequency and target edge length from
 * the mean piece volume and applies them to each usable piece. RoughenPiece copies the piece into
 * working lists, splits them level by level, classifies the edges of the result, and moves only
 * vertices that no surface face or marked edge holds. Normals and noise positions are taken in
 * object space, which lets two pieces that share a cut displace it the same way, whatever their
 * own frames.
 */
#include "fracture/Roughening.h"

#include <cmath>

namespace shc {

namespace {

// A unit normal whose sign depends only on its direction, so both sides of a cut agree.
V3 CanonicalNormal(V3 n) {
  n = V3::Normalized(n);
  // The first component clearly away from zero decides the sign. The 1e-4 band stops rounding in a
  // near-zero x from deciding: (0.00005, -1, 0) is flipped because of its y.
  const bool flip = n.x < -1e-4f || (std::fabs(n.x) <= 1e-4f &&
                                     (n.y < -1e-4f || (std::fabs(n.y) <= 1e-4f && n.z < 0.0f)));
  return flip ? -n : n;
}

V3 Conjugate(const float q[4], const V3& v) {
  const float c[4] = {q[0], -q[1], -q[2], -q[3]};
  return V3::Rotate(c, v);
}

// The working lists of one piece while its cut faces are split.
struct SubdivLists {
  std::vector<std::int32_t> triangles;
  std::vector<std::int32_t> material;
  std::vector<std::int32_t> smoothing;
  std::vector<std::uint8_t> interior;
  std::vector<V3> normal;
  std::vector<std::int32_t> neighbour;
  std::vector<V3> uvw;
  bool hasMaterial = false;
  bool hasSmoothing = false;
  bool hasNeighbour = false;
  bool hasUvw = false;

  void Reserve(std::size_t faces) {
    triangles.reserve(3 * faces);
    interior.reserve(faces);
    normal.reserve(faces);
  }
};

// Appends face (a, b, c) with the attributes of face `from` of the source lists.
void PushSubdivFace(SubdivLists& out, const SubdivLists& in, std::size_t from, std::int32_t a,
                    std::int32_t b, std::int32_t c, const V3& ta, const V3& tb, const V3& tc) {
  out.triangles.push_back(a);
  out.triangles.push_back(b);
  out.triangles.push_back(c);
  if (out.hasMaterial) out.material.push_back(in.material[from]);
  if (out.hasSmoothing) out.smoothing.push_back(in.smoothing[from]);
  out.interior.push_back(in.interior[from]);
  out.normal.push_back(in.normal[from]);
  if (out.hasNeighbour) out.neighbour.push_back(in.neighbour[from]);
  if (out.hasUvw) {
    out.uvw.push_back(ta);
    out.uvw.push_back(tb);
    out.uvw.push_back(tc);
  }
}

V3 Mid(const V3& p, const V3& q) {
  return (p + q) * 0.5f;
}

// One level: every cut face becomes four; a surface face that now has midpoints on its edges is
// split at them too (a fan from its first midpoint), so that no edge ends in the middle of
// another and the piece stays closed.
void SubdivideLevel(std::vector<V3>& vertices, SubdivLists& lists) {
  const std::size_t faces = lists.interior.size();
  // Keyed by the unordered vertex pair, so two faces that share an edge get the same midpoint
  // vertex and no seam opens.
  std::unordered_map<std::uint64_t, std::int32_t> mids;
  mids.reserve(3 * faces);
  const auto midpoint = [&](std::int32_t p, std::int32_t q) {
    const auto [it, inserted] =
        mids.emplace(RoughEdgeKey(p, q), static_cast<std::int32_t>(vertices.size()));
    if (inserted) {
      // Mid returns its own value before push_back may move the storage, so the two element
      // references are not left dangling.
      vertices.push_back(
          Mid(vertices[static_cast<std::size_t>(p)], vertices[static_cast<std::size_t>(q)]));
    }
    return it->second;
  };
  // All midpoints are made before a face is rewritten, because a surface face early in the list
  // may border a cut face that comes later.
  for (std::size_t f = 0; f < faces; ++f) {
    if (lists.interior[f] == 0) continue;
    const std::int32_t* t = &lists.triangles[3 * f];
    midpoint(t[0], t[1]);
    midpoint(t[1], t[2]);
    midpoint(t[2], t[0]);
  }

  SubdivLists out;
  out.hasMaterial = lists.hasMaterial;
  out.hasSmoothing = lists.hasSmoothing;
  out.hasNeighbour = lists.hasNeighbour;
  out.hasUvw = lists.hasUvw;
  // Four per face is the upper limit: a surface face with midpoints on three edges has six outline
  // points, which fan into four triangles.
  out.Reserve(4 * faces);
  const V3 zero;
  for (std::size_t f = 0; f < faces; ++f) {
    const std::int32_t a = lists.triangles[3 * f];
    const std::int32_t b = lists.triangles[3 * f + 1];
    const std::int32_t c = lists.triangles[3 * f + 2];
    const V3& ta = lists.hasUvw ? lists.uvw[3 * f] : zero;
    const V3& tb = lists.hasUvw ? lists.uvw[3 * f + 1] : zero;
    const V3& tc = lists.hasUvw ? lists.uvw[3 * f + 2] : zero;
    if (lists.interior[f] != 0) {
      const std::int32_t mab = mids[RoughEdgeKey(a, b)];
      const std::int32_t mbc = mids[RoughEdgeKey(b, c)];
      const std::int32_t mca = mids[RoughEdgeKey(c, a)];
      const V3 tab = Mid(ta, tb);
      const V3 tbc = Mid(tb, tc);
      const V3 tca = Mid(tc, ta);
      // Three corner triangles and the middle one, each wound as the parent. The lookups above
      // find existing entries, since the first pass made them.
      PushSubdivFace(out, lists, f, a, mab, mca, ta, tab, tca);
      PushSubdivFace(out, lists, f, mab, b, mbc, tab, tb, tbc);
      PushSubdivFace(out, lists, f, mca, mbc, c, tca, tbc, tc);
      PushSubdivFace(out, lists, f, mab, mbc, mca, tab, tbc, tca);
      continue;
    }
    // The outline of the face with its midpoints, corners and midpoints in order.
    std::int32_t loop[6];
    V3 loopUvw[6];
    int size = 0;
    int firstMid = -1;
    const std::int32_t corner[3] = {a, b, c};
    const V3 cornerUvw[3] = {ta, tb, tc};
    for (int k = 0; k < 3; ++k) {
      loop[size] = corner[k];
      loopUvw[size++] = cornerUvw[k];
      const auto found = mids.find(RoughEdgeKey(corner[k], corner[(k + 1) % 3]));
      if (found != mids.end()) {
        if (firstMid < 0) firstMid = size;
        loop[size] = found->second;
        loopUvw[size++] = Mid(cornerUvw[k], cornerUvw[(k + 1) % 3]);
      }
    }
    if (firstMid < 0) {
      PushSubdivFace(out, lists, f, a, b, c, ta, tb, tc);
      continue;
    }
    // Starting at a midpoint avoids a flat triangle along a split edge. With one midpoint m on ab
    // the outline is a, m, b, c, and the fan gives (m, b, c) and (m, c, a); from a it would begin
    // with the degenerate (a, m, b).
    for (int k = 1; k + 1 < size; ++k) {
      const int p = (firstMid + k) % size;
      const int q = (firstMid + k + 1) % size;
      PushSubdivFace(out, lists, f, loop[firstMid], loop[p], loop[q], loopUvw[firstMid], loopUvw[p],
                     loopUvw[q]);
    }
  }
  lists = std::move(out);
}

// Guards the unchecked indexing in RoughenPiece: whole faces, one interior flag per face, and
// corners that name existing vertices.
bool PieceUsable(const Piece& piece) {
  if (piece.triangles.size() % 3 != 0) return false;
  const std::size_t faces = piece.triangles.size() / 3;
  if (piece.faceInterior.size() != faces) return false;
  for (std::int32_t v : piece.triangles) {
    if (v < 0 || static_cast<std::size_t>(v) >= piece.vertices.size()) return false;
  }
  return true;
}

void RoughenPiece(Piece& piece, float amplitude, float frequency, float target, std::int32_t seed) {
  const std::size_t faces = piece.triangles.size() / 3;
  piece.verticesBeforeRoughening = piece.vertices;
  std::vector<V3> vertices = piece.vertices;

  SubdivLists lists;
  lists.triangles = piece.triangles;
  lists.interior = piece.faceInterior;
  // A per-face list of the wrong length cannot be split with its faces; it is dropped rather
  // than left out of step with them.
  lists.hasMaterial = piece.faceMaterial.size() == faces;
  lists.hasSmoothing = piece.faceSmoothing.size() == faces;
  lists.hasNeighbour = piece.faceNeighbour.size() == faces;
  lists.hasUvw = piece.cornerUvw.size() == 3 * faces;
  if (lists.hasMaterial) lists.material = piece.faceMaterial;
  if (lists.hasSmoothing) lists.smoothing = piece.faceSmoothing;
  if (lists.hasNeighbour) lists.neighbour = piece.faceNeighbour;
  if (lists.hasUvw) lists.uvw = piece.cornerUvw;
  lists.normal.resize(faces);
  float longest = 0.0f;
  for (std::size_t f = 0; f < faces; ++f) {
    const V3& p0 = vertices[static_cast<std::size_t>(lists.triangles[3 * f])];
    const V3& p1 = vertices[static_cast<std::size_t>(lists.triangles[3 * f + 1])];
    const V3& p2 = vertices[static_cast<std::size_t>(lists.triangles[3 * f + 2])];
    // Taken before splitting and in object space, so that both pieces at a cut get the same signed
    // normal despite opposite winding.
    lists.normal[f] = CanonicalNormal(V3::Rotate(piece.rotation, V3::Cross(p1 - p0, p2 - p0)));
    if (lists.interior[f] == 0) continue;
    longest = std::fmax(longest, V3::Length(p1 - p0));
    longest = std::fmax(longest, V3::Length(p2 - p1));
    longest = std::fmax(longest, V3::Length(p0 - p2));
  }
  // Each level halves the edges. With longest 1 and target 0.2 the lengths go 1, 0.5, 0.25, 0.125,
  // so three levels are used, which is also the limit, as each level multiplies the cut faces by
  // four. Without cut faces longest stays 0 and nothing is split.
  int levels = 0;
  while (levels < 3 && longest / static_cast<float>(1 << levels) > target) ++levels;
  for (int level = 0; level < levels; ++level) SubdivideLevel(vertices, lists);

  // Classified after splitting, since the vertices to hold still include the midpoints on creases
  // and outlines.
  const std::unordered_map<std::uint64_t, std::int32_t> classes =
      ClassifyRoughEdges(lists.triangles, lists.interior, lists.normal);
  std::vector<std::uint8_t> pinned(vertices.size(), 0);
  std::vector<V3> direction(vertices.size());
  const std::size_t newFaces = lists.interior.size();
  for (std::size_t f = 0; f < newFaces; ++f) {
    const std::int32_t* t = &lists.triangles[3 * f];
    for (int k = 0; k < 3; ++k) {
      const std::size_t v = static_cast<std::size_t>(t[k]);
      if (lists.interior[f] != 0) {
        // Whichever face comes last sets the direction; a vertex that stays free has nearly
        // coplanar faces around it, so the choice matters little.
        direction[v] = lists.normal[f];
      } else {
        pinned[v] = 1;
      }
    }
    for (int k = 0; k < 3; ++k) {
      const auto found = classes.find(RoughEdgeKey(t[k], t[(k + 1) % 3]));
      if (found != classes.end() && found->second != 0) {
        pinned[static_cast<std::size_t>(t[k])] = 1;
        pinned[static_cast<std::size_t>(t[(k + 1) % 3])] = 1;
      }
    }
  }
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    if (pinned[v] != 0) continue;
    const V3 w = V3::Rotate(piece.rotation, vertices[v]) + piece.position;
    float sum = 0.0f;
    float weight = 1.0f;
    float scale = frequency;
    for (int k = 0; k < 4; ++k) {
      sum += weight * RoughNoise(w * scale, static_cast<std::uint32_t>(seed) +
                                                101u * static_cast<std::uint32_t>(k));
      weight *= 0.5f;
      scale *= 2.07f;
    }
    // The four weights 1, 0.5, 0.25 and 0.125 add up to 1.875, so the sum returns to the range -1
    // to 1 and the displacement stays within amplitude.
    const float noise = sum / 1.875f;
    const V3 moved = w + direction[v] * (amplitude * noise);
    vertices[v] = Conjugate(piece.rotation, moved - piece.position);
  }

  piece.vertices = std::move(vertices);
  piece.triangles = std::move(lists.triangles);
  piece.faceInterior = std::move(lists.interior);
  piece.faceMaterial = std::move(lists.material);
  piece.faceSmoothing = std::move(lists.smoothing);
  piece.faceNeighbour = std::move(lists.neighbour);
  piece.cornerUvw = std::move(lists.uvw);
  V3 lo(1e30f, 1e30f, 1e30f);
  V3 hi(-1e30f, -1e30f, -1e30f);
  for (const V3& p : piece.vertices) {
    lo = V3::Min(lo, p);
    hi = V3::Max(hi, p);
  }
  if (!piece.vertices.empty()) {
    piece.boxMin = lo;
    piece.boxMax = hi;
  }
}

}  // namespace

float RoughNoise(const V3& p, std::uint32_t seed) {
  const float fx = std::floor(p.x);
  const float fy = std::floor(p.y);
  const float fz = std::floor(p.z);
  // Lattice coordinates through a clamp, so that a far or non-finite point cannot overflow.
  const auto lattice = [](float f) {
    // Written as a negated test so that NaN is caught here too. The limits stay below 2147483647,
    // which leaves room for the + 1 of the far lattice corners.
    if (!(f > -2.1e9f)) return static_cast<std::int32_t>(-2100000000);
    if (!(f < 2.1e9f)) return static_cast<std::int32_t>(2100000000);
    return static_cast<std::int32_t>(f);
  };
  const std::int32_t ix = lattice(fx);
  const std::int32_t iy = lattice(fy);
  const std::int32_t iz = lattice(fz);
  // The slope is zero at 0 and 1, so the noise has no crease where lattice cells meet; 0.25
  // becomes 0.15625.
  const auto smooth = [](float f) { return f * f * (3.0f - 2.0f * f); };
  const float sx = smooth(p.x - fx);
  const float sy = smooth(p.y - fy);
  const float sz = smooth(p.z - fz);
  const std::uint32_t h0 = seed * 2654435761u;
  // Hashes a lattice point to a repeatable value from 0 to 1, using unsigned arithmetic that may
  // wrap; the low 24 bits are divided by their largest value.
  const auto value = [h0](std::int32_t x, std::int32_t y, std::int32_t z) {
    std::uint32_t h = h0 ^ (static_cast<std::uint32_t>(x) * 73856093u) ^
                      (static_cast<std::uint32_t>(y) * 19349663u) ^
                      (static_cast<std::uint32_t>(z) * 83492791u);
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFFFu) / 16777215.0f;
  };
  const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  const float x00 = lerp(value(ix, iy, iz), value(ix + 1, iy, iz), sx);
  const float x10 = lerp(value(ix, iy + 1, iz), value(ix + 1, iy + 1, iz), sx);
  const float x01 = lerp(value(ix, iy, iz + 1), value(ix + 1, iy, iz + 1), sx);
  const float x11 = lerp(value(ix, iy + 1, iz + 1), value(ix + 1, iy + 1, iz + 1), sx);
  const float r = lerp(lerp(x00, x10, sy), lerp(x01, x11, sy), sz);
  return 2.0f * r - 1.0f;
}

// An edge starts as 1 on a cut face or 2 on a surface face. A second cut face with a matching
// normal turns 1 into 0; a surface face or a differing normal sets 2, which no later face undoes.
std::unordered_map<std::uint64_t, std::int32_t> ClassifyRoughEdges(
    const std::vector<std::int32_t>& triangles, const std::vector<std::uint8_t>& interior,
    const std::vector<V3>& normals) {
  struct Entry {
    std::int32_t cls;
    std::size_t face;
  };
  std::unordered_map<std::uint64_t, Entry> seen;
  const std::size_t faces =
      std::min(triangles.size() / 3, std::min(interior.size(), normals.size()));
  seen.reserve(3 * faces);
  for (std::size_t f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      const std::uint64_t key = RoughEdgeKey(triangles[3 * f + k], triangles[3 * f + (k + 1) % 3]);
      const auto [it, inserted] = seen.emplace(key, Entry{interior[f] != 0 ? 1 : 2, f});
      if (inserted) continue;
      Entry& e = it->second;
      // Compared with the first face that had the edge. A dot of 0.999 allows about 2.6 degrees
      // between the normals.
      if (interior[f] == 0 || interior[e.face] == 0 ||
          V3::Dot(normals[f], normals[e.face]) < 0.999f) {
        e.cls = 2;
      } else if (e.cls == 1) {
        e.cls = 0;
      }
    }
  }
  std::unordered_map<std::uint64_t, std::int32_t> classes;
  classes.reserve(seen.size());
  for (const auto& [key, entry] : seen) classes.emplace(key, entry.cls);
  return classes;
}

void RoughenPieces(FractureResult& result, float roughness, std::int32_t seed) {
  if (result.pieces.empty() || !(roughness > 0.0f)) return;
  double total = 0.0;
  for (const Piece& piece : result.pieces) total += piece.volume;
  const double mean = total / static_cast<double>(result.pieces.size());
  // Side of a cube with the mean volume: volume 8 gives L = 2, and roughness 0.5 then an amplitude
  // of 0.12, a noise cell of 0.6 and a target edge of 0.4. Sharing the amplitude and frequency
  // over the pieces is needed for both sides of a cut to match.
  const float L = std::fmax(static_cast<float>(std::cbrt(std::fmax(mean, 1e-12))), 1e-6f);
  const float amplitude = std::fmin(roughness, 1.0f) * 0.12f * L;
  const float frequency = 1.0f / (0.3f * L);
  const float target = 0.2f * L;
  for (Piece& piece : result.pieces) {
    if (!PieceUsable(piece)) continue;
    RoughenPiece(piece, amplitude, frequency, target, seed);
  }
}

}  // namespace shc
