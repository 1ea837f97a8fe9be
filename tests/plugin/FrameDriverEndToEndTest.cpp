// The frame driver on the kernel solver (the CPU GPU layer): a small town under a moving
// tornado, played frame by frame as the viewport does.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gpu/TestHooks.h"
#include "host/Max.h"
#include "platform/Text.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "plugin/TornadoSimulate.h"
#include "sim/kernels/ParticleSolver.h"

namespace {

INode* Box(const wchar_t* name, float x0, float y0, float x1, float y1, float height) {
  TriObject* tri = CreateNewTriObject();
  Mesh& m = tri->GetMesh();
  m.setNumVerts(8);
  for (int i = 0; i < 8; ++i)
    m.setVert(i, (i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? height : 0.0f);
  static const int kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                    {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                    {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  m.setNumFaces(12);
  for (int f = 0; f < 12; ++f) m.faces[f].setVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
  INode* node = GetCOREInterface()->CreateObjectNode(tri, name);
  node->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"building"));
  return node;
}

std::vector<int32_t> Cached(const TornadoObj& obj) {
  std::vector<int32_t> out;
  for (const auto& [frame, entry] : obj.frameCache.frames) out.push_back(frame);
  return out;
}

std::vector<int32_t> Range(int a, int b) {
  std::vector<int32_t> out;
  for (int i = a; i <= b; ++i) out.push_back(i);
  return out;
}

// A fresh scene at 30 fps on the kernel solver.
Interface* FreshScene() {
  gpu::test::Reset();
  Interface* ip = GetCOREInterface();
  AnimateOff();
  ip->FileReset(TRUE);
  SetFrameRate(30);
  tn::SetActiveSolver(nullptr);
  return ip;
}

TEST(FrameDriverEndToEnd, TownOverFortyEightFrames) {
  Interface* ip = FreshScene();

  Box(L"ground", -150, -150, 150, 150, 0.2f);
  for (int i = 0; i < 4; ++i)
    Box(L"house", -40.0f + 25.0f * i, 10, -28.0f + 25.0f * i, 22, 8.0f + 3.0f * i);
  auto* obj = new TornadoObj();
  INode* node = ip->CreateObjectNode(obj);
  IParamBlock2* pb = obj->pblock2;
  // A small pool of short lives fills within a few frames and then stays full.
  pb->SetValue(tp::particlesM, 0, 0.02f);
  pb->SetValue(tp::dustLife, 0, 0.5f);
  pb->SetValue(tp::debrisLife, 0, 1.0f);
  pb->SetValue(tp::cloudLife, 0, 0.5f);
  pb->SetValue(tp::viewportPointsM, 0, 0.00624f);  // 6240 points, 99840 bytes a frame
  pb->SetValue(tp::cacheMB, 0, 1);                 // room for 10.5 such frames
  // The tornado crosses the town.
  AnimateOn();
  Matrix3 tm;
  tm.SetTrans(Point3(-80, 0, 0));
  node->SetNodeTM(0, tm);
  tm.SetTrans(Point3(80, 0, 0));
  node->SetNodeTM(47 * GetTicksPerFrame(), tm);
  AnimateOff();

  const uint64_t budget = 1u << 20;
  std::vector<int32_t> held;
  for (int f = 0; f < 48; ++f) {
    ASSERT_TRUE(obj->SimulateToFrame(f * GetTicksPerFrame(), node, false))
        << f << "\n"
        << platform::ToUtf8(obj->statusText);
    ASSERT_LE(obj->frameCache.bytes, budget);
    uint64_t sum = 0;
    for (const auto& [frame, entry] : obj->frameCache.frames) sum += entry.Bytes();
    ASSERT_EQ(sum, obj->frameCache.bytes);
    held.push_back(obj->frameCache.Count());
  }
  EXPECT_EQ(obj->lastSimFrame, 47);
  EXPECT_EQ(obj->cityReport,
            L"Collider: 151 x 151 cells of 2.00 m from 5 object(s), 0.0 M triangles.");
  EXPECT_TRUE(obj->colliderUploaded);
  // Once the pool is full and the cache with it, the cache holds 10 frames from frame to frame.
  for (int f = 24; f < 48; ++f) EXPECT_EQ(held[f], 10) << f;
  EXPECT_EQ(Cached(*obj), Range(38, 47));

  TnSimStats stats;
  TnGetStats(&stats, obj->sim);
  EXPECT_GT(stats.liveDust, 0);
  EXPECT_GT(stats.liveDebris, 0);
  EXPECT_GT(stats.liveCloud, 0);
  EXPECT_EQ(obj->statusText.rfind(L"Frame 47\nDust ", 0), 0u);

  // The solver holds the frame of the last request: its full particles are there to fetch.
  ASSERT_TRUE(SimulateSolverToFrame(*obj, 47 * GetTicksPerFrame(), node));
  TnGetStats(&stats, obj->sim);
  std::vector<uint8_t> kinds(static_cast<size_t>(stats.capacity));
  int count = 0;
  std::string error;
  ASSERT_TRUE(
      TnFetchParticles(obj->sim, nullptr, nullptr, kinds.data(), nullptr, nullptr, &count, &error))
      << error;
  std::array<int, 3> perKind{};
  for (int i = 0; i < count; ++i) ++perKind.at(kinds[static_cast<size_t>(i)]);
  EXPECT_EQ(perKind[0], stats.liveDust);
  EXPECT_EQ(perKind[1], stats.liveDebris);
  EXPECT_EQ(perKind[2], stats.liveCloud);
  EXPECT_GT(perKind[1], 0);

  ip->FileReset(TRUE);
  EXPECT_EQ(gpu::test::LiveAllocations(), 0u);
}

// The hybrid mode through the frame driver: the grid is made, carried from frame to frame and
// its wind reaches the particles.
TEST(FrameDriverEndToEnd, HybridRunThroughTheFrameDriver) {
  Interface* ip = FreshScene();
  auto* obj = new TornadoObj();
  INode* node = ip->CreateObjectNode(obj);
  IParamBlock2* pb = obj->pblock2;
  pb->SetValue(tp::particlesM, 0, 0.02f);
  pb->SetValue(tp::viewportPointsM, 0, 0.00624f);
  pb->SetValue(tp::solverMode, 0, 1);
  pb->SetValue(tp::gridRes, 0, 16);
  pb->SetValue(tp::pressureIters, 0, 2000000);  // read as the range's 200
  for (int f = 0; f < 6; ++f)
    ASSERT_TRUE(obj->SimulateToFrame(f * GetTicksPerFrame(), node, false))
        << f << "\n"
        << platform::ToUtf8(obj->statusText);
  TnSimStats stats;
  TnGetStats(&stats, obj->sim);
  EXPECT_GT(stats.gridCells, 0) << "the grid is part of the run";
  EXPECT_GT(stats.liveDust, 0);
  EXPECT_GT(stats.maxWind, 0.0f);
  EXPECT_EQ(obj->lastSimFrame, 5);

  ip->FileReset(TRUE);
  EXPECT_EQ(gpu::test::LiveAllocations(), 0u);
}

}  // namespace
