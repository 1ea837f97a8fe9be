// The live particles splatted into density grids.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sim/kernels/DensitySplat.h"
#include "sim/kernels/ParticleSolver.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Context;
using simtest::Particle;
using simtest::SimTest;
using simtest::Tag;

// A box of 4 x 4 x 4 cells of 2 m from (10, 20, 30): cell (i, j, k) is centred at
// (11 + 2i, 21 + 2j, 31 + 2k).
constexpr float kX = 10.0f, kY = 20.0f, kZ = 30.0f, kCell = 2.0f;
// Cells along each axis; Box and At both rely on the grid being a cube.
constexpr int kN = 4;

// Index into the flat grid, x running fastest and z slowest: cell (1, 2, 2) is 1 + 4 x (2 + 4 x 2)
// = 41.
size_t At(int i, int j, int k) {
  return static_cast<size_t>(i + kN * (j + kN * k));
}

// Age 0 and life 100 come from the defaults, so the particle is alive.
Particle Dust(float x, float y, float z) {
  Particle p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.tag = Tag(0);
  return p;
}

// Box splats the context's particles into the box described above and returns the densities in the
// order of At. The message goes to the caller's string if there is one, otherwise into the failure
// output.
class Splat : public SimTest {
 protected:
  std::vector<float> Box(const Context& c, std::string* error = nullptr) {
    // No density can be negative, so a cell the splat forgets to write stands out.
    std::vector<float> grid(kN * kN * kN, -7.0f);  // overwritten in full
    std::string own;
    EXPECT_TRUE(TnSplatDensityBox(c.get(), kX, kY, kZ, kN, kN, kN, kCell, grid.data(),
                                  error ? error : &own))
        << own;
    return grid;
  }
};

TEST_F(Splat, ADustParticleSharesItsWeightTrilinearly) {
  struct Deposit {
    int i, j, k;
    float share;
  };
  struct Case {
    const char* what;
    float x, y, z;
    std::vector<Deposit> deposits;  // every other cell holds 0
  };
  // A particle at x lies at (x - 10) / 2 - 0.5 in units of cell centres, and the fraction splits
  // its weight between the two neighbours. At 14 that is 1.5, half each for cells 1 and 2. At 10
  // it is -0.5: cell 0 gets half and the other half is lost outside, not pushed back into the
  // grid. Shares of the three axes multiply, hence 0.125 at a corner.
  const Case cases[] = {
      {"cell centre", 13.0f, 25.0f, 35.0f, {{1, 2, 2, 1.0f}}},
      {"half way along x", 14.0f, 25.0f, 35.0f, {{1, 2, 2, 0.5f}, {2, 2, 2, 0.5f}}},
      {"a quarter along y", 13.0f, 25.5f, 35.0f, {{1, 2, 2, 0.75f}, {1, 3, 2, 0.25f}}},
      {"corner of eight cells",
       12.0f,
       22.0f,
       32.0f,
       {{0, 0, 0, 0.125f},
        {1, 0, 0, 0.125f},
        {0, 1, 0, 0.125f},
        {1, 1, 0, 0.125f},
        {0, 0, 1, 0.125f},
        {1, 0, 1, 0.125f},
        {0, 1, 1, 0.125f},
        {1, 1, 1, 0.125f}}},
      {"half a cell outside the low x face", 10.0f, 21.0f, 31.0f, {{0, 0, 0, 0.5f}}},
      {"a quarter cell outside the high z face", 11.0f, 21.0f, 38.5f, {{0, 0, 3, 0.25f}}},
      {"on the grid's corner", 10.0f, 20.0f, 30.0f, {{0, 0, 0, 0.125f}}},
      {"a whole cell outside", 8.0f, 21.0f, 31.0f, {}},
      {"beyond the high y face", 11.0f, 29.5f, 31.0f, {}},
  };
  Context c = Create(1024);
  for (const Case& k : cases) {
    // Fill rewrites the whole pool, so the particle of the previous case is gone.
    Fill(c->parts, {Dust(k.x, k.y, k.z)});
    const std::vector<float> grid = Box(c);
    std::vector<float> expected(grid.size(), 0.0f);
    // 0.08 is the full weight of one dust particle.
    for (const Deposit& d : k.deposits) expected[At(d.i, d.j, d.k)] = 0.08f * d.share;
    for (size_t n = 0; n < grid.size(); ++n)
      EXPECT_NEAR(grid[n], expected[n], 1e-7f) << k.what << " at cell " << n;
  }
}

TEST_F(Splat, KindsWeighDifferentlyAndDeadSlotsNotAtAll) {
  Context c = Create(1024);
  std::vector<Particle> particles;
  // Kind 7 has no meaning of its own and shows what happens above the last known kind.
  const uint32_t kinds[] = {0, 1, 2, 7};
  for (int n = 0; n < 4; ++n) {
    Particle p = Dust(11.0f + 2.0f * n, 21.0f, 31.0f);  // centres of cells (n, 0, 0)
    // The colour fills the low 24 bits of the tag; it must not leak into the kind.
    p.tag = Tag(kinds[n], 0xABCDEF);
    particles.push_back(p);
  }
  Particle dead = Dust(11.0f, 23.0f, 31.0f);
  dead.age = -1.0f;
  particles.push_back(dead);
  // This one is alive but has no position. It has to be dropped before a cell index is formed from
  // it.
  Particle nan = Dust(std::nanf(""), 23.0f, 31.0f);
  particles.push_back(nan);
  Fill(c->parts, particles);
  const std::vector<float> box = Box(c);
  EXPECT_FLOAT_EQ(box[At(0, 0, 0)], 0.08f);
  EXPECT_FLOAT_EQ(box[At(1, 0, 0)], 0.15f);
  EXPECT_FLOAT_EQ(box[At(2, 0, 0)], 0.5f);
  EXPECT_FLOAT_EQ(box[At(3, 0, 0)], 0.5f) << "kinds above 2 count as cloud";
  EXPECT_EQ(box[At(0, 1, 0)], 0.0f) << "dead";
  // The sum covers the cells not checked by name: a deposit from the dead or the NaN particle
  // would show up here wherever it landed.
  double total = 0.0;
  for (float v : box) total += v;
  EXPECT_NEAR(total, 0.08 + 0.15 + 0.5 + 0.5, 1e-6);

  // The funnel grid over the same box: only the cloud weight differs.
  tn::VortexParams p;
  p.coreRadius = 1.0f / 3.0f;  // half extent max(3 x 1/3 x 3, 4 x 1/3 x 1) = 3 m at pickup 3
  p.flare = 0.0f;
  p.x = 10.0f + 3.0f;
  p.y = 20.0f + 3.0f;
  p.z = kZ;
  p.cloudBase = 5.0f;
  int nx = 0, ny = 0, nz = 0;
  float ox = 0, oy = 0, oz = 0, cell = 0;
  std::string error;
  // Without an output array the call just reports the grid's size and place, which the caller
  // needs to allocate the array.
  ASSERT_TRUE(TnSplatDensity(c.get(), p, 3, nullptr, &nx, &ny, &nz, &ox, &oy, &oz, &cell, &error));
  ASSERT_EQ(nx, 8);
  ASSERT_EQ(nz, 8);
  // The centre is 13 and the half extent 3, so the grid starts at 10; 6 m over 8 cells gives 0.75
  // m.
  ASSERT_FLOAT_EQ(ox, kX);
  ASSERT_FLOAT_EQ(oy, kY);
  ASSERT_FLOAT_EQ(cell, 0.75f);
  // Put the box's cell size and corner on the funnel grid, 8 x 8 x 8 cells of 0.75 m.
  std::vector<float> funnel(8 * 8 * 8);
  ASSERT_TRUE(
      TnSplatDensity(c.get(), p, 3, funnel.data(), &nx, &ny, &nz, &ox, &oy, &oz, &cell, &error))
      << error;
  std::vector<float> same(8 * 8 * 8);
  // The same cells through the box call, so that any difference between the two results comes from
  // the weights.
  ASSERT_TRUE(TnSplatDensityBox(c.get(), ox, oy, oz, 8, 8, 8, cell, same.data(), &error));
  double funnelTotal = 0.0, boxTotal = 0.0;
  for (size_t n = 0; n < funnel.size(); ++n) {
    funnelTotal += funnel[n];
    boxTotal += same[n];
  }
  // The 6 m square holds the particles at x 11, 13 and 15, not the one at 17.
  EXPECT_NEAR(funnelTotal, 0.08 + 0.15 + 0.12, 1e-5);
  // The two calls weigh cloud differently: 0.12 on the funnel grid, 0.5 in the box.
  EXPECT_NEAR(boxTotal, 0.08 + 0.15 + 0.5, 1e-5);
  for (size_t n = 0; n < funnel.size(); ++n) {
    // A particle reaches less than one 0.75 m cell to each side and the particles are 2 m apart,
    // so no cell mixes kinds. Where the grids differ there is nothing but cloud, and dividing by
    // the weight must give the same share.
    if (funnel[n] != same[n]) {
      EXPECT_FLOAT_EQ(funnel[n] / 0.12f, same[n] / 0.5f) << n;
    }
  }
}

TEST_F(Splat, TheFunnelGridIsSizedAroundTheLean) {
  Context c = Create(1024);
  const size_t before = gpu::test::LiveAllocations();
  struct Case {
    const char* what;
    int resolution;
    float leanX, leanY, cloudBase, z;
    int n, nz;
    float cell, ox, oy;
  };
  // Default vortex and pickup radius 3: half extent max(360, 640) = 640 m plus half the lean.
  const Case cases[] = {
      {"defaults", 160, 0.0f, 0.0f, 600.0f, 0.0f, 160, 87, 8.0f, -640.0f, -640.0f},
      {"resolution below 8", 3, 0.0f, 0.0f, 600.0f, 0.0f, 8, 8, 160.0f, -640.0f, -640.0f},
      {"low cloud base", 160, 0.0f, 0.0f, 20.0f, 5.0f, 160, 8, 8.0f, -640.0f, -640.0f},
      // lean 500: half extent 890, centred at (150, -200)
      {"lean", 178, 300.0f, -400.0f, 600.0f, 0.0f, 178, 69, 10.0f, -740.0f, -1090.0f},
      {"no upper limit", 4000, 0.0f, 0.0f, 600.0f, 0.0f, 4000, 2157, 0.32f, -640.0f, -640.0f},
  };
  for (const Case& k : cases) {
    tn::VortexParams p;
    p.leanX = k.leanX;
    p.leanY = k.leanY;
    p.cloudBase = k.cloudBase;
    p.z = k.z;
    int nx = 0, ny = 0, nz = 0;
    // oz starts at -1 because 0 is a valid answer in most cases and would hide a value that was
    // never written.
    float ox = 0, oy = 0, oz = -1, cell = 0;
    std::string error;
    // The array stays null: at a resolution of 4000 the grid has over 34 billion cells and could
    // not be allocated.
    ASSERT_TRUE(TnSplatDensity(c.get(), p, k.resolution, nullptr, &nx, &ny, &nz, &ox, &oy, &oz,
                               &cell, &error))
        << k.what;
    EXPECT_EQ(nx, k.n) << k.what;
    EXPECT_EQ(ny, k.n) << k.what;
    EXPECT_EQ(nz, k.nz) << k.what;
    EXPECT_FLOAT_EQ(cell, k.cell) << k.what;
    EXPECT_FLOAT_EQ(ox, k.ox) << k.what;
    EXPECT_FLOAT_EQ(oy, k.oy) << k.what;
    EXPECT_EQ(oz, k.z) << k.what;
  }
  EXPECT_EQ(c->densityCapacity, 0u) << "sizing alone touches no device memory";
  if (HooksAvailable()) {
    EXPECT_EQ(gpu::test::LiveAllocations(), before);
  }
  tn::VortexParams bad;
  bad.cloudBase = std::nanf("");
  std::string error;
  int nx = 0;
  // Outputs the caller does not want may be null.
  EXPECT_FALSE(TnSplatDensity(c.get(), bad, 64, nullptr, &nx, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &error));
  EXPECT_EQ(error, "density: the vortex gives no usable density grid");
  bad = tn::VortexParams{};
  // A zero core radius leaves the grid without any width.
  bad.coreRadius = 0.0f;
  EXPECT_FALSE(TnSplatDensity(c.get(), bad, 64, nullptr, &nx, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &error));
  error = "untouched";
  // Without a context the call fails silently, in contrast to an unusable vortex.
  EXPECT_FALSE(TnSplatDensity(nullptr, tn::VortexParams{}, 64, nullptr, &nx, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, &error));
  EXPECT_EQ(error, "untouched");
}

TEST_F(Splat, TheBufferOnlyGrowsAndEmptyPoolsGiveZeros) {
  Context c = Create(1024);
  // Room for the largest of the three grids; the 3 marks what the smaller ones must leave alone.
  std::vector<float> grid(10 * 10 * 10, 3.0f);
  std::string error;
  ASSERT_TRUE(TnSplatDensityBox(c.get(), 0, 0, 0, 8, 8, 8, 1.0f, grid.data(), &error)) << error;
  EXPECT_EQ(c->densityCapacity, 512u);
  for (int n = 0; n < 512; ++n) ASSERT_EQ(grid[n], 0.0f) << "no live particles";
  EXPECT_EQ(grid[512], 3.0f) << "nothing written past the grid";
  // Kept to show that a smaller grid reuses the very same buffer, not a new one of equal capacity.
  float* const buffer = c->density;
  ASSERT_TRUE(TnSplatDensityBox(c.get(), 0, 0, 0, 4, 4, 4, 1.0f, grid.data(), &error));
  EXPECT_EQ(c->densityCapacity, 512u);
  EXPECT_EQ(c->density, buffer);
  // 1000 cells exceed the 512 in hand, so a new buffer is due, sized to the request.
  ASSERT_TRUE(TnSplatDensityBox(c.get(), 0, 0, 0, 10, 10, 10, 1.0f, grid.data(), &error));
  EXPECT_EQ(c->densityCapacity, 1000u);
}

TEST_F(Splat, BadBoxesAreRefusedWithoutAMessage) {
  Context c = Create(1024);
  std::vector<float> grid(8);
  // One string serves all the calls, so a message from any of the first seven would show in the
  // check after them.
  std::string error = "untouched";
  EXPECT_FALSE(TnSplatDensityBox(nullptr, 0, 0, 0, 2, 2, 2, 1.0f, grid.data(), &error));
  EXPECT_FALSE(TnSplatDensityBox(c.get(), 0, 0, 0, 2, 2, 2, 1.0f, nullptr, &error));
  EXPECT_FALSE(TnSplatDensityBox(c.get(), 0, 0, 0, 0, 2, 2, 1.0f, grid.data(), &error));
  EXPECT_FALSE(TnSplatDensityBox(c.get(), 0, 0, 0, 2, -1, 2, 1.0f, grid.data(), &error));
  EXPECT_FALSE(TnSplatDensityBox(c.get(), 0, 0, 0, 2, 2, 0, 1.0f, grid.data(), &error));
  EXPECT_FALSE(TnSplatDensityBox(c.get(), 0, 0, 0, 2, 2, 2, 0.0f, grid.data(), &error));
  EXPECT_FALSE(TnSplatDensityBox(c.get(), 0, 0, 0, 2, 2, 2, std::nanf(""), grid.data(), &error));
  EXPECT_EQ(error, "untouched");
  // The NaN corner is the one case here with a message. A NaN cell size is turned down earlier,
  // together with sizes of 0, and stays silent.
  EXPECT_FALSE(TnSplatDensityBox(c.get(), std::nanf(""), 0, 0, 2, 2, 2, 1.0f, grid.data(), &error));
  EXPECT_EQ(error, "density box: the corner or the cell size is not a finite number");
  EXPECT_EQ(c->densityCapacity, 0u);
}

TEST_F(Splat, EveryDeviceStepReportsItsFailure) {
  if (!HooksAvailable()) GTEST_SKIP() << "needs the CPU runtime's hooks";
  Context c = Create(1024);
  const size_t live = gpu::test::LiveAllocations();
  // The centre of cell (1, 2, 2), so the retry below expects the full dust weight in that one
  // cell.
  Fill(c->parts, {Dust(13.0f, 25.0f, 35.0f)});
  const tn::VortexParams p;
  std::vector<float> grid(64);
  // Resolution 8 gives 8 x 8 x 8 cells for the default vortex, which fit with a layer to spare.
  std::vector<float> funnel(static_cast<size_t>(8) * 8 * 9);
  struct Case {
    const char* what;
    bool box;
    void (*inject)();
    const char* message;
  };
  const Case cases[] = {
      {"box buffer", true, [] { gpu::test::FailAllocation(1); }, "density box: out of memory"},
      {"box run", true, [] { gpu::test::FailNextLaunch(); },
       "density box splat: too many resources requested for launch"},
      {"box wait", true, [] { gpu::test::FailNextSync(); },
       "density box splat: unspecified launch failure"},
      {"funnel buffer", false, [] { gpu::test::FailAllocation(1); }, "density: out of memory"},
      {"funnel wait", false, [] { gpu::test::FailNextSync(); },
       "density splat: unspecified launch failure"},
      {"no device", false, [] { gpu::test::SetDeviceCount(0); },
       "density: no CUDA-capable device is detected"},
  };
  for (const Case& k : cases) {
    // Start each case without a buffer, so that the allocation is due.
    c->densityCapacity = 0;
    // Done before the hook is armed, so that FailAllocation(1) meets the density buffer.
    if (c->density != nullptr) cudaFree(c->density);
    c->density = nullptr;
    k.inject();
    std::string error;
    const bool ok =
        k.box ? TnSplatDensityBox(c.get(), kX, kY, kZ, kN, kN, kN, kCell, grid.data(), &error)
              : TnSplatDensity(c.get(), p, 8, funnel.data(), nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, &error);
    // Reset first, or the retry below would still run without a device.
    gpu::test::Reset();
    EXPECT_FALSE(ok) << k.what;
    EXPECT_EQ(error, k.message) << k.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << k.what;
    // Pointer and capacity have to fall together: a capacity left over without a buffer would make
    // the next splat skip its allocation and write through null. After a failed launch or wait the
    // buffer may stay.
    if (c->density == nullptr) {
      EXPECT_EQ(c->densityCapacity, 0u) << k.what << ": no stale buffer";
    }
    // The next splat works again.
    ASSERT_TRUE(TnSplatDensityBox(c.get(), kX, kY, kZ, kN, kN, kN, kCell, grid.data(), &error))
        << k.what << ": " << error;
    EXPECT_FLOAT_EQ(grid[At(1, 2, 2)], 0.08f) << k.what;
  }
  // A box whose floats do not fit the address space is refused before any allocation.
  std::string error;
  // The cube of this is about 2^93 cells, far beyond what a 64-bit size can count, so the product
  // has to be checked before it is used.
  const int huge = std::numeric_limits<int>::max();
  EXPECT_FALSE(TnSplatDensityBox(c.get(), 0, 0, 0, huge, huge, huge, 1.0f, grid.data(), &error));
  EXPECT_EQ(error, "density box: out of memory");
  // One larger than the device: the old buffer is given back as well.
  gpu::test::SetDeviceMemory(gpu::test::LiveBytes() + (size_t{1} << 20));
  // 1024 x 1024 floats take 4 MiB and the device has 1 MiB left. The host grid holds just 64
  // floats, which is fine because the call fails before anything is copied.
  EXPECT_FALSE(TnSplatDensityBox(c.get(), 0, 0, 0, 1024, 1024, 1, 1.0f, grid.data(), &error));
  EXPECT_EQ(error, "density box: out of memory");
  EXPECT_EQ(c->density, nullptr);
  EXPECT_EQ(c->densityCapacity, 0u);
  // The baseline was taken before the first density buffer, so equality means the old one was
  // freed although its replacement failed.
  EXPECT_EQ(gpu::test::LiveAllocations(), live);
}

}  // namespace
