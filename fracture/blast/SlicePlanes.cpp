#include "fracture/blast/SlicePlanes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "fracture/Roughening.h"

namespace shc::blast {

namespace {

// Range of the axis coordinate over the box on the plane normal . x = offset.
void PlaneRange(const V3& n, float offset, int a, const V3& lo, const V3& hi, float& outMin,
                float& outMax) {
  const int b = (a + 1) % 3;
  const int c = (a + 2) % 3;
  outMin = 1e30f;
  outMax = -1e30f;
  for (int corner = 0; corner < 4; ++corner) {
    const float pb = (corner & 1) != 0 ? hi[b] : lo[b];
    const float pc = (corner & 2) != 0 ? hi[c] : lo[c];
    const float x = (offset - n[b] * pb - n[c] * pc) / n[a];
    outMin = std::fmin(outMin, x);
    outMax = std::fmax(outMax, x);
  }
}

std::uint64_t EdgeKey(std::int32_t a, std::int32_t b) {
  return RoughEdgeKey(a, b);
}

// Faces of piece whose neighbour is other, and the rest.
void SplitFaces(const CutPiece& piece, std::int32_t other, std::vector<std::size_t>& outPatch) {
  outPatch.clear();
  for (std::size_t f = 0; f < piece.FaceCount(); ++f) {
    if (piece.neighbour[f] == other) outPatch.push_back(f);
  }
}

// Undirected edges of the patch used by one face only: the outline.
std::unordered_map<std::uint64_t, std::int32_t> EdgeUses(const std::vector<std::int32_t>& tris) {
  std::unordered_map<std::uint64_t, std::int32_t> uses;
  for (std::size_t t = 0; t < tris.size(); t += 3) {
    for (int k = 0; k < 3; ++k) ++uses[EdgeKey(tris[t + k], tris[t + (k + 1) % 3])];
  }
  return uses;
}

void RemoveFaces(CutPiece& piece, const std::vector<std::size_t>& faces) {
  std::vector<std::uint8_t> drop(piece.FaceCount(), 0);
  for (std::size_t f : faces) drop[f] = 1;
  CutPiece out;
  out.cell = piece.cell;
  out.vertices = std::move(piece.vertices);
  for (std::size_t f = 0; f < drop.size(); ++f) {
    if (drop[f] != 0) continue;
    out.PushFace(piece.triangles[3 * f], piece.triangles[3 * f + 1], piece.triangles[3 * f + 2],
                 &piece.uvw[3 * f], piece.material[f], piece.smoothing[f], piece.neighbour[f]);
  }
  piece = std::move(out);
}

// One level of refinement: every inner edge longer than the interval gets its midpoint and each
// triangle is split at the midpoints of its edges (a fan from the first). False when no edge
// was long enough.
bool RefineLevel(std::vector<V3>& vertices, std::vector<std::int32_t>& tris,
                 const std::unordered_map<std::uint64_t, std::int32_t>& outline, float interval) {
  std::unordered_map<std::uint64_t, std::int32_t> mids;
  for (std::size_t t = 0; t < tris.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t p = tris[t + k];
      const std::int32_t q = tris[t + (k + 1) % 3];
      const std::uint64_t key = EdgeKey(p, q);
      if (outline.count(key) != 0 || mids.count(key) != 0) continue;
      const V3& a = vertices[static_cast<std::size_t>(p)];
      const V3& b = vertices[static_cast<std::size_t>(q)];
      if (!(V3::Length(b - a) > interval)) continue;
      mids.emplace(key, static_cast<std::int32_t>(vertices.size()));
      vertices.push_back((a + b) * 0.5f);
    }
  }
  if (mids.empty()) return false;
  std::vector<std::int32_t> out;
  out.reserve(tris.size() * 4);
  for (std::size_t t = 0; t < tris.size(); t += 3) {
    std::int32_t loop[6];
    int size = 0;
    int first = -1;
    for (int k = 0; k < 3; ++k) {
      loop[size++] = tris[t + k];
      const auto found = mids.find(EdgeKey(tris[t + k], tris[t + (k + 1) % 3]));
      if (found != mids.end()) {
        if (first < 0) first = size;
        loop[size++] = found->second;
      }
    }
    if (first < 0) {
      out.insert(out.end(), {tris[t], tris[t + 1], tris[t + 2]});
      continue;
    }
    if (size == 6) {
      // All three edges split: the four similar triangles keep the shapes.
      const std::int32_t a = loop[0], mab = loop[1], b = loop[2], mbc = loop[3], c = loop[4],
                         mca = loop[5];
      out.insert(out.end(), {a, mab, mca, mab, b, mbc, mca, mbc, c, mab, mbc, mca});
      continue;
    }
    for (int k = 1; k + 1 < size; ++k) {
      out.insert(out.end(), {loop[first], loop[(first + k) % size], loop[(first + k + 1) % size]});
    }
  }
  tris = std::move(out);
  return true;
}

// Distance from q to the triangle abc (Ericson's closest-point regions).
float TriangleDistance(const V3& q, const V3& a, const V3& b, const V3& c) {
  const V3 ab = b - a, ac = c - a, ap = q - a;
  const float d1 = V3::Dot(ab, ap), d2 = V3::Dot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return V3::Length(q - a);
  const V3 bp = q - b;
  const float d3 = V3::Dot(ab, bp), d4 = V3::Dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return V3::Length(q - b);
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return V3::Length(q - (a + ab * (d1 / (d1 - d3))));
  const V3 cp = q - c;
  const float d5 = V3::Dot(ab, cp), d6 = V3::Dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return V3::Length(q - c);
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return V3::Length(q - (a + ac * (d2 / (d2 - d6))));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
    return V3::Length(q - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
  }
  const float denom = 1.0f / (va + vb + vc);
  return V3::Length(q - (a + ab * (vb * denom) + ac * (vc * denom)));
}

struct RestFace {
  V3 a, b, c, lo, hi;
};

// The faces of piece other than those listed in patch (sorted), with their boxes.
void AppendRest(const CutPiece& piece, const std::vector<std::size_t>& patch,
                std::vector<RestFace>& out) {
  std::size_t next = 0;
  for (std::size_t f = 0; f < piece.FaceCount(); ++f) {
    if (next < patch.size() && patch[next] == f) {
      ++next;
      continue;
    }
    RestFace r;
    r.a = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f])];
    r.b = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 1])];
    r.c = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 2])];
    r.lo = V3::Min(r.a, V3::Min(r.b, r.c));
    r.hi = V3::Max(r.a, V3::Max(r.b, r.c));
    out.push_back(r);
  }
}

// Distance from q to the nearest face, or reach when none is nearer.
float DistanceWithin(const V3& q, const std::vector<RestFace>& faces, float reach) {
  float best = reach;
  for (const RestFace& f : faces) {
    const auto gap = [](float lo, float hi, float x) {
      return x < lo ? lo - x : (x > hi ? x - hi : 0.0f);
    };
    const float dx = gap(f.lo.x, f.hi.x, q.x);
    const float dy = gap(f.lo.y, f.hi.y, q.y);
    const float dz = gap(f.lo.z, f.hi.z, q.z);
    if (dx * dx + dy * dy + dz * dz >= best * best) continue;
    const float d = TriangleDistance(q, f.a, f.b, f.c);
    if (d < best) best = d;
  }
  return best;
}

// The part of triangle t on the plane whose signed distances of t's corners are d, as an
// interval along dir.
bool PlaneSpan(const V3* t, const float* d, const V3& dir, float& lo, float& hi) {
  lo = 1e30f;
  hi = -1e30f;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if ((d[i] < 0.0f && d[j] > 0.0f) || (d[i] > 0.0f && d[j] < 0.0f)) {
      const float s = V3::Dot(t[i] + (t[j] - t[i]) * (d[i] / (d[i] - d[j])), dir);
      lo = std::fmin(lo, s);
      hi = std::fmax(hi, s);
    }
  }
  return lo <= hi;
}

// True when the triangles pierce each other by more than tol; touching at shared corners or
// edges, or lying in one plane, does not count.
bool Pierces(const V3* t, const RestFace& f, float tol) {
  const V3 u[3] = {f.a, f.b, f.c};
  const V3 nt = V3::Normalized(V3::Cross(t[1] - t[0], t[2] - t[0]));
  const V3 nu = V3::Normalized(V3::Cross(u[1] - u[0], u[2] - u[0]));
  float dt[3];
  float du[3];
  for (int k = 0; k < 3; ++k) {
    du[k] = V3::Dot(nt, u[k] - t[0]);
    dt[k] = V3::Dot(nu, t[k] - u[0]);
  }
  const auto straddles = [tol](const float* d) {
    return std::fmax(d[0], std::fmax(d[1], d[2])) > tol &&
           std::fmin(d[0], std::fmin(d[1], d[2])) < -tol;
  };
  if (!straddles(dt) || !straddles(du)) return false;
  const V3 dir = V3::Normalized(V3::Cross(nt, nu));
  if (V3::Dot(dir, dir) == 0.0f) return false;
  float tlo, thi, ulo, uhi;
  if (!PlaneSpan(t, dt, dir, tlo, thi) || !PlaneSpan(u, du, dir, ulo, uhi)) return false;
  return std::fmin(thi, uhi) - std::fmax(tlo, ulo) > tol;
}

}  // namespace

float SurfaceNoiseAt(const V3& p, const SurfaceNoise& noise) {
  float sum = 0.0f;
  float total = 0.0f;
  float weight = 1.0f;
  float frequency = noise.frequency;
  const int octaves = std::clamp(noise.octaves, 1, 16);
  for (int k = 0; k < octaves; ++k) {
    sum += weight * RoughNoise(p * frequency, noise.seed + 101u * static_cast<std::uint32_t>(k));
    total += weight;
    weight *= 0.5f;
    frequency *= 2.0f;
  }
  return sum / total;
}

void MakeSlicePlanes(const V3& lo, const V3& hi, const SlicingConfiguration& config,
                     RandomGeneratorBase& rng, SlicePlanes& out) {
  const std::int32_t slices[3] = {config.xSlices, config.ySlices, config.zSlices};
  const V3 centre = (lo + hi) * 0.5f;
  for (int a = 0; a < 3; ++a) {
    out.normal[a].clear();
    out.offset[a].clear();
    const std::int32_t count = std::clamp(slices[a], 0, 4096);
    out.cells[a] = count + 1;
    const float spacing = (hi[a] - lo[a]) / static_cast<float>(count + 1);
    float previousMax = lo[a];
    for (std::int32_t m = 0; m < count; ++m) {
      const float shift = (rng.getRandomValue() - 0.5f) * config.offsetVariation * spacing;
      const float tiltB = (rng.getRandomValue() - 0.5f) * config.angleVariation;
      const float tiltC = (rng.getRandomValue() - 0.5f) * config.angleVariation;
      V3 point = centre;
      point[a] = lo[a] + static_cast<float>(m + 1) * spacing +
                 std::clamp(shift, -0.45f * spacing, 0.45f * spacing);
      const float limit = hi[a] - (static_cast<float>(count - m) - 0.5f) * 0.1f * spacing;
      V3 n;
      float offset = 0.0f;
      bool placed = false;
      for (int attempt = 0; attempt < 8 && !placed; ++attempt) {
        const float scale = std::ldexp(1.0f, -attempt);
        V3 raw;
        raw[a] = 1.0f;
        raw[(a + 1) % 3] = std::tan(tiltB * scale);
        raw[(a + 2) % 3] = std::tan(tiltC * scale);
        n = V3::Normalized(raw);
        offset = V3::Dot(n, point);
        float rangeMin = 0.0f;
        float rangeMax = 0.0f;
        PlaneRange(n, offset, a, lo, hi, rangeMin, rangeMax);
        if (rangeMin > previousMax + 0.05f * spacing && rangeMax < limit) {
          previousMax = rangeMax;
          placed = true;
        }
      }
      if (!placed) {
        // Untilted, and moved clear of the plane before: two planes of one axis never meet
        // inside the box, or the cells between them would overlap. Every plane keeps below its
        // limit, so the room above the one before always holds this one.
        n = V3();
        n[a] = 1.0f;
        const float x = std::clamp(point[a], previousMax + 0.05f * spacing, limit);
        offset = x;
        previousMax = x;
      }
      out.normal[a].push_back(n);
      out.offset[a].push_back(offset);
    }
  }
}

void BuildSliceCell(const SlicePlanes& planes, std::int32_t ix, std::int32_t iy, std::int32_t iz,
                    const V3& lo, const V3& hi, float eps, VoronoiCell& cell) {
  cell.SetBox(lo, hi);
  const std::int32_t at[3] = {ix, iy, iz};
  for (int a = 0; a < 3 && !cell.Empty(); ++a) {
    std::int32_t below[3] = {ix, iy, iz};
    std::int32_t above[3] = {ix, iy, iz};
    --below[a];
    ++above[a];
    if (at[a] > 0) {
      const std::size_t m = static_cast<std::size_t>(at[a] - 1);
      cell.ClipByPlane(-planes.normal[a][m], -planes.offset[a][m],
                       planes.CellIndex(below[0], below[1], below[2]), eps);
    }
    if (at[a] < planes.cells[a] - 1 && !cell.Empty()) {
      const std::size_t m = static_cast<std::size_t>(at[a]);
      cell.ClipByPlane(planes.normal[a][m], planes.offset[a][m],
                       planes.CellIndex(above[0], above[1], above[2]), eps);
    }
  }
}

void RoughenSharedSurface(CutPiece& a, CutPiece& b, const V3& normal, const SurfaceNoise& noise,
                          float tolerance) {
  if (!(noise.amplitude != 0.0f)) return;
  std::vector<std::size_t> patchA;
  std::vector<std::size_t> patchB;
  SplitFaces(a, b.cell, patchA);
  SplitFaces(b, a.cell, patchB);
  if (patchA.empty() || patchB.empty()) return;

  std::vector<std::int32_t> trisA;
  std::vector<std::int32_t> trisB;
  for (std::size_t f : patchA) {
    trisA.insert(trisA.end(), {a.triangles[3 * f], a.triangles[3 * f + 1], a.triangles[3 * f + 2]});
  }
  for (std::size_t f : patchB) {
    trisB.insert(trisB.end(), {b.triangles[3 * f], b.triangles[3 * f + 1], b.triangles[3 * f + 2]});
  }
  std::unordered_map<std::uint64_t, std::int32_t> outlineA = EdgeUses(trisA);
  std::unordered_map<std::uint64_t, std::int32_t> outlineB = EdgeUses(trisB);
  std::erase_if(outlineA, [](const auto& e) { return e.second != 1; });
  std::erase_if(outlineB, [](const auto& e) { return e.second != 1; });
  if (outlineA.size() != outlineB.size()) return;

  // Outline vertices of a, matched to b's by position; the two outlines must be one.
  std::map<std::int32_t, std::int32_t> toB;
  std::vector<std::int32_t> outlineVerticesB;
  for (const auto& [key, uses] : outlineB) {
    outlineVerticesB.push_back(static_cast<std::int32_t>(key >> 32));
    outlineVerticesB.push_back(static_cast<std::int32_t>(key & 0xffffffffu));
  }
  std::sort(outlineVerticesB.begin(), outlineVerticesB.end());
  outlineVerticesB.erase(std::unique(outlineVerticesB.begin(), outlineVerticesB.end()),
                         outlineVerticesB.end());
  for (const auto& [key, uses] : outlineA) {
    for (std::int32_t v :
         {static_cast<std::int32_t>(key >> 32), static_cast<std::int32_t>(key & 0xffffffffu)}) {
      if (toB.count(v) != 0) continue;
      const V3& p = a.vertices[static_cast<std::size_t>(v)];
      float best = tolerance;
      std::int32_t match = -1;
      for (std::int32_t w : outlineVerticesB) {
        const float d = V3::Length(b.vertices[static_cast<std::size_t>(w)] - p);
        if (d <= best) {
          best = d;
          match = w;
        }
      }
      if (match < 0) return;
      toB[v] = match;
    }
  }
  for (const auto& [key, uses] : outlineA) {
    const std::int32_t p = toB[static_cast<std::int32_t>(key >> 32)];
    const std::int32_t q = toB[static_cast<std::int32_t>(key & 0xffffffffu)];
    if (outlineB.count(EdgeKey(p, q)) == 0) return;
  }

  // Refined in a's numbering; outline edges are never split, so the faces beside the surface
  // on either side stay as they are and both pieces stay closed.
  std::vector<V3> vertices = a.vertices;
  const float interval = std::fmax(noise.interval, 1e-6f);
  for (int level = 0; level < 6; ++level) {
    if (!RefineLevel(vertices, trisA, outlineA, interval)) break;
  }
  std::vector<std::uint8_t> onOutline(vertices.size(), 0);
  for (const auto& [v, w] : toB) onOutline[static_cast<std::size_t>(v)] = 1;
  std::vector<std::int32_t> used;
  for (std::int32_t v : trisA) {
    if (onOutline[static_cast<std::size_t>(v)] == 0) used.push_back(v);
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  // The two pieces together are closed by their other faces, and the surface may move anywhere
  // inside that union without touching them: a vertex moves at most 0.4 of its distance to
  // them. The bound shrinks to 0 at the outline, so the surface cannot fold through a face
  // beside it nor meet the next cut's surface, whatever the amplitude; distance to a union of
  // planes is concave, so the triangles between two bounded vertices stay inside as well.
  std::vector<RestFace> rest;
  AppendRest(a, patchA, rest);
  AppendRest(b, patchB, rest);
  std::vector<float> shift(used.size());
  for (std::size_t k = 0; k < used.size(); ++k) {
    const V3& p = vertices[static_cast<std::size_t>(used[k])];
    const float wanted = noise.amplitude * SurfaceNoiseAt(p, noise);
    const float room = 0.4f * DistanceWithin(p, rest, std::fabs(wanted) / 0.4f);
    shift[k] = std::clamp(wanted, -room, room);
  }
  // Where the union is not convex (a bent object surface) the bound can still let a triangle
  // through a face: such triangles' corners move half as far, until none does.
  std::vector<std::int32_t> slot(vertices.size(), -1);
  for (std::size_t k = 0; k < used.size(); ++k)
    slot[static_cast<std::size_t>(used[k])] = static_cast<std::int32_t>(k);
  for (int round = 0; round < 8; ++round) {
    bool pierced = false;
    for (std::size_t t = 0; t < trisA.size(); t += 3) {
      V3 corner[3];
      bool moved = false;
      for (int k = 0; k < 3; ++k) {
        const std::int32_t v = trisA[t + static_cast<std::size_t>(k)];
        const std::int32_t s = slot[static_cast<std::size_t>(v)];
        corner[k] = vertices[static_cast<std::size_t>(v)];
        if (s >= 0 && shift[static_cast<std::size_t>(s)] != 0.0f) {
          corner[k] = corner[k] + normal * shift[static_cast<std::size_t>(s)];
          moved = true;
        }
      }
      if (!moved) continue;
      const V3 lo = V3::Min(corner[0], V3::Min(corner[1], corner[2]));
      const V3 hi = V3::Max(corner[0], V3::Max(corner[1], corner[2]));
      for (const RestFace& f : rest) {
        if (f.lo.x > hi.x || f.hi.x < lo.x || f.lo.y > hi.y || f.hi.y < lo.y || f.lo.z > hi.z ||
            f.hi.z < lo.z || !Pierces(corner, f, tolerance)) {
          continue;
        }
        pierced = true;
        for (int k = 0; k < 3; ++k) {
          const std::int32_t s =
              slot[static_cast<std::size_t>(trisA[t + static_cast<std::size_t>(k)])];
          if (s >= 0) shift[static_cast<std::size_t>(s)] *= round == 7 ? 0.0f : 0.5f;
        }
        break;
      }
    }
    if (!pierced) break;
  }
  for (std::size_t k = 0; k < used.size(); ++k) {
    V3& p = vertices[static_cast<std::size_t>(used[k])];
    p = p + normal * shift[k];
  }

  const std::int32_t materialA = a.material[patchA.front()];
  const std::int32_t smoothingA = a.smoothing[patchA.front()];
  const std::int32_t materialB = b.material[patchB.front()];
  const std::int32_t smoothingB = b.smoothing[patchB.front()];
  RemoveFaces(a, patchA);
  RemoveFaces(b, patchB);
  a.vertices = vertices;
  for (std::int32_t v : used) {
    toB[v] = static_cast<std::int32_t>(b.vertices.size());
    b.vertices.push_back(vertices[static_cast<std::size_t>(v)]);
  }
  for (std::size_t t = 0; t < trisA.size(); t += 3) {
    a.PushFace(trisA[t], trisA[t + 1], trisA[t + 2], nullptr, materialA, smoothingA, b.cell);
    b.PushFace(toB[trisA[t + 2]], toB[trisA[t + 1]], toB[trisA[t]], nullptr, materialB, smoothingB,
               a.cell);
  }
}

}  // namespace shc::blast
