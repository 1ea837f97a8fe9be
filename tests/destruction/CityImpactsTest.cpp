// WRITE CITY DESTRUCTION: the impact rows, the city's debris bursts and the impact file's place.
#include "destruction/CityImpacts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/Max.h"
#include "platform/Text.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::CityObject;
using tn::test::NewBoxNode;

// Reads in binary mode, so a carriage return would stay in the line and fail the exact
// comparisons. A file that can't be opened gives an empty vector, which the size checks catch.
std::vector<std::string> FileLines(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Splits at each tab. A tab left inside a name would therefore give one field more than the
// header's eight columns.
std::vector<std::string> Fields(const std::string& row) {
  std::vector<std::string> out;
  std::stringstream s(row);
  std::string f;
  while (std::getline(s, f, '\t')) out.push_back(f);
  return out;
}

class CityImpacts : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Three frames, 0 to 2 inclusive, which is the range the reply names.
    Ip()->SetAnimRange(Interval(0, Frame(2)));
    obj = NewTornado(&tornado);
    // The threshold comes back in the impact file's second line as "passed 30.0 m/s".
    obj->pblock2->SetValue(tp::damageWind, 0, 30.0f);
    obj->pblock2->SetValue(tp::debrisPerBuilding, 0, 500.0f);
  }
  INode* Building(const wchar_t* name, const Point3& lo, const Point3& hi) {
    INode* n = NewBoxNode(name, lo, hi);
    n->SetUserPropString(MSTR(L"QuorvaneCityBuildingIndex"), MSTR(L"1"));
    return n;
  }
  // The scene's name decides the result's: block.qscene leads to block_impact.txt in the same
  // folder. A failed ASSERT here leaves this helper, not the test that called it.
  void SaveAs(const tn::test::TempDir& dir) {
    ASSERT_TRUE(Ip()->SaveToFile(dir.Wide("block.qscene").c_str()));
  }
  TornadoObj* obj = nullptr;
  INode* tornado = nullptr;
};

TEST_F(CityImpacts, BreakingBuildingsGetARowAndABurstTheOthersOnlyCount) {
  tn::test::TempDir dir;
  // The tab would break the row's columns if it were written as it is; the name comes out as
  // corner_shop.
  INode* near = Building(L"corner\tshop", Point3(30, 0, 0), Point3(30.5f, 0.5f, 12));
  Building(L"far", Point3(5000, 0, 0), Point3(5010, 10, 10));
  TnBurstEvent own;
  // The top byte 0xFE marks a burst as the destruction's, so the run must leave it alone.
  own.burst.colour = 0xFE2B3A4Au;
  TnBurstEvent stale;
  stale.burst.colour = 0xff7a8590u;
  // The stale burst stands first, so finding the other one at index 0 afterwards shows that the
  // stale one was really taken out.
  obj->bursts = {stale, own};
  SaveAs(dir);

  std::wstring reply;
  ASSERT_TRUE(tn::WriteCityImpacts(obj, 0, tornado, reply)) << platform::ToUtf8(reply);
  const std::wstring path = dir.Wide("block_impact.txt");
  EXPECT_EQ(reply, L"1 of 2 buildings break (frames 0-2).\nWrote " + path +
                       L"\n\nPlay the timeline: QuorvaneCity breaks them and the tornado throws "
                       L"their debris.");
  const std::vector<std::string> lines = FileLines(dir.File("block_impact.txt"));
  // Three header lines and one row: the far building is counted in the reply but gets no row.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "# QFXIMPACT 1");
  EXPECT_NE(lines[1].find("passed 30.0 m/s at each building"), std::string::npos);
  EXPECT_EQ(lines[2], "# frame\thandle\tmag\tix\tiy\tiz\tcontacts\tname");
  const std::vector<std::string> row = Fields(lines[3]);
  ASSERT_EQ(row.size(), 8u);
  EXPECT_EQ(row[0], "0");
  EXPECT_EQ(row[1], std::to_string(near->GetHandle()));
  // The contacts column carries the peak wind, and mag is 0.001 * area * peak^2. The tolerance
  // allows for a peak rounded by up to 1: at 40 the magnitude is 1.6 and the slack 0.001 * (41^2 -
  // 40^2) = 0.081.
  const float peak = std::stof(row[6]);
  // The 0.5 m x 0.5 m footprint counts as 1 square metre.
  EXPECT_NEAR(std::stof(row[2]), 0.001f * peak * peak, 0.001f * (2 * peak + 1));
  EXPECT_EQ(row[7], "corner_shop");

  // The destruction's debris stays; the city's old bursts give way to this run's.
  ASSERT_EQ(obj->bursts.size(), 2u);
  EXPECT_EQ(obj->bursts[0].burst.colour, 0xFE2B3A4Au);
  EXPECT_EQ(obj->bursts[1].burst.colour, 0xff7a8590u);
  EXPECT_EQ(obj->bursts[1].frame, 0);
  EXPECT_EQ(obj->bursts[1].burst.count, 500.0f);
  // The burst fills the building's real box: z from 0 to 12 has its centre at 6, and x from 30 to
  // 30.5 has a half extent of 0.25. The 1 square metre minimum affects the magnitude, not the
  // burst.
  EXPECT_FLOAT_EQ(obj->bursts[1].burst.centre[2], 6.0f);
  EXPECT_FLOAT_EQ(obj->bursts[1].burst.halfExtent[0], 0.25f);
}

TEST_F(CityImpacts, WithoutDebrisTheRowsAreWrittenAndNoBurstIsAdded) {
  tn::test::TempDir dir;
  obj->pblock2->SetValue(tp::debrisPerBuilding, 0, 0.0f);
  Building(L"b", Point3(30, 0, 0), Point3(34, 4, 9));
  SaveAs(dir);
  std::wstring reply;
  ASSERT_TRUE(tn::WriteCityImpacts(obj, 0, tornado, reply));
  EXPECT_TRUE(obj->bursts.empty());
  // Three header lines and the building's row, the same as with debris.
  EXPECT_EQ(FileLines(dir.File("block_impact.txt")).size(), 4u);
}

TEST_F(CityImpacts, TheCitysOwnFileIsKeptAsTheBackup) {
  tn::test::TempDir dir;
  Building(L"b", Point3(30, 0, 0), Point3(34, 4, 9));
  SaveAs(dir);
  { std::ofstream(dir.File("block_impact.txt")) << "# the city's own impacts\n"; }
  std::wstring reply;
  ASSERT_TRUE(tn::WriteCityImpacts(obj, 0, tornado, reply));
  EXPECT_EQ(FileLines(dir.File("block_impact.before_tornado.txt")),
            std::vector<std::string>{"# the city's own impacts"});
  // Our own file is replaced without another backup.
  ASSERT_TRUE(tn::WriteCityImpacts(obj, 0, tornado, reply));
  // Had the second run backed up its own output, this file would now hold four lines instead of
  // the city's one.
  EXPECT_EQ(FileLines(dir.File("block_impact.before_tornado.txt")).size(), 1u);
}

TEST_F(CityImpacts, AFileThatCannotBeWrittenLosesNothing) {
  tn::test::TempDir dir;
  Building(L"b", Point3(30, 0, 0), Point3(34, 4, 9));
  SaveAs(dir);
  // A directory under the file's name makes opening it for writing fail whatever the user's
  // permissions are.
  std::filesystem::create_directory(dir.File("block_impact.txt"));
  TnBurstEvent stale;
  stale.burst.colour = 0xff7a8590u;
  obj->bursts = {stale};
  // Taken after the bursts are set by hand, so a difference later could come only from the call.
  const uint64_t counter = obj->changeCounter;
  std::wstring reply;
  EXPECT_FALSE(tn::WriteCityImpacts(obj, 0, tornado, reply));
  EXPECT_EQ(reply, L"Could not write " + dir.Wide("block_impact.txt"));
  EXPECT_EQ(obj->bursts.size(), 1u);
  EXPECT_EQ(obj->changeCounter, counter);
}

TEST_F(CityImpacts, AnUnsavedSceneWritesIntoTheLocalDataFolder) {
  tn::test::TempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the text that getenv points to; afterwards the old
  // pointer is just tested for null.
  const std::string kept = old ? old : "";
  setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  Building(L"b", Point3(30, 0, 0), Point3(34, 4, 9));
  std::wstring reply;
  // The result is kept rather than asserted at once, because a failing ASSERT would return before
  // the variable is restored.
  const bool ok = tn::WriteCityImpacts(obj, 0, tornado, reply);
  if (old) setenv("XDG_DATA_HOME", kept.c_str(), 1); else unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(ok) << platform::ToUtf8(reply);
  EXPECT_TRUE(std::filesystem::exists(dir.File("QuorvaneFX/untitled_impact.txt")));
  EXPECT_NE(reply.find(L"THE SCENE IS NOT SAVED YET."), std::wstring::npos);
}

TEST_F(CityImpacts, WithoutPartsTheCityIsAskedToMakeThemOncePerCityObject) {
  std::wstring reply;
  EXPECT_FALSE(tn::WriteCityImpacts(obj, 0, tornado, reply));
  // rfind with position 0 is a prefix test; the rest of the reply is free to change.
  EXPECT_EQ(reply.rfind(L"There is no QuorvaneCity in this scene.", 0), 0u);
  INode* a = Ip()->CreateObjectNode(new CityObject, L"cityA");
  Ip()->CreateObjectNode(new CityObject, L"cityB");
  // Drops earlier records, so the count and front() below concern this one call.
  host::ClearScriptLog();
  EXPECT_FALSE(tn::WriteCityImpacts(obj, 0, tornado, reply));
  EXPECT_EQ(reply.rfind(L"QuorvaneCity made no building nodes.", 0), 0u);
  int asked = 0;
  for (const host::ScriptRecord& r : host::ScriptLog())
    if (r.text.find(L") 46") != std::wstring::npos) ++asked;
  // One request for each of the two city objects; asking again after the first failure would raise
  // the count.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(host::ScriptLog().front().text,
            L"QuorvaneCityTool.cityCommand (maxOps.getNodeByHandle " +
                std::to_wstring(a->GetHandle()) + L") 46");
}

}  // namespace
