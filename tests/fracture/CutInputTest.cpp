// What the cutter refuses or mends before it cuts, and Esc during a cut.
#include "fracture/CutInput.h"

#include <gtest/gtest.h>

#include <string>

#include "fracture/FractureObject.h"
#include "platform/Keyboard.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// The counts must be refused before anything is sized by them. The impact case keeps the default
// piece count, so the particle limit is the one that answers. The limits named in the sentences
// are 2^20 pieces and 2^22 particles.
TEST(CutInput, CountsBeyondMemoryAreRefusedAtOnce) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  FractureSettings own;
  own.pieceCount = 2000000000;
  FractureSettings slicing = own;
  slicing.cutter = 2;
  FractureSettings impact;
  impact.impactSpeed = 30.0f;
  impact.impactParticles = 2000000000;
  const std::string pieces =
      "The piece count 2000000000 is more than the cutter can hold; at most 1048576 pieces are "
      "cut at once.";
  const std::string particles =
      "The impact particle count 2000000000 is more than the impact model can hold; at most "
      "4194304 particles are used.";
  const struct {
    FractureSettings settings;
    const std::string* sentence;
  } cases[] = {{own, &pieces}, {slicing, &pieces}, {impact, &particles}};
  for (const auto& c : cases) {
    FractureResult result;
    // Old pieces are planted so that a refusal is seen to clear the result.
    result.pieces.resize(2);
    std::string error;
    EXPECT_FALSE(FractureObject(cube, c.settings, result, error));
    EXPECT_EQ(error, *c.sentence);
    EXPECT_TRUE(result.pieces.empty());
  }
  // The walls mode sizes its cuts by the walls and never reads the piece count.
  FractureSettings walls = own;
  walls.mode = 5;
  walls.wallPieceSize = 0.5f;
  walls.wallThickness = 0.05f;
  FractureResult result;
  std::string error;
  EXPECT_TRUE(FractureObject(cube, walls, result, error)) << error;
}

TEST(CutInput, EscStopsEveryRoad) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  FractureSettings own;
  own.pieceCount = 400;
  own.threads = 2;
  FractureSettings slicing;
  slicing.cutter = 2;
  slicing.pieceCount = 200;
  FractureSettings voronoi = slicing;
  voronoi.cutter = 3;
  FractureSettings walls;
  walls.mode = 5;
  walls.wallPieceSize = 0.2f;
  walls.wallThickness = 0.05f;
  walls.threads = 2;
  FractureSettings impact;
  impact.pieceCount = 8;
  // One thread keeps the number of polls made by the cells fixed at one. With the allowance of one
  // poll set below, the stop then lands in the impact model and not in the cells.
  impact.threads = 1;
  impact.impactSpeed = 30.0f;
  impact.impactParticles = 2000;
  for (const FractureSettings& settings : {own, slicing, voronoi, walls, impact}) {
    // The cell, wall or slice loops poll first; the impact model is reached after the cells,
    // which poll once on one thread.
    platform::SetEscAfterPolls(settings.impactSpeed > 0.0f ? 1 : 0);
    FractureResult result;
    std::string error;
    EXPECT_FALSE(FractureObject(cube, settings, result, error));
    EXPECT_EQ(error, "The cut was stopped with Esc.");
    // Shows that the cut really asked for the key, and did not fail for some other reason.
    EXPECT_GT(platform::EscPollCount(), 0);
  }
  // Removes the simulated key press. The settings of the first stopped case must now succeed, so a
  // stop leaves nothing behind that would end later cuts.
  platform::SetEscHook({});
  FractureResult result;
  std::string error;
  EXPECT_TRUE(FractureObject(cube, own, result, error)) << error;
}

// Near 3000 neighbouring floats lie about 0.00024 apart, which is coarse for a box one unit wide.
// Cutting about the centre keeps the small distances exact; the results must then be moved back,
// so seeds, piece positions and bond centroids are each checked against the offset.
TEST(CutInput, FarObjectsAreCutAboutTheirCentreAndComeBackInPlace) {
  const V3 offset(2000.0f, -3000.0f, 1000.0f);
  FractureMesh far = test::BoxMesh(offset, offset + V3(2, 1, 1));
  FractureSettings settings;
  settings.pieceCount = 20;
  settings.focusPoint = offset;  // moves with the object
  settings.groupMode = 1;
  settings.groupRadius = 0.5f;
  FractureResult result;
  std::string error;
  ASSERT_TRUE(FractureObject(far, settings, result, error)) << error;
  EXPECT_EQ(result.openPieces, 0);
  for (const V3& s : result.seeds) {
    EXPECT_GE(s.x, offset.x);
    EXPECT_LE(s.x, offset.x + 2.0f);
  }
  // The middle plus or minus 0.5 is exactly the box's extent in y, so a piece left in the centred
  // frame, near y = 0, would miss by thousands.
  for (const Piece& p : result.pieces) EXPECT_NEAR(p.position.y, offset.y + 0.5f, 0.5f);
  for (const PieceBond& b : result.bonds) EXPECT_NEAR(b.centroid.z, offset.z + 0.5f, 0.5f);
}

TEST(CutInput, InwardWoundClosedMeshIsTurnedOutward) {
  FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  CutInput input;
  MakeCutInput(cube, FractureSettings(), input);
  EXPECT_FALSE(input.turnedOutward);
  EXPECT_EQ(input.mesh.triangles, cube.triangles);
  FractureMesh inward = cube;
  for (std::size_t t = 0; t < inward.triangles.size(); t += 3) {
    // Swapping two corners reverses a triangle's winding, which turns the sign of the enclosed
    // volume.
    std::swap(inward.triangles[t + 1], inward.triangles[t + 2]);
  }
  MakeCutInput(inward, FractureSettings(), input);
  EXPECT_TRUE(input.turnedOutward);
  // Equality of the index lists asks for more than the right winding: the second and third corners
  // must be the ones exchanged. Swapping the first two of (a, c, b) would give (c, a, b), wound
  // correctly but not equal.
  EXPECT_EQ(input.mesh.triangles, cube.triangles);
  // An open surface has no inside to judge by and is left as it is.
  FractureMesh open = test::OpenBoxMesh();
  for (std::size_t t = 0; t < open.triangles.size(); t += 3) {
    std::swap(open.triangles[t + 1], open.triangles[t + 2]);
  }
  // The same input object is reused after a call that set the flag, so the flag has to be written
  // on each call, also when nothing is turned.
  MakeCutInput(open, FractureSettings(), input);
  EXPECT_FALSE(input.turnedOutward);
}

}  // namespace
}  // namespace shc
