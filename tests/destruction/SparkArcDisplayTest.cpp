// The spark arcs of a destruction in the viewport: they join the lightning item's lines on the
// frames they are lit, in the node's object space.
#include <gtest/gtest.h>

#include "destruction/DestructionKey.h"
#include "destruction/Playback.h"
#include "tests/destruction/DestructFixture.h"
#include "tests/plugin/DisplayFixture.h"

namespace tn::test {
namespace {

using SparkArcDisplay = DisplayTest;

TEST_F(SparkArcDisplay, LitArcsBecomeLightningLines) {
  obj->pblock2->SetValue(tp::lightning, 0, 0);
  DestructFixture f = MakeDestructFixture();
  obj->destruct = f.destruct;
  obj->sparkArcs = f.arcs;
  AnimateSuspend noKeys;
  node->SetNodeTM(0, TransMatrix(Point3(100, 0, 0)));
  // Built for this path: the mesh's path check leaves it alone.
  obj->destructKey = DestructionKey(node);
  int lit = 0;
  for (int frame = 8; frame <= 16; ++frame) {
    std::vector<TnArcSegment> segments;
    obj->DrawSparkArcs(Frame(frame), segments);
    Update(frame);
    ASSERT_NE(obj->lightningItem, nullptr);
    EXPECT_EQ(obj->lightningItem->points.size(), 2 * segments.size()) << frame;
    if (frame < 10 || frame > 14) {
      EXPECT_TRUE(segments.empty()) << frame;
    }
    if (segments.empty()) continue;
    ++lit;
    // Metres (one unit a metre here) taken into the node's space.
    EXPECT_NEAR(obj->lightningItem->points[0].x, segments[0].a.x - 100.0f, 1e-3f);
    EXPECT_NEAR(obj->lightningItem->points.back().z, segments.back().b.z, 1e-3f);
  }
  EXPECT_GT(lit, 0);
}

}  // namespace
}  // namespace tn::test
