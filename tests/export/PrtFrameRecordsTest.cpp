/*
 * Checks how FillPrtRecords merges simulated particles and cloud points into one array of PRT
 * records. Particles come first and cloud points follow, with ids running on across both.
 * Positions and velocities are multiplied by the scene scale, while ages and colours are not. The
 * caller sizes the output for both counts together.
 */
#include "export/PrtFrameRecords.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstring>
#include <vector>

namespace {

TEST(PrtFrameRecords, ParticlesThenCloudPointsInSceneUnits) {
  const float positions[6] = {1, 2, 3, -4, 5, -6};
  const float velocities[6] = {0.5f, 0, -1, 2, 2, 2};
  const uint8_t kinds[2] = {2, 0};
  const float ages[2] = {0.25f, 1.0f};
  // Particle colours hold red in bits 16 to 23 and blue in the low byte, the reverse of the cloud
  // colours below. Mixing up the two layouts would swap red and blue.
  const uint32_t colours[2] = {0xFF8000u, 0x0000FFu};
  const float cloudXyz[3] = {10, 20, 30};
  const uint32_t cloudColours[1] = {0x03336699u};  // red 0x99, green 0x66, blue 0x33
  std::vector<PrtParticle> out(3);
  FillPrtRecords({positions, velocities, kinds, ages, colours, 2}, {cloudXyz, cloudColours, 1},
                 100.0f, out.data());
  EXPECT_EQ(out[0].position[2], 300.0f);
  EXPECT_EQ(out[0].velocity[0], 50.0f);
  EXPECT_EQ(out[0].colour[0], 1.0f);
  EXPECT_EQ(out[0].colour[1], 128.0f / 255.0f);
  EXPECT_EQ(out[0].colour[2], 0.0f);
  EXPECT_EQ(out[0].age, 0.25f);
  EXPECT_EQ(out[0].mtlIndex, 2);
  EXPECT_EQ(out[0].id, 0);
  EXPECT_EQ(out[1].colour[2], 1.0f);
  EXPECT_EQ(out[1].id, 1);
  EXPECT_EQ(out[2].position[1], 2000.0f);
  // Cloud points have no velocity or age in the input, so these fields must be written as zero.
  for (float v : out[2].velocity) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(out[2].colour[0], 0x99 / 255.0f);
  EXPECT_EQ(out[2].colour[1], 0x66 / 255.0f);
  EXPECT_EQ(out[2].colour[2], 0x33 / 255.0f);
  EXPECT_EQ(out[2].age, 0.0f);
  EXPECT_EQ(out[2].mtlIndex, kPrtCloudPointMaterial);
  EXPECT_EQ(out[2].id, 2);
}

TEST(PrtFrameRecords, SameRecordsOnOneThreadAndMany) {
  const int n = 100000, s = 3000;
  const size_t ns = static_cast<size_t>(n), ss = static_cast<size_t>(s);
  std::vector<float> xyz(ns * 3), vel(ns * 3), ages(ns), cloud(ss * 3);
  std::vector<uint8_t> kinds(ns);
  std::vector<uint32_t> colours(ns), cloudColours(ss);
  for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = vel[i] = float(i) * 0.01f;
  for (int i = 0; i < n; ++i) kinds[size_t(i)] = uint8_t(i % 3), colours[size_t(i)] = uint32_t(i);
  for (size_t i = 0; i < cloud.size(); ++i) cloud[i] = -float(i);
  const TnFrameParticles p{xyz.data(), vel.data(), kinds.data(), ages.data(), colours.data(), n};
  const TnFramePoints c{cloud.data(), cloudColours.data(), s};
  std::vector<PrtParticle> many(ns + ss), one(ns + ss);
  FillPrtRecords(p, c, 3.0f, many.data());
  {
    // The limit holds only while this object lives, so the first fill runs with the default
    // parallelism and the second on one thread.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    FillPrtRecords(p, c, 3.0f, one.data());
  }
  // Comparing bytes also catches differences that a float comparison would hide, such as 0.0
  // against -0.0.
  EXPECT_EQ(std::memcmp(many.data(), one.data(), many.size() * sizeof(PrtParticle)), 0);
  EXPECT_EQ(many.back().id, n + s - 1);
}

}  // namespace
