// Reinforcing joints: a broken bond between a rebar pair of pieces becomes a breakable six-axis
// joint between the two actors that hold the pieces, made again whenever those actors change.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/Environment.h"
#include "shc/PxWorld.h"

namespace shc {
namespace {

// A decimal number from the environment; anything else (unset, not a number, out of range)
// keeps the default.
float EnvNumber(const char* name, float fallback, float lowest) {
  const std::optional<std::string> text = platform::GetEnv(name);
  if (!text || text->empty()) return fallback;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // The ceiling of 1e6 also ensures that the later cast to float cannot overflow.
  if (end == text->c_str() || !std::isfinite(value) || value < lowest || value > 1e6) {
    return fallback;
  }
  return static_cast<float>(value);
}

}  // namespace

// Each bond has an entry that holds its joint, the two actors it was made for and a snapped flag.
// Once set here, the flag ends all further work on that bond.
void PxWorld::UpdateRebarJoints(const std::vector<BondC>& bonds, const std::vector<int>& broken) {
  if (!(rebarStrengthPerArea > 0.0f) || bonds.empty()) return;
  // The shortest array bounds the index, so bonds beyond it get no joint.
  const size_t count = std::min({bonds.size(), broken.size(), bondKept.size(), bondRebar.size()});
  const int n = static_cast<int>(pieceActor.size());
  auto actorOf = [&](int piece) {
    // Gives an actor index, or -1 for a piece out of range, without an actor, or whose actor slot
    // is empty.
    if (piece < 0 || piece >= n || pieceActor[piece] < 0) return -1;
    return actors[pieceActor[piece]] != engine::kNone ? pieceActor[piece] : -1;
  };
  for (size_t i = 0; i < count; ++i) {
    if (broken[i] == 0 || bondKept[i] == 0 || bondRebar[i] == 0) continue;
    RebarJoint& entry = rebarJoints[static_cast<int>(i)];
    if (entry.snapped) continue;
    // The break test comes before the actor comparison: if a joint broke just as its actors
    // changed, rebuilding it first would give the rebar its full strength back.
    if (entry.joint != engine::kNone && scene->JointBroken(entry.joint)) {
      scene->ReleaseJoint(entry.joint);
      entry.joint = engine::kNone;
      entry.snapped = true;
      continue;
    }
    const BondC& bond = bonds[i];
    const int qa = actorOf(bond.a);
    const int ra = actorOf(bond.b);
    const engine::ActorId q = qa >= 0 ? actors[qa] : engine::kNone;
    const engine::ActorId r = ra >= 0 ? actors[ra] : engine::kNone;
    if (entry.joint != engine::kNone && q != engine::kNone && r != engine::kNone &&
        entry.actor0 == q && entry.actor1 == r) {
      continue;
    }
    if (entry.joint != engine::kNone) {
      scene->ReleaseJoint(entry.joint);
      entry.joint = engine::kNone;
    }
    // The entry is not marked snapped here, so a later call can still make the joint, for example
    // once a shared actor has split in two. Testing for kNone first also keeps index -1 out of
    // actorAnchored.
    if (q == engine::kNone || r == engine::kNone || q == r ||
        (actorAnchored[qa] != 0 && actorAnchored[ra] != 0)) {
      continue;
    }
    const engine::Pose qPose = scene->GlobalPose(q);
    const engine::Pose rPose = scene->GlobalPose(r);
    // Only side a's anchor is used for both frames, so they coincide in the world and the joint
    // starts without an offset.
    const V3 W = engine::Apply(qPose, engine::Apply(pieceLocalPose[bond.a], bond.anchorA));
    engine::JointDesc desc;
    desc.actor0 = q;
    desc.actor1 = r;
    // Both frames sit at the anchor with the world's axes at this moment.
    QuatConj(qPose.rotation, desc.frame0.rotation);
    // The conjugate also turns the world offset into actor space, so the rotation has to be filled
    // in first.
    desc.frame0.position = V3::Rotate(desc.frame0.rotation, W - qPose.position);
    QuatConj(rPose.rotation, desc.frame1.rotation);
    desc.frame1.position = V3::Rotate(desc.frame1.rotation, W - rPose.position);

    const float omega = EnvNumber("SHC_ROM", 6.0f, 1e-6f);
    const float slack = EnvNumber("SHC_RSLACK", 0.05f, 0.0f);
    const float zeta = EnvNumber("SHC_RLDAMP", 1.0f, 0.0f);
    const float size = std::fmax(std::fmin(pieceSize[bond.a], pieceSize[bond.b]), 0.01f);
    const bool qDynamic = actorAnchored[qa] == 0, rDynamic = actorAnchored[ra] == 0;
    float M = 0.0f;
    if (qDynamic && rDynamic) {
      // The lighter actor sets the spring scale; when one side is anchored, only the other's mass
      // counts.
      M = std::fmin(scene->Mass(q), scene->Mass(r));
    } else {
      M = scene->Mass(qDynamic ? q : r);
    }
    const float m = std::fmax(M, 0.001f);
    desc.linearLimit = std::fmax(slack * size, 1e-4f);
    // Scaling by mass gives light and heavy pieces the same frequency: omega 6 and mass 10 give
    // stiffness 360 and, with zeta 1, damping 120.
    desc.linearStiffness = omega * omega * m;
    desc.linearDamping = 2.0f * zeta * m * omega;
    desc.linearLocked = platform::GetEnv("SHC_RLOCK").has_value();
    // Moment of inertia of a solid cube with edge size, standing in for the real shape.
    const float I = m * size * size / 6.0f;
    desc.swingLimit = rebarAngle;
    desc.twistLow = -0.5f * rebarAngle;
    desc.twistHigh = 0.5f * rebarAngle;
    desc.angularStiffness = omega * omega * I;
    desc.angularDamping = 2.0f * rebarAngularDamping * I * omega;
    desc.angularFree = platform::GetEnv("SHC_RFREEANG").has_value();
    // The smaller piece's size serves as the lever arm: a force limit of 20000 with size 0.4 gives
    // a torque limit of 8000.
    desc.breakForce = std::fmax(bond.area, 1e-4f) * rebarStrengthPerArea;
    desc.breakTorque = desc.breakForce * size;
    entry.joint = scene->CreateJoint(desc);
    // A failed creation counts as snapped, so it is not tried again on later calls.
    if (entry.joint == engine::kNone) {
      entry.snapped = true;
      continue;
    }
    entry.actor0 = q;
    entry.actor1 = r;
  }
}

}  // namespace shc
