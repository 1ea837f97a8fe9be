// The own road's cutting: the budget's attempts, only-these-ids builds, small elements merged
// per grid cell, thickening of open shells, and one town cut alike at one and eight threads.
#include "destruction/CutBudget.h"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "destruction/MaterialRanges.h"
#include "destruction/OwnRoadJobs.h"
#include "destruction/PieceThickening.h"
#include "host/Max.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::NewBoxNode;

// FNV-1a over n bytes, wrapping modulo 2^64. The caller passes in the running hash, so several
// arrays can be chained into one value.
uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const auto* b = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

// Hashes the raw bytes of the floats, so a difference in the last bit or in the order of the
// pieces changes the result. The strength factor is not part of it.
uint64_t PieceHash(const TnDestruct& d) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const TnPiece& p : d.pieces) {
    h = Fnv(h, p.corners.data(), p.corners.size() * sizeof(Point3));
    h = Fnv(h, p.materialIds.data(), p.materialIds.size() * sizeof(uint16_t));
    h = Fnv(h, p.cornerUvw.data(), p.cornerUvw.size() * sizeof(Point3));
    // Collected in an array of equal integers, so no padding bytes of the piece get into the hash.
    const int32_t fields[4] = {p.group, p.kind, p.surfaceTriangles, static_cast<int32_t>(p.node)};
    h = Fnv(h, fields, sizeof fields);
  }
  return Fnv(h, &d.triangles, sizeof d.triangles);
}

// The materials are compared by number alone, but the nodes they come from must agree in value and
// order.
bool SamePieces(const TnDestruct& a, const TnDestruct& b) {
  return a.pieces.size() == b.pieces.size() && PieceHash(a) == PieceHash(b) &&
         a.materials.size() == b.materials.size() && a.materialNodes == b.materialNodes;
}

// The factor is sqrt(count / budget), held between 1.3 and 2.5. In the first row the root is about
// 1.008 and is raised to 1.3; in the last it is 10 and is cut to 2.5.
TEST(CutBudget, PiecesGrowByTheRootOfTheExcessWithinBounds) {
  EXPECT_FLOAT_EQ(GrowPieceSize(2.0f, 61000, 60000), 2.6f);    // at least 1.3
  EXPECT_FLOAT_EQ(GrowPieceSize(2.0f, 240000, 60000), 4.0f);   // sqrt(4)
  EXPECT_FLOAT_EQ(GrowPieceSize(2.0f, 6000000, 60000), 5.0f);  // at most 2.5
}

class OwnRoad : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    settings.chunkSize = 2.0f;
    settings.maxPiece = 5.0f;
  }
  // Each call makes new material ranges, so ids given out by an earlier cut can't shift those of
  // the next. The report is shared by the whole test.
  bool Cut(const std::vector<INode*>& nodes, size_t budget, TnDestruct& d, TnCutOutcome& out) {
    TnMaterialRanges materials(nullptr);
    return CutNodesWithinBudget(nodes, 0, 1.0f, settings, budget, materials, d, out, report);
  }
  TnDestructSettings settings;
  std::wstring report;
};

TEST_F(OwnRoad, TheLastAttemptIsOneAttemptAtTheGrownSize) {
  const std::vector<INode*> nodes = {NewBoxNode(L"tower", Point3(0, 0, 0), Point3(30, 30, 60)),
                                     NewBoxNode(L"hall", Point3(40, 0, 0), Point3(80, 20, 12))};
  TnDestruct loose;
  TnCutOutcome once;
  ASSERT_TRUE(Cut(nodes, kTnOwnRoadBudget, loose, once)) << report;
  EXPECT_EQ(once.attempts, 1);
  EXPECT_FLOAT_EQ(once.pieceSize, 2.0f);

  TnDestruct tight;
  TnCutOutcome seven;
  // More than one piece can't fit a budget of 1, so every attempt is used up.
  ASSERT_TRUE(Cut(nodes, 1, tight, seven)) << report;
  EXPECT_EQ(seven.attempts, kTnCutAttempts);
  // Six growths of at least 1.3 lie between seven attempts: 2 * 1.3^6 is about 9.65. The 0.999
  // leaves room for float rounding.
  EXPECT_GT(seven.pieceSize, 2.0f * std::pow(1.3f, 6.0f) * 0.999f);
  EXPECT_GT(tight.pieces.size(), 1u);  // the last result stands over the budget
  EXPECT_LT(tight.pieces.size(), loose.pieces.size());

  TnDestruct single;
  TnMaterialRanges materials(nullptr);
  // Cutting once at the final size, with fresh material ranges, must give the same pieces. Pieces
  // or material ids left over from the rejected attempts would show up here.
  ASSERT_TRUE(RunCutAttempt(nodes, 0, 1.0f, settings, seven.pieceSize, materials, single, report));
  EXPECT_TRUE(SamePieces(single, tight));
}

TEST_F(OwnRoad, OnlyTheseIdsKeepTheOtherFacesInAPieceThatNeverBreaks) {
  settings.classify.breakOnly = 1;
  // Ids count from 1 here, as the host shows them. The untouched box has no face with id 13, so
  // the first cut finds nothing to break and fails.
  settings.classify.breakMatIds = {13};
  INode* wall = NewBoxNode(L"wall", Point3(0, 0, 0), Point3(20, 20, 20));
  TnDestruct d;
  TnCutOutcome out;
  EXPECT_FALSE(Cut({wall}, kTnOwnRoadBudget, d, out));
  EXPECT_EQ(report, L"The objects in the path have no faces.");

  // Faces 0..3 show the host's id 13: the rest stays in one piece.
  Mesh& mesh = static_cast<TriObject*>(wall->GetObjectRef())->GetMesh();
  // The mesh stores ids from 0, so index 12 is the 13 asked for above.
  for (int f = 0; f < 4; ++f) mesh.setFaceMtlIndex(f, 12);
  ASSERT_TRUE(Cut({wall}, kTnOwnRoadBudget, d, out)) << report;
  ASSERT_GT(d.pieces.size(), 1u);
  const TnPiece& stay = d.pieces[0];
  EXPECT_FLOAT_EQ(stay.strengthFactor, kTnUnbreakableFactor);
  // The box's 12 triangles less the 4 marked ones, left uncut.
  EXPECT_EQ(stay.TriangleCount(), 8u);
  for (size_t i = 1; i < d.pieces.size(); ++i) {
    EXPECT_FLOAT_EQ(d.pieces[i].strengthFactor, 0.6f);
    // The mesh index 12 is mapped to 10, the first slot the destruction uses in the tornado's
    // material.
    EXPECT_EQ(d.pieces[i].materialIds.front(), 10);
  }
}

TEST_F(OwnRoad, SmallElementsShareAPiecePerCellAndFarCellsNeverAlias) {
  // The box supplies just the node; the geometry that gets cut is the mesh built by hand below.
  INode* node = NewBoxNode(L"sheds", Point3(0, 0, 0), Point3(1, 1, 1));
  TnBuildingPart part;
  part.node = node;
  part.part.skip = false;
  part.part.strengthFactor = 0.9f;
  part.part.kind = kTnPieceBuilding;
  // Four cubes: two in the cell (0, 0, 0), one in (0, 1, 0), one 2^21 cells up, where a key
  // packed into 21 bits a coordinate would meet the second cell.
  const float up = 2.0f * 2097152.0f;
  // With cells 2 units wide, the cubes at 0.1 and 1.0 both lie in cell 0, and y = 2.5 falls in
  // cell 1. At a height of 2^22 floats are 0.5 apart, so the last cube's 0.5 edge is still exact.
  const Point3 corners[4] = {
      {0.1f, 0.1f, 0.1f}, {1.0f, 1.0f, 1.0f}, {0.1f, 2.5f, 0.1f}, {0.1f, 0.1f, up}};
  for (const Point3& lo : corners) {
    // Each cube's faces index its own eight vertices. No vertex is shared, so the cubes remain
    // separate elements.
    const int first = static_cast<int>(part.mesh.verts.size());
    for (int i = 0; i < 8; ++i)
      part.mesh.verts.push_back(lo +
                                Point3((i & 1) ? 0.5f : 0, (i & 2) ? 0.5f : 0, (i & 4) ? 0.5f : 0));
    const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                              {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    for (const auto& f : faces) {
      for (int k : f) part.mesh.faceVerts.push_back(first + k);
      part.mesh.faceMat.push_back(2);
      // One UVW per face corner, three to a triangle, even though they are all zero.
      part.mesh.uvw.insert(part.mesh.uvw.end(), 3, Point3());
    }
  }
  TnMaterialRanges materials(nullptr);
  TnDestruct d;
  std::vector<TnCutJob> jobs;
  const TnCutSizes sizes{2.0f, 2.0f, 5.0f};
  ASSERT_TRUE(MakeOwnRoadJobs(part, settings.classify, sizes, materials, d, jobs, report));
  EXPECT_TRUE(jobs.empty());
  // Two cubes of 12 triangles share the first piece and the others have one each, 48 in all. If
  // the far cell met the second one there would be two pieces of 24.
  ASSERT_EQ(d.pieces.size(), 3u);
  EXPECT_EQ(d.pieces[0].TriangleCount(), 24u);
  EXPECT_EQ(d.pieces[1].TriangleCount(), 12u);
  EXPECT_EQ(d.pieces[2].TriangleCount(), 12u);
  EXPECT_EQ(d.pieces[0].surfaceTriangles, 24);
  EXPECT_EQ(d.triangles, 48u);
  EXPECT_FLOAT_EQ(d.pieces[2].strengthFactor, 0.9f);
  EXPECT_EQ(d.pieces[2].materialIds.front(), 10);

  // Grown to a large element, the same cube is a cut job with the node's seed and range.
  const TnCutSizes small{0.2f, 2.0f, 5.0f};
  TnDestruct d2;
  // The cubes' 0.5 edges now exceed the size of 0.2, so all four become jobs instead of being
  // merged.
  ASSERT_TRUE(MakeOwnRoadJobs(part, settings.classify, small, materials, d2, jobs, report));
  ASSERT_EQ(jobs.size(), 4u);
  // The seed is built from the node's handle rather than any running state, so a rebuild cuts the
  // node alike. A handle of 5 gives 35 + 1 + 7919 = 7955.
  EXPECT_EQ(jobs[1].seed, node->GetHandle() * 7 + 1 + 7919);
  // The limit of 5 shrinks in the ratio 0.2 to 2, which makes it 0.5.
  EXPECT_FLOAT_EQ(jobs[0].largestPiece, 0.2f / 2.0f * 5.0f);
  EXPECT_EQ(jobs[0].materialIds.front(), 2);  // mapped only when merged
}

TEST(PieceThickening, OpenShellsGetASkinAndWallsOnlyAlongOpenBorders) {
  TnPiece sheet;
  // A unit square of two triangles: the diagonal is shared, which leaves four open edges.
  sheet.corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  sheet.materialIds = {11, 12};
  sheet.cornerUvw.assign(6, Point3(0.5f, 0.5f, 0));
  sheet.surfaceTriangles = 2;
  TnPiece closedCut = sheet;
  closedCut.materialIds.push_back(11);
  // The third triangle exceeds surfaceTriangles, as the faces of a cut would, so the piece counts
  // as closed and stays as it is.
  closedCut.corners.insert(closedCut.corners.end(), 3, Point3());
  TnPiece tree = sheet;
  tree.kind = kTnPieceTree;

  TnPiece thick = sheet;
  ThickenPiece(thick, 0.1f);
  // Two skin triangles and two walls along each of the four open edges.
  ASSERT_EQ(thick.materialIds.size(), 2u + 2u + 8u);
  EXPECT_EQ(thick.corners.size(), 3 * thick.materialIds.size());
  EXPECT_EQ(thick.cornerUvw.size(), thick.corners.size());
  // The surface count stays at 2 while the piece now has 12 triangles. That is why thickening it a
  // second time changes nothing.
  EXPECT_EQ(thick.surfaceTriangles, 2);
  EXPECT_EQ(thick.corners[6], Point3(1, 1, -0.1f));  // corner 2 of the first, pushed back
  // The skin takes over the material id of the triangle it was made from.
  EXPECT_EQ(thick.materialIds[2], 11);
  TnPiece again = thick;
  ThickenPiece(again, 0.1f);
  EXPECT_EQ(again.corners, thick.corners);

  for (TnPiece* p : {&closedCut, &tree}) {
    const TnPiece before = *p;
    ThickenPiece(*p, 0.1f);
    EXPECT_EQ(p->corners, before.corners);
  }
  TnDestruct d;
  d.pieces = {sheet, tree};
  ThickenPieces(d, 0.1f);
  // The total is counted anew: 12 for the thickened sheet and 2 for the tree, which is left thin.
  EXPECT_EQ(d.triangles, 12u + 2u);
}

TEST_F(OwnRoad, ASmallTownCutsAlikeAtOneAndEightThreads) {
  std::vector<INode*> town;
  for (int i = 0; i < 6; ++i) {
    const float x = 30.0f * i;
    // Widths and heights differ from house to house, and the widest, 17, still fits the spacing of
    // 30.
    town.push_back(NewBoxNode((L"house " + std::to_wstring(i)).c_str(), Point3(x, 0, 0),
                              Point3(x + 12 + i, 10, 8 + 2 * i)));
  }
  INode* car = NewBoxNode(L"car", Point3(0, 20, 0), Point3(4, 22, 1.5f));
  car->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"car"));
  town.push_back(car);
  INode* tree = NewBoxNode(L"tree", Point3(10, 20, 0), Point3(12, 22, 10));
  tree->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"tree"));
  town.push_back(tree);
  auto run = [&](int threads) {
    // The limit holds until the lambda returns, so the two runs don't affect each other.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    TnDestruct d;
    TnCutOutcome out;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda returns the
    // destruction.
    EXPECT_TRUE(Cut(town, kTnOwnRoadBudget, d, out)) << report;
    ThickenPieces(d, 0.3f);
    return d;
  };
  const TnDestruct one = run(1);
  const TnDestruct eight = run(8);
  // Guards against a trivial result: two nearly empty cuts would agree without showing anything
  // about the threads.
  EXPECT_GT(one.pieces.size(), 200u);
  // The hash depends on order, so pieces must be joined in a fixed order and not as the threads
  // finish.
  EXPECT_EQ(PieceHash(one), PieceHash(eight));
  EXPECT_TRUE(SamePieces(one, eight));
}

}  // namespace
