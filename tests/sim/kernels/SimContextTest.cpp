/*
 * Checks the life of a simulation context and the helpers around it: creation with its failures,
 * statistics, null arguments, the device query, error messages and the kernel registry. Contexts
 * come from the fixture's Create and free themselves, and the fixture then compares live
 * allocations and textures with their starting values, so a leak fails a test even where it does
 * not look for one. The failure cases arm a hook, call the solver, and reset the hooks before
 * looking at the result. They need the CPU runtime and are skipped on a real one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gpu/KernelModule.h"
#include "sim/kernels/ParticleSolver.h"
#include "sim/kernels/SimContext.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Context;
using simtest::SimTest;

using SimContext = SimTest;

TEST_F(SimContext, SmallPoolsGetTheMinimumCapacity) {
  Context c = Create(500);
  ASSERT_TRUE(c);
  TnSimStats stats;
  TnGetStats(&stats, c.get());
  EXPECT_EQ(stats.capacity, 1024);
  // 36 bytes for each of the 1024 slots: 16 for the position, 16 for the velocity and 4 for the
  // tag. The turbulence and the scratch buffers are not part of this figure.
  EXPECT_EQ(stats.deviceBytes, 36864u);
  EXPECT_EQ(stats.liveDust + stats.liveDebris + stats.liveCloud, 0);
  EXPECT_NE(c->turbulence, 0u);
  EXPECT_EQ(c->field.enabled, 0);

  // Every slot starts dead.
  const auto pos = Download(c->parts.pos, 1024);
  // The w of a position is the particle's age, and a negative age marks a free slot.
  for (const float4& p : pos) ASSERT_LT(p.w, 0.0f);
}

TEST_F(SimContext, NullContextsAreHarmless) {
  TnSimStats stats;
  // A value other than 0, to show that a null context still overwrites the record instead of
  // leaving it as it was.
  stats.capacity = 7;
  TnGetStats(&stats, nullptr);
  EXPECT_EQ(stats.capacity, 0);
  EXPECT_EQ(stats.deviceBytes, 0u);
  TnGetStats(nullptr, nullptr);
  TnDestroySim(nullptr);
  TnKillAll(nullptr);
  // The list is null as well although the count says 3, so the context has to be checked before
  // the list is read.
  TnQueueBursts(nullptr, nullptr, 3);

  std::string error;
  const tn::VortexParams p;
  const TnParticleSettings s;
  const TnGridSettings g;
  EXPECT_FALSE(TnStep(nullptr, &p, &s, &g, 1.0f / 24, &error));
  EXPECT_EQ(error, "no simulation");
  EXPECT_FALSE(TnSetHeightField(nullptr, nullptr, &error));
}

// Each failing step of the creation reports its name and the runtime's text and leaves nothing.
TEST_F(SimContext, EveryCreationStepReportsItsFailure) {
  if (!HooksAvailable()) GTEST_SKIP() << "needs the CPU runtime's hooks";
  struct Case {
    const char* what;
    void (*inject)();
    const char* message;
  };
  // The numbers pin the order of allocation inside the creation: 1 to 3 the pool, 4 to 6 the
  // scratch buffers, 7 and 8 the turbulence. A new allocation in between shifts the later ones,
  // and this table has to follow.
  const Case cases[] = {
      {"positions", [] { gpu::test::FailAllocation(1); }, "particles: out of memory"},
      {"velocities", [] { gpu::test::FailAllocation(2); }, "particles: out of memory"},
      {"tags", [] { gpu::test::FailAllocation(3); }, "particles: out of memory"},
      {"counts", [] { gpu::test::FailAllocation(4); }, "scratch: out of memory"},
      {"max wind", [] { gpu::test::FailAllocation(5); }, "scratch: out of memory"},
      {"view counter", [] { gpu::test::FailAllocation(6); }, "scratch: out of memory"},
      {"noise buffer", [] { gpu::test::FailAllocation(7); }, "turbulence: out of memory"},
      {"noise array", [] { gpu::test::FailAllocation(8); }, "turbulence array: out of memory"},
      {"noise kernel", [] { gpu::test::FailNextLaunch(); },
       "turbulence: too many resources requested for launch"},
      {"noise copy", [] { gpu::test::FailNextSync(); },
       "turbulence copy: unspecified launch failure"},
      {"noise texture", [] { gpu::test::FailNextTexture(); }, "turbulence texture: out of memory"},
      {"no device", [] { gpu::test::SetDeviceCount(0); },
       "particles: no CUDA-capable device is detected"},
      {"small device", [] { gpu::test::SetDeviceMemory(1 << 20); }, "particles: out of memory"},
  };
  const size_t live = gpu::test::LiveAllocations();
  for (const Case& k : cases) {
    gpu::test::Reset();
    k.inject();
    std::string error;
    // 100000 slots need 1.6 MB for the positions alone, so the device of 1 MiB already fails at
    // the first buffer.
    TnSimContext* c = TnCreateSim(simtest::NoBirths(100000), TnGridSettings{}, &error);
    // Device count and memory limit go back to their defaults before the checks, which query the
    // runtime themselves.
    gpu::test::Reset();
    EXPECT_EQ(c, nullptr) << k.what;
    TnDestroySim(c);
    EXPECT_EQ(error, k.message) << k.what;
    EXPECT_EQ(gpu::test::LiveAllocations(), live) << k.what;
    EXPECT_EQ(gpu::test::LiveTextures(), 0u) << k.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << k.what;
  }
  // And with nothing injected it works.
  EXPECT_TRUE(Create(100000));
}

TEST_F(SimContext, GpuInfoNamesTheDevice) {
  char name[64];
  size_t free = 0;
  ASSERT_TRUE(TnGpuInfo(name, sizeof(name), &free));
  EXPECT_GT(std::strlen(name), 0u);
  EXPECT_GT(free, 0u);
  char one[1] = {'x'};
  ASSERT_TRUE(TnGpuInfo(one, 1, nullptr));
  EXPECT_EQ(one[0], '\0') << "size 1 holds only the terminator";
  // Three bytes hold two characters and the terminator: a long name is cut short and the call
  // still succeeds.
  char three[3];
  ASSERT_TRUE(TnGpuInfo(three, 3, nullptr));
  EXPECT_EQ(std::strlen(three), 2u);
  EXPECT_EQ(std::strncmp(three, name, 2), 0);
  // With neither a name nor a size wanted, the call just tells whether there is a device.
  EXPECT_TRUE(TnGpuInfo(nullptr, 0, nullptr));

  if (!HooksAvailable()) return;
  gpu::test::SetDeviceCount(0);
  EXPECT_FALSE(TnGpuInfo(name, sizeof(name), &free));
  EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "the runtime's error is cleared";
  // Selecting a device when there is none must not leave an error for the next caller to trip
  // over.
  TnSelectDevice();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  gpu::test::Reset();
  TnSelectDevice();
  int device = -1;
  EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);
  EXPECT_EQ(device, 0);
}

TEST_F(SimContext, CudaOkFormsTheMessageAndClearsTheError) {
  std::string error = "untouched";
  EXPECT_TRUE(TnCudaOk(cudaSuccess, "step", &error));
  EXPECT_EQ(error, "untouched");
  void* p = nullptr;
  // The request for 2^62 bytes leaves a real error pending in the runtime. Without it the check
  // that TnCudaOk clears the error would pass on its own.
  EXPECT_NE(cudaMalloc(&p, size_t{1} << 62), cudaSuccess);
  EXPECT_FALSE(TnCudaOk(cudaErrorMemoryAllocation, "particles", &error));
  EXPECT_EQ(error, "particles: out of memory");
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  // The message is optional; a null string still gives the false result.
  EXPECT_FALSE(TnCudaOk(cudaErrorInvalidValue, "view", nullptr));
}

// A plain TEST without the fixture: the lookup runs no kernel, so it is not skipped when there is
// no device.
TEST(SimKernels, AreRegisteredByName) {
  for (const char* name : {"tn::kBuildTurb", "tn::kEmit", "tn::kEmitBursts", "tn::kKillAll",
                           "tn::kMove", "tn::kView", "tn::kWindAt", "tn::kSplat", "tn::kShift",
                           "tn::kForce", "tn::kSource", "tn::kBuoy", "tn::kCurl", "tn::kConfine",
                           "tn::kDivergence", "tn::kRBGS", "tn::kProject", "tn::kAdvect"}) {
    const gpu::KernelAddress kernel = gpu::FindKernel(name);
    ASSERT_NE(kernel, nullptr) << name;
    // Only the motion counts in shared memory behind block barriers.
    EXPECT_EQ(gpu::KernelUsesBarriers(kernel), std::string(name) == "tn::kMove" ? 1 : 0) << name;
  }
  // The loop above finds missing kernels; this count finds one that was added to the module but
  // not to the list. Kernels of other modules are left out.
  int inModule = 0;
  for (const gpu::RegisteredKernel& k : gpu::RegisteredKernels()) inModule += k.module == "sim";
  EXPECT_EQ(inModule, 18) << "the solver's module holds its 18 kernels";
}

}  // namespace
