/*
 * Checks the solver's arithmetic on one or two hand-made bodies, with results that can be worked
 * out on paper. Params and Body supply a common setup, and each test changes just the fields it is
 * about. The cases run from vector and transform helpers through contact forces to a full
 * integration step, with attention to the limits where a formula would otherwise divide by zero or
 * run away.
 */
#include "shc/SolverMath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shc/SolverPhases.h"

namespace shc {
namespace {

// Fields not named here are zero. The step is 1/240 s, and the expected contact stiffness and
// travel below are derived from it.
SimP Params() {
  SimP p{};
  p.gravity = V3(0, 0, -9.81f);
  p.dt = 1.0f / 240.0f;
  p.friction = 0.5f;
  p.restitution = 0.2f;
  p.contactStiffness = 1.0f;
  p.bondStiffness = 0.5f;
  p.strengthFactor = 1.0f;
  p.frameTime = 1.0f / 24.0f;
  p.maxSpeed = 200.0f;
  p.groundFriction = 0.5f;
  p.torqueBreak = 1.0f;
  return p;
}

// Unit mass and no motion. The rotation is the identity quaternion with its scalar part first;
// left all zero it would be no rotation at all.
BodyS Body(const V3& position, int flags) {
  BodyS b{};
  b.position = position;
  b.invMass = 1.0f;
  b.rotation[0] = 1.0f;
  b.flags = flags;
  return b;
}

TEST(SolverMath, NormalizedAndPointVelocity) {
  // A vector this short comes back as zero, so callers get no direction and no division by a
  // vanishing length.
  EXPECT_EQ(V3::Length(V3::Normalized(V3(1e-21f, 0, 0))), 0.0f);
  const V3 n = V3::Normalized(V3(0, 3, 4));
  EXPECT_FLOAT_EQ(n.y, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  BodyS b = Body(V3(1, 0, 0), kBodyAwake);
  b.velocity = V3(1, 2, 3);
  b.angularVelocity = V3(0, 0, 1);
  // Velocity plus spin cross arm: the arm is (1, 0, 0), the spin about z adds (0, 1, 0), so (1, 2,
  // 3) becomes (1, 3, 3).
  const V3 v = PointVelocity(b, V3(2, 0, 0));
  EXPECT_FLOAT_EQ(v.x, 1.0f);
  EXPECT_FLOAT_EQ(v.y, 3.0f);
  b.flags = kBodyAnchor;  // asleep: still, whatever it stores
  EXPECT_EQ(V3::Length(PointVelocity(b, V3(2, 0, 0))), 0.0f);
}

TEST(SolverMath, InverseAffine) {
  // A rotation about z by 90 degrees, scaled by 2, then moved.
  const float t[12] = {0, 2, 0, -2, 0, 0, 0, 0, 2, 5, 6, 7};
  float inv[12];
  InverseAffine(t, inv);
  const V3 p(0.3f, -1.2f, 4.0f);
  const V3 back = TransformPoint(inv, TransformPoint(t, p));
  EXPECT_NEAR(V3::Length(back - p), 0.0f, 1e-5f);
  // The y axis collapses to zero, so no inverse exists. The result is all zeros, the move
  // included, instead of infinities.
  const float singular[12] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3};
  InverseAffine(singular, inv);
  for (float v : inv) EXPECT_EQ(v, 0.0f);
}

TEST(SolverMath, RestitutionIsClamped) {
  const SimP p = Params();
  const V3 n(0, 0, 1), v(0, 0, -1);
  // The last argument is the restitution, and only it varies. It is held between 1e-4 and 0.99, so
  // values outside give exactly the force at the nearer end.
  const V3 at0 = ContactForce(n, 0.01f, v, 1.0f, 1.0f, p, 0.0f, 0.0f);
  const V3 atMin = ContactForce(n, 0.01f, v, 1.0f, 1.0f, p, 0.0f, 1e-4f);
  const V3 at1 = ContactForce(n, 0.01f, v, 1.0f, 1.0f, p, 0.0f, 1.0f);
  const V3 atMax = ContactForce(n, 0.01f, v, 1.0f, 1.0f, p, 0.0f, 0.99f);
  EXPECT_EQ(at0.z, atMin.z);
  EXPECT_EQ(at1.z, atMax.z);
  EXPECT_GT(at0.z, at1.z);  // more damping for a dead contact
}

TEST(SolverMath, SphereContactsAtTheGivenDistances) {
  const SimP p = Params();
  // The radii add up to 0.2, so the spheres overlap by 0.05, just touch, or stand apart; touching
  // already counts as no contact.
  for (float distance : {0.15f, 0.2f, 0.25f}) {
    const BodyS bodies[2] = {Body(V3(0, 0, 0), kBodyAwake), Body(V3(distance, 0, 0), kBodyAwake)};
    const BodyC consts[2] = {{V3(1, 1, 1), 1.0f, 0, 1, 0, 0}, {V3(1, 1, 1), 1.0f, 1, 2, 0, 0}};
    const SphereC spheres[2] = {{V3(), 0.1f, 0, 1.0f, 0, 0}, {V3(), 0.1f, 1, 1.0f, 0, 0}};
    const V3 pos[2] = {bodies[0].position, bodies[1].position};
    SphereSums a, b;
    // Each call sums the force on its first sphere only, so the pair is evaluated both ways and
    // must come out equal and opposite.
    SphereContact(0, 1, pos, spheres, bodies, consts, nullptr, nullptr, nullptr, p, a);
    SphereContact(1, 0, pos, spheres, bodies, consts, nullptr, nullptr, nullptr, p, b);
    if (distance < 0.2f) {
      EXPECT_LT(a.force.x, 0.0f);
      EXPECT_FLOAT_EQ(a.force.x, -b.force.x);
      EXPECT_EQ(a.force.y, 0.0f);
      EXPECT_EQ(V3::Length(a.torque), 0.0f);
      // omega^2 m1 times the penetration, nothing moving; m1 = 1 / (1 + 1).
      const float omega = 3.14159265f / (12 * p.dt);
      // omega is pi / 0.05 = 62.8, so k is about 1974 and the push about 98.7.
      const float k = omega * omega * 0.5f;
      EXPECT_NEAR(-a.force.x, k * 0.05f, 1e-3f * k);
    } else {
      EXPECT_EQ(V3::Length(a.force), 0.0f);
      EXPECT_EQ(a.load, 0.0f);
    }
  }
}

TEST(SolverMath, IntegrationLimitsSpeedAndSpin) {
  SimP p = Params();
  // Without gravity or outside forces, the limits alone decide the resulting speeds.
  p.gravity = V3();
  BodyS b = Body(V3(), kBodyAwake);
  b.velocity = V3(500, 0, 0);
  b.angularVelocity = V3(0, 1000, 0);
  const BodyC c{V3(1, 1, 1), 1.0f, 0, 0, 0, 0};
  IntegrateBody(b, c, V3(), V3(), p);
  EXPECT_NEAR(V3::Length(b.velocity), 200.0f, 1e-3f);
  EXPECT_NEAR(V3::Length(b.angularVelocity), 400.0f, 1e-3f);
  // At 400 rad/s one step turns the body by about 1.67 rad, and the quaternion must keep unit
  // length even then.
  const float norm = std::sqrt(b.rotation[0] * b.rotation[0] + b.rotation[1] * b.rotation[1] +
                               b.rotation[2] * b.rotation[2] + b.rotation[3] * b.rotation[3]);
  EXPECT_NEAR(norm, 1.0f, 1e-6f);
  // The move uses the limited speed: 200 / 240 = 0.83, where the stored 500 would give 2.08.
  EXPECT_NEAR(b.position.x, 200.0f * p.dt, 1e-4f);
}

}  // namespace
}  // namespace shc
