/*
 * Checks how animation controllers store keys and give values between them, first for a single
 * float track and then for a whole transform. Keys arrive either through the key interface, which
 * needs a sort after appending out of order, or through SetValue and SetLocalTM, whose effect
 * depends on the global animate switch. HostTest resets that switch around each test. Controllers
 * made here are released with DeleteThis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/KeyTrack.h"
#include "host/PRSControl.h"
#include "tests/host/HostFixture.h"

using tn::test::ExpectNear;
using tn::test::HostTest;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Evaluates with the widest validity, so the interval handed back shows how far the controller
// itself narrowed it. The -1 start value makes an evaluation that wrote nothing visible.
float FloatAt(Control* c, TimeValue t, Interval* valid = nullptr) {
  Interval iv = FOREVER;
  float v = -1.0f;
  c->GetValue(t, &v, iv);
  if (valid) *valid = iv;
  return v;
}

// Appends at the end whatever the time, so a caller that adds keys out of order must call SortKeys
// before evaluating.
void AppendFloatKey(IKeyControl* keys, TimeValue t, float v) {
  ILinFloatKey k;
  k.time = t;
  k.val = v;
  keys->AppendKey(&k);
}

class ControllerTest : public HostTest {};

TEST_F(ControllerTest, FloatKeysInterpolateLinearlyAndHoldOutside) {
  Control* c = static_cast<Control*>(
      CreateInstance(CTRL_FLOAT_CLASS_ID, Class_ID(LININTERP_FLOAT_CLASS_ID, 0)));
  ASSERT_NE(c, nullptr);
  IKeyControl* keys = GetKeyControlInterface(c);
  ASSERT_NE(keys, nullptr);
  // Appended out of order: the controller evaluates them in time order.
  AppendFloatKey(keys, 3200, 0.0f);
  AppendFloatKey(keys, 1600, 1.0f);
  keys->SortKeys();
  ASSERT_EQ(keys->GetNumKeys(), 2);
  ILinFloatKey first;
  keys->GetKey(0, &first);
  EXPECT_EQ(first.time, 1600);
  EXPECT_EQ(first.val, 1.0f);

  // The value falls from 1 at 1600 to 0 at 3200. At 2000 a quarter of the 1600 ticks has passed,
  // giving 0.75; times outside the keys hold the nearest key's value.
  struct Case {
    TimeValue t;
    float value;
  } cases[] = {{-500, 1.0f}, {1600, 1.0f}, {2000, 0.75f}, {2400, 0.5f}, {3200, 0.0f}, {9000, 0.0f}};
  for (const Case& k : cases) EXPECT_FLOAT_EQ(FloatAt(c, k.t), k.value) << k.t;
  Interval valid;
  FloatAt(c, 2000, &valid);
  // Between keys the value changes at each tick, so it is valid for that instant alone. Before the
  // first key it is constant, and the validity reaches up to that key.
  EXPECT_EQ(valid, Interval(2000, 2000));
  FloatAt(c, 100, &valid);
  EXPECT_EQ(valid, Interval(TIME_NegInfinity, 1600));
  EXPECT_TRUE(c->IsAnimated());
  c->DeleteThis();
}

TEST_F(ControllerTest, FloatKeyIndexOutsideTheTrackLeavesTheKeyAlone) {
  Control* c = NewDefaultFloatController();
  IKeyControl* keys = GetKeyControlInterface(c);
  ILinFloatKey k;
  k.time = 77;
  k.val = 5.0f;
  keys->GetKey(0, &k);
  keys->GetKey(-1, &k);
  EXPECT_EQ(k.time, 77);
  EXPECT_FALSE(c->IsAnimated());
  c->DeleteThis();
}

TEST_F(ControllerTest, SettingAValueKeysOnlyWhileAnimating) {
  Control* c = NewDefaultFloatController();
  float v = 2.0f;
  c->SetValue(480, &v);
  EXPECT_EQ(GetKeyControlInterface(c)->GetNumKeys(), 0);
  EXPECT_FLOAT_EQ(FloatAt(c, 99999), 2.0f);

  AnimateOn();
  v = 4.0f;
  c->SetValue(0, &v);
  v = 8.0f;
  c->SetValue(960, &v);
  v = 6.0f;
  c->SetValue(960, &v);  // replaces the key there
  AnimateOff();
  EXPECT_EQ(GetKeyControlInterface(c)->GetNumKeys(), 2);
  // The keys are now 4 at time 0 and 6 at 960, so halfway gives 5. Had the earlier 8 survived,
  // this would be 6.
  EXPECT_FLOAT_EQ(FloatAt(c, 480), 5.0f);

  // Animate off on a keyed track moves every key by the change.
  v = 7.0f;
  // The value at 960 was 6, so setting 7 adds 1 to both keys: 4 becomes 5 and 6 becomes 7.
  c->SetValue(960, &v);
  EXPECT_FLOAT_EQ(FloatAt(c, 0), 5.0f);
  EXPECT_FLOAT_EQ(FloatAt(c, 960), 7.0f);
  c->DeleteThis();
}

TEST_F(ControllerTest, TransformTracksInterpolatePositionRotationAndScale) {
  auto* prs = new host::PRSControl;
  AnimateOn();
  // Products apply from left to right: scale, then rotation, then translation. This first one
  // comes to the identity.
  Matrix3 a = ScaleMatrix(Point3(1, 1, 1)) * TransMatrix(Point3(0, 0, 0));
  Matrix3 b =
      ScaleMatrix(Point3(3, 3, 3)) * RotateZMatrix(kPi / 2) * TransMatrix(Point3(10, 20, 0));
  prs->SetLocalTM(0, a);
  prs->SetLocalTM(4800, b);
  AnimateOff();
  EXPECT_TRUE(prs->IsAnimated());
  ExpectNear(prs->LocalTM(0), a);
  ExpectNear(prs->LocalTM(4800), b);
  // Halfway: position and scale linear, rotation halfway along the arc.
  const Matrix3 mid = prs->LocalTM(2400);
  const Matrix3 expected =
      ScaleMatrix(Point3(2, 2, 2)) * RotateZMatrix(kPi / 4) * TransMatrix(Point3(5, 10, 0));
  ExpectNear(mid, expected);
  const Matrix3 quarter = prs->LocalTM(1200);
  ExpectNear(quarter.GetTrans(), Point3(2.5f, 5, 0));
  // Row 0 is the scaled and turned x axis, so its length gives the scale, 1 + 2 * 0.25 = 1.5, and
  // its direction the angle, a quarter of 90 degrees.
  EXPECT_NEAR(quarter.GetRow(0).Length(), 1.5f, 1e-4f);
  EXPECT_NEAR(std::atan2(quarter.GetRow(0).y, quarter.GetRow(0).x), kPi / 8, 1e-4f);
  prs->DeleteThis();
}

TEST_F(ControllerTest, TransformDecompositionKeepsMirroringAndRelativeValues) {
  auto* prs = new host::PRSControl;
  // The single negative scale factor makes the transform a mirror image, which a rotation with
  // positive scales could not reproduce.
  const Matrix3 mirrored =
      ScaleMatrix(Point3(-2, 1, 0.5f)) * RotateXMatrix(0.7f) * TransMatrix(Point3(1, -1, 3));
  prs->SetLocalTM(0, mirrored);
  ExpectNear(prs->LocalTM(0), mirrored);
  EXPECT_FALSE(prs->IsAnimated());
  // RELATIVE: the value passed in is the parent's transform.
  Matrix3 parent = TransMatrix(Point3(100, 0, 0));
  Interval valid = FOREVER;
  prs->GetValue(0, &parent, valid, CTRL_RELATIVE);
  // The local transform goes on the left, so it applies before the parent's.
  ExpectNear(parent, mirrored * TransMatrix(Point3(100, 0, 0)));
  EXPECT_EQ(prs->GetPositionController()->SuperClassID(), CTRL_POSITION_CLASS_ID);
  Control* wrongKind = NewDefaultFloatController();
  // A float controller is refused in the rotation slot and still belongs to the caller, who
  // deletes it below.
  EXPECT_FALSE(prs->SetRotationController(wrongKind));
  wrongKind->DeleteThis();
  prs->DeleteThis();
}

}  // namespace
