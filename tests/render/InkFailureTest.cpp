// Failures of the ink render: every one is reported with its text, leaves nothing on the device
// but the renderer's state, no error pending, and the next render succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gpu/TestHooks.h"
#include "render/InkExpand.h"
#include "tests/render/InkReference.h"

namespace {

using inktest::DeviceParticles;
using inktest::InkTest;
using inktest::Particles;
using inktest::StateBytes;
using inktest::TestSettings;

// Two source particles with four copies each, small enough to render quickly. The source points
// into this object's own members, so it must stay in place while a render uses it.
struct Particle {
  std::vector<float> positions{0.1f, 0.2f, 0.3f, -0.4f, 0.5f, 0.2f};
  std::vector<float> colours{0.5f, 0.5f, 0.5f, 0.2f, 0.9f, 0.4f};
  std::vector<float> weights{1.0f, 2.0f};
  std::vector<float> spreads{0.05f, -0.05f};
  tn::VortexParams vortex;
  InkSource source;
  Particle() {
    source.positions = positions.data();
    source.colours = colours.data();
    source.weights = weights.data();
    source.spreads = spreads.data();
    source.vortex = &vortex;
    source.count = 2;
    source.multiplier = 4;
    source.densityWeight = 0.01f;
    source.streakSeconds = 0.1f;
  }
};

class InkFailure : public InkTest {
 protected:
  // The base SetUp runs before the skip because TearDown runs for a skipped test too, and it needs
  // the byte count taken there.
  void SetUp() override {
    InkTest::SetUp();
    if (!gpu::test::Available()) GTEST_SKIP() << "the runtime's test hooks act on the CPU only";
  }
  // The process-wide state is used by TnInkRender: its buffers are what may stay.
  size_t Outside() const { return gpu::test::LiveBytes() - StateBytes(InkProcessState()); }
};

TEST_F(InkFailure, NoParticlesOrNoImageIsRefusedBeforeAllocating) {
  Particle p;
  // Compared with a count taken here and not with zero, since the process-wide state may still
  // hold buffers from earlier renders.
  const size_t before = gpu::test::LiveAllocations();
  std::vector<float> image;
  std::string error;
  EXPECT_FALSE(TnInkRender(TestSettings(8, 0), p.source, image, error));
  EXPECT_EQ(error, "image size 8 x 0 out of range");
  // The image size is valid from here on, so the particle count alone causes the second refusal.
  p.source.count = 0;
  EXPECT_FALSE(TnInkRender(TestSettings(8, 8), p.source, image, error));
  EXPECT_EQ(error, "no particles");
  EXPECT_EQ(gpu::test::LiveAllocations(), before);
}

TEST_F(InkFailure, EachAllocationFailureIsReportedAndUndone) {
  Particle p;
  std::vector<float> background(4 * 16 * 8, 0.5f);
  const InkMatteTriangle wall{{-20, 4, -20}, {20, 4, -20}, {0, 4, 20}, 0};
  InkSettings s = TestSettings(16, 8);
  s.backgroundPixels = background.data();
  s.mattes = &wall;
  s.matteCount = 1;
  std::vector<float> want;
  std::string error;
  // This first render grows the process-wide state to what these settings need. A later case then
  // allocates only the seven uploads and whatever its own change makes too small.
  ASSERT_TRUE(TnInkRender(s, p.source, want, error)) << error;
  const size_t outside = Outside();

  // Seven uploads come first, then whatever the render must grow; each case's render after the
  // failure grows the state for the next.
  struct Case {
    const char* text;
    std::function<void(InkSettings&)> grow;
    int allocation;
  };
  // Allocations are counted from 1 within a render, so 8 is the first one after the uploads. A
  // wider image reaches the background at 10 and the matte depth at 11. In the last case the image
  // buffers are already wide enough, so the triangle buffer comes first, at 8. The order of the
  // cases matters: each width must exceed all those before it, or nothing would grow and the
  // numbers would point elsewhere.
  const Case cases[] = {
      {"ink: upload: out of memory", [](InkSettings&) {}, 1},
      {"ink: upload: out of memory", [](InkSettings&) {}, 7},
      {"GPU out of memory (grid)", [](InkSettings& t) { t.shadowGrid = 40; }, 8},
      {"GPU out of memory (grid)", [](InkSettings& t) { t.lightCount = 2; }, 10},
      {"GPU out of memory (image)", [](InkSettings& t) { t.width = 17; }, 9},
      {"GPU out of memory (background)", [](InkSettings& t) { t.width = 18; }, 10},
      {"GPU out of memory (matte)", [](InkSettings& t) { t.width = 19; }, 11},
      {"GPU out of memory (matte)", [](InkSettings& t) { t.matteCount = 2; }, 8},
  };
  for (const Case& c : cases) {
    InkSettings t = s;
    const InkMatteTriangle two[2] = {wall, wall};
    if (s.matteCount) t.mattes = two;
    // Large enough for the widest case, 19 x 8 pixels of four floats, so every case can read its
    // background from it.
    std::vector<float> bigger(4 * 19 * 8, 0.5f);
    t.backgroundPixels = bigger.data();
    c.grow(t);
    SCOPED_TRACE(::testing::Message() << c.text << " at allocation " << c.allocation);
    gpu::test::FailAllocation(c.allocation);
    std::vector<float> image;
    EXPECT_FALSE(TnInkRender(t, p.source, image, error));
    EXPECT_EQ(error, c.text);
    EXPECT_EQ(Outside(), outside) << "the call's buffers are freed";
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    if (std::string(c.text) == "GPU out of memory (grid)") {
      // A failure at any grid buffer drops the whole group. With capacity 0 and a null pointer the
      // next render allocates all of them afresh and cannot use a half-grown set.
      EXPECT_EQ(InkProcessState().gridCapacity, 0);
      EXPECT_EQ(InkProcessState().densityGrid, nullptr);
    }
    // Zero disarms the hook, so the same settings must now succeed.
    gpu::test::FailAllocation(0);
    EXPECT_TRUE(TnInkRender(t, p.source, image, error)) << error;
  }
  std::vector<float> again;
  // The settings are those of the first render, but the state's buffers are now larger than
  // needed. The image must not depend on that.
  ASSERT_TRUE(TnInkRender(s, p.source, again, error)) << error;
  EXPECT_TRUE(inktest::ImagesNear(again, want, 1e-5)) << "nothing carries over";
}

TEST_F(InkFailure, AFailingUploadOrExpandLaunch) {
  Particle p;
  const InkSettings s = TestSettings(8, 8);
  std::vector<float> image;
  std::string error;
  ASSERT_TRUE(TnInkRender(s, p.source, image, error)) << error;
  const size_t outside = Outside();
  struct Case {
    void (*inject)();
    std::string text;
  };
  // The first synchronisation of a render belongs to the upload, so a failure there carries the
  // upload prefix and the runtime's text. The first launch is the expansion.
  const Case cases[] = {
      {[] { gpu::test::FailNextSync(); },
       std::string("ink: upload: ") + cudaGetErrorString(cudaErrorLaunchFailure)},
      {[] { gpu::test::FailNextLaunch(); }, "ink: expand kernel failed"},
  };
  for (const Case& c : cases) {
    // An injected failure is used up by the render it breaks, so the render that follows needs no
    // reset.
    c.inject();
    EXPECT_FALSE(TnInkRender(s, p.source, image, error));
    EXPECT_EQ(error, c.text);
    EXPECT_EQ(Outside(), outside) << "the call's buffers are freed";
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "no stale error";
    EXPECT_TRUE(TnInkRender(s, p.source, image, error)) << error;
  }
}

// A source that injects a failure at one moment of the render, once.
struct Scripted {
  enum When { kBeforeGridChunk, kAfterGridPass, kBeforeImageChunk, kAfterImagePass };
  When when;
  std::function<void()> inject;
  InkChunkSource inner;
  // Counts the calls of the source: call 0 is the grid pass, the next one the image pass. It is
  // not reset, so a Scripted serves one render. The returned source holds a pointer to this
  // object, which must outlive that render.
  int pass = 0;
  InkChunkSource Source() {
    return [this](const InkChunkConsumer& consume, std::string& error) {
      const int mine = pass++;
      const bool grid = mine == 0;
      const InkChunkConsumer wrapped = [&](const ink::Chunk& c) {
        // This would fire for each chunk of the pass. It fires once here because the tests use a
        // single particle, which makes a single chunk.
        if ((grid && when == kBeforeGridChunk) || (!grid && when == kBeforeImageChunk)) inject();
        return consume(c);
      };
      if (!inner(wrapped, error)) return false;
      if ((grid && when == kAfterGridPass) || (!grid && when == kAfterImagePass)) inject();
      return true;
    };
  }
};

TEST_F(InkFailure, EveryLaunchIsCheckedAtItsStep) {
  Particles parts;
  parts.Add(ixo::Vec{0.1f, 0.2f, 0.3f}, ixo::Vec{0.3f, 0.6f, 0.9f}, 1.0f);
  DeviceParticles device(parts);
  const InkSettings s = TestSettings(8, 8);
  const std::string text = cudaGetErrorString(cudaErrorLaunchOutOfResources);
  struct Case {
    Scripted::When when;
    std::string error;
  };
  // The armed failure hits whichever launch comes next, so each moment is paired with the step
  // that follows it: after the grid pass that is the light depth, after the image pass the finish.
  const Case cases[] = {{Scripted::kBeforeGridChunk, "grid splat: " + text},
                        {Scripted::kAfterGridPass, "light depth: " + text},
                        {Scripted::kBeforeImageChunk, "image splat: " + text},
                        {Scripted::kAfterImagePass, "finish: " + text}};
  std::vector<float> want;
  std::string error;
  ASSERT_TRUE(InkRenderImage(state_, s, {device.Source()}, {0.01f}, want, error));
  for (const Case& c : cases) {
    Scripted script{c.when, [] { gpu::test::FailNextLaunch(); }, device.Source()};
    std::vector<float> image;
    EXPECT_FALSE(InkRenderImage(state_, s, {script.Source()}, {0.01f}, image, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "no stale error";
    EXPECT_TRUE(InkRenderImage(state_, s, {device.Source()}, {0.01f}, image, error)) << error;
    // Compared exactly, since the same inputs on the same state must give the same floats after a
    // failure.
    EXPECT_EQ(image, want);
  }
  // A device error at the end is the runtime's plain text.
  Scripted sync{Scripted::kAfterImagePass, [] { gpu::test::FailNextSync(); }, device.Source()};
  std::vector<float> image;
  // The hook is armed after the last chunk, so the launches go through and the failure shows only
  // when the render waits for the device. No step name is put before the text.
  EXPECT_FALSE(InkRenderImage(state_, s, {sync.Source()}, {0.01f}, image, error));
  EXPECT_EQ(error, cudaGetErrorString(cudaErrorLaunchFailure));
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_TRUE(InkRenderImage(state_, s, {device.Source()}, {0.01f}, image, error)) << error;
}

TEST_F(InkFailure, ASourceFailureEndsTheRenderWithItsText) {
  // Fails on its first call without handing over a chunk. Its text must reach the caller
  // unchanged.
  const InkChunkSource broken = [](const InkChunkConsumer&, std::string& error) {
    error = "ink: expand kernel failed";
    return false;
  };
  std::vector<float> image;
  std::string error;
  EXPECT_FALSE(InkRenderImage(state_, TestSettings(4, 4), {broken}, {1.0f}, image, error));
  EXPECT_EQ(error, "ink: expand kernel failed");
}

}  // namespace
