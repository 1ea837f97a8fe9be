/*
 * Builds small indexed meshes and measures meshes and fracture pieces. Each builder lists its
 * vertices in a regular pattern and then joins them by index, reusing one vertex wherever faces
 * meet, so MeshClosed can judge a mesh by its indices alone. Quad does most of the joining, and
 * the corner order passed to it decides which way a face looks. The builders return a new mesh on
 * each call and share no state.
 */
#include "tests/fracture/TestMeshes.h"

#include <cmath>
#include <map>
#include <utility>

namespace shc::test {

namespace {

constexpr float kPi = 3.14159265f;

// Corners go round the quad, counter-clockwise seen from outside. It is split along a-c, and both
// halves keep that order.
void Quad(FractureMesh& m, int a, int b, int c, int d) {
  m.triangles.insert(m.triangles.end(), {a, b, c, a, c, d});
}

}  // namespace

FractureMesh BoxMesh(const V3& lo, const V3& hi) {
  FractureMesh m;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the side on each axis: 1 for x, 2 for y, 4 for z. Corner 5 is hi.x, lo.y,
    // hi.z.
    m.positions.emplace_back((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
  }
  Quad(m, 0, 4, 6, 2);
  Quad(m, 1, 3, 7, 5);
  Quad(m, 0, 1, 5, 4);
  Quad(m, 2, 6, 7, 3);
  Quad(m, 0, 2, 3, 1);
  // This +z face must stay last, because OpenBoxMesh cuts off the final six indices to remove it.
  Quad(m, 4, 5, 7, 6);
  return m;
}

// Vertices run from the top pole at 0 through rings - 1 circles to the bottom pole at the end: 12
// rings of 16 segments give 1 + 11 x 16 + 1 = 178. Needs at least two rings and three segments.
FractureMesh SphereMesh(const V3& centre, float radius, int rings, int segments) {
  FractureMesh m;
  m.positions.push_back(centre + V3(0, 0, radius));
  for (int r = 1; r < rings; ++r) {
    const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
    for (int s = 0; s < segments; ++s) {
      const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
      m.positions.push_back(centre + V3(radius * std::sin(theta) * std::cos(phi),
                                        radius * std::sin(theta) * std::sin(phi),
                                        radius * std::cos(theta)));
    }
  }
  m.positions.push_back(centre + V3(0, 0, -radius));
  const int bottom = static_cast<int>(m.positions.size()) - 1;
  // The modulo joins the last segment to the first, with no doubled seam: with 16 segments,
  // ring(2, 16) is 17, the same as ring(2, 0).
  auto ring = [segments](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
  for (int s = 0; s < segments; ++s)
    m.triangles.insert(m.triangles.end(), {0, ring(1, s), ring(1, s + 1)});
  // Stops one circle early, since the last one is joined to the pole by the fan below.
  for (int r = 1; r + 1 < rings; ++r) {
    for (int s = 0; s < segments; ++s)
      Quad(m, ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), ring(r, s + 1));
  }
  for (int s = 0; s < segments; ++s) {
    // s + 1 comes before s, the reverse of the top fan, so these faces look down and outwards.
    m.triangles.insert(m.triangles.end(), {bottom, ring(rings - 1, s + 1), ring(rings - 1, s)});
  }
  return m;
}

FractureMesh TorusMesh(float major, float minor, int around, int tube) {
  FractureMesh m;
  for (int i = 0; i < around; ++i) {
    const float u = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(around);
    for (int j = 0; j < tube; ++j) {
      const float v = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(tube);
      const float r = major + minor * std::cos(v);
      m.positions.emplace_back(r * std::cos(u), r * std::sin(u), minor * std::sin(v));
    }
  }
  // Both indices wrap, so the surface closes around the ring and around the tube without repeated
  // vertices.
  auto at = [&](int i, int j) { return (i % around) * tube + (j % tube); };
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) Quad(m, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
  }
  return m;
}

FractureMesh UShapeMesh(float depth) {
  // Profile in x-y, counter-clockwise: base 0..3 x 0..1, uprights 0..1 and 2..3 up to y = 3.
  const float px[8] = {0, 3, 3, 2, 2, 1, 1, 0};
  const float py[8] = {0, 0, 3, 3, 1, 1, 3, 3};
  FractureMesh m;
  for (int i = 0; i < 8; ++i) m.positions.emplace_back(px[i], py[i], 0.0f);
  for (int i = 0; i < 8; ++i) m.positions.emplace_back(px[i], py[i], depth);
  // The profile as triangles: the base and the two uprights.
  const int profile[6][3] = {{0, 1, 4}, {0, 4, 5}, {1, 2, 3}, {1, 3, 4}, {0, 5, 6}, {0, 6, 7}};
  // The cap at z = 0 swaps two corners to face -z; the one at depth uses the vertices from 8 on
  // and keeps the order. This looks outward only for a positive depth.
  for (const auto& t : profile) {
    m.triangles.insert(m.triangles.end(), {t[0], t[2], t[1]});
    m.triangles.insert(m.triangles.end(), {8 + t[0], 8 + t[1], 8 + t[2]});
  }
  // One wall per profile edge. The last, i = 7, gives 7, 0, 8, 15 and closes the outline.
  for (int i = 0; i < 8; ++i) Quad(m, i, (i + 1) % 8, 8 + (i + 1) % 8, 8 + i);
  return m;
}

FractureMesh OpenBoxMesh() {
  FractureMesh m = BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  m.triangles.resize(m.triangles.size() - 6);
  return m;
}

double MeshVolume(const std::vector<V3>& positions, const std::vector<std::int32_t>& triangles) {
  double volume = 0.0;
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const V3& a = positions[static_cast<std::size_t>(triangles[t])];
    const V3& b = positions[static_cast<std::size_t>(triangles[t + 1])];
    const V3& c = positions[static_cast<std::size_t>(triangles[t + 2])];
    // One sixth of a . (b x c), the signed volume of the tetrahedron from the origin to the
    // triangle. For a closed mesh the parts outside cancel, so the origin may lie anywhere.
    volume += (static_cast<double>(a.x) *
                   (static_cast<double>(b.y) * c.z - static_cast<double>(b.z) * c.y) -
               static_cast<double>(a.y) *
                   (static_cast<double>(b.x) * c.z - static_cast<double>(b.z) * c.x) +
               static_cast<double>(a.z) *
                   (static_cast<double>(b.x) * c.y - static_cast<double>(b.y) * c.x)) /
              6.0;
  }
  return volume;
}

double MeshArea(const std::vector<V3>& positions, const std::vector<std::int32_t>& triangles) {
  double area = 0.0;
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const V3& a = positions[static_cast<std::size_t>(triangles[t])];
    const V3& b = positions[static_cast<std::size_t>(triangles[t + 1])];
    const V3& c = positions[static_cast<std::size_t>(triangles[t + 2])];
    // Half the length of the cross product, so winding doesn't matter, unlike in MeshVolume.
    area += 0.5 * V3::Length(V3::Cross(b - a, c - a));
  }
  return area;
}

bool MeshClosed(const std::vector<std::int32_t>& triangles) {
  // An empty list has no edge to fail on and would otherwise pass.
  if (triangles.empty()) return false;
  std::map<std::pair<int, int>, int> edges;
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    for (std::size_t k = 0; k < 3; ++k) ++edges[{triangles[t + k], triangles[t + (k + 1) % 3]}];
  }
  for (const auto& [edge, count] : edges) {
    // Two faces running along an edge in the same direction mean a flipped or doubled face.
    if (count != 1) return false;
    // find is used because [] would insert the missing edge. Along the rim of OpenBoxMesh no
    // reverse exists, so that mesh fails here.
    auto reverse = edges.find({edge.second, edge.first});
    if (reverse == edges.end() || reverse->second != 1) return false;
  }
  return true;
}

std::vector<V3> WorldVertices(const Piece& piece) {
  std::vector<V3> out;
  out.reserve(piece.vertices.size());
  // The rotation comes first, about the piece's own origin, and then the shift to its position.
  for (const V3& v : piece.vertices) out.push_back(piece.position + V3::Rotate(piece.rotation, v));
  return out;
}

}  // namespace shc::test
