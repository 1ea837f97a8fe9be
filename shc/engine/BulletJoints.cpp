#include "shc/engine/BulletJoints.h"

#include <algorithm>
#include <cmath>

namespace shc::engine::bullet {

std::unique_ptr<BtJoint> MakeJoint(const JointDesc& d, BtActor& a, BtActor& b, float dt) {
  auto joint = std::make_unique<BtJoint>();
  const btTransform frameA = ToBt(Compose(Inverse(a.massFrame), d.frame0));
  const btTransform frameB = ToBt(Compose(Inverse(b.massFrame), d.frame1));
  joint->constraint =
      std::make_unique<btGeneric6DofSpring2Constraint>(*a.body, *b.body, frameA, frameB);
  btGeneric6DofSpring2Constraint& c = *joint->constraint;
  // PhysX's limits are soft (a spring acts only past them); Bullet's are hard.
  // The limits stay where they were asked for, and the same springs pull towards the rest
  // pose inside them.
  const float linear = d.linearLocked ? 0.0f : std::fmax(d.linearLimit, 0.0f);
  c.setLinearLowerLimit(btVector3(-linear, -linear, -linear));
  c.setLinearUpperLimit(btVector3(linear, linear, linear));
  if (d.angularFree) {
    c.setAngularLowerLimit(btVector3(1, 1, 1));
    c.setAngularUpperLimit(btVector3(-1, -1, -1));
  } else {
    // The middle axis of Bullet's Euler decomposition must stay inside a quarter turn.
    const float swing = std::clamp(d.swingLimit, 0.0f, 1.48f);
    c.setAngularLowerLimit(btVector3(std::fmin(d.twistLow, 0.0f), -swing, -swing));
    c.setAngularUpperLimit(btVector3(std::fmax(d.twistHigh, 0.0f), swing, swing));
  }
  for (int axis = 0; axis < 6; ++axis) {
    const bool linearAxis = axis < 3;
    if (linearAxis ? d.linearLocked : d.angularFree) continue;
    const float k = linearAxis ? d.linearStiffness : d.angularStiffness;
    const float damping = linearAxis ? d.linearDamping : d.angularDamping;
    if (!(k > 0.0f) && !(damping > 0.0f)) continue;
    c.enableSpring(axis, true);
    c.setStiffness(axis, std::fmax(k, 0.0f));
    c.setDamping(axis, std::fmax(damping, 0.0f));
    c.setEquilibriumPoint(axis, 0.0f);
  }
  joint->feedback = std::make_unique<btJointFeedback>();
  c.setJointFeedback(joint->feedback.get());
  joint->actor0 = d.actor0;
  joint->actor1 = d.actor1;
  joint->breakForce = std::isfinite(d.breakForce) ? std::fmax(d.breakForce, 0.0f) : 1e30f;
  joint->breakTorque = std::isfinite(d.breakTorque) ? std::fmax(d.breakTorque, 0.0f) : 1e30f;
  SetBreakThreshold(*joint, dt);
  return joint;
}

void SetBreakThreshold(BtJoint& joint, float dt) {
  const float most = std::fmax(joint.breakForce, joint.breakTorque);
  const float impulse = most * dt;
  joint.constraint->setBreakingImpulseThreshold(
      most >= 1e29f || !std::isfinite(impulse) ? SIMD_INFINITY : impulse);
}

// Bullet's own threshold judges single rows only: the joint's whole force and its torque about
// the joint point are judged here.
bool PastItsLimit(const BtJoint& joint) {
  const btGeneric6DofSpring2Constraint& c = *joint.constraint;
  if (!c.isEnabled()) return true;
  const btJointFeedback& fb = *joint.feedback;
  const btRigidBody& a = c.getRigidBodyA();
  const btVector3 at = (a.getWorldTransform() * c.getFrameOffsetA()).getOrigin();
  const btVector3 torque =
      fb.m_appliedTorqueBodyA - (at - a.getCenterOfMassPosition()).cross(fb.m_appliedForceBodyA);
  return fb.m_appliedForceBodyA.length() > joint.breakForce || torque.length() > joint.breakTorque;
}

}  // namespace shc::engine::bullet
