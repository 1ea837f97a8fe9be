/*
 * Checks vector rotation, component-wise bounds, normalisation and products against values worked
 * by hand, then two ordering functors on small inputs. Results that must come out exact are
 * compared for equality, while rounded ones get a tolerance. The tests share no state and may run
 * in any order.
 */
#include "fracture/V3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fracture/OrderPredicates.h"

namespace shc {
namespace {

TEST(V3, RotateByIdentityAndHalfTurn) {
  const float identity[4] = {1, 0, 0, 0};
  const V3 v(0.3f, -2.0f, 5.0f);
  const V3 same = V3::Rotate(identity, v);
  EXPECT_EQ(same.x, v.x);
  EXPECT_EQ(same.y, v.y);
  EXPECT_EQ(same.z, v.z);

  // The real part comes first, so w = 0 and z = 1 is a half turn about z, which sends x to -x.
  const float halfTurnZ[4] = {0, 0, 0, 1};
  const V3 r = V3::Rotate(halfTurnZ, V3(1, 0, 0));
  EXPECT_NEAR(r.x, -1.0f, 1e-6f);
  EXPECT_NEAR(r.y, 0.0f, 1e-6f);
  EXPECT_NEAR(r.z, 0.0f, 1e-6f);

  // A quarter turn about x carries y onto z.
  const float s = std::sqrt(0.5f);
  // A quaternion holds the cosine and sine of half the angle, so a 90 degree turn uses 45 degrees
  // and both are sqrt(0.5).
  const float quarterX[4] = {s, s, 0, 0};
  const V3 q = V3::Rotate(quarterX, V3(0, 1, 0));
  EXPECT_NEAR(q.z, 1.0f, 1e-6f);
  EXPECT_NEAR(q.y, 0.0f, 1e-6f);
}

TEST(V3, MinMaxTakeTheOtherSideOfNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN stands in the first argument here, so the zero from the second must win.
  const V3 lo = V3::Min(V3(nan, 1, 2), V3(0, 3, 1));
  EXPECT_EQ(lo.x, 0.0f);
  EXPECT_EQ(lo.y, 1.0f);
  EXPECT_EQ(lo.z, 1.0f);
  const V3 hi = V3::Max(V3(nan, 1, 2), V3(0, 3, 1));
  EXPECT_EQ(hi.x, 0.0f);
  EXPECT_EQ(hi.y, 3.0f);
  EXPECT_EQ(hi.z, 2.0f);
}

TEST(V3, NormalizedDividesByTheLength) {
  const V3 n = V3::Normalized(V3(0, 3, 4));
  EXPECT_FLOAT_EQ(n.y, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  // 1e-21 squared is 1e-42, below the smallest normal float, so such lengths count as zero and
  // give the zero vector, not a NaN or an inexact direction.
  for (const V3& tiny : {V3(0, 0, 1e-21f), V3(1e-21f, 0, 0), V3(0, 0, 0)}) {
    const V3 z = V3::Normalized(tiny);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
  }
}

TEST(V3, CrossAndDot) {
  const V3 c = V3::Cross(V3(1, 0, 0), V3(0, 1, 0));
  EXPECT_EQ(c.z, 1.0f);
  EXPECT_EQ(V3::Dot(V3(1, 2, 3), V3(4, 5, 6)), 32.0f);
}

TEST(OrderPredicates, LoopMaxXGreaterPutsEmptyLoopsLast) {
  const std::vector<V2> points = {{-1e31f, 0.0f}, {2.0f, 0.0f}, {5.0f, 1.0f}};
  const LoopMaxXGreater greater{&points};
  const std::vector<std::int32_t> empty;
  EXPECT_TRUE(greater({1}, empty));
  EXPECT_FALSE(greater(empty, {1}));
  EXPECT_TRUE(greater({1, 2}, {1}));
  // A loop whose x are all at or below -1e30 keys like an empty one.
  EXPECT_FALSE(greater({0}, empty));
}

TEST(OrderPredicates, AngleLessMeasuresFromBTowardsA) {
  // With x at angle zero and y on the positive side, (1, 0.1) lies at about 5.7 degrees, before y
  // at 90. (0, -1) counts as -90 rather than 270, so it sorts before x.
  const AngleLess less{V3(0, 0, 0), V3(0, 1, 0), V3(1, 0, 0)};
  EXPECT_TRUE(less(V3(1, 0.1f, 0), V3(0, 1, 0)));
  EXPECT_TRUE(less(V3(0, -1, 0), V3(1, 0, 0)));
}

}  // namespace
}  // namespace shc
