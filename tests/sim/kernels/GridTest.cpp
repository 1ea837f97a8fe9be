// The hybrid fluid grid as the frame step drives it: sizing, placement, scrolling, restarts,
// failures, and whole hybrid runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "sim/kernels/GridHooks.h"
#include "sim/kernels/ParticleSolver.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Context;
using simtest::SimTest;
using Field = std::vector<float>;

// Rates per second turn into births per step through this value: 480 a second make 20 a frame.
constexpr float kFrame = 1.0f / 24.0f;

// 16 x 16 cells of 10 m and, under a 64 m cloud base, 8 layers.
TnGridSettings SmallGrid() {
  TnGridSettings g;
  g.enabled = 1;
  g.resolution = 16;
  g.domainSize = 160.0f;
  return g;
}

// The grid reaches a quarter above the cloud base, so 64 m gives 80 m, or 8 layers of 10 m. That
// is also the smallest layer count the planner returns.
tn::VortexParams LowCloud() {
  tn::VortexParams p;
  p.cloudBase = 64.0f;
  return p;
}

// Gives the tests direct access to the grid arrays on the device. Sizes come from the current
// domain, so Read and Write need an allocated grid and follow it when it is resized.
class Grid : public SimTest {
 protected:
  // Passing an error string marks a failure as expected: the caller then judges the result and the
  // text. Without one, a failure is reported here together with its message.
  bool Ensure(const Context& c, const tn::VortexParams& p, const TnGridSettings& g,
              std::string* error = nullptr) {
    std::string own;
    const bool ok = TnEnsureGrid(c.get(), p, g, error ? error : &own);
    EXPECT_TRUE(ok || error) << own;
    return ok;
  }
  size_t Cells(const Context& c) const {
    const tn::DomD& d = c->fluid.dom;
    return static_cast<size_t>(d.nx) * d.ny * d.nz;
  }
  Field Read(const Context& c, int array) { return Download(c->fluid.arrays[array], Cells(c)); }
  // A failed ASSERT leaves only this function, not the test that called it, so the test goes on
  // with the array unwritten.
  void Write(const Context& c, int array, const Field& f) {
    ASSERT_EQ(f.size(), Cells(c));
    ASSERT_EQ(cudaMemcpy(c->fluid.arrays[array], f.data(), f.size() * sizeof(float),
                         cudaMemcpyHostToDevice),
              cudaSuccess);
  }
  // A distinct value in every cell of every array.
  static Field Pattern(const tn::DomD& d, int array) {
    Field f(static_cast<size_t>(d.nx) * d.ny * d.nz);
    // Starting at 1 keeps every value apart from a cleared cell. On the small grid n ends at 2047,
    // so steps of 10000 keep the arrays' ranges from overlapping, and all values are whole numbers
    // a float holds exactly.
    for (size_t n = 0; n < f.size(); ++n) f[n] = 1.0f + static_cast<float>(n) + 10000.0f * array;
    return f;
  }
  static TnSimStats Stats(const Context& c) {
    TnSimStats s;
    TnGetStats(&s, c.get());
    return s;
  }
};

TEST_F(Grid, EnsureAllocatesZeroedArraysAndPlacesTheGrid) {
  Context c = Create(1024);
  const size_t before = gpu::test::LiveAllocations();
  tn::VortexParams p = LowCloud();
  p.x = 105.0f;
  p.y = -5.0f;
  p.z = 12.0f;
  ASSERT_TRUE(Ensure(c, p, SmallGrid()));
  // A reference, so the checks below see the state after each later Ensure and after the free, not
  // a copy of the first one.
  const tn::GridState& g = c->fluid;
  EXPECT_TRUE(g.allocated);
  EXPECT_TRUE(g.originValid);
  EXPECT_EQ(g.dom.nx, 16);
  EXPECT_EQ(g.dom.ny, 16);
  EXPECT_EQ(g.dom.nz, 8);
  EXPECT_EQ(g.dom.cell, 10.0f);
  EXPECT_EQ(g.dom.invCell, 0.1f);
  EXPECT_EQ(g.ox, 2);
  EXPECT_EQ(g.oy, -9);
  // The world origin is the lattice index times the cell: x = 105 lies in cell 10, minus half of
  // 16 cells gives 2, hence 20 m. For y = -5 the cell is -1, which gives -9 and -90 m.
  EXPECT_EQ(g.dom.originX, 20.0f);
  EXPECT_EQ(g.dom.originY, -90.0f);
  EXPECT_EQ(g.dom.originZ, 12.0f) << "the floor is the node's height";
  EXPECT_EQ(Stats(c).gridCells, 16 * 16 * 8);
  // A set drops repeats, so 13 entries without a null prove that no two fields share memory.
  std::set<float*> distinct(std::begin(g.arrays), std::end(g.arrays));
  EXPECT_EQ(distinct.size(), 13u);
  EXPECT_EQ(distinct.count(nullptr), 0u);
  if (HooksAvailable()) {
    EXPECT_EQ(gpu::test::LiveAllocations(), before + 13);
  }
  for (int a = 0; a < tn::kGridArrays; ++a) {
    for (float value : Read(c, a)) ASSERT_EQ(value, 0.0f) << a;
  }

  // The same size again keeps the arrays; a new size replaces them, zeroed, unscrolled.
  float* const u = g.arrays[tn::kGridU];
  // Nonzero data make the zero check after the resize meaningful: values carried over from the old
  // array would show.
  Write(c, tn::kGridU, Pattern(g.dom, 0));
  ASSERT_TRUE(Ensure(c, p, SmallGrid()));
  EXPECT_EQ(g.arrays[tn::kGridU], u);
  TnGridSettings finer = SmallGrid();
  finer.resolution = 20;  // 8 m cells, 10 layers
  ASSERT_TRUE(Ensure(c, p, finer));
  EXPECT_EQ(g.dom.nx, 20);
  EXPECT_EQ(g.dom.nz, 10);
  EXPECT_EQ(g.dom.cell, 8.0f);
  EXPECT_EQ(Stats(c).gridCells, 20 * 20 * 10);
  for (float value : Read(c, tn::kGridU)) ASSERT_EQ(value, 0.0f);
  if (HooksAvailable()) {
    // Still 13 more than before the grid: the resize has to release the old arrays as well as make
    // the new ones.
    EXPECT_EQ(gpu::test::LiveAllocations(), before + 13);
  }

  TnFreeGrid(c.get());
  EXPECT_FALSE(g.allocated);
  EXPECT_FALSE(g.originValid);
  EXPECT_EQ(Stats(c).gridCells, 0);
  if (HooksAvailable()) {
    EXPECT_EQ(gpu::test::LiveAllocations(), before);
  }
}

// A fluid that runs away (no forcing to hold it, buoyancy far past the panel's range) or holds
// a NaN fails its frame by name instead of passing for a fast one; the grid then starts again
// from rest.
TEST_F(Grid, AFieldThatIsNoLongerFiniteFailsTheFrame) {
  TnParticleSettings s = simtest::NoBirths(1024);
  Context c = Create(s);
  const tn::VortexParams p = LowCloud();
  TnGridSettings g = SmallGrid();
  std::string error;
  ASSERT_TRUE(TnStep(c.get(), &p, &s, &g, kFrame, &error)) << error;
  ASSERT_TRUE(TnCheckGrid(c.get(), &error));

  const size_t cells = size_t(c->fluid.dom.nx) * size_t(c->fluid.dom.ny) * size_t(c->fluid.dom.nz);
  std::vector<float> w(cells, 0.0f);
  // A single bad cell in the middle of the field has to be enough to fail the frame.
  w[cells / 2] = std::nanf("");
  ASSERT_EQ(cudaMemcpy(c->fluid.arrays[tn::kGridW], w.data(), cells * sizeof(float),
                       cudaMemcpyHostToDevice),
            cudaSuccess);
  EXPECT_FALSE(TnStep(c.get(), &p, &s, &g, kFrame, &error));
  // rfind with position 0 matches at the start only, so this tests the prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(error.rfind("grid: the velocity ", 0), 0u) << error;
  EXPECT_NE(error.find("the frame is not kept"), std::string::npos) << error;
  EXPECT_FALSE(c->fluid.originValid) << "the grid starts again from rest";
  // The bad value must not outlive the failed frame: the same call with the same settings succeeds
  // once the grid has restarted.
  ASSERT_TRUE(TnStep(c.get(), &p, &s, &g, kFrame, &error)) << error;

  g.forcing = 0.0f;
  g.buoyancy = 1e30f;
  bool failed = false;
  // The speed may need several frames to run away, so up to 8 are tried. The loop stops at the
  // first failure, which leaves that frame's message in error for the check below.
  for (int frame = 0; frame < 8 && !failed; ++frame)
    failed = !TnStep(c.get(), &p, &s, &g, kFrame, &error);
  EXPECT_TRUE(failed) << "a runaway fluid passed";
  EXPECT_EQ(error.rfind("grid: the velocity ", 0), 0u) << error;
}

TEST_F(Grid, TheStepReportsTheGridAndFreesItWhenTheModeIsOff) {
  TnParticleSettings s = simtest::NoBirths(1024);
  s.dustRate = 480.0f;
  s.dustLife = 1.0f;
  Context c = Create(s);
  const size_t before = gpu::test::LiveAllocations();
  TnGridSettings g = SmallGrid();
  const tn::VortexParams p = LowCloud();
  std::string error;
  ASSERT_TRUE(TnStep(c.get(), &p, &s, &g, kFrame, &error)) << error;
  TnSimStats st = Stats(c);
  EXPECT_EQ(st.liveDust, 20) << "the grid leaves the births alone";
  EXPECT_EQ(st.gridCells, 2048);
  // 36 bytes for each particle slot, and 13 float arrays of 4 bytes, so 52, for each cell: 36864 +
  // 106496 = 143360 bytes.
  EXPECT_EQ(st.deviceBytes, 1024u * 36u + 2048u * 52u);
  // Switching the mode off takes effect within the next step, which gives the memory back without
  // a separate call to TnFreeGrid.
  g.enabled = 0;
  ASSERT_TRUE(TnStep(c.get(), &p, &s, &g, kFrame, &error)) << error;
  st = Stats(c);
  EXPECT_FALSE(c->fluid.allocated);
  EXPECT_EQ(st.gridCells, 0);
  EXPECT_EQ(st.deviceBytes, 1024u * 36u);
  if (HooksAvailable()) {
    EXPECT_EQ(gpu::test::LiveAllocations(), before);
  }
}

// While the point half way along the lean stays in one lattice cell the grid stays; crossing
// into another cell scrolls the four live fields by whole cells and fills the entering strip
// with zeros. The other arrays are left as they are.
TEST_F(Grid, ScrollingFollowsTheFunnelByWholeCells) {
  Context c = Create(1024);
  tn::VortexParams p = LowCloud();
  const TnGridSettings settings = SmallGrid();
  ASSERT_TRUE(Ensure(c, p, settings));
  tn::GridState& g = c->fluid;
  // A copy, because the domain in the context changes its origin as the grid scrolls. The cell
  // counts stay the same, so the written patterns can be rebuilt from it.
  const tn::DomD d = g.dom;
  const int live[] = {tn::kGridU, tn::kGridV, tn::kGridW, tn::kGridSmoke};
  for (int a : live) Write(c, a, Pattern(d, a));
  // Stands for the arrays that are not scrolled; its pattern must come through the move untouched.
  Write(c, tn::kGridVortX, Pattern(d, tn::kGridVortX));

  p.x = 9.0f;   // still inside the lattice cell of x = 0
  p.z = 30.0f;  // the floor rises with the node, the data stay
  ASSERT_TRUE(Ensure(c, p, settings));
  EXPECT_EQ(g.dom.originZ, 30.0f);
  EXPECT_EQ(g.dom.originX, -80.0f);
  for (int a : live) EXPECT_EQ(Read(c, a), Pattern(d, a)) << a;

  // floor(23 / 10) - 8 = -6 and floor(-10 / 10) - 8 = -9, so the origin moves from (-8, -8) by +2
  // and -1 cells.
  p.x = 23.0f;   // two cells east
  p.y = -10.0f;  // one cell south
  ASSERT_TRUE(Ensure(c, p, settings));
  EXPECT_EQ(g.ox, -6);
  EXPECT_EQ(g.oy, -9);
  EXPECT_EQ(g.dom.originX, -60.0f);
  EXPECT_EQ(g.dom.originY, -90.0f);
  for (int a : live) {
    const Field old = Pattern(d, a);
    const Field now = Read(c, a);
    for (int k = 0; k < d.nz; ++k)
      for (int j = 0; j < d.ny; ++j)
        for (int i = 0; i < d.nx; ++i) {
          // A cell that keeps its place in the world has a new index. New column i was column i +
          // 2 and new row j was row j - 1, so columns 14 and 15 and row 0 had no source and must
          // be zero.
          const int si = i + 2, sj = j - 1;
          const bool kept = si < d.nx && sj >= 0;
          // x runs fastest, then y, then z; 16 is both nx and ny of the small grid.
          const size_t n = i + 16 * (j + 16 * k);
          ASSERT_EQ(now[n], kept ? old[si + 16 * (sj + 16 * k)] : 0.0f)
              << a << " at " << i << " " << j << " " << k;
        }
  }
  EXPECT_EQ(Read(c, tn::kGridVortX), Pattern(d, tn::kGridVortX)) << "not scrolled";

  // A jump of the whole grid or more leaves nothing.
  p.x = 23.0f - 10.0f * 16;
  ASSERT_TRUE(Ensure(c, p, settings));
  for (int a : live) {
    for (float value : Read(c, a)) ASSERT_EQ(value, 0.0f) << a;
  }
}

TEST_F(Grid, TheFirstFrameAfterAnAllocationDoesNotScroll) {
  Context c = Create(1024);
  tn::VortexParams p = LowCloud();
  ASSERT_TRUE(Ensure(c, p, SmallGrid()));
  // Freeing also drops originValid, so the next Ensure has no earlier origin to measure a shift
  // from. The move from -8 to 42 is therefore a fresh placement, not a scroll of 50 cells.
  TnFreeGrid(c.get());
  p.x = 500.0f;
  ASSERT_TRUE(Ensure(c, p, SmallGrid()));
  EXPECT_EQ(c->fluid.ox, 42);
  for (float value : Read(c, tn::kGridU)) ASSERT_EQ(value, 0.0f);
}

TEST_F(Grid, RestartClearsTheFields) {
  Context c = Create(1024);
  const tn::VortexParams p = LowCloud();
  ASSERT_TRUE(Ensure(c, p, SmallGrid()));
  for (int a = 0; a < tn::kGridArrays; ++a) Write(c, a, Pattern(c->fluid.dom, a));
  // A restart keeps the memory but not the contents: all the arrays are zeroed, the cell count is
  // still reported, and the origin is invalid until the grid is placed again.
  TnKillAll(c.get());
  EXPECT_TRUE(c->fluid.allocated);
  EXPECT_FALSE(c->fluid.originValid);
  EXPECT_EQ(Stats(c).gridCells, 2048);
  for (int a = 0; a < tn::kGridArrays; ++a) {
    for (float value : Read(c, a)) ASSERT_EQ(value, 0.0f) << a;
  }
}

TEST_F(Grid, AFailedAllocationFreesTheWholeGrid) {
  if (!HooksAvailable()) GTEST_SKIP() << "needs the CPU runtime's hooks";
  TnParticleSettings s = simtest::NoBirths(1024);
  Context c = Create(s);
  const size_t before = gpu::test::LiveAllocations();
  const tn::VortexParams p = LowCloud();
  TnGridSettings g = SmallGrid();
  // Fails the first allocation, then the second, and so on, so the cleanup is tried with each
  // number of arrays already made. Whatever the stage, the allocation count has to return to its
  // value before the grid.
  for (int n = 1; n <= tn::kGridArrays; ++n) {
    gpu::test::FailAllocation(n);
    std::string error;
    EXPECT_FALSE(TnStep(c.get(), &p, &s, &g, kFrame, &error)) << n;
    // Disarms the failure before the checks and the next round, so that each round fails at its
    // own n.
    gpu::test::Reset();
    EXPECT_EQ(error, "grid: out of memory") << n;
    EXPECT_FALSE(c->fluid.allocated) << n;
    EXPECT_EQ(Stats(c).gridCells, 0) << n;
    EXPECT_EQ(gpu::test::LiveAllocations(), before) << n;
    for (float* array : c->fluid.arrays) EXPECT_EQ(array, nullptr) << n;
  }
  // A grid that fits, then one too large for the device: the old one goes too.
  std::string error;
  ASSERT_TRUE(TnStep(c.get(), &p, &s, &g, kFrame, &error)) << error;
  // Leaves 8 MiB beyond what is in use now. Even with the old small grid's 104 KiB given back, a
  // single 45 MiB array cannot fit.
  gpu::test::SetDeviceMemory(gpu::test::LiveBytes() + (size_t{8} << 20));
  g.resolution = 384;
  g.domainSize = 384.0f;  // 1 m cells, 80 layers: 45 MiB an array
  EXPECT_FALSE(TnStep(c.get(), &p, &s, &g, kFrame, &error));
  EXPECT_EQ(error, "grid: out of memory");
  EXPECT_FALSE(c->fluid.allocated);
  // The reference count was taken before there was a grid, so equality shows that the earlier,
  // working grid is gone too.
  EXPECT_EQ(gpu::test::LiveAllocations(), before);
  gpu::test::Reset();
  g = SmallGrid();
  // Running out of memory must not spoil the context: with the limit lifted, a grid that fits is
  // built again.
  EXPECT_TRUE(TnStep(c.get(), &p, &s, &g, kFrame, &error)) << error;
}

TEST_F(Grid, UnusableVorticesAreRefusedInWords) {
  Context c = Create(1024);
  tn::VortexParams p = LowCloud();
  p.cloudBase = std::nanf("");
  std::string error;
  EXPECT_FALSE(Ensure(c, p, SmallGrid(), &error));
  EXPECT_EQ(error, "grid: the vortex and the grid settings give no usable cell size");
  p = LowCloud();
  // 1e14 cells from the world origin, far beyond what a 32-bit lattice index can hold.
  p.x = 1e15f;
  EXPECT_FALSE(Ensure(c, p, SmallGrid(), &error));
  EXPECT_EQ(error, "grid: the funnel lies too far from the world origin for the grid to follow");
  // A null context must be tolerated: Ensure reports failure, and the three calls after it have to
  // return without a crash.
  EXPECT_FALSE(TnEnsureGrid(nullptr, p, SmallGrid(), &error));
  TnGridStep(nullptr, p, SmallGrid(), 0.1f);
  TnFreeGrid(nullptr);
  TnClearGrid(nullptr);
}

// The default scene's vortex, moving, with the grid the settings reader gives it at
// resolution 32 (17.5 m cells, 43 layers), a reduced pool and no small-scale turbulence (the
// CPU runtime's texture reads are its dearest part).
class HybridRun : public Grid {
 protected:
  HybridRun() {
    particles_ = simtest::NoBirths(20000);
    // Rate times life bounds the particles alive at once: 8000 dust, 600 debris and 4500 cloud
    // make 13100, below the pool of 20000, so a full pool does not distort the runs.
    particles_.dustRate = 2000.0f;
    particles_.debrisRate = 100.0f;
    particles_.cloudRate = 1500.0f;
    particles_.dustLife = 4.0f;
    particles_.debrisLife = 6.0f;
    particles_.cloudLife = 3.0f;
    grid_.enabled = 1;
    grid_.resolution = 32;
    // With a cloud base of 600 m and a core radius of 40 m this is max(540, 560) = 560 m, and 560
    // / 32 = 17.5 m a cell.
    grid_.domainSize = std::max(0.9f * vortex_.cloudBase, 14.0f * vortex_.coreRadius);
    vortex_.vx = 30.0f;
    vortex_.vy = -12.0f;
    vortex_.turbSmall = 0.0f;
  }
  // Position and time follow from the frame number alone, taken at mid-frame: frame 0 is at 1/48 s
  // and x = 0.625 m. Nothing accumulates, so a second run gets exactly the same inputs.
  tn::VortexParams At(int frame) const {
    tn::VortexParams p = vortex_;
    p.time = (static_cast<float>(frame) + 0.5f) * kFrame;
    p.x = p.vx * p.time;
    p.y = p.vy * p.time;
    return p;
  }
  struct Frame {
    Field positions, velocities, u, v, w, smoke;
    int count = 0;
  };
  // The live count is known only after the fetch, so the buffers are sized for the full pool and
  // then cut to three floats for each live particle. With the grid off, the four fields stay
  // empty.
  Frame Capture(const Context& c) {
    Frame f;
    const int capacity = c->parts.capacity;
    f.positions.resize(3 * static_cast<size_t>(capacity));
    f.velocities.resize(3 * static_cast<size_t>(capacity));
    std::string error;
    EXPECT_TRUE(TnFetchParticles(c.get(), f.positions.data(), f.velocities.data(), nullptr, nullptr,
                                 nullptr, &f.count, &error))
        << error;
    f.positions.resize(3 * static_cast<size_t>(f.count));
    f.velocities.resize(3 * static_cast<size_t>(f.count));
    if (c->fluid.allocated) {
      f.u = Read(c, tn::kGridU);
      f.v = Read(c, tn::kGridV);
      f.w = Read(c, tn::kGridW);
      f.smoke = Read(c, tn::kGridSmoke);
    }
    return f;
  }
  // Counts from frame 0 on every call but does not reset the context; to repeat a run on the same
  // context, call TnKillAll first.
  std::vector<Frame> Run(const Context& c, int frames, const TnGridSettings& grid) {
    std::vector<Frame> out;
    for (int frame = 0; frame < frames; ++frame) {
      const tn::VortexParams p = At(frame);
      std::string error;
      EXPECT_TRUE(TnStep(c.get(), &p, &particles_, &grid, kFrame, &error)) << error;
      out.push_back(Capture(c));
    }
    return out;
  }
  // Compares bits, not values: stricter than ==, since 0 and -0 differ here, while equal NaN
  // patterns would match.
  static bool Same(const Field& a, const Field& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  }

  tn::VortexParams vortex_;
  TnParticleSettings particles_;
  TnGridSettings grid_;
};

TEST_F(HybridRun, StaysStableAndRepeatsBitForBitAfterARestart) {
  Context c = Create(particles_);
  const std::vector<Frame> first = Run(c, 48, grid_);
  EXPECT_EQ(c->fluid.dom.nx, 32);
  EXPECT_EQ(c->fluid.dom.nz, 43);
  // -16 is the origin for a funnel in lattice cell 0. By the last frame it has moved 30 x 1.979 =
  // 59 m east, more than three cells.
  EXPECT_NE(c->fluid.ox, -16) << "the grid followed the funnel";
  for (size_t frame = 0; frame < first.size(); ++frame) {
    const Frame& f = first[frame];
    ASSERT_GT(f.count, 0) << frame;
    for (float x : f.positions) ASSERT_TRUE(std::isfinite(x)) << frame;
    for (size_t n = 0; n < f.velocities.size(); n += 3) {
      // Nested hypot gives the length of the three-component velocity.
      const float speed =
          std::hypot(f.velocities[n], std::hypot(f.velocities[n + 1], f.velocities[n + 2]));
      ASSERT_LT(speed, 250.0f) << frame;
    }
    for (const Field* grid : {&f.u, &f.v, &f.w}) {
      for (float value : *grid) ASSERT_TRUE(std::isfinite(value) && std::fabs(value) <= 160.0f);
    }
    for (float value : f.smoke) ASSERT_TRUE(value >= 0.0f && value <= 4.0f) << frame;
  }
  const Frame& last = first.back();
  // The bounds above would also hold for a grid that stayed at rest, so the last frame must show
  // real smoke and wind as well.
  EXPECT_GT(*std::max_element(last.smoke.begin(), last.smoke.end()), 0.5f);
  EXPECT_GT(*std::max_element(last.u.begin(), last.u.end()), 20.0f) << "the grid carries wind";

  // The second run can match only if the restart resets everything that bears on births and
  // motion, in the particles as well as in the grid.
  TnKillAll(c.get());
  const std::vector<Frame> second = Run(c, 48, grid_);
  for (size_t frame = 0; frame < first.size(); ++frame) {
    const Frame &a = first[frame], &b = second[frame];
    ASSERT_EQ(a.count, b.count) << frame;
    EXPECT_TRUE(Same(a.positions, b.positions)) << frame;
    EXPECT_TRUE(Same(a.velocities, b.velocities)) << frame;
    EXPECT_TRUE(Same(a.u, b.u) && Same(a.v, b.v) && Same(a.w, b.w)) << frame;
    EXPECT_TRUE(Same(a.smoke, b.smoke)) << frame;
  }
}

TEST_F(HybridRun, TheGridChangesWhereParticlesGo) {
  // Each run gets a context of its own, so no particles or fields carry over from one mode to the
  // other.
  Context hybrid = Create(particles_);
  Context analytic = Create(particles_);
  TnGridSettings off = grid_;
  off.enabled = 0;
  const Frame a = Run(hybrid, 6, grid_).back();
  const Frame b = Run(analytic, 6, off).back();
  ASSERT_EQ(a.count, b.count) << "births do not depend on the grid";
  // Equal counts above make this a comparison of paths: the same number of particles, moved
  // differently.
  EXPECT_FALSE(Same(a.positions, b.positions));
  // With the analytic share at 1 the grid runs but does not move anything.
  TnGridSettings shareAll = grid_;
  // The full analytic share leaves the grid no weight in the motion, so the positions must equal
  // the run without a grid bit for bit, although the grid is allocated and stepped.
  shareAll.analyticShare = 1.0f;
  Context ignored = Create(particles_);
  const Frame d = Run(ignored, 6, shareAll).back();
  EXPECT_TRUE(Same(d.positions, b.positions));
}

}  // namespace
