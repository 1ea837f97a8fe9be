// The fault hooks every writer's tests use: a failed n-th write or a failed move leaves the
// previous target and no temporary behind.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

std::string Contents(const tn::test::TempDir& dir, const char* name) {
  std::string s;
  std::ifstream(dir.File(name)) >> s;
  return s;
}

// Writes "a", "b", "c" in three calls and commits; the result of the commit.
bool WriteThree(const std::wstring& target) {
  AtomicFile f;
  if (!f.Open(target)) return false;
  f.WriteText("a");
  f.WriteText("b");
  f.WriteText("c");
  return f.Commit();
}

TEST(AtomicFileFaults, TheNthWriteFailsAndTheOldFileStays) {
  tn::test::TempDir dir;
  const std::wstring target = dir.Wide("out.txt");
  std::ofstream(dir.File("out.txt")) << "old";
  for (int n = 1; n <= 3; ++n) {
    test::FailNthWrite(n);
    EXPECT_FALSE(WriteThree(target)) << "write " << n;
    EXPECT_EQ(Contents(dir, "out.txt"), "old");
    EXPECT_FALSE(PathExists(target + L".tmp"));
  }
  // Armed past the writes of one file, the fault lands in the next file's writes.
  test::FailNthWrite(4);
  EXPECT_TRUE(WriteThree(target));
  EXPECT_FALSE(WriteThree(target));
  EXPECT_TRUE(WriteThree(target));
  EXPECT_EQ(Contents(dir, "out.txt"), "abc");
  test::ResetFaults();
}

TEST(AtomicFileFaults, AFailedMoveLeavesTheOldFileOnce) {
  tn::test::TempDir dir;
  const std::wstring target = dir.Wide("out.txt");
  std::ofstream(dir.File("out.txt")) << "old";
  test::FailNextRename();
  EXPECT_FALSE(WriteThree(target));
  EXPECT_EQ(Contents(dir, "out.txt"), "old");
  EXPECT_FALSE(PathExists(target + L".tmp"));
  EXPECT_TRUE(WriteThree(target));
  EXPECT_EQ(Contents(dir, "out.txt"), "abc");
}

TEST(AtomicFileFaults, ResetDisarmsBoth) {
  tn::test::TempDir dir;
  const std::wstring target = dir.Wide("out.txt");
  test::FailNthWrite(1);
  test::FailNextRename();
  test::ResetFaults();
  EXPECT_TRUE(WriteThree(target));
  EXPECT_EQ(Contents(dir, "out.txt"), "abc");
}

}  // namespace
}  // namespace platform
