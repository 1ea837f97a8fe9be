/*
 * Cuts a triangle mesh down to a convex region one plane at a time, rewriting its per-face and
 * per-corner arrays in step. A clip measures the vertices against the plane, passes on faces that
 * do not reach outside, drops those with no corner clearly inside and re-triangulates the rest.
 * The opening along the plane stays unfilled, with its edges marked. Vertices are only appended
 * during a clip, so indices already held by faces stay valid.
 */
#include "fracture/CellMesh.h"

#include <cmath>

namespace shc {

// The private working arrays are left alone, because ClipByPlane refills or resets them before
// reading them.
void CellMesh::Clear() {
  vertices.clear();
  triangles.clear();
  faceMaterial.clear();
  faceSeed.clear();
  faceSmoothing.clear();
  cornerUvw.clear();
  edgePlane.clear();
}

// Every array grows together: three entries per face in triangles, cornerUvw and edgePlane, one in
// the others. A null uvw gives default coordinates, and the edges start without a cut mark.
void CellMesh::PushFace(std::int32_t a, std::int32_t b, std::int32_t c, const V3* uvw,
                        std::int32_t material, std::int32_t seed, std::int32_t smoothing) {
  triangles.push_back(a);
  triangles.push_back(b);
  triangles.push_back(c);
  for (int k = 0; k < 3; ++k) cornerUvw.push_back(uvw != nullptr ? uvw[k] : V3());
  faceMaterial.push_back(material);
  faceSeed.push_back(seed);
  faceSmoothing.push_back(smoothing);
  for (int k = 0; k < 3; ++k) edgePlane.push_back(-1);
}

void CellMesh::AddFace(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t material,
                       std::int32_t seed) {
  if (a == b || b == c || a == c) return;
  PushFace(a, b, c, nullptr, material, seed, 0);
}

// A linear scan that returns the first match, not the nearest. Vertices before start are never
// matched, even at the same position; a negative start counts as 0.
std::int32_t CellMesh::FindOrAddVertex(const V3& p, float radius, std::int32_t start) {
  const float radiusSq = radius * radius;
  for (std::size_t i = start > 0 ? static_cast<std::size_t>(start) : 0; i < vertices.size(); ++i) {
    const V3 d = vertices[i] - p;
    if (V3::Dot(d, d) <= radiusSq) return static_cast<std::int32_t>(i);
  }
  vertices.push_back(p);
  return static_cast<std::int32_t>(vertices.size() - 1);
}

void CellMesh::ClipByPlane(const V3& normal, float offset, float eps, std::int32_t plane) {
  const std::size_t faces = faceSeed.size();
  if (faces == 0) return;
  side_.resize(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    // Negative is the kept side. The value is a distance only for a unit normal, and eps is
    // compared in the same units.
    side_[i] = V3::Dot(normal, vertices[i]) - offset;
  }
  bool anyOutside = false;
  bool anyInside = false;
  // Walks the corners rather than the vertex list, since vertices left unused by earlier clips
  // would otherwise count as geometry.
  for (std::int32_t v : triangles) {
    const float s = side_[static_cast<std::size_t>(v)];
    anyOutside = anyOutside || s > eps;
    anyInside = anyInside || s < -eps;
  }
  if (!anyOutside) return;
  // What remains is at most a skin within eps of the plane, so the cell is empty.
  if (!anyInside) {
    Clear();
    return;
  }

  // Triangles are kept or replaced in place, so a face the plane misses is not copied; the
  // second triangle of a clipped quad goes to a side list appended at the end.
  crossings_.Reset(64);
  extraTriangles_.clear();
  extraMaterial_.clear();
  extraSeed_.clear();
  extraSmoothing_.clear();
  extraUvw_.clear();
  extraPlane_.clear();
  std::size_t kept = 0;
  // One plane cuts a triangle into at most four points.
  std::int32_t poly[4];
  V3 polyUvw[4];
  std::int32_t polyPlane[4];  // the mark of the edge from each point to the next
  for (std::size_t f = 0; f < faces; ++f) {
    std::int32_t corner[3] = {triangles[3 * f], triangles[3 * f + 1], triangles[3 * f + 2]};
    V3 uvw[3] = {cornerUvw[3 * f], cornerUvw[3 * f + 1], cornerUvw[3 * f + 2]};
    const std::int32_t marks[3] = {edgePlane[3 * f], edgePlane[3 * f + 1], edgePlane[3 * f + 2]};
    const std::int32_t material = faceMaterial[f];
    const std::int32_t seed = faceSeed[f];
    const std::int32_t smoothing = faceSmoothing[f];
    float s[3];
    bool outside = false;
    bool inside = false;
    for (int k = 0; k < 3; ++k) {
      s[k] = side_[static_cast<std::size_t>(corner[k])];
      outside = outside || s[k] > eps;
      inside = inside || s[k] < -eps;
    }
    auto store = [&](std::size_t at, const std::int32_t* c, const V3* t, const std::int32_t* e) {
      for (std::size_t k = 0; k < 3; ++k) {
        triangles[3 * at + k] = c[k];
        cornerUvw[3 * at + k] = t[k];
        edgePlane[3 * at + k] = e[k];
      }
      faceMaterial[at] = material;
      faceSeed[at] = seed;
      faceSmoothing[at] = smoothing;
    };
    // A face lying flat within eps of the plane also passes here. Since kept never exceeds f,
    // storing cannot overwrite a face not yet read.
    if (!outside) {
      if (kept != f) store(kept, corner, uvw, marks);
      ++kept;
      continue;
    }
    if (!inside) continue;
    int count = 0;
    for (int j = 0; j < 3; ++j) {
      const int k = (j + 1) % 3;
      // After a kept corner the outline runs along its edge, unless the corner lies on the
      // plane and the edge leaves it: then along the plane.
      if (s[j] <= eps) {
        poly[count] = corner[j];
        polyUvw[count] = uvw[j];
        // With s = {0, 2, -3}, corner 0 is on the plane and its edge leaves, so it takes plane;
        // the crossing on edge 1 enters and takes marks[1]; corner 2 takes marks[2].
        polyPlane[count] = (s[k] <= eps || s[j] < -eps) ? marks[j] : plane;
        ++count;
      }
      // Both ends must be beyond eps. A corner within eps serves as the cut point itself, which
      // avoids a second vertex almost on top of it.
      const bool crossing = (s[j] < -eps && s[k] > eps) || (s[j] > eps && s[k] < -eps);
      if (!crossing || count >= 4) continue;
      // Ordering the ends gives both faces at an edge the same key and the same interpolation, so
      // they share one vertex and no crack opens.
      const std::int32_t a = corner[j] < corner[k] ? corner[j] : corner[k];
      const std::int32_t b = corner[j] < corner[k] ? corner[k] : corner[j];
      bool inserted = false;
      std::int32_t& id = crossings_.Insert(EdgeMap::PairKey(a, b), -1, inserted);
      if (inserted) {
        const float sa = side_[static_cast<std::size_t>(a)];
        const float sb = side_[static_cast<std::size_t>(b)];
        const V3 pa = vertices[static_cast<std::size_t>(a)];
        const V3 pb = vertices[static_cast<std::size_t>(b)];
        id = static_cast<std::int32_t>(vertices.size());
        // The signs differ, so the divisor is not zero: sa = -1 and sb = 3 give -1 / -4 = 0.25 of
        // the way from a to b.
        vertices.push_back(pa + (pb - pa) * (sa / (sa - sb)));
        // Keeps side_ parallel to vertices.
        side_.push_back(0.0f);
      }
      // Measured from corner j, not from a, because texture coordinates belong to this face's
      // corners and may differ across the edge.
      const float t = s[j] / (s[j] - s[k]);
      poly[count] = id;
      polyUvw[count] = uvw[j] + (uvw[k] - uvw[j]) * t;
      // Leaving the kept part the outline follows the plane; entering it, the edge.
      polyPlane[count] = s[k] > eps ? plane : marks[j];
      ++count;
    }
    bool first = true;
    // Three points give one triangle, four give (0, 1, 2) and (0, 2, 3), fewer give none.
    for (int m = 2; m < count; ++m) {
      const std::int32_t fan[3] = {poly[0], poly[m - 1], poly[m]};
      if (fan[0] == fan[1] || fan[1] == fan[2] || fan[0] == fan[2]) continue;
      const V3 fanUvw[3] = {polyUvw[0], polyUvw[m - 1], polyUvw[m]};
      // The fan's inner diagonals are shared by its own triangles and carry no mark.
      const std::int32_t fanPlane[3] = {m == 2 ? polyPlane[0] : -1, polyPlane[m - 1],
                                        m == count - 1 ? polyPlane[count - 1] : -1};
      if (first) {
        store(kept++, fan, fanUvw, fanPlane);
        first = false;
        continue;
      }
      extraTriangles_.insert(extraTriangles_.end(), fan, fan + 3);
      extraUvw_.insert(extraUvw_.end(), fanUvw, fanUvw + 3);
      extraPlane_.insert(extraPlane_.end(), fanPlane, fanPlane + 3);
      extraMaterial_.push_back(material);
      extraSeed_.push_back(seed);
      extraSmoothing_.push_back(smoothing);
    }
  }
  // Cut off the stale slots beyond kept before appending, and append in the same order everywhere,
  // so that entry f means the same face in each array.
  triangles.resize(3 * kept);
  cornerUvw.resize(3 * kept);
  edgePlane.resize(3 * kept);
  edgePlane.insert(edgePlane.end(), extraPlane_.begin(), extraPlane_.end());
  faceMaterial.resize(kept);
  faceSeed.resize(kept);
  faceSmoothing.resize(kept);
  triangles.insert(triangles.end(), extraTriangles_.begin(), extraTriangles_.end());
  cornerUvw.insert(cornerUvw.end(), extraUvw_.begin(), extraUvw_.end());
  faceMaterial.insert(faceMaterial.end(), extraMaterial_.begin(), extraMaterial_.end());
  faceSeed.insert(faceSeed.end(), extraSeed_.begin(), extraSeed_.end());
  faceSmoothing.insert(faceSmoothing.end(), extraSmoothing_.begin(), extraSmoothing_.end());
}

}  // namespace shc
