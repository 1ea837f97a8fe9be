/*
 * Checks how the engine starts, where its errors go, and how a guarded call turns a thrown
 * exception into false plus a text. The start result is kept for the whole process, so tests that
 * vary it reset it before starting and end with a normal start, leaving a working engine for
 * whatever runs next. Debugger output and environment variables are shared in the same way and are
 * cleared again.
 */
#include "shc/PxStartup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <stdexcept>

#include "platform/DebugOutput.h"
#include "platform/Module.h"
#include "platform/Text.h"
#include "shc/GuardedCall.h"
#include "shc/PxBackEnd.h"

namespace shc {
namespace {

TEST(PxStartup, ErrorsGoToTheDebuggerOutput) {
  platform::ClearDebugOutput();
  ErrCb& errors = EngineErrorCallback();
  errors.reportError(1, "debug info", "file", 1);
  errors.reportError(128, "slow", "file", 2);
  EXPECT_TRUE(platform::DebugOutputLines().empty());
  errors.reportError(4, "bad parameter", "file", 3);
  errors.reportError(2, nullptr, "file", 4);
  const std::vector<std::wstring> lines = platform::DebugOutputLines();
  // Codes 4 and 2 get through, three lines each: 2 x 3 = 6. Index 4 is the null message of the
  // second report, written as an empty line.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], L"Quorvane Shatter PhysX: ");
  EXPECT_EQ(lines[1], L"bad parameter");
  EXPECT_EQ(lines[2], L"\n");
  EXPECT_EQ(lines[4], L"");
  platform::ClearDebugOutput();
}

TEST(PxStartup, StartsOnceAndRemembersAFailedStart) {
  setenv("SHC_TRACE", "1", 1);
  ResetPhysXStartForTesting(false);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(StartPhysX());
  EXPECT_TRUE(StartPhysX());
  // One trace line for two calls shows that the second returned the kept result.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PhysX 5.6: GPU dll absent, NVIDIA driver absent, CUDA context none\n");
  ResetPhysXStartForTesting(true);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StartPhysX());
  EXPECT_FALSE(StartPhysX());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  unsetenv("SHC_TRACE");
  ResetPhysXStartForTesting(false);
  EXPECT_TRUE(StartPhysX());
}

TEST(PxStartup, GpuModuleIsLookedForBesideTheProgramThenUnderProgramFiles) {
  setenv("ProgramW6432", "C:\\Apps", 1);
  ResetPhysXStartForTesting(false);
  ASSERT_TRUE(StartPhysX());
  EXPECT_EQ(std::string(EngineGpuHook().getPhysXGpuDllName()),
            "C:\\Apps\\QuorvaneFX\\PhysX\\PhysXGpu_64.dll");
  // The rigid core is linked into this program, so its module is this program's file.
  const std::string program = platform::ToUtf8(platform::ModuleFileName(
      platform::ModuleOfAddress(reinterpret_cast<const void*>(&StartPhysX))));
  // Without a slash, npos + 1 wraps to 0 and leaves the bare file name.
  const std::string beside = program.substr(0, program.find_last_of('/') + 1) + "PhysXGpu_64.dll";
  // One byte is enough, as the lookup needs the file only to exist.
  std::ofstream(beside).put('x');
  ResetPhysXStartForTesting(false);
  ASSERT_TRUE(StartPhysX());
  EXPECT_EQ(std::string(EngineGpuHook().getPhysXGpuDllName()), beside);
  // Left behind, the file would be found by later starts.
  std::remove(beside.c_str());
  unsetenv("ProgramW6432");
  ResetPhysXStartForTesting(false);
  EXPECT_TRUE(StartPhysX());
}

TEST(GuardedCall, CatchesAndNamesWhatWasThrown) {
  std::string what;
  int calls = 0;
  EXPECT_TRUE(GuardedCall([](void* p) { ++*static_cast<int*>(p); }, &calls, &what));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(what.empty());
  EXPECT_FALSE(GuardedCall([](void*) { throw std::bad_alloc(); }, nullptr, &what));
  EXPECT_EQ(what, "out of memory");
  EXPECT_FALSE(GuardedCall([](void*) { throw std::runtime_error("broken"); }, nullptr, &what));
  EXPECT_EQ(what, "broken");
  // An int carries no message, so a fixed text stands in.
  EXPECT_FALSE(GuardedCall([](void*) { throw 7; }, nullptr, &what));
  EXPECT_EQ(what, "an unknown exception");
  EXPECT_FALSE(GuardedCall(nullptr, nullptr));
}

}  // namespace
}  // namespace shc
