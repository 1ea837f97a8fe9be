// The fluid grid's kernels on hand-made fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "vortex/VortexModel.h"
#include "sim/kernels/GridKernels.h"
#include "sim/kernels/ParticleSolver.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Context;
using simtest::SimTest;
using Field = std::vector<float>;

// The domain has the same number of cells along x and y. The origin is its lower corner, so the
// centre of cell i lies at origin + (i + 0.5) * cell.
tn::DomD Domain(int nx, int nz, float cell, float ox = 0.0f, float oy = 0.0f, float oz = 0.0f) {
  tn::DomD d{};
  d.nx = d.ny = nx;
  d.nz = nz;
  d.cell = cell;
  d.invCell = 1.0f / cell;
  d.originX = ox;
  d.originY = oy;
  d.originZ = oz;
  return d;
}

// Widening the first factor makes the whole product size_t, so a large grid cannot overflow an
// int.
size_t Cells(const tn::DomD& d) {
  return static_cast<size_t>(d.nx) * d.ny * d.nz;
}

// Fields are stored with i running fastest, then j, then k. The indices are not checked, so
// callers clamp them or stay inside.
size_t At(const tn::DomD& d, int i, int j, int k) {
  return static_cast<size_t>(i) + static_cast<size_t>(d.nx) * (j + static_cast<size_t>(d.ny) * k);
}

// The cells are visited in storage order. WhiteNoise depends on that, since its callback draws the
// next random number on each call.
template <class F>
Field Make(const tn::DomD& d, F f) {
  Field out(Cells(d));
  for (int k = 0; k < d.nz; ++k)
    for (int j = 0; j < d.ny; ++j)
      for (int i = 0; i < d.nx; ++i) out[At(d, i, j, k)] = f(i, j, k);
  return out;
}

// A smooth random field: a few low-frequency waves with random amplitudes and phases.
Field SmoothRandom(const tn::DomD& d, uint32_t seed) {
  uint32_t s = seed;
  const auto next = [&s] {
    // A small generator local to the test keeps the fields the same on each run. Its upper 24 bits
    // become a number from 0 to just below 1.
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  struct Wave {
    float a, kx, ky, kz, phase;
  };
  std::vector<Wave> waves;
  for (int n = 0; n < 6; ++n) {
    // Braces evaluate their entries from left to right, so the draws reach the members in a fixed
    // order; function arguments would not promise this. Each wave makes between 1 and 3 turns
    // across the grid.
    waves.push_back(Wave{2.0f * next() - 1.0f, 1.0f + 2.0f * next(), 1.0f + 2.0f * next(),
                         1.0f + 2.0f * next(), 6.28f * next()});
  }
  const float tau = 6.2831853f;
  return Make(d, [&](int i, int j, int k) {
    float v = 0.0f;
    for (const Wave& w : waves) {
      v += w.a * std::sin(tau * (w.kx * i / d.nx + w.ky * j / d.ny + w.kz * k / d.nz) + w.phase);
    }
    return v;
  });
}

class GridKernels : public SimTest {
 protected:
  float* Device(const Field& f) { return Upload(f); }
  Field Host(const float* device, const tn::DomD& d) { return Download(device, Cells(d)); }

  // Root mean square of the kernel's own divergence measure over the cells at least `margin`
  // cells from every face.
  double Divergence(const float* u, const float* v, const float* w, const tn::DomD& d, int margin) {
    float* div = Alloc<float>(Cells(d));
    float* p = Alloc<float>(Cells(d));
    tn::LaunchDivergence(u, v, w, div, p, d);
    const Field h = Host(div, d);
    double sum = 0.0;
    size_t n = 0;
    for (int k = margin; k < d.nz - margin; ++k)
      for (int j = margin; j < d.ny - margin; ++j)
        for (int i = margin; i < d.nx - margin; ++i) {
          // The squares are summed in double so that rounding over thousands of cells does not
          // blur the ratio.
          sum += double{h[At(d, i, j, k)]} * h[At(d, i, j, k)];
          ++n;
        }
    return std::sqrt(sum / static_cast<double>(n));
  }
};

// White noise in [-1, 1].
Field WhiteNoise(const tn::DomD& d, uint32_t seed) {
  uint32_t s = seed;
  return Make(d, [&s](int, int, int) {
    s = s * 1664525u + 1013904223u;
    return 2.0f * static_cast<float>(s >> 8) / 16777216.0f - 1.0f;
  });
}

// The pressure solve and the projection of the collocated grid: 30 red-black passes from zero.
// The scheme (central differences over two cells) cannot see the checkerboard part of a field:
// a smooth field loses most of its divergence, white noise only a part. Each floor is the
// scheme's (about 11x and 1.47x when written), so that a regression below it fails.
TEST_F(GridKernels, OneProjectionCutsTheDivergenceDownToTheSchemesFloor) {
  const tn::DomD d = Domain(24, 24, 5.0f);
  const struct {
    const char* field;
    Field (*make)(const tn::DomD&, uint32_t);
    // The least factor by which the divergence must fall; a larger number is a stricter test.
    double floor;
  } cases[] = {{"smooth", SmoothRandom, 8.0}, {"white noise", WhiteNoise, 1.3}};
  for (const auto& c : cases) {
    for (uint32_t seed : {1u, 7u, 42u}) {
      // Three neighbouring seeds give the velocity components unrelated fields, so the start is
      // far from free of divergence.
      float* u = Device(c.make(d, seed));
      float* v = Device(c.make(d, seed + 1));
      float* w = Device(c.make(d, seed + 2));
      float* div = Alloc<float>(Cells(d));
      float* p = Alloc<float>(Cells(d));
      // The faces, where a cell stands in for its missing neighbour, are left out of the measure.
      const double before = Divergence(u, v, w, d, 2);
      // The order matters: this call fills div and zeroes p, the passes refine p from div, and the
      // projection then corrects the velocity with p.
      tn::LaunchDivergence(u, v, w, div, p, d);
      for (int i = 0; i < 30; ++i) {
        // The two colours alternate, and the second pass already reads the values the first has
        // just written.
        tn::LaunchRBGS(p, div, d, 0);
        tn::LaunchRBGS(p, div, d, 1);
      }
      tn::LaunchProject(u, v, w, p, d);
      const double after = Divergence(u, v, w, d, 2);
      // Guards the next check, whose ratio would say little if the field had almost no divergence
      // to begin with.
      EXPECT_GT(before, 1.0) << c.field << " " << seed;
      EXPECT_LT(after, before / c.floor) << c.field << " " << seed;
    }
  }
}

// Threads are laid out over one colour's cells only; an odd row length leaves one more cell of
// one colour than of the other.
TEST_F(GridKernels, ARedBlackPassUpdatesExactlyTheCellsOfItsColour) {
  // The 9 * 9 * 5 = 405 cells split into 203 of colour 0 and 202 of colour 1, so the two passes
  // need different thread counts.
  const tn::DomD d = Domain(9, 5, 1.0f);
  const Field p0 = SmoothRandom(d, 5);
  const Field div = SmoothRandom(d, 6);
  for (int parity : {0, 1}) {
    float* p = Device(p0);
    tn::LaunchRBGS(p, Device(div), d, parity);
    const Field out = Host(p, d);
    for (int k = 0; k < d.nz; ++k)
      for (int j = 0; j < d.ny; ++j)
        for (int i = 0; i < d.nx; ++i) {
          const size_t n = At(d, i, j, k);
          // Cells of the other colour must keep their exact bits, hence the comparison without
          // tolerance.
          if ((i + j + k) % 2 != parity) {
            ASSERT_EQ(out[n], p0[n]) << parity << " at " << i << " " << j << " " << k;
            continue;
          }
          // Beyond a face the clamp returns the cell itself, which means no pressure difference
          // across the boundary. Inside the grid the six neighbours have the other colour, so the
          // pass does not change them and p0 is still what it reads.
          const auto nb = [&](int a, int b, int c) {
            return p0[At(d, std::clamp(a, 0, d.nx - 1), std::clamp(b, 0, d.ny - 1),
                         std::clamp(c, 0, d.nz - 1))];
          };
          const float g = (div[n] + nb(i - 1, j, k) + nb(i + 1, j, k) + nb(i, j - 1, k) +
                           nb(i, j + 1, k) + nb(i, j, k - 1) + nb(i, j, k + 1)) /
                          6.0f;
          // The step goes 1.7 times as far as the plain average asks: from 1 with an average of 2
          // it ends at 2.7.
          ASSERT_NEAR(out[n], p0[n] + 1.7f * (g - p0[n]), 1e-5f)
              << parity << " at " << i << " " << j << " " << k;
        }
  }
}

TEST_F(GridKernels, WithoutPressurePassesOnlyTheFloorAndTheBoundApply) {
  const tn::DomD d = Domain(8, 8, 2.0f);
  // The values reach about 700 either way, far past the bound of 160. With i - j = 1 and k = 0 the
  // value 100 stays, while i - j = 2 gives 200 and is cut to 160.
  const Field u = Make(d, [](int i, int j, int k) { return 100.0f * (i - j) + k; });
  const Field w = Make(d, [](int i, int, int k) { return k == 0 ? -3.0f + i : -5.0f; });
  float* du = Device(u);
  // A clamp written with the wrong comparison order would turn NaN into a bound and hide it.
  float* dv = Device(Field(Cells(d), std::nanf("")));
  float* dw = Device(w);
  float* div = Alloc<float>(Cells(d));
  float* p = Device(Field(Cells(d), 9.0f));
  tn::LaunchDivergence(du, dv, dw, div, p, d);  // the pressure starts from zero
  tn::LaunchProject(du, dv, dw, p, d);
  const Field pu = Host(du, d), pv = Host(dv, d), pw = Host(dw, d);
  for (size_t n = 0; n < Cells(d); ++n) {
    EXPECT_EQ(pu[n], std::clamp(u[n], -160.0f, 160.0f)) << n;
    EXPECT_TRUE(std::isnan(pv[n])) << "a NaN stays for the frame's check to find";
  }
  for (int i = 0; i < d.nx; ++i) {
    // In the lowest layer -3 becomes 0 while i = 5 keeps its 2. The layer above keeps -5, so the
    // floor rule touches one layer.
    EXPECT_EQ(pw[At(d, i, 3, 0)], std::max(-3.0f + i, 0.0f)) << "the floor only lets air rise";
    EXPECT_EQ(pw[At(d, i, 3, 1)], -5.0f);
  }
}

TEST_F(GridKernels, AdvectionCarriesASmoothBumpByVelocityTimesDt) {
  const tn::DomD d = Domain(24, 8, 2.0f);
  const Field bump = Make(d, [](int i, int j, int k) {
    // The bump is centred on cell (8, 12, 4), far enough from the side faces that the move does
    // not push it against them.
    const float x = i - 8.0f, y = j - 12.0f, z = k - 4.0f;
    return std::exp(-(x * x + y * y + z * z) / 8.0f);
  });
  float* src = Device(bump);
  float* u = Device(Field(Cells(d), 3.0f));   // 1.5 cells in 1 s
  float* v = Device(Field(Cells(d), -1.0f));  // half a cell back along y
  float* w = Device(Field(Cells(d), 0.0f));
  float* dst = Alloc<float>(Cells(d));
  float* kept = Alloc<float>(Cells(d));
  tn::LaunchAdvect(src, dst, u, v, w, d, 1.0f, 1.0f);
  // The same step with a keep factor of 0.5, to be compared cell by cell with the first.
  tn::LaunchAdvect(src, kept, u, v, w, d, 1.0f, 0.5f);
  const Field out = Host(dst, d), half = Host(kept, d);
  // Returns the mass and then the mean position, counted in cells rather than metres.
  const auto centroid = [&](const Field& f) {
    double m = 0, mx = 0, my = 0, mz = 0;
    for (int k = 0; k < d.nz; ++k)
      for (int j = 0; j < d.ny; ++j)
        for (int i = 0; i < d.nx; ++i) {
          const double a = f[At(d, i, j, k)];
          m += a;
          mx += a * i;
          my += a * j;
          mz += a * k;
        }
    return std::vector<double>{m, mx / m, my / m, mz / m};
  };
  const std::vector<double> a = centroid(bump), b = centroid(out);
  EXPECT_NEAR(b[1] - a[1], 1.5, 0.02);
  EXPECT_NEAR(b[2] - a[2], -0.5, 0.02);
  EXPECT_NEAR(b[3] - a[3], 0.0, 0.02);
  EXPECT_NEAR(b[0], a[0], 0.02 * a[0]) << "mass";
  const float peak = *std::max_element(bump.begin(), bump.end());
  // The result may not leave the range of the source. Halving a float is exact at these sizes, so
  // the second run must match without tolerance.
  for (size_t n = 0; n < out.size(); ++n) {
    ASSERT_GE(out[n], 0.0f) << n;
    ASSERT_LE(out[n], peak) << n;
    ASSERT_EQ(half[n], 0.5f * out[n]) << n;
  }
}

// A converging and diverging flow across a sharp edge: the round-trip correction would
// overshoot, the limiter keeps every value inside the range it was traced from.
TEST_F(GridKernels, AdvectionCreatesNoNewExtremes) {
  const tn::DomD d = Domain(32, 4, 1.0f);
  const Field step =
      Make(d, [](int i, int j, int) { return i >= 8 && i < 16 && j > 4 ? 1.0f : 0.0f; });
  // The speed varies between 0.4 and 3.6, so parts of the edge are stretched and others squeezed
  // within one step.
  const Field flow =
      Make(d, [&](int i, int, int) { return 2.0f + 1.6f * std::sin(6.2831853f * i / d.nx); });
  const Field shear = Make(d, [&](int, int j, int) { return 0.7f * std::cos(0.4f * j); });
  float* src = Device(step);
  float* dst = Alloc<float>(Cells(d));
  float* w = Alloc<float>(Cells(d));
  tn::LaunchAdvect(src, dst, Device(flow), Device(shear), w, d, 1.3f, 1.0f);
  const Field out = Host(dst, d);
  int between = 0;
  for (float value : out) {
    ASSERT_GE(value, 0.0f);
    ASSERT_LE(value, 1.0f);
    // Values strictly between 0 and 1 arise from interpolation at the edge. A kernel that copied
    // whole cells would keep the range but fail this count.
    between += value > 0.01f && value < 0.99f;
  }
  EXPECT_GT(between, 8) << "the edge was moved by part of a cell";
}

TEST_F(GridKernels, AdvectionNeverTracesOutOfTheGrid) {
  const tn::DomD d = Domain(8, 8, 1.0f);
  // The ramp runs from 1 at the first cell to 1 + 7 + 70 + 700 = 778 at the last, which gives the
  // bounds checked below.
  const Field ramp = Make(d, [](int i, int j, int k) { return 1.0f + i + 10.0f * j + 100.0f * k; });
  const float inf = INFINITY, nan = std::nanf("");
  // The list goes from the speed bound to infinity and NaN. A traced position built from these
  // must be brought back into the grid before it becomes an index.
  const float speeds[] = {160.0f, -160.0f, 1e30f, -inf, nan};
  for (float s : speeds) {
    float* dst = Alloc<float>(Cells(d));
    // The sign alternates from cell to cell, so traces leave through opposite faces in the same
    // run.
    const Field fast = Make(d, [&](int i, int j, int) { return (i + j) % 2 ? s : -s; });
    tn::LaunchAdvect(Device(ramp), dst, Device(fast), Device(fast), Device(fast), d, 1.0f, 1.0f);
    for (float value : Host(dst, d)) {
      ASSERT_TRUE(std::isfinite(value)) << s;
      ASSERT_GE(value, 1.0f) << s;
      ASSERT_LE(value, 778.0f) << s;
    }
  }
}

TEST_F(GridKernels, SmokeIsCappedAndDecays) {
  const tn::DomD d = Domain(32, 8, 10.0f, -160.0f, -160.0f, 0.0f);
  const tn::VortexParams p;
  // From zero over 1 s the rate shows: full pickup at the core radius on the ground, none far
  // out or above the two lowest layers outside the funnel; condensation grows with height on
  // the axis.
  float* fresh = Alloc<float>(Cells(d));
  // With a step of 1 the added amount equals the rate. It is kept in q and reused for the long
  // step below.
  tn::LaunchSource(fresh, d, p, 0.55f, 1.0f);
  const Field q = Host(fresh, d);
  EXPECT_GT(q[At(d, 20, 16, 0)], 0.9f) << "40 m from the axis, 5 m up";  // centre (45, 5, 5)
  EXPECT_EQ(q[At(d, 31, 31, 0)], 0.0f) << "far from the funnel";
  EXPECT_EQ(q[At(d, 20, 16, 2)], 0.0f) << "third layer, outside the funnel";
  EXPECT_GT(q[At(d, 16, 16, 5)], q[At(d, 16, 16, 3)]) << "condensation rises with height";
  EXPECT_GT(q[At(d, 16, 16, 3)], 0.0f);

  // A long source step from just under the cap never passes it.
  float* smoke = Device(Field(Cells(d), 3.99f));
  tn::LaunchSource(smoke, d, p, 0.55f, 1000.0f);
  const Field capped = Host(smoke, d);
  int atCap = 0;
  for (size_t n = 0; n < capped.size(); ++n) {
    // Cells without a source stay at 3.99, and where q * 1000 is above 0.01 the cap of 4 takes
    // over.
    ASSERT_EQ(capped[n], std::min(3.99f + q[n] * 1000.0f, 4.0f)) << n;
    atCap += capped[n] == 4.0f;
  }
  EXPECT_GT(atCap, 100);

  // Dissipation: still air keeps the field in place and scales it by keep.
  float* still = Alloc<float>(Cells(d));
  float* decayed = Alloc<float>(Cells(d));
  const float keep = std::exp(-0.05f * 0.1f);
  tn::LaunchAdvect(smoke, decayed, still, still, still, d, 0.1f, keep);
  const Field before = Host(smoke, d), after = Host(decayed, d);
  // Without motion the trace ends on the cell's own centre, so no interpolation error enters and
  // the values match exactly.
  for (size_t n = 0; n < after.size(); ++n) ASSERT_EQ(after[n], before[n] * keep) << n;
}

TEST_F(GridKernels, BuoyancyCountsAtMostTheCap) {
  const tn::DomD d = Domain(16, 4, 1.0f);
  const float levels[] = {0.0f, 1.0f, 4.0f, 10.0f};
  // The levels repeat along x and include one at the cap and one above it.
  const Field smoke = Make(d, [&](int i, int, int) { return levels[i % 4]; });
  float* w = Device(Field(Cells(d), 1.0f));
  tn::LaunchBuoy(w, Device(smoke), d, 1.5f, 0.1f);
  const Field out = Host(w, d);
  // With these numbers smoke of 1 lifts the speed from 1 to 1.3, and both 4 and 10 lift it to 2.2.
  for (size_t n = 0; n < out.size(); ++n)
    ASSERT_FLOAT_EQ(out[n], 1.0f + 2.0f * 1.5f * std::min(smoke[n], 4.0f) * 0.1f) << n;
}

TEST_F(GridKernels, CurlAndConfinementOfASwirl) {
  const tn::DomD d = Domain(16, 8, 2.0f);
  const float omega = 0.5f;  // rad/s, counter-clockwise about the centre column
  // The offset from the centre line, which runs between cells 7 and 8, so no cell lies exactly on
  // the axis.
  const auto rx = [](int i) { return 2.0f * (i - 7.5f); };
  const Field u = Make(d, [&](int, int j, int) { return -omega * rx(j); });
  const Field v = Make(d, [&](int i, int, int) { return omega * rx(i); });
  float* du = Device(u);
  float* dv = Device(v);
  // The rise of 0.3 per cell over a cell of 2 gives a slope of 0.15, which appears with a minus
  // sign in the y component of the curl.
  float* dw = Device(Make(d, [](int i, int, int) { return 0.3f * i; }));
  float* vx = Alloc<float>(Cells(d));
  float* vy = Alloc<float>(Cells(d));
  float* vz = Alloc<float>(Cells(d));
  float* mag = Alloc<float>(Cells(d));
  tn::LaunchCurl(du, dv, dw, vx, vy, vz, mag, d);
  const Field ox = Host(vx, d), oy = Host(vy, d), oz = Host(vz, d);
  // A cell away from the faces, where central differences are exact for these linear fields. A
  // solid rotation has a curl of twice its angular speed, here 1.
  const size_t inside = At(d, 5, 9, 4);
  EXPECT_FLOAT_EQ(oz[inside], 2.0f * omega);
  EXPECT_FLOAT_EQ(oy[inside], -0.15f) << "minus dw/dx";
  EXPECT_FLOAT_EQ(ox[inside], 0.0f);

  // A concentrated vortex tube: confinement pushes along the swirl, never by more than 2 cells
  // per second squared.
  const Field tube = Make(d, [&](int i, int j, int) {
    return 4.0f * std::exp(-(rx(i) * rx(i) + rx(j) * rx(j)) / 18.0f);
  });
  float* zero = Alloc<float>(Cells(d));
  float* tz = Device(tube);
  const float dt = 0.1f;
  for (float epsilon : {0.05f, 5.0f}) {
    float* cu = Alloc<float>(Cells(d));
    float* cv = Alloc<float>(Cells(d));
    float* cw = Alloc<float>(Cells(d));
    // The vorticity points along z and is positive, so the same field serves as z component and as
    // magnitude.
    tn::LaunchConfine(cu, cv, cw, zero, zero, tz, tz, d, epsilon, dt);
    const Field fu = Host(cu, d), fv = Host(cv, d), fw = Host(cw, d);
    for (int j = 1; j < d.ny - 1; ++j)
      for (int i = 1; i < d.nx - 1; ++i) {
        const size_t n = At(d, i, j, 3);
        // The product with (-y, x) is positive when the push goes counter-clockwise, the way this
        // vortex turns.
        const float along = -rx(j) * fu[n] + rx(i) * fv[n];  // times r: the swirl direction
        const float r = std::hypot(rx(i), rx(j));
        ASSERT_GE(along, -1e-6f) << i << " " << j;
        // The cap is 2 cells of 2 over a step of 0.1, a change of 0.4 at most, with a little slack
        // for rounding.
        ASSERT_LE(std::hypot(fu[n], fv[n]), 2.0f * d.cell * dt * 1.0001f) << i << " " << j;
        ASSERT_EQ(fw[n], 0.0f);
        // A push is demanded in this ring alone; nearer the axis and farther out it may be zero.
        if (r > 2.0f && r < 6.0f) {
          ASSERT_GT(along, 0.0f) << i << " " << j;
        }
      }
  }
}

TEST_F(GridKernels, ForcingRelaxesTowardTheWindAndHoldsTheColliderStill) {
  Context c = Create(1024);
  // A 25 m high block over x < 0.
  const std::vector<float> heights(8 * 16, 25.0f);
  TnHeightField field;
  // Eight columns of 10 from -80 end at x = 0, so the block covers half of the domain.
  field.columns = 8;
  field.rows = 16;
  field.originX = -80.0f;
  field.originY = -80.0f;
  field.cellSize = 10.0f;
  field.heights = heights.data();
  std::string error;
  ASSERT_TRUE(TnSetHeightField(c.get(), &field, &error)) << error;
  tn::VortexParams p;
  p.turbLarge = p.turbMedium = p.turbSmall = 0.0f;  // the wind alone
  const tn::DomD d = Domain(16, 4, 10.0f, -80.0f, -80.0f, 0.0f);
  // The factor 1 replaces the old velocity, 0.25 goes a quarter of the way and 0 leaves the 7 as
  // it was.
  for (float alpha : {1.0f, 0.25f, 0.0f}) {
    float* u = Device(Field(Cells(d), 7.0f));
    float* v = Device(Field(Cells(d), 7.0f));
    float* w = Device(Field(Cells(d), 7.0f));
    tn::LaunchForce(u, v, w, d, p, c->turbulence, alpha, c->field);
    const Field fu = Host(u, d), fv = Host(v, d), fw = Host(w, d);
    for (int k = 0; k < d.nz; ++k)
      for (int j = 0; j < d.ny; ++j)
        for (int i = 0; i < d.nx; ++i) {
          const float x = -75.0f + 10.0f * i, y = -75.0f + 10.0f * j, z = 5.0f + 10.0f * k;
          // The cell's centre decides. Layers at 5 and 15 are inside the block, while the one at
          // exactly 25 is already free.
          const bool buried = x < 0.0f && z < 25.0f;
          // Inside the block the target is rest, approached with the same factor: at 0.25 the 7
          // becomes 5.25.
          const tn::V3f wind = buried ? tn::V3f{0, 0, 0} : VortexWindAt(p, x, y, z);
          const size_t n = At(d, i, j, k);
          ASSERT_NEAR(fu[n], 7.0f + alpha * (wind.x - 7.0f), 1e-4f) << i << j << k << alpha;
          ASSERT_NEAR(fv[n], 7.0f + alpha * (wind.y - 7.0f), 1e-4f) << i << j << k << alpha;
          ASSERT_NEAR(fw[n], 7.0f + alpha * (wind.z - 7.0f), 1e-4f) << i << j << k << alpha;
        }
  }
}

TEST_F(GridKernels, ShiftMovesWholeCellsAndZeroesTheEnteringStrip) {
  const tn::DomD d = Domain(8, 3, 1.0f);
  // The values differ from cell to cell and start at 1, so a 0 in the result can only be fill, and
  // a -1 marks a cell that was not written.
  const Field src = Make(d, [](int i, int j, int k) { return 1.0f + i + 10.0f * j + 100.0f * k; });
  // The cases include no shift, one that leaves a single row, and two that move the content out
  // completely.
  const int shifts[][2] = {{0, 0}, {2, -1}, {-3, 0}, {0, 7}, {8, 0}, {-1, -8}};
  for (const auto& s : shifts) {
    float* dst = Device(Field(Cells(d), -1.0f));
    tn::LaunchShift(Device(src), dst, d, s[0], s[1]);
    const Field out = Host(dst, d);
    for (int k = 0; k < d.nz; ++k)
      for (int j = 0; j < d.ny; ++j)
        for (int i = 0; i < d.nx; ++i) {
          // A cell reads from its own index plus the shift, so a shift of 2 moves the content two
          // cells towards lower i: cell 0 receives cell 2, and cells 6 and 7 become zero.
          const int si = i + s[0], sj = j + s[1];
          const bool inside = si >= 0 && si < d.nx && sj >= 0 && sj < d.ny;
          ASSERT_EQ(out[At(d, i, j, k)], inside ? src[At(d, si, sj, k)] : 0.0f)
              << s[0] << " " << s[1] << " at " << i << " " << j << " " << k;
        }
  }
}

}  // namespace
