/*
 * Checks the text that LogLine appends to the file named by QTN_LOG, and the path used when that
 * variable is unset. Each test changes the variable, so the fixture saves it before and restores
 * it after. The clock in the lines runs for the whole process, so the first test counts on making
 * the process's first log call.
 */
#include "plugin/DestructionLog.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DestructionLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("QTN_LOG");
    // The value is copied because a later setenv may invalidate the pointer. hadOld_ keeps a
    // variable that was unset apart from one set to an empty value.
    if (old) saved_ = old, hadOld_ = true;
  }
  void TearDown() override {
    if (hadOld_)
      setenv("QTN_LOG", saved_.c_str(), 1);
    else
      unsetenv("QTN_LOG");
  }
  tn::test::TempDir dir_;
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(DestructionLog, LinesCarrySecondsSinceTheFirstLine) {
  const auto file = dir_.File("qtn.log");
  setenv("QTN_LOG", file.string().c_str(), 1);
  LogLine("---- BuildDestruction");
  // 1.26 is rounded to 1.3 by %.1f. The wide é in the next call must reach the file as the UTF-8
  // bytes C3 A9.
  LogLine("  %d pieces, %.1f s, %s", 42, 1.26, "done");
  LogLine("wide %S", L"text \u00e9");
  const std::string text = ReadAll(file);
  // The first line of the process is at its zero: four spaces, 0.00 and a space.
  const std::regex lines(
      "    0\\.00 ---- BuildDestruction\n"
      " {4}\\d\\.\\d\\d   42 pieces, 1\\.3 s, done\n"
      " {4}\\d\\.\\d\\d wide text \xC3\xA9\n");
  // regex_match has to cover the whole text, so an extra or missing line fails too.
  EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

TEST_F(DestructionLog, AppendsAndNeverFailsTheCaller) {
  const auto file = dir_.File("append.log");
  {
    // The block closes the stream, so "kept" is in the file before LogLine opens it.
    std::ofstream out(file);
    out << "kept\n";
  }
  setenv("QTN_LOG", file.string().c_str(), 1);
  LogLine("one");
  LogLine("two");
  const std::string text = ReadAll(file);
  // Searching backwards from position 0 can match only at the start, which shows that the old
  // content was not truncated.
  EXPECT_EQ(text.rfind("kept\n", 0), 0u);
  EXPECT_NE(text.find(" one\n"), std::string::npos);
  EXPECT_NE(text.find(" two\n"), std::string::npos);

  // A folder that does not exist: nothing is written, nothing is reported.
  const auto missing = dir_.File("no such folder") / "x.log";
  setenv("QTN_LOG", missing.string().c_str(), 1);
  LogLine("lost %d", 1);
  EXPECT_FALSE(std::filesystem::exists(missing));
  setenv("QTN_LOG", "", 1);
  LogLine("nowhere");
  // A null format must be accepted without a crash.
  LogLine(nullptr);
}

TEST_F(DestructionLog, DefaultsToTheTempFolder) {
  unsetenv("QTN_LOG");
  EXPECT_EQ(DestructionLogPath(), platform::ToUtf8(platform::TempFolder()) + "qtn_destroy.log");
  setenv("QTN_LOG", "/somewhere/else.log", 1);
  EXPECT_EQ(DestructionLogPath(), "/somewhere/else.log");
}

}  // namespace
