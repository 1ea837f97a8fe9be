#include "fracture/CapFaces.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fracture/PreparedMesh.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

struct Plane {
  V3 normal;
  float offset;
};

// The object cut to a cell bounded by the given planes (every face a cut face), then capped.
struct CappedCell {
  CellMesh mesh;
  std::int32_t failed = 0;

  CappedCell(const FractureMesh& object, const std::vector<Plane>& planes) {
    PreparedMesh prepared;
    PrepareMesh(object, prepared);
    InsideGrid inside;
    InsideGrid::Build(inside, prepared);
    const float eps = prepared.diagonal * 2e-6f;
    VoronoiCell cell;
    cell.SetBox(prepared.boxMin - V3(1, 1, 1), prepared.boxMax + V3(1, 1, 1));
    for (std::size_t i = 0; i < planes.size(); ++i) {
      cell.ClipByPlane(planes[i].normal, planes[i].offset, static_cast<std::int32_t>(i), eps);
    }
    cell.Compact();
    mesh.vertices = prepared.positions;
    for (std::int32_t f = 0; f < prepared.FaceCount(); ++f) {
      mesh.PushFace(prepared.triangles[3 * f], prepared.triangles[3 * f + 1],
                    prepared.triangles[3 * f + 2], &prepared.cornerUvw[3 * f], 0, -1, 1);
    }
    for (std::int32_t f = 0; f < cell.FaceCount(); ++f) {
      if (cell.FaceSeed(f) >= 0) mesh.ClipByPlane(cell.FaceNormal(f), cell.FaceOffset(f), eps, f);
    }
    failed = CapCellMesh(mesh, cell, inside, eps, 9);
  }

  double Volume() const { return test::MeshVolume(mesh.vertices, mesh.triangles); }
  bool Closed() const { return test::MeshClosed(mesh.triangles); }
  double CapArea() const {
    std::vector<std::int32_t> caps;
    for (std::size_t f = 0; f < mesh.faceSeed.size(); ++f) {
      if (mesh.faceSeed[f] >= 0) {
        caps.insert(caps.end(), mesh.triangles.begin() + 3 * f, mesh.triangles.begin() + 3 * f + 3);
      }
    }
    return test::MeshArea(mesh.vertices, caps);
  }
};

std::vector<Plane> Slab(float lo, float hi) {
  return {{V3(0, 0, 1), hi}, {V3(0, 0, -1), -lo}};
}

std::vector<Plane> BoxPlanes(const V3& lo, const V3& hi) {
  return {{V3(1, 0, 0), hi.x},   {V3(-1, 0, 0), -lo.x}, {V3(0, 1, 0), hi.y},
          {V3(0, -1, 0), -lo.y}, {V3(0, 0, 1), hi.z},   {V3(0, 0, -1), -lo.z}};
}

// A bar crossing a cut face whose middle lies inside the bar: the cap is the bar's cross-section
// alone, not the cross-section and the whole face on top of it.
TEST(CapFaces, BarThroughTheMiddleOfAFaceGetsOneCap) {
  const FractureMesh bar = test::BoxMesh(V3(-1, 0.4f, 0.4f), V3(2, 0.6f, 0.6f));
  CappedCell capped(bar, BoxPlanes(V3(0, 0, 0), V3(0.5f, 1, 1)));
  EXPECT_EQ(capped.failed, 0);
  EXPECT_TRUE(capped.Closed());
  EXPECT_NEAR(capped.Volume(), 0.5 * 0.04, 1e-6);
  EXPECT_NEAR(capped.CapArea(), 2 * 0.04, 1e-6);
}

// A face that no clipped triangle reaches but that lies in the solid is capped whole; one that
// lies outside it is not.
TEST(CapFaces, FaceWhollyInsideIsCappedWhole) {
  const FractureMesh block = test::BoxMesh(V3(-1, -1, -1), V3(0.8f, 2, 2));
  CappedCell capped(block, BoxPlanes(V3(0, 0, 0), V3(1, 1, 1)));
  EXPECT_EQ(capped.failed, 0);
  EXPECT_TRUE(capped.Closed());
  EXPECT_NEAR(capped.Volume(), 0.8, 1e-5);
  EXPECT_NEAR(capped.CapArea(), 1.0 + 4 * 0.8, 1e-5);
}

// A slab through a torus: each cut face holds an annulus, an outer loop with a hole.
TEST(CapFaces, TorusSlabCapsAreAnnuli) {
  const FractureMesh torus = test::TorusMesh(2.0f, 0.6f, 64, 48);
  CappedCell capped(torus, Slab(-0.3f, 0.3f));
  EXPECT_EQ(capped.failed, 0);
  EXPECT_TRUE(capped.Closed());
  // The smooth torus's slab: 2 pi R times the band of its tube's cross-section.
  const double band = 2.0 * (0.3 * std::sqrt(0.36 - 0.09) + 0.36 * std::asin(0.5));
  EXPECT_NEAR(capped.Volume(), 2.0 * 3.14159265 * 2.0 * band, 0.01 * 8.655);
}

// An opening that lies on no cut face (here the missing top of a box taken as closed) cannot be
// capped; it is counted, so that the cut can report the piece as open.
TEST(CapFaces, AnOpeningOffTheCutFacesIsCounted) {
  CappedCell capped(test::OpenBoxMesh(), BoxPlanes(V3(-0.5f, -0.5f, 0.5f), V3(0.5f, 0.5f, 2.0f)));
  EXPECT_GT(capped.failed, 0);
  EXPECT_FALSE(capped.Closed());
}

TEST(CapFaces, BoundaryParameterRunsAlongTheOutline) {
  VoronoiCell cell;
  cell.SetBox(V3(0, 0, 0), V3(1, 1, 1));
  // Face 4 is z = 0 with corners 0, 2, 3, 1: (0,0,0), (0,1,0), (1,1,0), (1,0,0).
  EXPECT_NEAR(BoundaryParameter(cell, 4, V3(0, 0.25f, 0)), 0.25f, 1e-6f);
  EXPECT_NEAR(BoundaryParameter(cell, 4, V3(0.5f, 1, 0)), 1.5f, 1e-6f);
  EXPECT_NEAR(BoundaryParameter(cell, 4, V3(1, 0.4f, 0)), 2.6f, 1e-6f);
  EXPECT_NEAR(BoundaryParameter(cell, 4, V3(0.3f, -0.1f, 0)), 3.7f, 1e-6f);
}

}  // namespace
}  // namespace shc
