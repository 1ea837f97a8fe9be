#pragma once
// The interface's breakable six-axis joint as a Bullet spring joint.
#include <memory>

#include "shc/engine/BulletRecords.h"

namespace shc::engine::bullet {

/// The joint between two added actors (not yet in the world), with its feedback attached and
/// its Bullet threshold for steps of dt seconds.
std::unique_ptr<BtJoint> MakeJoint(const JointDesc& desc, BtActor& a, BtActor& b, float dt);

/// Bullet's own breaking threshold for steps of dt seconds.
void SetBreakThreshold(BtJoint& joint, float dt);

/// Whether the last step took the joint past its force or its torque about the joint point.
bool PastItsLimit(const BtJoint& joint);

}  // namespace shc::engine::bullet
