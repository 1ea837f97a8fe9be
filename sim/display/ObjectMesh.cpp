/*
 * Sizes the mesh from the triangle and ribbon counts, then fills vertices, colours and map
 * coordinates side by side. The delivered triangles go in first and the ribbons follow behind
 * them. Ribbon is the filter for both the count and the fill; if the two chose differently, the
 * reserved slots would no longer match what is written. Every failure is settled before the first
 * vertex is stored.
 */
#include "sim/display/ObjectMesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

constexpr float kPi = 3.14159265358979f;
const Point3 kWhite(1.0f, 1.0f, 1.0f);

// One ribbon's six faces as offsets from its first vertex, with their visible edges.
constexpr struct {
  // Offsets 0 to 2 ring end a and 3 to 5 ring end b, so j and j + 3 are the two ends of one
  // lengthwise edge. The tube has no end caps.
  int v[3];
  // The hidden edge is the diagonal that a side's two triangles share: 4-0 in {0, 1, 4} and 0-4 in
  // {0, 4, 3}.
  int vis[3];
} kRibbonFaces[6] = {{{0, 1, 4}, {1, 1, 0}}, {{0, 4, 3}, {0, 1, 1}}, {{1, 2, 5}, {1, 1, 0}},
                     {{1, 5, 4}, {0, 1, 1}}, {{2, 0, 3}, {1, 1, 0}}, {{2, 3, 5}, {0, 1, 1}}};

bool Ribbon(const TnBoltSegment& s) {
  return s.brightness > kMeshRibbonMinBrightness;
}

}  // namespace

int MeshRibbonCount(const std::vector<TnBoltSegment>& segments) {
  const auto n = std::count_if(segments.begin(), segments.end(), Ribbon);
  return static_cast<int>(std::min<std::ptrdiff_t>(n, kMeshMaxRibbons));
}

Point3 PlanarMapCoordinate(const Point3& n, const Point3& c) {
  // A degenerate triangle has a zero normal, fails each comparison and falls through to x and y.
  // Normal (0, -5, 2) with corner (20, 7, 30) is dominated by y and gives (2, 3, 0).
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (ax > ay) {
    if (ax > az) return Point3(0.1f * c.y, 0.1f * c.z, 0.0f);
    return Point3(0.1f * c.x, 0.1f * c.y, 0.0f);
  }
  if (ay > az) return Point3(0.1f * c.x, 0.1f * c.z, 0.0f);
  return Point3(0.1f * c.x, 0.1f * c.y, 0.0f);
}

bool AssembleObjectMesh(Mesh& mesh, const TnMeshTriangles& tri,
                        const std::vector<TnBoltSegment>& segments, float u,
                        const Matrix3& inverse) {
  mesh.setNumVerts(0);
  mesh.setNumFaces(0);
  // Corners without an id, or ids without three corners, are not triangles.
  const int64_t f64 = static_cast<int64_t>(std::min(tri.corners.size() / 3, tri.ids.size()));
  const int64_t n64 = MeshRibbonCount(segments);
  // Passing this means 3F + 18N is at most INT_MAX, which covers both nv = 3F + 6N and nf = F +
  // 6N. It is done in 64 bits, before the counts are narrowed to int.
  if (f64 > (INT_MAX / 3) - 6 * n64) return false;
  const int F = static_cast<int>(f64);
  const int P = 3 * F;
  const int N = static_cast<int>(n64);
  const int nPiece = std::clamp(tri.pieceTriangles, 0, F);
  const int nv = P + 6 * N, nf = F + 6 * N;
  // Unless there are exactly three coordinates for each piece triangle, the pieces use planar
  // mapping like the rest.
  const bool pieceUvw = tri.cornerUvw.size() == 3 * static_cast<size_t>(nPiece);

  try {
    if (!mesh.setNumVerts(nv) || !mesh.setNumFaces(nf)) {
      mesh.setNumVerts(0);
      mesh.setNumFaces(0);
      return false;
    }
    mesh.setNumVertCol(nv);
    mesh.setNumVCFaces(nf);
    mesh.setMapSupport(1, true);
    mesh.setNumMapVerts(1, nv);
    mesh.setNumMapFaces(1, nf);
  } catch (const std::bad_alloc&) {
    // Some arrays may already have been sized when the exception arrives, so all of them are
    // released.
    mesh.FreeAll();
    return false;
  }
  Point3* verts = mesh.verts;
  Face* faces = mesh.faces;
  VertColor* vcol = mesh.vertCol;
  TVFace* vcFace = mesh.vcFace;
  UVVert* tv = mesh.mapVerts(1);
  TVFace* tvFace = mesh.mapFaces(1);

  for (int k = 0; k < P; ++k) {
    verts[k] = tri.corners[static_cast<size_t>(k)];
    const int t = k / 3;
    // For piece triangles this wraps to a huge value, but the t < nPiece test is made first. With
    // nPiece = 2, corner 9 belongs to triangle 3 and takes faceColours[1]; a missing colour gives
    // white.
    const size_t c = static_cast<size_t>(t - nPiece);
    vcol[k] = t < nPiece || c >= tri.faceColours.size() ? kWhite : tri.faceColours[c];
  }
  for (int k = 0; k < F; ++k) {
    const DWORD a = static_cast<DWORD>(3 * k);
    const Point3& c0 = verts[a];
    const Point3& c1 = verts[a + 1];
    const Point3& c2 = verts[a + 2];
    if (k < nPiece && pieceUvw) {
      for (int j = 0; j < 3; ++j) tv[a + j] = tri.cornerUvw[a + j];
    } else {
      const Point3 n = CrossProd(c1 - c0, c2 - c0);
      tv[a] = PlanarMapCoordinate(n, c0);
      tv[a + 1] = PlanarMapCoordinate(n, c1);
      tv[a + 2] = PlanarMapCoordinate(n, c2);
    }
    Face& face = faces[k];
    face.setVerts(a, a + 1, a + 2);
    face.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_VIS);
    face.setSmGroup(0);
    face.setMatID(tri.ids[static_cast<size_t>(k)]);
    vcFace[k].setTVerts(a, a + 1, a + 2);
    tvFace[k].setTVerts(a, a + 1, a + 2);
  }

  int i = 0;
  for (const TnBoltSegment& s : segments) {
    if (i >= N) break;
    if (!Ribbon(s)) continue;
    const int C = P + 6 * i;
    const Point3 a(s.a.x, s.a.y, s.a.z), b(s.b.x, s.b.y, s.b.z);
    const Point3 d = b - a;
    const float L = d.Length();
    // A segment of almost no length has no usable direction, so z stands in and the division is
    // avoided.
    const Point3 dir = L < 0.0001f ? Point3(0.0f, 0.0f, 1.0f) : d / L;
    // The reference axis changes to x near the vertical, where a cross product with z would shrink
    // towards zero and could not be normalised.
    const Point3 side = std::fabs(dir.z) < 0.9f
                            ? CrossProd(dir, Point3(0.0f, 0.0f, 1.0f)).Normalize()
                            : CrossProd(dir, Point3(1.0f, 0.0f, 0.0f)).Normalize();
    const Point3 up = CrossProd(dir, side);
    // The radius has a floor of 0.05 m: a width of 0.04 gives 0.05, not 0.02.
    const float r = std::max(0.5f * s.width, 0.05f);
    for (int j = 0; j < 3; ++j) {
      const float ang = 2.0f * kPi * static_cast<float>(j) / 3.0f;
      const Point3 o = (side * std::cos(ang) + up * std::sin(ang)) * r;
      // The offset is added in metres, so the scale must come after it and before the move to
      // object space.
      verts[C + j] = ((a + o) * u) * inverse;
      verts[C + 3 + j] = ((b + o) * u) * inverse;
    }
    // Brightness above 1 adds nothing; 0.5 gives (0.4, 0.44, 0.5).
    const float g = std::min(s.brightness, 1.0f);
    const Point3 colour(0.8f * g, 0.88f * g, g);
    for (int j = 0; j < 6; ++j) {
      vcol[C + j] = colour;
      tv[C + j] = Point3(0.0f, 0.0f, 0.0f);
    }
    for (int j = 0; j < 6; ++j) {
      const int fi = F + 6 * i + j;
      const auto& rf = kRibbonFaces[j];
      const DWORD v0 = static_cast<DWORD>(C + rf.v[0]), v1 = static_cast<DWORD>(C + rf.v[1]),
                  v2 = static_cast<DWORD>(C + rf.v[2]);
      Face& face = faces[fi];
      face.setVerts(v0, v1, v2);
      face.setEdgeVisFlags(rf.vis[0], rf.vis[1], rf.vis[2]);
      face.setSmGroup(1);
      face.setMatID(0);
      vcFace[fi].setTVerts(v0, v1, v2);
      tvFace[fi].setTVerts(v0, v1, v2);
    }
    // Skipped segments do not advance i, so the ribbons stay packed without gaps.
    ++i;
  }
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
  return true;
}
