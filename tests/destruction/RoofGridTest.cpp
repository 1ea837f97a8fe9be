// The city's roof heights file: what loads, what is refused and why, and the blanking under nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "destruction/SolverSettings.h"
#include "host/MaxScript.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

// Twelve floats: three axis rows, then the translation row. They sit in the header between the
// cell size and the units per metre.
const char kIdentity[] = "1 0 0 0 1 0 0 0 1 0 0 0";

// Height i holds the value i, so a height read back names the cell it came from. The file is
// opened as binary to keep the newline one byte and the floats raw; floats may be fewer than
// columns x rows, to make a short body.
void WriteRoofFile(const std::filesystem::path& path, const std::string& header, int floats) {
  std::ofstream out(path, std::ios::binary);
  out << header << '\n';
  for (int i = 0; i < floats; ++i) {
    const float h = static_cast<float>(i);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
  }
}

// The default rest is origin 0 0, cell 2, the identity and 1 unit a metre. After the first word a
// full header has 1 + 2 + 3 + 12 + 1 = 19 values, the number the reader's refusal names.
std::string Header(const std::string& sizes, const std::string& rest = std::string("0 0 2 ") +
                                                                           kIdentity + " 1") {
  return "QUCHF 1 " + sizes + " " + rest;
}

TEST(RoofGrid, ACompleteFileLoads) {
  tn::test::TempDir dir;
  WriteRoofFile(dir.File("r.quchf"), Header("3 2", std::string("-1 -1 2 ") + kIdentity + " 100"),
                6);
  TnRoofGrid g;
  std::wstring error;
  ASSERT_TRUE(ReadRoofGrid(dir.Wide("r.quchf"), 100.0f, g, error)) << platform::ToUtf8(error);
  EXPECT_TRUE(g.loaded);
  EXPECT_EQ(g.columns, 3);
  EXPECT_EQ(g.rows, 2);
  EXPECT_EQ(g.cell, 2.0f);
  EXPECT_EQ(g.fileUnitsPerMetre, 100.0f);
  EXPECT_EQ(g.unitsPerMetre, 100.0f);
  // Rows follow one another: index 4 is column 1 of row 1 at 3 columns.
  EXPECT_EQ(g.heights[4], 4.0f);
  // Cells by floor: -0.5 lies in the first column, below -1 outside.
  EXPECT_EQ(g.HeightAt(-0.5f, 1.5f), 3.0f);
  // floor((-1.5 + 1) / 2) is -1, outside the grid. Cutting towards zero would give column 0 and a
  // height.
  EXPECT_TRUE(std::isnan(g.HeightAt(-1.5f, 0.0f)));
  // (5.1 + 1) / 2 = 3.05 gives column 3, one past the last.
  EXPECT_TRUE(std::isnan(g.HeightAt(5.1f, 0.0f)));
}

// The field says is a part of the expected message, so the rest of the wording may change freely.
struct BadFile {
  const char* name;
  std::string header;
  int floats;
  const char* says;
};

TEST(RoofGrid, DamagedFilesAreRefusedInWords) {
  const std::string nan = std::string("0 0 nan ") + kIdentity + " 1";
  const std::string zeroCell = std::string("0 0 0 ") + kIdentity + " 1";
  const std::string zeroUnits = std::string("0 0 1 ") + kIdentity + " 0";
  // The second axis row is twice the first, so the matrix has no inverse although every value is
  // finite.
  const std::string singular = "0 0 1 1 0 0 2 0 0 0 0 1 0 0 0 1";
  // Each case spoils one thing and keeps the rest plausible, so the refusal comes from the check
  // it names. Both huge sizes still fit a 32-bit int, but their product, 4e18 cells, does not: the
  // size check has to multiply in a wider type.
  const BadFile cases[] = {
      {"short body", Header("3 2"), 5, "holds 5"},
      {"no columns", Header("0 2"), 0, "no grid"},
      {"negative rows", Header("3 -2"), 0, "no grid"},
      {"few values", "QUCHF 1 3 2 0 0 2", 6, "19 values"},
      {"zero cell", Header("3 2", zeroCell), 6, "above 0"},
      {"zero units", Header("3 2", zeroUnits), 6, "above 0"},
      {"nan cell", Header("3 2", nan), 6, "finite"},
      {"singular matrix", Header("3 2", singular), 6, "inverted"},
      {"huge columns", Header("2000000000 2000000000"), 6, "holds"},
      {"not a roof file", "hello", 0, "19 values"},
  };
  for (const BadFile& c : cases) {
    tn::test::TempDir dir;
    WriteRoofFile(dir.File("r.quchf"), c.header, c.floats);
    TnRoofGrid g;
    std::wstring error;
    EXPECT_FALSE(ReadRoofGrid(dir.Wide("r.quchf"), 1.0f, g, error)) << c.name;
    EXPECT_FALSE(g.loaded) << c.name;
    EXPECT_TRUE(g.heights.empty()) << c.name;
    EXPECT_NE(platform::ToUtf8(error).find(c.says), std::string::npos)
        << c.name << ": " << platform::ToUtf8(error);
  }
  TnRoofGrid g;
  std::wstring error;
  EXPECT_FALSE(ReadRoofGrid(L"/nonexistent/r.quchf", 1.0f, g, error));
}

TEST(RoofGrid, CellsUnderANodeAreBlanked) {
  tn::test::TempDir dir;
  WriteRoofFile(dir.File("r.quchf"), Header("4 4", std::string("0 0 1 ") + kIdentity + " 1"), 16);
  TnRoofGrid g;
  std::wstring error;
  ASSERT_TRUE(ReadRoofGrid(dir.Wide("r.quchf"), 1.0f, g, error));
  Point3 corners[8];
  // Bit 0 of i picks x, bit 1 y and bit 2 z. The box ends at y = 1.9, short of row 2.
  for (int i = 0; i < 8; ++i)
    corners[i] = Point3((i & 1) ? 2.5f : 1.2f, (i & 2) ? 1.9f : 1.0f, (i & 4) ? 5.0f : 0.0f);
  EXPECT_EQ(BlankRoofCells(g, corners), 2);  // columns 1..2 of row 1
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(std::isnan(g.heights[i]), i == 5 || i == 6) << i;
}

TEST(RoofGrid, TheCityIsAskedForAFreshFileAndAFailedExportLoadsNothing) {
  host::ClearScriptHandlers();
  const std::wstring path = RoofFilePath();
  EXPECT_NE(path.find(L"qtn_roofs_"), std::wstring::npos);
  // A stale file from another build is never read.
  WriteRoofFile(platform::ToUtf8(path), Header("1 1"), 1);
  TnRoofGrid g;
  std::wstring log;
  // No handler is registered yet, so the export fails; the stale file must be gone by then, or it
  // would load as a good one.
  EXPECT_FALSE(LoadCityRoofs(42, 1.0f, g, log));
  EXPECT_FALSE(g.loaded);
  EXPECT_FALSE(platform::PathExists(path));

  std::wstring asked;
  // The file is written only when the script runs, after the stale one was removed.
  host::AddScriptHandler(L"cityExportRoofHeights", [&](const std::wstring& text) {
    asked = text;
    WriteRoofFile(platform::ToUtf8(path), Header("2 1"), 2);
    return host::ScriptReply{true, host::ScriptValue::Bool(true), {}};
  });
  EXPECT_TRUE(LoadCityRoofs(42, 1.0f, g, log)) << platform::ToUtf8(log);
  EXPECT_EQ(g.columns, 2);
  EXPECT_NE(asked.find(L"(maxOps.getNodeByHandle 42) \"" + path + L"\" 2.0"), std::wstring::npos);
  EXPECT_FALSE(platform::PathExists(path));

  host::ClearScriptHandlers();
  // This export writes a readable file but answers -1: the answer decides, not the presence of a
  // file.
  host::AddScriptHandler(L"cityExportRoofHeights", [&](const std::wstring&) {
    WriteRoofFile(platform::ToUtf8(path), Header("2 1"), 2);
    return host::ScriptReply{true, host::ScriptValue::Int(-1), {}};
  });
  EXPECT_FALSE(LoadCityRoofs(42, 1.0f, g, log));
  // The handlers are shared by the process and hold references to this test's locals, so they must
  // not outlive it.
  host::ClearScriptHandlers();
}

}  // namespace
