/*
 * Runs a StagedWriter over an AtomicFile, first with a tiny stage and then under a file size
 * limit. Bytes pass through Write, Flush and the file's Commit before they are read back by name.
 */
#include "export/StagedWriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/AtomicFile.h"
#include "tests/export/TestFiles.h"
#include "tests/support/TempDir.h"

TEST(StagedWriter, PiecesOfAnySizeArriveInOrder) {
  tn::test::TempDir dir;
  tn::test::Bytes expected;
  platform::AtomicFile file;
  ASSERT_TRUE(file.Open(dir.Wide("s.bin")));
  {
    StagedWriter out(file, 8);
    // The pieces add up to 55 bytes numbered 0 to 54, so a lost, repeated or swapped byte changes
    // the result.
    unsigned char next = 0;
    // Pieces below, at and above the stage's size, and empty ones.
    for (size_t n : {3, 5, 8, 20, 0, 1, 7, 9, 2}) {
      std::vector<unsigned char> piece(n);
      for (unsigned char& c : piece) c = next++;
      expected.insert(expected.end(), piece.begin(), piece.end());
      ASSERT_TRUE(out.Write(piece.data(), n));
    }
    ASSERT_TRUE(out.Flush());
  }
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(tn::test::ReadBytes(dir.File("s.bin")), expected);
}

TEST(StagedWriter, AFailedWriteStaysFailed) {
  tn::test::TempDir dir;
  const std::vector<char> piece(3000, 'x');
  tn::test::ScopedFileSizeLimit full(10000);
  platform::AtomicFile file;
  ASSERT_TRUE(file.Open(dir.Wide("f.bin")));
  StagedWriter out(file, 4096);
  bool ok = true;
  // Twenty pieces make 60000 bytes against a limit of 10000, so the failure must show here or at
  // the latest in Flush.
  for (int i = 0; i < 20 && ok; ++i) ok = out.Write(piece.data(), piece.size());
  EXPECT_FALSE(ok && out.Flush());
  EXPECT_FALSE(out.Write(piece.data(), 1));
  EXPECT_FALSE(out.Flush());
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(std::filesystem::exists(dir.File("f.bin")));
}
