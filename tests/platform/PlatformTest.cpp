/*
 * Checks the platform helpers for text, paths, file replacement, keyboard polling and environment
 * variables against fixed results. Tests that touch files work in a temporary folder of their own.
 * The environment and the Esc hook belong to the whole process, so the tests that change them put
 * them back or clear them before they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/Keyboard.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

using namespace platform;

TEST(Text, Utf8RoundTripAndReplacement) {
  // The sample needs UTF-8 sequences of one, two, three and four bytes, the last for a character
  // beyond U+FFFF.
  const std::wstring w = L"Stra\u00dfe \u6771 \U0001F32A";
  EXPECT_EQ(FromUtf8(ToUtf8(w)), w);
  EXPECT_EQ(ToUtf8(L"\u00e9"), "\xc3\xa9");
  // The literal is split because \xff would otherwise take the following b as another hex digit.
  EXPECT_EQ(FromUtf8("a\xff" "b"), L"a\uFFFDb");
  EXPECT_EQ(FromUtf8("\xc3"), L"\uFFFD");        // truncated sequence
  // The two bytes together give one replacement character, not one each.
  EXPECT_EQ(FromUtf8("\xc0\x80"), L"\uFFFD");    // overlong
}

TEST(Text, FormatUsesMsvcMeaningsOfS) {
  // %s takes text of the format's own width and %S the other width, so the two swap meaning
  // between FormatW and Format. %ls and %hs name the width outright.
  EXPECT_EQ(FormatW(L"%s=%S %d", L"wide", "narrow", 7), L"wide=narrow 7");
  EXPECT_EQ(FormatW(L"[%-6s|%6S]", L"ab", "cd"), L"[ab    |    cd]");
  EXPECT_EQ(FormatW(L"%.2s %ls %hs", L"abc", L"l", "h"), L"ab l h");
  EXPECT_EQ(FormatW(L"%S", "\xc3\xa9"), L"\u00e9");  // narrow texts are UTF-8
  EXPECT_EQ(Format("%s/%S", "a", L"\u00e9"), "a/\xc3\xa9");
  EXPECT_EQ(FormatW(L"%c%C", L'w', 'n'), L"wn");
}

TEST(Text, FormatNumbersAndStars) {
  EXPECT_EQ(FormatW(L"%8.2f|%-4d|%05d|%x|%zu|%lld", 3.14159, 7, 42, 255, size_t{9}, -5LL),
            L"    3.14|7   |00042|ff|9|-5");
  // Each star takes an int ahead of its value: width 4 for 1, then precision 1 for 2.25. 2.25 is
  // exact in binary, so the tie rounds to the even digit, 2.2.
  EXPECT_EQ(FormatW(L"%*d|%.*f", 4, 1, 1, 2.25), L"   1|2.2");
  EXPECT_EQ(FormatW(L"100%% %g", 0.5), L"100% 0.5");
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(FormatW(L"trailing %"), L"trailing %");
}

TEST(Text, FormatGrowsPastItsFirstBuffer) {
  // 5000 characters plus the two brackets must come back as 5002, with nothing cut off.
  const std::wstring big(5000, L'x');
  EXPECT_EQ(FormatW(L"<%s>", big.c_str()).size(), big.size() + 2);
}

TEST(Paths, TempFolderHasTrailingSeparator) {
  const char* old = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards old only
  // tells whether the variable was set.
  std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(TempFolder(), L"/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(TempFolder(), L"/tmp/");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(Paths, DirectoriesAndMoves) {
  tn::test::TempDir dir;
  const std::wstring sub = dir.Wide("a");
  EXPECT_TRUE(CreateDirectoryOne(sub));
  EXPECT_TRUE(CreateDirectoryOne(sub + L"/"));  // existing is fine
  EXPECT_FALSE(CreateDirectoryOne(dir.Wide("x/y")));  // one level only
  EXPECT_EQ(GetFileAttributesOf(sub), kFileAttributeDirectory);
  EXPECT_EQ(GetFileAttributesOf(dir.Wide("none")), kInvalidFileAttributes);

  // The unnamed stream closes at the end of its statement, so the bytes are on file before the
  // move.
  std::ofstream(dir.File("from")) << "new";
  std::ofstream(dir.File("to")) << "old";
  EXPECT_TRUE(MoveFileReplace(dir.Wide("from"), dir.Wide("to")));
  std::ifstream in(dir.File("to"));
  std::string s;
  in >> s;
  EXPECT_EQ(s, "new");
  EXPECT_FALSE(PathExists(dir.Wide("from")));
}

TEST(AtomicFile, ReplacesOnlyOnCommit) {
  tn::test::TempDir dir;
  const std::wstring target = dir.Wide("out.bin");
  std::ofstream(dir.File("out.bin")) << "old";
  {
    AtomicFile f;
    ASSERT_TRUE(f.Open(target));
    EXPECT_TRUE(f.WriteText("half"));
    // destroyed without Commit: the old file stays, no temporary is left
  }
  std::string s;
  std::ifstream(dir.File("out.bin")) >> s;
  EXPECT_EQ(s, "old");
  EXPECT_FALSE(PathExists(target + L".tmp"));

  AtomicFile f;
  ASSERT_TRUE(f.Open(target));
  EXPECT_TRUE(f.WriteText("new"));
  EXPECT_TRUE(f.Commit());
  std::ifstream(dir.File("out.bin")) >> s;
  EXPECT_EQ(s, "new");
}

TEST(AtomicFile, FailsWhenTheFolderIsMissing) {
  tn::test::TempDir dir;
  AtomicFile f;
  EXPECT_FALSE(f.Open(dir.Wide("missing/out.bin")));
  // After a failed Open the object must still accept calls and answer each with failure.
  EXPECT_FALSE(f.Write("x", 1));
  EXPECT_FALSE(f.Commit());
}

TEST(Keyboard, EscAfterPolls) {
  // Two polls answer false and the third true. The count includes the poll that answered true,
  // hence 3.
  SetEscAfterPolls(2);
  EXPECT_FALSE(EscPressed());
  EXPECT_FALSE(EscPressed());
  EXPECT_TRUE(EscPressed());
  EXPECT_EQ(EscPollCount(), 3);
  // An empty hook ends the simulated key, so later tests do not see Esc pressed.
  SetEscHook({});
  EXPECT_FALSE(EscPressed());
}

TEST(Environment, Flags) {
  // The value "0" reads as off although the variable is set.
  setenv("TN_TEST_FLAG", "0", 1);
  EXPECT_FALSE(EnvFlag("TN_TEST_FLAG"));
  setenv("TN_TEST_FLAG", "1", 1);
  EXPECT_TRUE(EnvFlag("TN_TEST_FLAG"));
  EXPECT_EQ(GetEnv("TN_TEST_FLAG").value_or(""), "1");
  unsetenv("TN_TEST_FLAG");
  EXPECT_FALSE(GetEnv("TN_TEST_FLAG").has_value());
}
