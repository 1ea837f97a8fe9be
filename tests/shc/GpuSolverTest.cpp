/*
 * Compares the device solver with the CPU solver on equal scenes and checks that a failed device
 * call costs a world nothing but its device. Tests build worlds through BuildScene, step them with
 * the same frames and compare positions, broken bonds and counts. A non-null World::gpu means the
 * world still runs on the device; after a failure it becomes null and stays so. Failures are armed
 * through hooks shared by the whole process, so a test arms one just before the call it should
 * hit, and the fixture resets them around each test.
 */
#include "shc/GpuSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "shc/World.h"
#include "tests/shc/ShcScenes.h"

namespace shc {
namespace {

// Every test starts with the CPU runtime at its defaults and a fresh device decision, and ends
// with no device memory left and no error pending. The engine back end, first in the build's
// choice, is switched off so that the builds reach the device.
class GpuSolver : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SHATTER_LEGACY_SOLVER", "1", 1);
    if (!gpu::test::Available()) GTEST_SKIP() << "needs the CPU runtime's test hooks";
    gpu::test::Reset();
    // Reading the last error also clears it, so an error from earlier code is not blamed on this
    // test.
    cudaGetLastError();
    GpuUsableResetForTesting();
    // The leak check compares with this baseline, so memory held from before the test does not
    // count.
    live_ = gpu::test::LiveAllocations();
  }
  void TearDown() override {
    // TearDown also runs after SetUp has skipped the test, so the variable is cleared before the
    // early return.
    unsetenv("SHATTER_LEGACY_SOLVER");
    if (!gpu::test::Available()) return;
    gpu::test::Reset();
    GpuUsableResetForTesting();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "an error was left pending";
    // The test's worlds are locals of its body and already destroyed by now, so whatever they
    // allocated on the device must be gone.
    EXPECT_EQ(gpu::test::LiveAllocations(), live_) << "device memory leaked";
  }

 private:
  size_t live_ = 0;
};

// Boxes falling onto a bonded tower beside a collider sliding through: contacts, ground,
// collider, bonds, breaking and waking all take part.
struct Scene {
  FractureResult fracture;
  WorldSettings settings = test::MetreSettings();
  std::vector<ColliderMesh> colliders;
};

Scene MixedScene() {
  Scene s;
  s.fracture = test::Tower(4);
  const FractureResult pile = test::Pile(3, 3, 2, 0.6f, 0.15f, 4.4f);
  // Added behind the tower's pieces, so the piece indices in the tower's bonds stay right. Only
  // pieces are copied, so the boxes are bonded neither to the tower nor to each other.
  for (const Piece& p : pile.pieces) s.fracture.pieces.push_back(p);
  s.settings.bondStrengthPerArea = 0.4f;
  ColliderMesh slab;
  const Piece box = test::BoxPiece(V3(), V3(0.3f, 2.0f, 0.6f));
  slab.vertices = box.vertices;
  slab.triangles = box.triangles;
  slab.resolution = 12;
  s.colliders = {slab};
  return s;
}

FrameIn SceneFrame(int frame) {
  FrameIn in;
  // The input depends on the frame number alone, so every world gets the same. Frame 0 moves the
  // slab from x = -3 to -2.75 and frame 1 goes on from there; frame 9 ends at -0.5.
  const float x0 = -3.0f + 0.25f * frame;
  in.colliderStart = {{1, 0, 0, 0, 1, 0, 0, 0, 1, x0, 0, 0.6f}};
  in.colliderEnd = {{1, 0, 0, 0, 1, 0, 0, 0, 1, x0 + 0.25f, 0, 0.6f}};
  if (frame == 2) {
    Impulse kick;
    kick.centre = V3(0, 0, 3.5f);
    kick.radius = 1.0f;
    kick.strength = 1.0f;
    in.impulses = {kick};
  }
  return in;
}

void BuildScene(World& w, const Scene& s, bool cpuOnly) {
  // A failed assertion leaves only this helper and the test goes on, which is one reason why
  // callers check gpu themselves.
  std::string report;
  ASSERT_TRUE(w.Build(s.fracture, s.settings, s.colliders, FragmentSettings(), report, cpuOnly));
}

float LargestPositionGap(const World& a, const World& b) {
  float gap = 0.0f;
  // Pairs bodies by index, so both worlds must come from the same scene.
  for (size_t i = 0; i < a.bodies.size(); ++i) {
    gap = std::fmax(gap, V3::Length(a.bodies[i].position - b.bodies[i].position));
  }
  return gap;
}

constexpr int kFrames = 10;

TEST_F(GpuSolver, KernelsMatchTheCpuSolver) {
  const Scene scene = MixedScene();
  World cpu, dev;
  BuildScene(cpu, scene, true);
  BuildScene(dev, scene, false);
  ASSERT_NE(dev.gpu, nullptr);
  EXPECT_GT(dev.gpuBytes, 0u);
  EXPECT_EQ(dev.gpu->totalBytes, dev.gpuBytes);
  for (int frame = 0; frame < kFrames; ++frame) {
    cpu.StepFrame(SceneFrame(frame));
    dev.StepFrame(SceneFrame(frame));
    // Checked in every frame: after a silent fallback the rest would compare the CPU with itself
    // and pass.
    ASSERT_NE(dev.gpu, nullptr) << "fell back at frame " << frame;
    EXPECT_EQ(dev.lastSubsteps, cpu.lastSubsteps);
  }
  // These two checks prove that bonds broke and bodies woke; without that, the equal flags and
  // counts below would say little.
  EXPECT_GT(cpu.brokenCount, 0);
  EXPECT_GT(cpu.awakeCount, 4);
  // Flags and counts must match exactly, while positions get a tolerance because rounding may
  // differ between the two solvers.
  EXPECT_EQ(dev.broken, cpu.broken);
  EXPECT_EQ(dev.awakeCount, cpu.awakeCount);
  EXPECT_LT(LargestPositionGap(dev, cpu), 1e-3f);
  EXPECT_EQ(dev.fragmentCount, cpu.fragmentCount);
}

enum class Failure { kFirstAllocation, kSortStorage, kCellTable, kLaunch, kCopy, kUpload };

TEST_F(GpuSolver, InjectedFailuresFallBackToTheCpuWithoutLosingAFrame) {
  struct Case {
    Failure failure;
    int atFrame;  // -1: during the build
  } cases[] = {
      {Failure::kFirstAllocation, -1}, {Failure::kSortStorage, -1}, {Failure::kCellTable, 0},
      {Failure::kLaunch, 4},           {Failure::kCopy, 5},         {Failure::kUpload, 2}};
  const Scene scene = MixedScene();
  World reference;
  BuildScene(reference, scene, true);
  for (int frame = 0; frame < kFrames; ++frame) reference.StepFrame(SceneFrame(frame));

  // Each case uses a fresh world, and the CPU reference was run once up front, before any failure
  // was armed.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    World w;
    if (c.failure == Failure::kFirstAllocation) gpu::test::FailAllocation(1);
    if (c.failure == Failure::kSortStorage) gpu::test::FailAllocation(18);  // after the 17 buffers
    BuildScene(w, scene, false);
    gpu::test::Reset();
    if (c.atFrame < 0) {
      // BuildScene has already asserted that the build succeeded: losing the device during a build
      // is not a build error, and the world simply starts on the CPU.
      EXPECT_EQ(w.gpu, nullptr);
      EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    } else {
      ASSERT_NE(w.gpu, nullptr);
    }
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame == c.atFrame) {
        switch (c.failure) {
          case Failure::kCellTable:
            // Counts from the moment of arming, so this hits the next allocation, which in frame 0
            // is the cell table.
            gpu::test::FailAllocation(1);
            break;
          case Failure::kLaunch:
            gpu::test::FailNextLaunch();
            break;
          case Failure::kCopy:
          case Failure::kUpload:
            // The two cases share a hook and differ only in the frame: 5 for the copy, and 2, the
            // frame with the impulse, for the upload.
            gpu::test::FailNextSync();
            break;
          default:
            break;
        }
      }
      w.StepFrame(SceneFrame(frame));
      // Disarms a hook that did not fire, so it cannot hit a later frame.
      gpu::test::Reset();
      EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "frame " << frame;
      if (c.atFrame >= 0) {
        // The fallback is permanent: with a launch failing at frame 4, gpu is set after frames 0
        // to 3 and null after frames 4 to 9.
        EXPECT_EQ(w.gpu == nullptr, frame >= c.atFrame) << "frame " << frame;
      }
    }
    // The frame that failed ran once, on the CPU, from where the device had started it.
    EXPECT_EQ(w.frameCount, kFrames);
    EXPECT_EQ(w.broken, reference.broken);
    EXPECT_LT(LargestPositionGap(w, reference), 1e-3f);
  }
}

TEST_F(GpuSolver, AFailedReadBackCommitsNothing) {
  // Without colliders the first copy of a step is the read-back of the bodies.
  Scene scene;
  scene.fracture = test::Pile(2, 2, 3, 0.5f, 0.1f, 0.3f);
  World reference, w;
  BuildScene(reference, scene, true);
  BuildScene(w, scene, false);
  ASSERT_NE(w.gpu, nullptr);
  for (int frame = 0; frame < 6; ++frame) {
    if (frame == 3) gpu::test::FailNextSync();
    // The CPU world can step first without using up the armed failure, as it makes no device
    // copies.
    reference.StepFrame(FrameIn());
    w.StepFrame(FrameIn());
    EXPECT_EQ(w.gpu == nullptr, frame >= 3);
  }
  EXPECT_LT(LargestPositionGap(w, reference), 1e-4f);
}

TEST_F(GpuSolver, AFailedCopyOfTheBreaksCommitsNothing) {
  // A bonded scene: the second copy of a step is the broken flags, after the bodies.
  Scene scene;
  scene.fracture = test::Tower(4);
  const FractureResult pile = test::Pile(2, 2, 2, 0.5f, 0.1f, 4.6f);
  for (const Piece& p : pile.pieces) scene.fracture.pieces.push_back(p);
  World reference, w;
  BuildScene(reference, scene, true);
  BuildScene(w, scene, false);
  ASSERT_NE(w.gpu, nullptr);
  // Without bonds there would be no flags to copy, and the failure armed below would hit something
  // else.
  ASSERT_GT(w.bondCount, 0);
  for (int frame = 0; frame < 6; ++frame) {
    // By the second copy the new bodies have already arrived. They must not be kept, or the CPU
    // would redo the frame from positions that had already moved once.
    if (frame == 3) gpu::test::FailCopy(2);
    reference.StepFrame(FrameIn());
    w.StepFrame(FrameIn());
    EXPECT_EQ(w.gpu == nullptr, frame >= 3) << frame;
  }
  EXPECT_EQ(w.broken, reference.broken);
  EXPECT_LT(LargestPositionGap(w, reference), 1e-4f);
}

TEST_F(GpuSolver, MoreCollidersThanTheDeviceHoldsRunOnTheCpu) {
  Scene scene = MixedScene();
  ColliderMesh small = scene.colliders[0];
  small.resolution = 8;
  scene.colliders.assign(17, small);
  World w;
  BuildScene(w, scene, false);
  // The build still picks the device despite 17 colliders; it is the step that gives up.
  ASSERT_NE(w.gpu, nullptr);
  FrameIn in;
  // Places every collider at x = 40, far from the boxes, so only their number matters.
  in.colliderStart.assign(17, {1, 0, 0, 0, 1, 0, 0, 0, 1, 40, 0, 0});
  w.StepFrame(in);
  EXPECT_EQ(w.gpu, nullptr);
  // The frame counts once although it was begun on the device and finished on the CPU.
  EXPECT_EQ(w.frameCount, 1);
}

TEST_F(GpuSolver, AWorldWithoutBondsStaysOnTheDevice) {
  Scene scene;
  scene.fracture = test::Pile(2, 2, 2, 0.5f, 0.1f, 0.3f);
  World w;
  BuildScene(w, scene, false);
  ASSERT_NE(w.gpu, nullptr);
  ASSERT_EQ(w.bondCount, 0);
  for (int frame = 0; frame < 3; ++frame) w.StepFrame(FrameIn());
  EXPECT_NE(w.gpu, nullptr);
  // The pile has 2 x 2 x 2 = 8 boxes, all still awake after three frames.
  EXPECT_EQ(w.awakeCount, 8);
}

TEST_F(GpuSolver, ForceCpuAndMissingDevicesAreDecidedOncePerProcess) {
  const Scene scene = MixedScene();
  setenv("SHATTER_FORCE_CPU", "", 1);
  World w;
  BuildScene(w, scene, false);
  EXPECT_EQ(w.gpu, nullptr);
  unsetenv("SHATTER_FORCE_CPU");
  BuildScene(w, scene, false);
  EXPECT_EQ(w.gpu, nullptr) << "the first answer holds";

  GpuUsableResetForTesting();
  gpu::test::SetDeviceCount(0);
  BuildScene(w, scene, false);
  EXPECT_EQ(w.gpu, nullptr);
  gpu::test::SetDeviceCount(1);
  // The device is back, but the earlier answer is remembered until GpuUsableResetForTesting is
  // called.
  EXPECT_FALSE(GpuUsable());
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);

  GpuUsableResetForTesting();
  BuildScene(w, scene, false);
  EXPECT_NE(w.gpu, nullptr);
  // A rebuild releases the previous device world first.
  const size_t live = gpu::test::LiveAllocations();
  BuildScene(w, scene, false);
  EXPECT_EQ(gpu::test::LiveAllocations(), live);
}

TEST_F(GpuSolver, UploadChecksTheWorldItIsGiven) {
  const Scene scene = MixedScene();
  World w;
  BuildScene(w, scene, false);
  ASSERT_NE(w.gpu, nullptr);
  EXPECT_FALSE(GpuUploadBodies(nullptr, w));
  Scene one;
  one.fracture = test::Tower(1);
  World other;
  BuildScene(other, one, true);
  // The device world was made for 22 bodies, 4 in the tower and 18 in the pile, while this one has
  // a single body, so the sizes do not match.
  EXPECT_FALSE(GpuUploadBodies(w.gpu, other));
  // A refused upload leaves the device world usable.
  EXPECT_TRUE(GpuUploadBodies(w.gpu, w));
}

}  // namespace
}  // namespace shc
