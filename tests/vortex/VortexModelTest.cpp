#include "vortex/VortexModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using tn::V3f;
using tn::VortexParams;

constexpr double kPi = std::numbers::pi;

V3f Wind(const VortexParams& p, float x, float y, float z) {
  return VortexWindAt(p, x, y, z);
}

// Radial (outward) and tangential (counter-clockwise) parts of the horizontal wind at a point,
// about the funnel axis at the point's height.
struct Polar {
  float radial, tangential, vertical;
};

Polar PolarWind(const VortexParams& p, float x, float y, float z) {
  float ax, ay;
  p.FunnelAxisAt(z - p.z, &ax, &ay);
  const double dx = x - ax, dy = y - ay, r = std::hypot(dx, dy);
  const V3f w = Wind(p, x, y, z);
  return Polar{static_cast<float>((w.x * dx + w.y * dy) / r),
               static_cast<float>((-w.x * dy + w.y * dx) / r), w.z};
}

V3f Rotate(V3f v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return V3f{static_cast<float>(c * v.x - s * v.y), static_cast<float>(s * v.x + c * v.y), v.z};
}

void ExpectNear(V3f actual, V3f expected, float tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

double Smooth(double e) {
  return e * e * (3 - 2 * e);
}

TEST(VortexWind, OnTheAxisOnlyTheUpdraftAndEyeRemain) {
  VortexParams p;
  p.x = 120.0f;
  p.y = -40.0f;
  p.z = 5.0f;
  p.leanX = 150.0f;
  p.ropeAmount = 20.0f;
  p.time = 2.5f;
  for (float h : {-20.0f, 0.0f, 30.0f, 300.0f, 600.0f, 700.0f, 1200.0f}) {
    SCOPED_TRACE(h);
    float ax, ay;
    p.FunnelAxisAt(h, &ax, &ay);
    const V3f w = Wind(p, ax, ay, p.z + h);
    EXPECT_EQ(w.x, 0.0f);
    EXPECT_EQ(w.y, 0.0f);
    // Updraft column and eye both at full strength on the axis.
    const double s = std::clamp(h / 600.0, 0.0, 1.0);
    const double j = std::exp(-std::max(0.0, h - 600.0) / 60.0);
    const double fg = 1.0 - std::exp(-std::max(0.0, double(h)) / 31.0);
    const double e = std::clamp((s - 0.05) / 0.45, 0.0, 1.0);
    const double expected = j * 45.0 * fg - j * 45.0 * 0.25 * Smooth(e);
    EXPECT_NEAR(w.z, expected, 1e-4);
    EXPECT_TRUE(std::isfinite(w.z));
  }
  // Hand values: 30 m up the eye has not started; half-way up it takes a quarter of the updraft.
  const VortexParams d;
  EXPECT_NEAR(Wind(d, 0, 0, 30).z, 45.0 * (1 - std::exp(-30.0 / 31.0)), 1e-4);
  EXPECT_NEAR(Wind(d, 0, 0, 300).z, 45.0 * (1 - std::exp(-300.0 / 31.0)) - 11.25, 1e-4);
}

TEST(VortexWind, DefaultRecordAtTheCoreRadiusOnTheGround) {
  const VortexParams p;
  // Compass points around the axis: full swirl, full inflow, no vertical wind at the ground.
  const struct {
    float x, y;
  } points[] = {{40, 0}, {0, 40}, {-40, 0}, {0, -40}, {28.2842712f, 28.2842712f}};
  for (const auto& pt : points) {
    SCOPED_TRACE(::testing::Message() << pt.x << "," << pt.y);
    const Polar w = PolarWind(p, pt.x, pt.y, 0.0f);
    EXPECT_NEAR(w.tangential, 70.0f, 2e-3);
    EXPECT_NEAR(w.radial, -25.0f, 2e-3);
    EXPECT_EQ(w.vertical, 0.0f);
  }
  ExpectNear(Wind(p, 40, 0, 0), V3f{-25, 70, 0}, 2e-3f);
  ExpectNear(Wind(p, 0, 40, 0), V3f{-70, -25, 0}, 2e-3f);
}

TEST(VortexWind, CoreProfileRisesInsideAndFallsOutside) {
  // On the ground the tangential wind is the core profile alone (no meso below 15 % height).
  const struct {
    float rise, fall, q;
  } cases[] = {{1.0f, 0.9f, 0.5f}, {1.0f, 0.9f, 2.0f},  {2.0f, 0.9f, 0.5f},
               {1.0f, 0.7f, 4.0f}, {0.5f, 1.5f, 0.25f}, {3.0f, 0.3f, 10.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rise << " " << c.fall << " " << c.q);
    VortexParams p;
    p.profileRise = c.rise;
    p.profileFall = c.fall;
    const double expected =
        70.0 * std::pow(c.q, c.rise) * std::exp((1 - std::pow(c.q, c.fall)) * c.rise / c.fall);
    EXPECT_NEAR(PolarWind(p, c.q * 40.0f, 0.0f, 0.0f).tangential, expected, 1e-3 * expected + 1e-4);
  }
}

TEST(VortexWind, SpinMirrorsOnlyTheTangentialPart) {
  VortexParams ccw;
  ccw.leanX = 80.0f;
  ccw.leanY = -30.0f;
  ccw.ropeAmount = 15.0f;
  ccw.time = 3.0f;
  ccw.vx = 0.0f;
  VortexParams cw = ccw;
  cw.spin = -1;
  const struct {
    float x, y, z;
  } points[] = {{40, 0, 0},      {-10, 25, 5},     {150, 60, 200}, {70, -120, 450},
                {300, 300, 600}, {-500, 200, 800}, {20, 5, 2000},  {1500, -900, 100}};
  for (const auto& pt : points) {
    SCOPED_TRACE(::testing::Message() << pt.x << "," << pt.y << "," << pt.z);
    const Polar a = PolarWind(ccw, pt.x, pt.y, pt.z);
    const Polar b = PolarWind(cw, pt.x, pt.y, pt.z);
    const float tol = 1e-4f * (1.0f + std::fabs(a.tangential) + std::fabs(a.radial));
    EXPECT_NEAR(b.radial, a.radial, tol);
    EXPECT_NEAR(b.tangential, -a.tangential, tol);
    EXPECT_EQ(b.vertical, a.vertical);
  }
  // Only the sign counts: 0 turns counter-clockwise, any negative value clockwise.
  VortexParams zero = ccw, negative = ccw;
  zero.spin = 0;
  negative.spin = -7;
  for (const auto& pt : points) {
    const V3f a = Wind(ccw, pt.x, pt.y, pt.z), b = Wind(zero, pt.x, pt.y, pt.z);
    const V3f c = Wind(cw, pt.x, pt.y, pt.z), d = Wind(negative, pt.x, pt.y, pt.z);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(c.x, d.x);
    EXPECT_EQ(c.y, d.y);
  }
}

// Points around the vortex at one height, for the symmetry checks of the suction vortices.
std::vector<V3f> Ring(float h) {
  std::vector<V3f> points;
  for (float r : {5.0f, 20.0f, 33.0f, 60.0f, 150.0f})
    for (float a : {0.0f, 0.4f, 1.1f, 2.0f, 3.3f, 5.0f})
      points.push_back(V3f{r * std::cos(a), r * std::sin(a), h});
  return points;
}

TEST(VortexWind, SuctionVorticesAreEvenlySpaced) {
  VortexParams p;
  p.suctionCount = 3;
  const double third = 2.0 * kPi / 3.0;
  for (float h : {0.0f, 100.0f}) {
    for (const V3f& pt : Ring(h)) {
      const V3f q = Rotate(pt, third);
      ExpectNear(Wind(p, q.x, q.y, q.z), Rotate(Wind(p, pt.x, pt.y, pt.z), third), 2e-3f);
    }
  }
  // The field really has the vortices: without them the wind at the first one's centre differs.
  VortexParams none = p;
  none.suctionCount = 0;
  const float orbit = 40.0f * 0.8f;
  const V3f with = Wind(p, orbit, 0, 0), without = Wind(none, orbit, 0, 0);
  EXPECT_NEAR(with.z - without.z, 0.6f * 45.0f, 0.01f);  // updraft bonus at the centre
}

TEST(VortexWind, SuctionVorticesOrbitInTheSpinsDirection) {
  for (int spin : {1, -1}) {
    SCOPED_TRACE(spin);
    VortexParams p;
    p.spin = spin;
    p.suctionCount = 4;
    const float h = 120.0f;
    const float s = h / 600.0f;
    const double orbit = tn::FlaredCoreRadius(p, s) * p.suctionOrbit;
    const double omega = spin * 0.5 * p.maxWind / std::max(orbit, 1.0);
    VortexParams later = p;
    later.time = 0.7f;
    const double turned = omega * later.time;
    for (const V3f& pt : Ring(h)) {
      const V3f q = Rotate(pt, turned);
      ExpectNear(Wind(later, q.x, q.y, q.z), Rotate(Wind(p, pt.x, pt.y, pt.z), turned), 3e-3f);
    }
  }
}

TEST(VortexWind, SuctionVortexIsRankine) {
  // One vortex at (orbit, 0) at time 0: solid rotation inside its radius, 1/d outside, both
  // damped by exp(-d / (1.5 orbit + 1)).
  VortexParams p;
  p.suctionCount = 1;
  VortexParams none = p;
  none.suctionCount = 0;
  const float orbit = 32.0f, size = 7.2f;
  const struct {
    float d, speed;
  } cases[] = {{size * 0.5f, 15.0f}, {size, 30.0f}, {size * 3.0f, 10.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    const V3f a = Wind(p, orbit + c.d, 0, 0), b = Wind(none, orbit + c.d, 0, 0);
    const double expected = c.speed * std::exp(-c.d / (1.5 * orbit + 1.0));
    EXPECT_NEAR(a.y - b.y, expected, 2e-3);
    EXPECT_NEAR(a.x - b.x, 0.0f, 1e-4);
  }
}

TEST(VortexWind, OnlyEightSuctionVorticesAreEvaluatedButAllAreSpaced) {
  // Nine vortices: the first eight at multiples of 40 degrees. Each alone is the one-vortex
  // field at the time when its orbit has carried it to that angle (nothing else in the smooth
  // wind depends on time here), and the contributions add.
  VortexParams nine;
  nine.suctionCount = 9;
  VortexParams none = nine;
  none.suctionCount = 0;
  const float h = 50.0f;
  const double orbit = tn::FlaredCoreRadius(nine, h / 600.0f) * nine.suctionOrbit;
  const double omega = 0.5 * nine.maxWind / orbit;
  for (const V3f& pt : Ring(h)) {
    const V3f base = Wind(none, pt.x, pt.y, pt.z);
    V3f sum{0, 0, 0};
    for (int i = 0; i < 8; ++i) {
      VortexParams one = none;
      one.suctionCount = 1;
      one.time = static_cast<float>(i * 2.0 * kPi / 9.0 / omega);
      sum += Wind(one, pt.x, pt.y, pt.z) - base;
    }
    ExpectNear(Wind(nine, pt.x, pt.y, pt.z) - base, sum, 3e-3f);
  }
  // Counts past the panel's range are capped, never overrun.
  VortexParams many = nine;
  many.suctionCount = 1 << 30;
  EXPECT_TRUE(std::isfinite(Length(Wind(many, 10, 10, 10))));
  VortexParams negative = nine;
  negative.suctionCount = -4;
  const V3f a = Wind(negative, 30, 5, 10), b = Wind(none, 30, 5, 10);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

TEST(VortexWind, FarFieldFadesAndCarriesNoTranslation) {
  VortexParams still;
  VortexParams moving = still;
  moving.vx = 20.0f;
  moving.vy = -10.0f;
  for (float h : {0.0f, 300.0f, 1000.0f}) {
    SCOPED_TRACE(h);
    const float near20 = Length(Wind(still, 20000, 0, h));
    const float far50 = Length(Wind(still, 0, -50000, h));
    EXPECT_LT(near20, 0.15f);
    EXPECT_LT(far50, 0.05f);
    EXPECT_LE(far50, near20);
    const V3f a = Wind(still, 15000, 12000, h), b = Wind(moving, 15000, 12000, h);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
  // Near the axis the storm's motion is carried in full, at the meso radius by 1/e.
  const V3f a = Wind(still, 0, 0, 0), b = Wind(moving, 0, 0, 0);
  EXPECT_NEAR(b.x - a.x, 20.0f, 1e-5);
  EXPECT_NEAR(b.y - a.y, -10.0f, 1e-5);
  const V3f c = Wind(still, 900, 0, 0), d = Wind(moving, 900, 0, 0);
  EXPECT_NEAR(d.x - c.x, 20.0 * std::exp(-1.0), 1e-4);
  EXPECT_NEAR(d.y - c.y, -10.0 * std::exp(-1.0), 1e-4);
}

TEST(VortexWind, AboveTheCloudBaseTheCoreAndUpdraftFade) {
  // Radius of the flared core at the top, where s stays 1 at every height above the base.
  VortexParams p;
  p.mesoWind = 0.0f;
  const float top = 600.0f, rTop = 160.0f;
  const Polar base = PolarWind(p, rTop, 0, top);
  const float axisW = Wind(p, 0, 0, top).z;
  for (float above : {60.0f, 150.0f, 300.0f}) {
    SCOPED_TRACE(above);
    const Polar w = PolarWind(p, rTop, 0, top + above);
    EXPECT_NEAR(w.tangential / base.tangential, std::exp(-above / 150.0), 1e-5);
    EXPECT_NEAR(Wind(p, 0, 0, top + above).z / axisW, std::exp(-above / 60.0), 1e-5);
  }
  // Suction vortices fade like the updraft.
  VortexParams suction = p;
  suction.suctionCount = 2;
  const float x = rTop * 0.8f + 10.0f;
  const float at = Wind(suction, x, 0, top).y - Wind(p, x, 0, top).y;
  const float up = Wind(suction, x, 0, top + 120).y - Wind(p, x, 0, top + 120).y;
  EXPECT_NEAR(up / at, std::exp(-120.0 / 60.0), 1e-4);
  // The parent circulation is not cut: it lives inside the storm cloud.
  VortexParams meso;
  const float mesoAt =
      PolarWind(meso, 900, 0, top).tangential - PolarWind(p, 900, 0, top).tangential;
  const float mesoUp =
      PolarWind(meso, 900, 0, top + 300).tangential - PolarWind(p, 900, 0, top + 300).tangential;
  EXPECT_NEAR(mesoAt, 18.0f, 1e-3);
  EXPECT_NEAR(mesoUp, mesoAt, 1e-3);
}

TEST(VortexWind, IntermediateTermsDescribeThePoint) {
  VortexParams p;
  p.x = 10.0f;
  p.z = 2.0f;
  p.leanY = 60.0f;
  p.ropeAmount = 8.0f;
  p.time = 1.0f;
  p.suctionCount = 5;
  tn::WindTerms t{};
  const V3f w = VortexWindAt(p, 70.0f, 35.0f, 302.0f, &t);
  float ax, ay;
  p.FunnelAxisAt(300.0f, &ax, &ay);
  EXPECT_EQ(t.h, 300.0f);
  EXPECT_EQ(t.s, 0.5f);
  EXPECT_EQ(t.axisX, ax);
  EXPECT_EQ(t.axisY, ay);
  EXPECT_EQ(t.dx, 70.0f - ax);
  EXPECT_EQ(t.dy, 35.0f - ay);
  EXPECT_NEAR(t.r, std::hypot(t.dx, t.dy) + 0.0001f, 1e-4);
  EXPECT_EQ(t.coreR, tn::FlaredCoreRadius(p, 0.5f));
  // Terms are taken before the suction vortices: they match the field without them.
  VortexParams none = p;
  none.suctionCount = 0;
  const V3f smooth = VortexWindAt(none, 70.0f, 35.0f, 302.0f);
  EXPECT_EQ(t.w, smooth.z);
  EXPECT_NE(t.w, w.z);
  EXPECT_NEAR(t.vTheta, PolarWind(none, 70.0f, 35.0f, 302.0f).tangential, 1e-3);
}

TEST(VortexWind, MemberWindAtIsTheSharedFormula) {
  VortexParams p;
  p.suctionCount = 3;
  p.leanX = 40.0f;
  p.ropeAmount = 12.0f;
  p.time = 4.2f;
  p.vx = 7.0f;
  for (const V3f& pt : Ring(75.0f)) {
    float out[3];
    p.WindAt(pt.x, pt.y, pt.z, out);
    const V3f w = VortexWindAt(p, pt.x, pt.y, pt.z);
    EXPECT_EQ(out[0], w.x);
    EXPECT_EQ(out[1], w.y);
    EXPECT_EQ(out[2], w.z);
  }
}

TEST(VortexWind, NonFinitePointsGiveNonFiniteWind) {
  VortexParams p;
  p.suctionCount = 8;
  const float nan = std::nanf("");
  const struct {
    float x, y, z;
  } points[] = {{nan, 10, 10}, {10, nan, 10}, {10, 10, nan}, {nan, nan, nan}};
  for (const auto& pt : points) {
    const V3f w = Wind(p, pt.x, pt.y, pt.z);
    EXPECT_TRUE(std::isnan(w.x));
    EXPECT_TRUE(std::isnan(w.y));
  }
}

TEST(FunnelAxis, LeanCurve) {
  VortexParams p;
  p.x = 100.0f;
  p.y = -50.0f;
  p.z = 30.0f;  // the height is relative to the base: z does not move the axis
  p.leanX = 200.0f;
  p.leanY = -80.0f;
  const double half = std::pow(0.5, 1.6);
  const struct {
    float h;
    double x, y;
  } cases[] = {{-10, 100, -50},
               {0, 100, -50},
               {300, 100 + 200 * half, -50 - 80 * half},
               {600, 300, -130},
               {900, 300, -130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h);
    float ax, ay;
    p.FunnelAxisAt(c.h, &ax, &ay);
    EXPECT_NEAR(ax, c.x, 1e-4);
    EXPECT_NEAR(ay, c.y, 1e-4);
  }
  // At the cloud base the lean is exact.
  float ax, ay;
  p.FunnelAxisAt(600.0f, &ax, &ay);
  EXPECT_EQ(ax, 300.0f);
  EXPECT_EQ(ay, -130.0f);
  // A straight lean at power 1; a tiny cloud base counts as 1 m.
  p.leanPower = 1.0f;
  p.FunnelAxisAt(150.0f, &ax, &ay);
  EXPECT_NEAR(ax, 150.0f, 1e-4);
  p.cloudBase = 0.0f;
  p.FunnelAxisAt(0.5f, &ax, &ay);
  EXPECT_NEAR(ax, 200.0f, 1e-4);
  p.FunnelAxisAt(5.0f, &ax, &ay);
  EXPECT_EQ(ax, 300.0f);
}

TEST(FunnelAxis, RopeWobble) {
  VortexParams p;
  p.leanX = 200.0f;
  p.leanY = -80.0f;
  p.ropeAmount = 50.0f;
  p.ropeSpeed = 0.5f;
  const double half = std::pow(0.5, 1.6);
  // Half-way up the amplitude is full; the phase is 2 pi (time * speed - 0.65).
  const struct {
    float time;
    double phi;
  } cases[] = {{1.3f, 0.0}, {1.8f, kPi / 2}, {0.0f, -0.65 * 2 * kPi}, {3.3f, 2 * kPi}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    p.time = c.time;
    float ax, ay;
    p.FunnelAxisAt(300.0f, &ax, &ay);
    EXPECT_NEAR(ax, 200 * half + 50 * std::cos(c.phi), 1e-3);
    EXPECT_NEAR(ay, -80 * half + 50 * std::sin(1.13 * c.phi + 0.7), 1e-3);
  }
  // It vanishes at the ground and at the cloud base; its x part repeats every 1 / speed seconds
  // (y runs 1.13 times faster, so the path is no closed loop).
  for (float t : {0.0f, 0.37f, 5.0f}) {
    p.time = t;
    float ax, ay, bx, by;
    p.FunnelAxisAt(0.0f, &ax, &ay);
    EXPECT_EQ(ax, 0.0f);
    EXPECT_EQ(ay, 0.0f);
    p.FunnelAxisAt(600.0f, &ax, &ay);
    EXPECT_NEAR(ax, 200.0f, 1e-4);
    EXPECT_NEAR(ay, -80.0f, 1e-4);
    p.FunnelAxisAt(200.0f, &ax, &ay);
    p.time = t + 2.0f;
    p.FunnelAxisAt(200.0f, &bx, &by);
    EXPECT_NEAR(ax, bx, 1e-3);
    EXPECT_GT(std::fabs(ay - by), 1e-2);
  }
  // No wobble without an amplitude, whatever the speed and time.
  VortexParams straight = p;
  straight.ropeAmount = 0.0f;
  straight.time = 9.1f;
  float ax, ay;
  straight.FunnelAxisAt(300.0f, &ax, &ay);
  EXPECT_NEAR(ax, 200 * half, 1e-4);
  EXPECT_NEAR(ay, -80 * half, 1e-4);
}

}  // namespace
