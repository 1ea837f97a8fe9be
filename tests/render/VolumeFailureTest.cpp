// The volume look's failures through the GPU layer's hooks: every allocation, a launch, a wait.
// Each gives false and the runtime's text, leaves the outputs as they were and frees the call's
// device memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "render/TnVolume.h"
#include "tests/render/VolumeScene.h"

namespace {

using volumetest::Cloud;
using volumetest::LookAt;
using volumetest::VolumeTest;

class VolumeFailure : public VolumeTest {
 protected:
  void SetUp() override {
    VolumeTest::SetUp();
    if (!gpu::test::Available()) GTEST_SKIP() << "the hooks act on the CPU runtime only";
    cloud_.Add(0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.2f, 1.0f);
    cloud_.Add(0.5f, 0.2f, -0.3f, 0.2f, 0.5f, 1.0f, 2.0f);
    background_.assign(4 * 16 * 12, 0.25f);
    matte_ = InkMatteTriangle{{-1, 1, -1}, {1, 1, -1}, {0, 1, 1}, 0.0f};
  }
  TnVolumeSettings Full(bool particles = true) {
    TnVolumeSettings s;
    if (particles) cloud_.Use(s);
    s.halfExtent = 2.0f;
    s.cells = 64;
    s.width = 16;
    s.height = 12;
    LookAt(s, 0.0f, -5.0f, 0.5f, 0.0f, 0.0f, 0.0f);
    s.background = background_.data();
    s.mattes = &matte_;
    s.matteCount = 1;
    return s;
  }
  static std::string Text(const char* prefix, cudaError_t code) {
    return std::string(prefix) + cudaGetErrorString(code);
  }

  // The render and the grid build, each expected to fail with `code` after `arm` ran.
  template <class Arm>
  void ExpectBothFail(const TnVolumeSettings& s, Arm arm, cudaError_t code) {
    const std::vector<float> before = {1.0f, 2.0f, 3.0f};
    std::vector<float> image = before, density = before, colour = before;
    std::string error;
    arm();
    EXPECT_FALSE(TnVolumeRender(s, image, error));
    EXPECT_EQ(error, Text("volume: GPU: ", code));
    EXPECT_EQ(image, before);
    EXPECT_EQ(gpu::test::LiveBytes(), StartBytes());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    arm();
    EXPECT_FALSE(TnVolumeGrid(s, density, &colour, error));
    EXPECT_EQ(error, Text("volume grid: ", code));
    EXPECT_EQ(density, before);
    EXPECT_EQ(colour, before);
    EXPECT_EQ(gpu::test::LiveBytes(), StartBytes());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }

  Cloud cloud_;
  std::vector<float> background_;
  InkMatteTriangle matte_{};
};

// Particles (3), seven grids, the image, the triangles and matte depth, the background: 14 for
// a render; the grid build stops at 8 and so succeeds from there on.
TEST_F(VolumeFailure, EachAllocation) {
  const TnVolumeSettings s = Full();
  const std::vector<float> before = {9.0f};
  for (int k = 1; k <= 15; ++k) {
    SCOPED_TRACE(k);
    std::vector<float> image = before, density = before, colour = before;
    std::string error;
    gpu::test::FailAllocation(k);
    const bool rendered = TnVolumeRender(s, image, error);
    EXPECT_EQ(rendered, k > 14);
    if (!rendered) {
      EXPECT_EQ(error, Text("volume: GPU: ", cudaErrorMemoryAllocation));
      EXPECT_EQ(image, before);
    } else {
      EXPECT_EQ(image.size(), 4u * 16 * 12);
    }
    EXPECT_EQ(gpu::test::LiveBytes(), StartBytes());
    gpu::test::FailAllocation(k);
    const bool built = TnVolumeGrid(s, density, &colour, error);
    EXPECT_EQ(built, k > 8);
    if (!built) {
      EXPECT_EQ(error, Text("volume grid: ", cudaErrorMemoryAllocation));
      EXPECT_EQ(density, before);
      EXPECT_EQ(colour, before);
    }
    EXPECT_EQ(gpu::test::LiveBytes(), StartBytes());
    gpu::test::FailAllocation(0);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
}

TEST_F(VolumeFailure, LaunchOfTheSplat) {
  ExpectBothFail(
      Full(), [] { gpu::test::FailNextLaunch(); }, cudaErrorLaunchOutOfResources);
}

// Without particles the first launch is a blur pass.
TEST_F(VolumeFailure, LaunchOfTheBlur) {
  ExpectBothFail(
      Full(false), [] { gpu::test::FailNextLaunch(cudaErrorInvalidConfiguration); },
      cudaErrorInvalidConfiguration);
}

// With particles the first wait is their upload; without, the final synchronisation.
TEST_F(VolumeFailure, WaitForTheDevice) {
  ExpectBothFail(
      Full(), [] { gpu::test::FailNextSync(); }, cudaErrorLaunchFailure);
  TnVolumeSettings bare = Full(false);
  bare.background = nullptr;
  bare.mattes = nullptr;
  ExpectBothFail(
      bare, [] { gpu::test::FailNextSync(); }, cudaErrorLaunchFailure);
}

TEST_F(VolumeFailure, NextCallSucceeds) {
  std::vector<float> image;
  std::string error;
  gpu::test::FailNextLaunch();
  EXPECT_FALSE(TnVolumeRender(Full(), image, error));
  EXPECT_TRUE(TnVolumeRender(Full(), image, error)) << error;
  EXPECT_EQ(image.size(), 4u * 16 * 12);
}

}  // namespace
