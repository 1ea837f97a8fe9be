#include "shc/PxStartup.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/DebugOutput.h"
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
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], L"Quorvane Shatter PhysX: ");
  EXPECT_EQ(lines[1], L"bad parameter");
  EXPECT_EQ(lines[2], L"\n");
  EXPECT_EQ(lines[4], L"");
  platform::ClearDebugOutput();
}

TEST(PxStartup, StartsOnceAndHasNoGpuHere) {
  ResetPhysXStartForTesting(false);
  setenv("SHC_TRACE", "1", 1);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(StartPhysX());
  EXPECT_TRUE(StartPhysX());
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("SHC_TRACE");
  EXPECT_EQ(out, "PhysX 5.6: GPU dll absent, NVIDIA driver absent, CUDA context none\n");
  EXPECT_EQ(EngineCudaContext(), nullptr);
  EXPECT_EQ(CreateCudaContext(), nullptr);
  // The GPU module is looked for beside this program, then under the program files.
  const std::string path = EngineGpuHook().getPhysXGpuDllName();
  EXPECT_NE(path.find("PhysXGpu_64.dll"), std::string::npos) << path;
  EXPECT_LT(path.size(), 260u + 40u);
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
  EXPECT_FALSE(GuardedCall([](void*) { throw 7; }, nullptr, &what));
  EXPECT_EQ(what, "an unknown exception");
  EXPECT_FALSE(GuardedCall(nullptr, nullptr));
}

}  // namespace
}  // namespace shc
