// The render mesh's particles through the tornado object: only in the render mesh, not for the
// ink renderers, the user's debris shape, the rain after the particles, and failures that leave
// a valid mesh.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/TriObject.h"
#include "plugin/DestructionLog.h"
#include "render/ParticleGeometry.h"
#include "tests/render/RenderTornadoFixture.h"
#include "tests/support/TempDir.h"

namespace tn::test {
namespace {

class RenderMesh : public RenderTornadoTest {
 protected:
  void SetUp() override {
    RenderTornadoTest::SetUp();
    obj->pblock2->SetValue(tp::renderDebris, 0, 1);
    obj->pblock2->SetValue(tp::renderDust, 0, 1);
    obj->pblock2->SetValue(tp::dustPercent, 0, 100.0f);
    solver.AddParticle(1, 2, 3, 0, 0, 0xFF0000u);
    solver.AddParticle(4, 5, 6, 1, 1, 0x00FF00u);
    solver.AddParticle(7, 8, 9, 2, 2, 0x0000FFu);
  }
  // The render mesh at frame f (deleted here), and the viewport mesh after it.
  Mesh Render(int f) {
    View view;
    BOOL needDelete = FALSE;
    Mesh* m = obj->GetRenderMesh(Frame(f), node, view, needDelete);
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(needDelete, TRUE);
    Mesh copy = m ? *m : Mesh();
    delete m;
    return copy;
  }
};

TEST_F(RenderMesh, HoldsTheParticlesAndTheViewportMeshAfterItNot) {
  const Mesh m = Render(4);
  ASSERT_EQ(m.getNumFaces(), 4 + 8 + 4);
  EXPECT_TRUE(m.IsValid());
  EXPECT_EQ(obj->mesh.getNumFaces(), 0);
  EXPECT_EQ(m.getFaceMtlIndex(0), 0);
  EXPECT_EQ(m.getFaceMtlIndex(4), 1);
  EXPECT_EQ(m.getFaceMtlIndex(12), 2);
  // The particles' colours are the vertex colours of their triangles.
  EXPECT_EQ(m.vertCol[0], Point3(1, 0, 0));
  EXPECT_EQ(m.vertCol[3 * 4], Point3(0, 1, 0));
  EXPECT_EQ(m.vertCol[3 * 15 + 2], Point3(0, 0, 1));
  // The debris sits where it was simulated, in the node's object space.
  const Point3 c = (m.getVert(12) + m.getVert(20)) * 0.5f;
  EXPECT_LT(Length(c - Point3(4, 5, 6)), 2.0f);
}

TEST_F(RenderMesh, NoneForTheInkRenderers) {
  Interface* ip = Ip();
  const struct {
    int renderMode, inkStyle;
    const wchar_t* renderer;
    int faces;
  } rows[] = {{0, 0, L"Scanline Renderer", 16}, {1, 0, L"Scanline Renderer", 0},
              {0, 1, L"QuorvaneRender", 0},      {0, 2, L"QuorvaneRender 2", 0},
              {0, 1, L"V-Ray 7", 16},            {0, 0, L"QuorvaneRender", 16},
              {2, 0, L"Arnold", 16}};
  for (const auto& r : rows) {
    obj->pblock2->SetValue(tp::renderMode, 0, r.renderMode);
    obj->pblock2->SetValue(tp::inkStyle, 0, r.inkStyle);
    ip->SetCurrentRendererName(MSTR(r.renderer));
    EXPECT_EQ(Render(4).getNumFaces(), r.faces)
        << r.renderMode << " " << r.inkStyle << " " << std::wstring(r.renderer).size();
  }
}

TEST_F(RenderMesh, TheUsersDebrisShape) {
  TriObject* tri = CreateNewTriObject();
  Mesh& shape = tri->GetMesh();
  shape.setNumVerts(4);
  shape.setVert(0, 0, 0, 0);
  shape.setVert(1, 10, 0, 0);
  shape.setVert(2, 0, 10, 0);
  shape.setVert(3, 0, 0, 10);
  shape.setNumFaces(4);
  shape.faces[0].setVerts(0, 2, 1);
  shape.faces[1].setVerts(0, 1, 3);
  shape.faces[2].setVerts(0, 3, 2);
  shape.faces[3].setVerts(1, 2, 3);
  INode* shapeNode = Ip()->CreateObjectNode(tri, L"rock");
  obj->pblock2->SetValue(tp::debrisShape, 0, shapeNode);
  EXPECT_EQ(Render(4).getNumFaces(), 4 + 4 + 4);
  // Another tornado as the shape: its mesh is converted for the call and released after.
  INode* other = nullptr;
  NewTornado(&other, L"other");
  obj->pblock2->SetValue(tp::debrisShape, 0, other);
  EXPECT_EQ(Render(4).getNumFaces(), 4 + 8 + 4);  // no faces: the shard
}

TEST_F(RenderMesh, RainRibbonsFollowTheParticles) {
  obj->pblock2->SetValue(tp::rain, 0, 1);
  obj->pblock2->SetValue(tp::rainDropsK, 0, 2.0f);
  std::vector<Point3> heads, tails;
  obj->RainStreaks(Frame(4), node, heads, tails);
  ASSERT_GT(heads.size(), 0u);
  const Mesh m = Render(4);
  ASSERT_EQ(m.getNumFaces(), 16 + 2 * static_cast<int>(heads.size()));
  EXPECT_EQ(m.getFaceMtlIndex(16), 3);
  EXPECT_EQ(m.getFaceMtlIndex(m.getNumFaces() - 1), 3);
  EXPECT_EQ(m.vertCol[3 * 16], Point3(0.75f, 0.8f, 0.85f));
  // Both switches off: no particles, and no rain either.
  obj->pblock2->SetValue(tp::renderDebris, 0, 0);
  obj->pblock2->SetValue(tp::renderDust, 0, 0);
  EXPECT_EQ(Render(4).getNumFaces(), 0);
}

TEST_F(RenderMesh, AFailedFetchAddsNothing) {
  obj->pblock2->SetValue(tp::rain, 0, 1);
  solver.failFetchAt = solver.calls.fetch + 1;
  EXPECT_EQ(Render(4).getNumFaces(), 0);
}

TEST_F(RenderMesh, MemoryThatRunsShortIsLoggedAndTheMeshStaysValid) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator stops the process rather than fail an allocation";
#else
  TempDir dir;
  const std::string log = dir.File("log.txt").string();
  setenv("QTN_LOG", log.c_str(), 1);
  obj->pblock2->SetValue(tp::rain, 0, 1);
  obj->pblock2->SetValue(tp::rainDropsK, 0, 2.0f);
  solver.statsCapacity = 2147483647;
  Mesh m;
  EXPECT_NO_THROW(m = Render(4));
  unsetenv("QTN_LOG");
  EXPECT_TRUE(m.IsValid());
  EXPECT_GT(m.getNumFaces(), 0);
  for (int f = 0; f < m.getNumFaces(); ++f) ASSERT_EQ(m.getFaceMtlIndex(f), 3);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("render mesh: out of memory"), std::string::npos) << text.str();
#endif
}

}  // namespace
}  // namespace tn::test
