/*
 * Checks how cracks from a simulated blow reach the bonds between pieces. The vote that turns
 * particle labels into seed labels is tested alone on hand-made points, then whole cuts go through
 * FractureObject with an impact speed set. The rod is cut without a blow, with one, and again on
 * more threads, and the bonds of these runs are compared.
 */
#include "fracture/ImpactCracking.h"

#include <gtest/gtest.h>

#include <string>

#include "fracture/FractureObject.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

TEST(ImpactCracking, SeedsTakeTheMostFrequentLabelOfTheirParticles) {
  // The last seed has no particle near it, so it must end as -1, meaning no label.
  const std::vector<V3> seeds = {V3(0, 0, 0), V3(10, 0, 0), V3(0, 10, 0), V3(50, 50, 50)};
  const std::vector<V3> particles = {
      V3(0.5f, 0, 0),    V3(0, 0.5f, 0),  V3(0, 0, 0.5f),  // seed 0: labels 2, 2, 1
      V3(9.5f, 0, 0),    V3(10.5f, 0, 0),                  // seed 1: a tie of 3 and 1
      V3(0, 9, 0),                                         // seed 2: label 4
      V3(200, 200, 200),                                   // beyond four cells of every seed
  };
  const std::vector<std::int32_t> labels = {2, 2, 1, 3, 1, 4, 0};
  // The 5 is the cell size, so particles count only within 4 * 5 = 20 units of a seed. The tie at
  // seed 1 goes to the lower label, 1, although 3 comes first in the list.
  const std::vector<std::int32_t> voted = VoteSeedLabels(seeds, particles, labels, 5.0f);
  EXPECT_EQ(voted, (std::vector<std::int32_t>{2, 1, 4, -1}));
}

// A glass rod 40 units long (centimetres) cut into eight slabs by seeds along its axis.
FractureSettings RodSettings() {
  FractureSettings settings;
  // Seeds stand at x = 2.5, 7.5 up to 37.5, so the cuts fall halfway between them at x = 5, 10 up
  // to 35.
  for (int i = 0; i < 8; ++i) settings.seedPoints.emplace_back(2.5f + 5.0f * i, 2.0f, 2.0f);
  settings.pieceCount = 8;
  settings.threads = 1;
  settings.impactParticles = 600;
  settings.impactMaterial = 0;
  // The focus is the centre of the end face at x = 0. A radius of 6 reaches just past the first
  // slab, which ends at x = 5.
  settings.focusPoint = V3(0.0f, 2.0f, 2.0f);
  settings.impactRadius = 6.0f;
  return settings;
}

TEST(ImpactCracking, AHardBlowWeakensBondsAcrossCracks) {
  const FractureMesh rod = test::BoxMesh(V3(0, 0, 0), V3(40, 4, 4));
  FractureSettings settings = RodSettings();
  FractureResult still;
  std::string error;
  ASSERT_TRUE(FractureObject(rod, settings, still, error)) << error;
  EXPECT_EQ(still.crackClusters, 0);
  for (const PieceBond& bond : still.bonds) EXPECT_EQ(bond.strength, 1.0f);

  settings.impactSpeed = 600.0f;
  FractureResult hit;
  ASSERT_TRUE(FractureObject(rod, settings, hit, error)) << error;
  EXPECT_GE(hit.crackClusters, 2);
  EXPECT_GT(hit.impactMs, 0.0);
  // The blow may change strengths but not the cut itself, so the number of bonds must stay the
  // same.
  ASSERT_EQ(hit.bonds.size(), still.bonds.size());
  int across = 0;
  for (const PieceBond& bond : hit.bonds) {
    // Exact comparison works because a bond takes one of the two settings values unchanged.
    EXPECT_TRUE(bond.strength == settings.bondInside || bond.strength == settings.bondAcross);
    across += bond.strength == settings.bondAcross ? 1 : 0;
  }
  EXPECT_GT(across, 0);

  // The same cut on more threads gives the same clusters and strengths.
  settings.threads = 4;
  FractureResult threaded;
  ASSERT_TRUE(FractureObject(rod, settings, threaded, error)) << error;
  EXPECT_EQ(threaded.crackClusters, hit.crackClusters);
  ASSERT_EQ(threaded.bonds.size(), hit.bonds.size());
  // Comparing by index also requires the bonds to come in the same order for any thread count
  // tested here.
  for (std::size_t i = 0; i < hit.bonds.size(); ++i) {
    EXPECT_EQ(threaded.bonds[i].strength, hit.bonds[i].strength);
  }
}

TEST(ImpactCracking, OpenOrStretchedCutsAreNotCracked) {
  FractureSettings settings = RodSettings();
  settings.impactSpeed = 600.0f;
  // The rod's own seeds begin at x = 2.5, so they are replaced by two that fit the small box.
  settings.seedPoints = {V3(0.25f, 0.5f, 0.5f), V3(0.75f, 0.5f, 0.5f)};
  FractureResult result;
  std::string error;
  ASSERT_TRUE(FractureObject(test::OpenBoxMesh(), settings, result, error)) << error;
  EXPECT_EQ(result.crackClusters, 0);
  settings.mode = 4;
  // Clearing the seeds lets mode 4 place its own. The impact speed is still set, so zero clusters
  // here comes from the mode and not from a missing blow.
  settings.seedPoints.clear();
  ASSERT_TRUE(FractureObject(test::BoxMesh(V3(0, 0, 0), V3(40, 4, 4)), settings, result, error))
      << error;
  EXPECT_EQ(result.crackClusters, 0);
}

}  // namespace
}  // namespace shc
