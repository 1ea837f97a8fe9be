/*
 * Runs whole cuts through FractureObject and checks which of the later steps, roughening, grouping
 * and reinforcement, take place for a given cutter and mode. Each test starts from one set of
 * settings, cuts, then changes a single setting and cuts again, so a difference can be put down to
 * that setting. A roughened piece is recognised by its saved earlier vertices, and reinforcement
 * by the chains in the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "fracture/FractureObject.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// Chain points are stored in the frame of the piece that holds them, with pieces[k] naming the
// holder of points[k]. Rotating first and then adding the position brings the point back to the
// world.
V3 ChainPoint(const FractureResult& result, const RebarChain& chain, std::size_t k) {
  const Piece& piece = result.pieces[static_cast<std::size_t>(chain.pieces[k])];
  return piece.position + V3::Rotate(piece.rotation, chain.points[k]);
}

TEST(FracturePipeline, OwnRoadRoughensAndReinforces) {
  const FractureMesh beam = test::BoxMesh(V3(0, 0, 0), V3(100, 20, 20));
  FractureSettings settings;
  settings.pieceCount = 6;
  settings.threads = 2;
  settings.roughness = 0.5f;
  settings.rebar = 1;
  FractureResult result;
  std::string error;
  ASSERT_TRUE(FractureObject(beam, settings, result, error)) << error;
  EXPECT_FALSE(result.rebarChains.empty());
  for (const Piece& piece : result.pieces) {
    EXPECT_FALSE(piece.verticesBeforeRoughening.empty());
    EXPECT_TRUE(test::MeshClosed(piece.triangles));
  }

  // The stretched road gets no reinforcement.
  settings.mode = 4;
  // The result still holds the chains of the first cut, so an empty list also shows that they were
  // cleared.
  ASSERT_TRUE(FractureObject(beam, settings, result, error)) << error;
  EXPECT_TRUE(result.rebarChains.empty());
}

TEST(FracturePipeline, BlastRoadsRoughenOnlyVoronoiAndGroup) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(30, 30, 30));
  FractureSettings settings;
  settings.cutter = 1;
  settings.pieceCount = 10;
  settings.roughness = 0.7f;
  settings.groupMode = 1;
  settings.groupRadius = 12.0f;
  settings.rebar = 1;
  settings.rebarCover = 2.0f;
  FractureResult voronoi;
  std::string error;
  ASSERT_TRUE(FractureObject(cube, settings, voronoi, error)) << error;
  // One grouped piece is enough, as pieces outside the groups have a negative number.
  bool grouped = false;
  for (const Piece& piece : voronoi.pieces) {
    EXPECT_FALSE(piece.verticesBeforeRoughening.empty());
    EXPECT_TRUE(test::MeshClosed(piece.triangles));
    grouped = grouped || piece.group >= 0;
  }
  EXPECT_TRUE(grouped);
  EXPECT_FALSE(voronoi.rebarChains.empty());

  // Roughness and the rest stay as they were. Slicing takes the roughness into the cut surface
  // itself, so the pieces must arrive without saved vertices from a later step.
  settings.cutter = 2;
  FractureResult sliced;
  ASSERT_TRUE(FractureObject(cube, settings, sliced, error)) << error;
  for (const Piece& piece : sliced.pieces) EXPECT_TRUE(piece.verticesBeforeRoughening.empty());
}

TEST(FracturePipeline, WallsReinforcementFindsThePieceOfTheNearestSeed) {
  // A bar along the box's bottom wall: every point is held by the piece whose own seed is the
  // nearest merged seed, which needs seed indices shifted with the walls' pieces.
  const FractureMesh box = test::BoxMesh(V3(0, 0, 0), V3(4, 4, 4));
  FractureSettings settings;
  settings.mode = 5;
  settings.threads = 1;
  settings.rebar = 1;
  settings.metresPerUnit = 1.0f;
  settings.rebarCover = 0.05f;
  settings.rebarHalfWidth = 0.3f;
  // Far longer than the path, which measures 3.6 units from x = 0.2 to x = 3.8.
  settings.rebarTieSpacing = 100.0f;
  settings.rebarPath = {V3(0.2f, 0.3f, 2.0f), V3(3.8f, 0.3f, 2.0f)};
  FractureResult result;
  std::string error;
  ASSERT_TRUE(FractureObject(box, settings, result, error)) << error;
  ASSERT_FALSE(result.rebarChains.empty());
  for (const RebarChain& chain : result.rebarChains) {
    for (std::size_t k = 0; k < chain.points.size(); ++k) {
      const V3 p = ChainPoint(result, chain, k);
      // A plain search over all merged seeds gives an answer independent of the cutter; on a tie
      // the lower index is kept.
      float best = 1e30f;
      std::size_t nearest = 0;
      for (std::size_t s = 0; s < result.seeds.size(); ++s) {
        const float d = V3::Length(result.seeds[s] - p);
        if (d < best) {
          best = d;
          nearest = s;
        }
      }
      const Piece& holder = result.pieces[static_cast<std::size_t>(chain.pieces[k])];
      // Each wall is cut with seeds numbered from zero, then the lists are joined. If the first
      // wall had 10 seeds, a piece of the next wall with seed 2 must say 12, or it would point at
      // another wall's seed.
      EXPECT_EQ(holder.seedIndex, static_cast<std::int32_t>(nearest));
    }
  }

  // Without a path the walls get no reinforcement.
  settings.rebarPath.clear();
  ASSERT_TRUE(FractureObject(box, settings, result, error)) << error;
  EXPECT_TRUE(result.rebarChains.empty());
}

}  // namespace
}  // namespace shc
