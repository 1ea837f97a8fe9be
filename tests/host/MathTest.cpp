/*
 * Checks the host's math types, time intervals, strings and arrays against small results worked
 * out by hand. One convention ties the geometry together: points are row vectors, so the left
 * factor of a product acts first, and quaternions and boxes are held to the same order as
 * matrices. Rotated values are compared through ExpectNear or a tolerance argument, while
 * intervals, strings and arrays are compared exactly. Each test builds its own values and needs no
 * host fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/AngAxis.h"
#include "host/Box3.h"
#include "host/Interval.h"
#include "host/Matrix3.h"
#include "host/MaxString.h"
#include "host/Quat.h"
#include "host/Tab.h"
#include "tests/host/HostFixture.h"

using tn::test::ExpectNear;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
}

TEST(Matrix3, PointsAreRowVectorsSoProductsApplyLeftFirst) {
  // Translating first takes (1,0,0) to (2,0,0) and the quarter turn then gives (0,2,0). In the
  // other order the turn gives (0,1,0) and the translation (1,1,0).
  const Matrix3 translateThenRotate = TransMatrix(Point3(1, 0, 0)) * RotateZMatrix(kPi / 2);
  const Matrix3 rotateThenTranslate = RotateZMatrix(kPi / 2) * TransMatrix(Point3(1, 0, 0));
  ExpectNear(Point3(1, 0, 0) * translateThenRotate, Point3(0, 2, 0));
  ExpectNear(Point3(1, 0, 0) * rotateThenTranslate, Point3(1, 1, 0));
  // Rows are the images of the axes, row 3 the translation.
  const Matrix3 m = RotateZMatrix(kPi / 2) * TransMatrix(Point3(5, 6, 7));
  ExpectNear(m.GetRow(0), Point3(0, 1, 0));
  ExpectNear(m.GetRow(1), Point3(-1, 0, 0));
  ExpectNear(m.GetTrans(), Point3(5, 6, 7));
  // A vector has no position, so the translation row is left out; with it the result would be
  // (5,7,7).
  ExpectNear(VectorTransform(m, Point3(1, 0, 0)), Point3(0, 1, 0));
}

TEST(Matrix3, IncrementalOperationsApplyAfterAndPreOperationsBefore) {
  Matrix3 post = RotateZMatrix(kPi / 2);
  post.Translate(Point3(1, 2, 3));
  ExpectNear(post, RotateZMatrix(kPi / 2) * TransMatrix(Point3(1, 2, 3)));
  Matrix3 pre = RotateZMatrix(kPi / 2);
  // PreTranslate moves before the existing rotation, so the offset itself gets turned and (1,2,3)
  // ends up as the translation (-2,1,3). Translate above leaves it at (1,2,3).
  pre.PreTranslate(Point3(1, 2, 3));
  ExpectNear(pre, TransMatrix(Point3(1, 2, 3)) * RotateZMatrix(kPi / 2));
  // The origin goes to (0,1,0) and the turn about x then takes y to z. Had the rotation been put
  // in front, the origin would have stayed at (0,1,0).
  Matrix3 rx = TransMatrix(Point3(0, 1, 0));
  rx.RotateX(kPi / 2);
  ExpectNear(Point3(0, 0, 0) * rx, Point3(0, 0, 1));

  Matrix3 s = TransMatrix(Point3(1, 1, 1));
  // Without the second argument the translation row is left alone and just the axis rows are
  // scaled. With true, as below, the translation is scaled too.
  s.Scale(Point3(2, 3, 4));
  ExpectNear(s.GetTrans(), Point3(1, 1, 1));
  ExpectNear(s.GetRow(1), Point3(0, 3, 0));
  Matrix3 st = TransMatrix(Point3(1, 1, 1));
  st.Scale(Point3(2, 3, 4), true);
  ExpectNear(st.GetTrans(), Point3(2, 3, 4));
}

TEST(Matrix3, InverseUndoesAffineTransforms) {
  // A pure translation, a rigid motion, an uneven scale with a mirrored axis (determinant -3), and
  // a sheared matrix whose rows are not perpendicular. The last two fail if the inverse is taken
  // by transposing the rotation part.
  const Matrix3 cases[] = {
      TransMatrix(Point3(3, -4, 5)),
      RotateXMatrix(0.3f) * RotateYMatrix(-1.1f) * TransMatrix(Point3(1, 2, 3)),
      ScaleMatrix(Point3(2, 0.5f, -3)) * RotateZMatrix(2.0f) * TransMatrix(Point3(-7, 0, 1)),
      Matrix3(Point3(1, 0.4f, 0), Point3(0.2f, 1, 0.3f), Point3(0, 0, 2), Point3(9, 8, 7)),
  };
  for (const Matrix3& m : cases) {
    ExpectNear(m * Inverse(m), Matrix3());
    ExpectNear(Inverse(m) * m, Matrix3());
    const Point3 p(0.7f, -2.0f, 4.5f);
    ExpectNear((p * m) * Inverse(m), p);
  }
  // A singular matrix has no inverse; the host answers with the identity, never NaN.
  EXPECT_TRUE(Inverse(ScaleMatrix(Point3(1, 0, 1))).IsIdentity());
}

TEST(Matrix3, IdentityFlagsFollowChanges) {
  Matrix3 m;
  EXPECT_EQ(m.GetIdentFlags(), MAT_IDENT);
  m.SetTrans(Point3(1, 0, 0));
  // A nonzero translation clears the position flag alone; the rotation and scale flags have to
  // survive it.
  EXPECT_EQ(m.GetIdentFlags(), ROT_IDENT | SCL_IDENT);
  const Matrix3 r = RotateZMatrix(1.0f);
  // The scale flag is masked out, so the test accepts either answer for it after a product.
  EXPECT_EQ((m * r).GetIdentFlags() & (POS_IDENT | ROT_IDENT), 0u);
  m.IdentityMatrix();
  EXPECT_TRUE(m.IsIdentity());
}

TEST(Quat, MatrixConversionsRoundTrip) {
  struct Case {
    Point3 axis;
    float angle;
  };
  // At a half turn the quaternion's w is zero, so a conversion that divides by w breaks down. The
  // three axes and the diagonal make different components the largest there. The zero and 1e-4
  // angles cover the other end, where the axis part almost vanishes.
  const Case cases[] = {{{0, 0, 1}, 0.0f},
                        {{1, 0, 0}, 1e-4f},
                        {{0, 1, 0}, kPi / 2},
                        {{0, 0, 1}, kPi / 2},
                        {{1, 1, 0}, 2.0f},
                        {{1, -2, 3}, 3.1f},
                        {{1, 0, 0}, kPi},
                        {{0, 1, 0}, kPi},
                        {{0, 0, 1}, kPi},
                        {{1, 1, 1}, kPi},
                        {{0.3f, -0.2f, 0.9f}, -2.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.axis.x << "," << c.axis.y << "," << c.axis.z << " " << c.angle);
    const Quat q = QFromAngAxis(c.angle, c.axis);
    Matrix3 m;
    q.MakeMatrix(m);
    // q and -q describe the same rotation and the conversion may return either, hence SameRotation
    // and not a comparison of components.
    EXPECT_TRUE(Quat(m).SameRotation(q, 1e-5f));
    Matrix3 back;
    Quat(m).MakeMatrix(back);
    ExpectNear(back, m, 1e-5f);
    // Scale in the matrix does not change the rotation found.
    EXPECT_TRUE(Quat(ScaleMatrix(Point3(2, 3, 0.5f)) * m).SameRotation(q, 1e-5f));
  }
}

TEST(Quat, AngleAboutAnAxisTurnsCounterClockwise) {
  Matrix3 m;
  QFromAngAxis(kPi / 2, Point3(0, 0, 1)).MakeMatrix(m);
  ExpectNear(Point3(1, 0, 0) * m, Point3(0, 1, 0));
  ExpectNear(m, RotateZMatrix(kPi / 2));
  ExpectNear(RotateVector(QFromAngAxis(kPi / 2, Point3(1, 0, 0)), Point3(0, 1, 0)),
             Point3(0, 0, 1));
  Matrix3 aa;
  aa.SetRotate(AngAxis(Point3(0, 2, 0), kPi / 2));  // the axis need not be unit length
  ExpectNear(aa, RotateYMatrix(kPi / 2));
  // The axis keeps its direction and the angle stays positive; (0,0,1) with -1.25 would be the
  // same rotation but fails here.
  const AngAxis back(QFromAngAxis(1.25f, Point3(0, 0, -1)));
  EXPECT_NEAR(back.angle, 1.25f, 1e-5f);
  ExpectNear(back.axis, Point3(0, 0, -1));
  Matrix3 transposed;
  // The second argument asks for the transpose, which for a rotation is its inverse, the turn by
  // the opposite angle.
  QFromAngAxis(kPi / 2, Point3(0, 0, 1)).MakeMatrix(transposed, true);
  ExpectNear(transposed, RotateZMatrix(-kPi / 2));
}

TEST(Quat, ProductsComposeLikeMatrices) {
  const Quat a = QFromAngAxis(kPi / 2, Point3(0, 0, 1));
  const Quat b = QFromAngAxis(kPi / 2, Point3(1, 0, 0));
  Matrix3 ma, mb, mab, mba;
  a.MakeMatrix(ma);
  b.MakeMatrix(mb);
  (a * b).MakeMatrix(mab);
  (b * a).MakeMatrix(mba);
  ExpectNear(mab, ma * mb);
  ExpectNear(mba, mb * ma);
  // a then b takes x to y, then y to z.
  ExpectNear(Point3(1, 0, 0) * mab, Point3(0, 0, 1));
  // Guards the checks above: if the two orders gave equal matrices, a swapped product would pass
  // unnoticed.
  EXPECT_FALSE(mab.Equals(mba, 1e-3f));
  Quat c = a;
  c *= b;
  EXPECT_TRUE(c.Equals(a * b));
  EXPECT_TRUE((a * a.Inverse()).SameRotation(Quat(), 1e-6f));
}

TEST(Quat, SlerpInterpolatesAlongTheShorterArc) {
  const Quat q0;
  const Quat q1 = QFromAngAxis(kPi / 2, Point3(0, 0, 1));
  EXPECT_TRUE(Slerp(q0, q1, 0.5f).SameRotation(QFromAngAxis(kPi / 4, Point3(0, 0, 1)), 1e-5f));
  EXPECT_TRUE(Slerp(q0, q1, 0.0f).SameRotation(q0, 1e-6f));
  EXPECT_TRUE(Slerp(q0, q1, 1.0f).SameRotation(q1, 1e-6f));
  // -q1 is the same rotation: the result must not go the long way round.
  EXPECT_TRUE(Slerp(q0, -q1, 0.5f).SameRotation(QFromAngAxis(kPi / 4, Point3(0, 0, 1)), 1e-5f));
  // A zero quaternion has no length to divide by, so Normalize has to answer with the identity.
  Quat zero(0, 0, 0, 0);
  EXPECT_TRUE(zero.Normalize().IsIdentity());
}

TEST(Box3, StartsEmptyAndGrows) {
  Box3 b;
  EXPECT_TRUE(b.IsEmpty());
  // An empty box has no corners to carry over, so transforming it, or adding it to another box,
  // must not produce an extent.
  EXPECT_TRUE((b * RotateZMatrix(1.0f)).IsEmpty());
  b += Box3();
  EXPECT_TRUE(b.IsEmpty());
  b += Point3(1, 2, 3);
  EXPECT_FALSE(b.IsEmpty());
  // A single point gives zero width yet is not empty, so emptiness cannot be tested by the width.
  EXPECT_EQ(b.Width(), Point3(0, 0, 0));
  b += Point3(-1, 4, 0);
  ExpectNear(b.Center(), Point3(0, 3, 1.5f));
  ExpectNear(b.Width(), Point3(2, 2, 3));
  EXPECT_TRUE(b.Contains(Point3(0, 3, 1)));
  EXPECT_FALSE(b.Contains(Point3(0, 5, 1)));
  b.Init();
  EXPECT_TRUE(b.IsEmpty());
}

TEST(Box3, CornersFollowTheBitsOfTheirIndex) {
  const Box3 b(Point3(-1, -2, -3), Point3(1, 2, 3));
  // Bit 0 picks the x side, bit 1 the y side and bit 2 the z side. Index 5 is binary 101, so x and
  // z take the maximum and y the minimum: (1,-2,3).
  const Point3 expected[8] = {{-1, -2, -3}, {1, -2, -3}, {-1, 2, -3}, {1, 2, -3},
                              {-1, -2, 3},  {1, -2, 3},  {-1, 2, 3},  {1, 2, 3}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], expected[i]) << i;
  // The result bounds the turned corners. The new x is 10 - y, from 8 to 12, and the new y is the
  // old x, from -1 to 1.
  const Box3 moved = b * (RotateZMatrix(kPi / 2) * TransMatrix(Point3(10, 0, 0)));
  ExpectNear(moved.pmin, Point3(8, -1, -3));
  ExpectNear(moved.pmax, Point3(12, 1, 3));
}

TEST(Interval, EmptyForeverAndIntersections) {
  EXPECT_TRUE(NEVER.Empty());
  EXPECT_TRUE(Interval().Empty());
  EXPECT_FALSE(FOREVER.Empty());
  EXPECT_TRUE(FOREVER.InInterval(TIME_NegInfinity + 1));
  EXPECT_FALSE(NEVER.InInterval(0));
  Interval i(0, 100);
  EXPECT_TRUE(i.InInterval(0));
  // Both ends belong to the interval, which is why [0,100] and [101,200] share no tick below.
  EXPECT_TRUE(i.InInterval(100));
  EXPECT_FALSE(i.InInterval(101));
  EXPECT_EQ(i & Interval(50, 200), Interval(50, 100));
  EXPECT_TRUE((i & Interval(101, 200)).Empty());
  i &= FOREVER;
  EXPECT_EQ(i, Interval(0, 100));
  // A default interval is empty, so the first time added becomes both ends, [5,5], and -3 then
  // stretches it to [-3,5].
  Interval grow;
  grow += 5;
  grow += -3;
  EXPECT_EQ(grow, Interval(-3, 5));
}

TEST(MaxString, FormatsAndSlices) {
  MSTR s;
  // In this wide format %s takes a wide string and %S a narrow one, as on Windows; standard C
  // reads %s as narrow.
  s.printf(L"%s has %d %S", L"node", 3, "keys");
  EXPECT_EQ(s, L"node has 3 keys");
  EXPECT_EQ(s.Length(), 15);
  EXPECT_EQ(s.first(L' '), 4);
  EXPECT_EQ(s.last(L' '), 10);
  EXPECT_EQ(s.Substr(5, 3), L"has");
  // The count is cut at the end of the string, and a start beyond the end gives an empty string.
  EXPECT_EQ(s.Substr(12, 100), L"eys");
  EXPECT_EQ(s.Substr(99, 1), L"");
  EXPECT_EQ(MSTR::FromUTF8("\xc3\xa9t\xc3\xa9").ToUTF8(), "\xc3\xa9t\xc3\xa9");
}

TEST(Tab, AppendsInsertsAndDeletes) {
  Tab<int> t;
  const int v[] = {1, 2, 3};
  // Append returns the index of the first new element, 0 for an empty table.
  EXPECT_EQ(t.Append(3, v), 0);
  const int x = 9;
  t.Insert(1, 1, &x);
  EXPECT_EQ(t.Count(), 4);
  EXPECT_EQ(t[1], 9);
  // The insertion left 1, 9, 2, 3; removing two from the front leaves 2, 3.
  t.Delete(0, 2);
  EXPECT_EQ(t.Count(), 2);
  EXPECT_EQ(t[0], 2);
  t.Delete(5, 1);  // out of range: nothing
  EXPECT_EQ(t.Count(), 2);
}
