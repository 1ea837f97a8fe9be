// Numbers a script or a scene file stored past a parameter's range are bounded where the
// settings are read, so that no count sizes memory or a loop beyond what the panel allows.
#include "plugin/ParamRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::PluginTest;

struct Bad {
  ParamID id;
  bool isInt;
  double stored;
  double read;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// clang-format off
const Bad kBad[] = {
    {tp::pressureIters, true, 2000000, 200},   {tp::pressureIters, true, 1e9, 200},
    {tp::pressureIters, true, -4, 2},          {tp::gridRes, true, 100000, 384},
    {tp::gridRes, true, 0, 16},                {tp::suctionCount, true, 1 << 30, 8},
    {tp::volumeRes, true, 1e9, 1024},          {tp::inkMultiplier, true, -1, 1},
    {tp::cacheMB, true, -100, 0},              {tp::particlesM, false, kNaN, 12},
    {tp::coreRadius, false, kInf, 1000},       {tp::cloudBase, false, -kInf, 20},
    {tp::maxWind, false, 90, 90},  // in range: as stored
    {tp::dustWarmth, false, 2, 2},  // finite floats are the formulas' to clamp
};
// clang-format on

void Store(TornadoObj* obj, const Bad& b) {
  if (b.isInt)
    obj->pblock2->SetValue(b.id, 0, static_cast<int>(b.stored));
  else
    obj->pblock2->SetValue(b.id, 0, static_cast<float>(b.stored));
}

void ExpectBounded(TornadoObj* obj, const Bad& b) {
  if (b.isInt)
    EXPECT_EQ(tn::ParamInt(obj->pblock2, b.id, 0), static_cast<int>(b.read));
  else
    EXPECT_EQ(tn::ParamFloat(obj->pblock2, b.id, 0), static_cast<float>(b.read));
}

class ParamRead : public PluginTest {};

TEST_F(ParamRead, AScriptsValuesPastTheRangeAreBoundedWhereRead) {
  TornadoObj* obj = NewTornado();
  for (const Bad& b : kBad) {
    SCOPED_TRACE(testing::Message() << "param " << b.id << " = " << b.stored);
    Store(obj, b);
    ExpectBounded(obj, b);
  }
  // The solvers' settings follow: no grid of 100000 cells a side, no two million sweeps.
  obj->pblock2->SetValue(tp::gridRes, 0, 100000);
  obj->pblock2->SetValue(tp::pressureIters, 0, 2000000);
  obj->pblock2->SetValue(tp::particlesM, 0, std::nanf(""));
  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  obj->ReadSimSettings(0, nullptr, vortex, particles, grid, view);
  EXPECT_EQ(grid.resolution, 384);
  EXPECT_EQ(grid.pressureIters, 200);
  EXPECT_EQ(particles.capacity, 12000000);
}

TEST_F(ParamRead, ASceneFilesValuesPastTheRangeAreBoundedWhereRead) {
  tn::test::TempDir dir;
  TornadoObj* obj = NewTornado(nullptr, L"storm");
  for (const Bad& b : kBad) Store(obj, b);
  const std::wstring file = dir.Wide("bad.qscene");
  ASSERT_TRUE(Ip()->SaveToFile(file.c_str())) << Ip()->LastFileReport();
  Ip()->FileReset(TRUE);
  ASSERT_TRUE(Ip()->LoadFromFile(file.c_str())) << Ip()->LastFileReport();
  TornadoObj* back = TornadoOfNode(Ip()->GetINodeByName(L"storm"));
  ASSERT_NE(back, nullptr);
  // Each parameter holds the last value stored for it.
  for (const Bad& b : kBad) {
    bool last = true;
    for (const Bad* later = &b + 1; later != std::end(kBad); ++later) last &= later->id != b.id;
    if (!last) continue;
    SCOPED_TRACE(testing::Message() << "param " << b.id << " = " << b.stored);
    ExpectBounded(back, b);
  }
}

}  // namespace
