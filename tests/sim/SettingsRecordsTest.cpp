/*
 * Pins the default values of the settings records, so that a changed default shows up as a failed
 * test. VortexParams is read through its raw bytes, which also fixes where each value is stored,
 * while the particle, grid, view, storm and look records are read by field name. The look defaults
 * are compared with colours and densities worked out from formulas, the others with written-out
 * values. Each test makes its own records, so the order of the tests does not matter.
 */
#include "plugin/SettingsRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "vortex/VortexParams.h"

namespace {

// The defaults as stored bytes: the record is a format, so its defaults are checked by offset.
TEST(VortexParams, DefaultsByOffset) {
  const tn::VortexParams p;
  const struct {
    int offset;
    float value;
  } floats[] = {{0, 0},   {4, 0},      {8, 0},      {12, 0},     {16, 0},  {20, 600},   {24, 0},
                {28, 0},  {32, 1.6f},  {36, 0},     {40, 0.15f}, {44, 70}, {48, 40},    {52, 3},
                {56, 1},  {60, 0.9f},  {68, 25},    {72, 60},    {76, 45}, {80, 1.4f},  {84, 0.25f},
                {92, 30}, {96, 0.18f}, {100, 0.8f}, {104, 8},    {108, 5}, {112, 2.5f}, {116, 120},
                {120, 1}, {124, 18},   {128, 900},  {132, 0}};
  // These three offsets are the gaps in the float table. They need their own type: the integer 1
  // read as a float would be a tiny denormal, not 1.
  const struct {
    int offset;
    int32_t value;
  } ints[] = {{64, 1}, {88, 0}, {136, 1}};
  const auto* bytes = reinterpret_cast<const unsigned char*>(&p);
  for (const auto& f : floats) {
    float v;
    // Copying the four bytes avoids reading the record through a pointer of another type, which
    // the aliasing rules do not allow.
    std::memcpy(&v, bytes + f.offset, 4);
    EXPECT_EQ(v, f.value) << "offset " << f.offset;
  }
  for (const auto& i : ints) {
    int32_t v;
    std::memcpy(&v, bytes + i.offset, 4);
    EXPECT_EQ(v, i.value) << "offset " << i.offset;
  }
  // The 35 rows of 4 bytes cover offsets 0 to 139 without a gap. A field added to the record needs
  // a row of its own and a higher count here.
  EXPECT_EQ(sizeof(floats) / sizeof(floats[0]) + sizeof(ints) / sizeof(ints[0]), 35u);
}

TEST(SettingsRecords, ParticleGridAndViewDefaults) {
  const TnParticleSettings s;
  EXPECT_EQ(s.capacity, 4000000);
  EXPECT_EQ(s.dustRate, 400000.0f);
  EXPECT_EQ(s.debrisRate, 15000.0f);
  EXPECT_EQ(s.cloudRate, 300000.0f);
  EXPECT_EQ(s.dustLife, 14.0f);
  EXPECT_EQ(s.debrisLife, 30.0f);
  EXPECT_EQ(s.cloudLife, 6.0f);
  EXPECT_EQ(s.pickupRadius, 3.0f);
  // Fractions carry the f suffix because EXPECT_EQ is exact, and 0.15f is not the same value as
  // the double 0.15.
  EXPECT_EQ(s.dustLag, 0.15f);
  EXPECT_EQ(s.debrisLag, 1.8f);
  EXPECT_EQ(s.debrisWeight, 0.6f);
  EXPECT_EQ(s.funnelWidth, 0.55f);
  EXPECT_EQ(s.groundZ, 0.0f);
  EXPECT_EQ(s.bounce, 0.2f);
  EXPECT_EQ(s.friction, 0.6f);

  const TnGridSettings g;
  EXPECT_EQ(g.enabled, 0);
  EXPECT_EQ(g.resolution, 96);
  EXPECT_EQ(g.domainSize, 0.0f);
  EXPECT_EQ(g.analyticShare, 0.5f);
  EXPECT_EQ(g.forcing, 2.0f);
  EXPECT_EQ(g.vorticity, 0.4f);
  EXPECT_EQ(g.buoyancy, 1.0f);
  EXPECT_EQ(g.dissipation, 0.05f);
  EXPECT_EQ(g.pressureIters, 30);

  const TnViewSettings v;
  EXPECT_EQ(v.pointBudget, 1500000);
  EXPECT_EQ(v.dustFraction, 1.0f);
  EXPECT_EQ(v.debrisFraction, 1.0f);
  EXPECT_EQ(v.cloudFraction, 1.0f);
  EXPECT_EQ(v.dustColour, 0xff4f6a86u);
  EXPECT_EQ(v.debrisColour, 0xff2b3440u);
  EXPECT_EQ(v.cloudColour, 0xffc8c4beu);
  EXPECT_EQ(v.heightShade, 1);
  EXPECT_EQ(v.colourMode, 0);
  EXPECT_EQ(v.customR, 0.25f);
  EXPECT_EQ(v.customG, 0.5f);
  EXPECT_EQ(v.customB, 0.8f);
  EXPECT_EQ(v.velocityMax, 80.0f);
}

// The expected values are written out here, not read from the parameter definitions, so a default
// changed there has to be changed here too.
TEST(SettingsRecords, StormDefaultsAreTheParameterDefaults) {
  const TnStormSettings s;
  EXPECT_EQ(s.cloudOn, 1);
  EXPECT_EQ(s.radius, 1500.0f);
  EXPECT_EQ(s.depth, 2500.0f);
  EXPECT_EQ(s.coverage, 0.75f);
  EXPECT_EQ(s.detail, 450.0f);
  EXPECT_EQ(s.darkness, 0.55f);
  EXPECT_EQ(s.pointCount, 400000);
  EXPECT_EQ(s.spin, 1.0f);
  EXPECT_EQ(s.seed, 11);
  EXPECT_EQ(s.lightningOn, 1);
  EXPECT_EQ(s.strikesPerMinute, 12.0f);
  EXPECT_EQ(s.toGround, 0.6f);
  EXPECT_EQ(s.branching, 0.6f);
  EXPECT_EQ(s.brightness, 1.0f);
  EXPECT_EQ(s.boltWidth, 1.5f);
  EXPECT_EQ(s.lightningSeed, 3);
}

TEST(SettingsRecords, LookDefaultsAreTheDefaultLook) {
  // Densities 3, 1.5 and 1, darkness 0.6 and warmth 0.5 through the look formulas.
  const double d = 0.6, w = 0.5, u = 0.62 - 0.42 * d, c = 0.92 - 0.45 * d;
  // With these inputs u = 0.62 - 0.252 = 0.368 and c = 0.92 - 0.27 = 0.65.
  const TnLookSettings l;
  // The formulas run in double, so the comparison allows a few units of float rounding. The
  // densities come to 0.036, 0.0135 and 0.05.
  EXPECT_FLOAT_EQ(l.funnelDensity, 3 * 0.012);
  EXPECT_FLOAT_EQ(l.dustDensity, 1.5 * 0.009);
  EXPECT_FLOAT_EQ(l.cloudDensity, 1 * 0.05);
  EXPECT_FLOAT_EQ(l.funnelR, u);
  EXPECT_FLOAT_EQ(l.funnelG, 1.01 * u);
  EXPECT_FLOAT_EQ(l.funnelB, 1.03 * u);
  // Warmth raises red most and lowers blue: 0.438, 0.393 and 0.338 from the shared base of 0.368.
  EXPECT_FLOAT_EQ(l.dustR, u + 0.14 * w);
  EXPECT_FLOAT_EQ(l.dustG, u + 0.05 * w);
  EXPECT_FLOAT_EQ(l.dustB, u - 0.06 * w);
  EXPECT_FLOAT_EQ(l.cloudR, c);
  EXPECT_FLOAT_EQ(l.cloudG, 1.01 * c);
  EXPECT_FLOAT_EQ(l.cloudB, 1.03 * c);
}

}  // namespace
