/*
 * Checks how the object turns its parameters, its node and the time into the plain settings
 * structs used by the simulation, the storm and the look. Most tests set parameters, call a reader
 * and compare fields, so they need no solver. The readers convert on the way: scene units to
 * metres, ticks to seconds, millions to counts, and selector values to modes. Exact comparison is
 * used where a value passes straight through, and a tolerance where arithmetic is involved.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "plugin/ParticleColour.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::PluginTest;

// Holds the four structs that a single ReadSimSettings call fills, so a test can check any of them
// from one read.
struct Sim {
  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
};

// node may be null, which stands for a tornado without a place in the scene.
Sim Read(TornadoObj* obj, TimeValue t, INode* node) {
  Sim s;
  obj->ReadSimSettings(t, node, s.vortex, s.particles, s.grid, s.view);
  return s;
}

class TornadoReaders : public PluginTest {};

// The velocity comes from the positions one frame before and after, divided by the two frames
// between them. At 30 frames a second, a node moving 30 m/s in x is 2 m further on at frame 11
// than at frame 9, and 2 * 30 / 2 gives 30 again. The limit applies to the length of the vector,
// so the direction is kept.
TEST_F(TornadoReaders, GroundVelocityIsACentralDifferenceClampedTo35) {
  // Positions keyed on the three frames the difference reads, so that the controller's
  // interpolation does not matter.
  struct Case {
    float vx, vy;  // m/s of the node
    float wantX, wantY;
  };
  // 30 and 40 make a speed of 50, which is scaled by 35 / 50 = 0.7 to 21 and 28. Limiting each
  // axis by itself would give 30 and 35. -10 and 20 are below the limit, and -35 lies exactly on
  // it, so both stay as they are.
  const Case cases[] = {
      {50, 0, 35, 0}, {30, 40, 21, 28}, {-10, 20, -10, 20}, {0, 0, 0, 0}, {0, -35, 0, -35}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vx << " " << c.vy);
    INode* node = nullptr;
    TornadoObj* obj = NewTornado(&node);
    for (int f : {9, 10, 11})
      KeyPosition(node, f, Point3(c.vx * f / 30.0f, c.vy * f / 30.0f + 5.0f, 2.0f));
    // Frame 10 is the middle key. The constant 5 in y and 2 in z must drop out of the difference.
    const Sim s = Read(obj, Frame(10), node);
    EXPECT_NEAR(s.vortex.vx, c.wantX, 1e-3f);
    EXPECT_NEAR(s.vortex.vy, c.wantY, 1e-3f);
    EXPECT_NEAR(s.vortex.x, c.vx * 10 / 30.0f, 1e-3f);
    EXPECT_NEAR(s.vortex.z, 2.0f, 1e-5f);
    EXPECT_EQ(s.particles.groundZ, s.vortex.z);
    // Starts the next case with an empty scene, so its node is the only one.
    Ip()->FileReset(TRUE);
  }
  // Without a node the vortex stands still at the origin.
  TornadoObj* alone = NewTornado();
  const Sim s = Read(alone, Frame(10), nullptr);
  EXPECT_EQ(s.vortex.x, 0.0f);
  EXPECT_EQ(s.vortex.y, 0.0f);
  EXPECT_EQ(s.vortex.z, 0.0f);
  EXPECT_EQ(s.vortex.vx, 0.0f);
  EXPECT_EQ(s.vortex.vy, 0.0f);
}

TEST_F(TornadoReaders, SceneUnitsBecomeMetres) {
  // With a centimetre as the system unit there are 100 units to the metre, so 1000 units in x
  // become 10 m.
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  INode* node = nullptr;
  TornadoObj* obj = NewTornado(&node);
  node->SetNodeTM(0, TransMatrix(Point3(1000, -500, 250)));
  EXPECT_FLOAT_EQ(obj->UnitsPerMetre(0), 100.0f);
  Sim s = Read(obj, 0, node);
  EXPECT_FLOAT_EQ(s.vortex.x, 10.0f);
  EXPECT_FLOAT_EQ(s.vortex.y, -5.0f);
  EXPECT_FLOAT_EQ(s.vortex.z, 2.5f);
  // This choice overrides the system unit: the same node position now reads as 1000 m, though the
  // system is still set to centimetres.
  obj->pblock2->SetValue(tp::units, 0, 1);  // "1 unit = 1 m"
  EXPECT_EQ(obj->UnitsPerMetre(0), 1.0f);
  s = Read(obj, 0, node);
  EXPECT_FLOAT_EQ(s.vortex.x, 1000.0f);
  // Lengths of the parameters are metres whatever the units.
  EXPECT_FLOAT_EQ(s.vortex.coreRadius, 40.0f);
  SetSystemUnitInfo(UNITS_INCHES, 1.0f);
  // Back to following the system unit. An inch is 0.0254 m, and 1 / 0.0254 is about 39.37.
  obj->pblock2->SetValue(tp::units, 0, 0);
  EXPECT_NEAR(obj->UnitsPerMetre(0), 39.370079f, 1e-4f);
}

// Time is the number of whole frames since startFrame, divided by the frame rate. It may be
// negative before the start.
TEST_F(TornadoReaders, TimeCountsWholeFramesFromTheStartFrame) {
  TornadoObj* obj = NewTornado();
  const int tpf = GetTicksPerFrame();
  struct Case {
    int startFrame;
    TimeValue t;
    float seconds;
  };
  // The half-frame cases show that the fraction is cut towards zero: 45.5 frames count as 45 and
  // -30.5 as -30. Rounding down would give -31 and about -1.033 seconds. In the last case the
  // start lies 100 frames before time 0.
  const Case cases[] = {
      {0, 45 * tpf, 1.5f},           {0, -30 * tpf, -1.0f},           {10, 10 * tpf, 0.0f},
      {0, 45 * tpf + tpf / 2, 1.5f}, {0, -30 * tpf - tpf / 2, -1.0f}, {-100, 0, 100 / 30.0f}};
  for (const Case& c : cases) {
    obj->pblock2->SetValue(tp::startFrame, 0, c.startFrame);
    EXPECT_FLOAT_EQ(Read(obj, c.t, nullptr).vortex.time, c.seconds) << c.t;
  }
  SetFrameRate(24);
  obj->pblock2->SetValue(tp::startFrame, 0, 0);
  // The ticks are asked for again because they change with the frame rate, so tpf from above no
  // longer fits. 36 frames at 24 a second are 1.5 seconds.
  EXPECT_FLOAT_EQ(Read(obj, 36 * GetTicksPerFrame(), nullptr).vortex.time, 1.5f);
}

TEST_F(TornadoReaders, EveryVortexFieldFromItsParameter) {
  TornadoObj* obj = NewTornado();
  // Pairs a parameter with the struct member it must reach. The member pointer lets one loop check
  // them, but it covers only float members.
  struct Field {
    ParamID id;
    float tn::VortexParams::*field;
    float value;
  };
  // The values differ from one another, so two swapped parameters cannot pass unnoticed.
  const Field fields[] = {
      {tp::cloudBase, &tn::VortexParams::cloudBase, 812},
      {tp::coreRadius, &tn::VortexParams::coreRadius, 33},
      {tp::flare, &tn::VortexParams::flare, 2.5f},
      {tp::leanX, &tn::VortexParams::leanX, -120},
      {tp::leanY, &tn::VortexParams::leanY, 75},
      {tp::leanPower, &tn::VortexParams::leanPower, 2.25f},
      {tp::ropeAmount, &tn::VortexParams::ropeAmount, 40},
      {tp::ropeSpeed, &tn::VortexParams::ropeSpeed, 0.4f},
      {tp::maxWind, &tn::VortexParams::maxWind, 91},
      {tp::profileRise, &tn::VortexParams::profileRise, 1.75f},
      {tp::profileFall, &tn::VortexParams::profileFall, 0.45f},
      {tp::mesoWind, &tn::VortexParams::mesoWind, 22},
      {tp::mesoRadius, &tn::VortexParams::mesoRadius, 1250},
      {tp::inflow, &tn::VortexParams::inflow, 31},
      {tp::inflowDepth, &tn::VortexParams::inflowDepth, 44},
      {tp::updraft, &tn::VortexParams::updraft, 52},
      {tp::updraftWidth, &tn::VortexParams::updraftWidth, 2.2f},
      {tp::eyeDowndraft, &tn::VortexParams::eyeDowndraft, 0.35f},
      {tp::suctionWind, &tn::VortexParams::suctionWind, 41},
      {tp::suctionSize, &tn::VortexParams::suctionSize, 0.21f},
      {tp::suctionOrbit, &tn::VortexParams::suctionOrbit, 1.1f},
      {tp::turbLarge, &tn::VortexParams::turbLarge, 9.5f},
      {tp::turbMedium, &tn::VortexParams::turbMedium, 4.5f},
      {tp::turbSmall, &tn::VortexParams::turbSmall, 1.5f},
      {tp::turbScale, &tn::VortexParams::turbScale, 140},
      {tp::turbSpeed, &tn::VortexParams::turbSpeed, 1.3f},
  };
  // Sets the whole table before the one read below, so that a value landing in the wrong member is
  // seen too.
  for (const Field& f : fields) obj->pblock2->SetValue(f.id, 0, f.value);
  // The integer members cannot go in the table and are checked separately.
  obj->pblock2->SetValue(tp::suctionCount, 0, 5);
  obj->pblock2->SetValue(tp::seed, 0, 4242);
  Sim s = Read(obj, 0, nullptr);
  for (const Field& f : fields) EXPECT_EQ(s.vortex.*f.field, f.value) << f.id;
  EXPECT_EQ(s.vortex.suctionCount, 5);
  EXPECT_EQ(s.vortex.seed, 4242);
  EXPECT_EQ(s.vortex.spin, 1);
  obj->pblock2->SetValue(tp::spin, 0, 1);  // "Clockwise"
  // The selector holds 0 or 1, but the vortex takes a sign: 0 becomes 1 and 1 becomes -1.
  EXPECT_EQ(Read(obj, 0, nullptr).vortex.spin, -1);
}

TEST_F(TornadoReaders, ParametersAreReadAtTheirKeyedTimes) {
  TornadoObj* obj = NewTornado();
  AnimateOn();
  obj->pblock2->SetValue(tp::cloudBase, Frame(30), 1000.0f);
  obj->pblock2->SetValue(tp::maxWind, Frame(30), 100.0f);
  AnimateOff();
  EXPECT_FLOAT_EQ(Read(obj, 0, nullptr).vortex.cloudBase, 600.0f);
  EXPECT_FLOAT_EQ(Read(obj, Frame(30), nullptr).vortex.cloudBase, 1000.0f);
  EXPECT_FLOAT_EQ(Read(obj, Frame(30), nullptr).vortex.maxWind, 100.0f);
  // The grid follows the keyed values as well: the cloud base of 1000 at frame 30 gives 900, while
  // the defaults give 560 in the next test.
  EXPECT_FLOAT_EQ(Read(obj, Frame(30), nullptr).grid.domainSize, 900.0f);
}

// Starts with the defaults and then changes one group at a time on the same object, so later
// checks build on earlier settings.
TEST_F(TornadoReaders, ParticleGridAndViewSettings) {
  TornadoObj* obj = NewTornado();
  Sim s = Read(obj, 0, nullptr);
  EXPECT_EQ(s.particles.capacity, 12000000);
  EXPECT_EQ(s.particles.dustRate, 400000.0f);
  EXPECT_EQ(s.particles.debrisRate, 15000.0f);
  EXPECT_EQ(s.particles.cloudRate, 300000.0f);
  EXPECT_EQ(s.particles.funnelWidth, 0.55f);
  EXPECT_EQ(s.particles.debrisLag, 1.8f);
  EXPECT_EQ(s.grid.enabled, 0);
  EXPECT_EQ(s.grid.resolution, 96);
  EXPECT_EQ(s.grid.pressureIters, 30);
  EXPECT_FLOAT_EQ(s.grid.domainSize, 560.0f);
  EXPECT_EQ(s.view.pointBudget, 1500000);
  EXPECT_EQ(s.view.dustColour, 0xff4f6a86u);
  EXPECT_EQ(s.view.heightShade, 1);
  EXPECT_EQ(s.view.colourMode, kParticleColourNatural);

  struct Capacity {
    float particlesM;
    int32_t capacity;
  };
  // The parameter is in millions and must be rounded, not cut: 0.7f is slightly less than 0.7, so
  // cutting the exact product would give 699,999.
  for (Capacity c : {Capacity{0.1f, 100000}, Capacity{0.7f, 700000}, Capacity{1.5f, 1500000},
                     Capacity{150.0f, 150000000}}) {
    obj->pblock2->SetValue(tp::particlesM, 0, c.particlesM);
    EXPECT_EQ(Read(obj, 0, nullptr).particles.capacity, c.capacity) << c.particlesM;
  }
  // Written by a script past the range, it still does not overflow.
  obj->pblock2->SetValue(tp::particlesM, 0, 1e9f);
  // 1e9 million is 1e15, far beyond 32 bits, so the capacity stops at the largest int32_t.
  EXPECT_EQ(Read(obj, 0, nullptr).particles.capacity, INT32_MAX);

  obj->pblock2->SetValue(tp::solverMode, 0, 1);
  obj->pblock2->SetValue(tp::coreRadius, 0, 50.0f);
  s = Read(obj, 0, nullptr);
  EXPECT_EQ(s.grid.enabled, 1);
  // A core radius of 50 gives 700, and the default of 40 gave 560, so in both cases the domain is
  // 14 core radii wide.
  EXPECT_FLOAT_EQ(s.grid.domainSize, 700.0f);

  // Colours: natural, custom, water (fixed, its own colour), velocity.
  obj->pblock2->SetValue(tp::colourMode, 0, 1);
  obj->pblock2->SetValue(tp::colourR, 0, 0.9f);
  s = Read(obj, 0, nullptr);
  EXPECT_EQ(s.view.colourMode, kParticleColourFixed);
  EXPECT_EQ(s.view.customR, 0.9f);
  obj->pblock2->SetValue(tp::colourMode, 0, 2);
  s = Read(obj, 0, nullptr);
  // Water uses the same mode as custom but brings its own three values, so the 0.9 set for red is
  // ignored here.
  EXPECT_EQ(s.view.colourMode, kParticleColourFixed);
  EXPECT_EQ(s.view.customR, 0.18f);
  EXPECT_EQ(s.view.customG, 0.42f);
  EXPECT_EQ(s.view.customB, 0.66f);
  obj->pblock2->SetValue(tp::colourMode, 0, 3);
  obj->pblock2->SetValue(tp::velocityMax, 0, 120.0f);
  s = Read(obj, 0, nullptr);
  EXPECT_EQ(s.view.colourMode, kParticleColourVelocity);
  EXPECT_EQ(s.view.velocityMax, 120.0f);
  // The custom red is read from its parameter again, which shows that water did not overwrite it.
  EXPECT_EQ(s.view.customR, 0.9f);
  EXPECT_EQ(s.view.dustFraction, 1.0f);
  obj->pblock2->SetValue(tp::showDust, 0, 0);
  EXPECT_EQ(Read(obj, 0, nullptr).view.dustFraction, 1.0f) << "the show switches are not read";
}

TEST_F(TornadoReaders, StormSettings) {
  TornadoObj* obj = NewTornado();
  TnStormSettings s;
  obj->ReadStormSettings(0, s);
  const TnStormSettings defaults;
  // Comparing the whole struct also covers the fields not named in this test. It ties the
  // parameter defaults to the struct's own defaults, so a change to one needs the same change to
  // the other.
  EXPECT_EQ(std::memcmp(&s, &defaults, sizeof s), 0) << "the parameters' defaults";
  EXPECT_EQ(s.pointCount, 400000);
  obj->pblock2->SetValue(tp::stormPointsM, 0, 0.7f);
  obj->pblock2->SetValue(tp::lightning, 0, 0);
  obj->pblock2->SetValue(tp::stormCloud, 0, 0);
  obj->pblock2->SetValue(tp::lightningWidth, 0, 3.5f);
  obj->pblock2->SetValue(tp::lightningSeed, 0, 17);
  obj->ReadStormSettings(0, s);
  // 0.7 million has to be rounded here too, as with the particle capacity.
  EXPECT_EQ(s.pointCount, 700000);
  EXPECT_EQ(s.lightningOn, 0);
  EXPECT_EQ(s.cloudOn, 0);
  EXPECT_EQ(s.boltWidth, 3.5f);
  EXPECT_EQ(s.lightningSeed, 17);
}

// Checks the colours worked out from darkness and warmth, first for the defaults and then past
// both ends of the range.
TEST_F(TornadoReaders, LookSettings) {
  TornadoObj* obj = NewTornado();
  TnLookSettings l = obj->ReadLookSettings(0);
  EXPECT_FLOAT_EQ(l.funnelDensity, 0.036f);
  EXPECT_FLOAT_EQ(l.dustDensity, 0.0135f);
  EXPECT_FLOAT_EQ(l.cloudDensity, 0.05f);
  EXPECT_FLOAT_EQ(l.funnelR, 0.368f);
  EXPECT_FLOAT_EQ(l.funnelG, 0.37168f);
  EXPECT_FLOAT_EQ(l.funnelB, 0.37904f);
  EXPECT_FLOAT_EQ(l.dustR, 0.438f);
  EXPECT_FLOAT_EQ(l.dustG, 0.393f);
  EXPECT_FLOAT_EQ(l.dustB, 0.338f);
  EXPECT_FLOAT_EQ(l.cloudR, 0.65f);
  EXPECT_FLOAT_EQ(l.cloudG, 0.6565f);
  EXPECT_FLOAT_EQ(l.cloudB, 0.6695f);
  // Darkness is clamped; warmth is not.
  obj->pblock2->SetValue(tp::funnelDarkness, 0, 1.5f);
  // A darkness of 1.5 counts as 1, so the full 0.42 comes off 0.62. At 0.6 the same sum gives 0.62
  // - 0.252 = 0.368, the red checked above.
  EXPECT_FLOAT_EQ(obj->ReadLookSettings(0).funnelR, 0.62f - 0.42f);
  obj->pblock2->SetValue(tp::funnelDarkness, 0, -0.2f);
  // A darkness below zero counts as 0, which leaves the cloud's red at its brightest, 0.92.
  EXPECT_FLOAT_EQ(obj->ReadLookSettings(0).cloudR, 0.92f);
  obj->pblock2->SetValue(tp::funnelDarkness, 0, 0.6f);
  obj->pblock2->SetValue(tp::dustWarmth, 0, 2.0f);
  l = obj->ReadLookSettings(0);
  // Dust red is the funnel's red plus a share that grows with warmth. The share is 0.28 at warmth
  // 2, against 0.438 - 0.368 = 0.07 with the defaults. Darkness is set back to 0.6 first, and the
  // funnel's red is taken from the same read.
  EXPECT_FLOAT_EQ(l.dustR, l.funnelR + 0.28f);
}

}  // namespace
