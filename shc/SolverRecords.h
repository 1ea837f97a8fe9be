#pragma once
// The fixed-layout records that the CPU solver, the device kernels and the engine back end share.
// They travel to the device as arrays and by value, so every field is four bytes wide and the
// layouts are pinned below.
#include <cstddef>
#include <cstdint>

#include "fracture/V3.h"

namespace shc {

/// Body flags.
enum BodyFlag : int {
  kBodyAwake = 1,   ///< integrated; an asleep body holds still
  kBodyAnchor = 2,  ///< while asleep, holds the bodies bonded to it
  kBodyFixed = 8,   ///< never wakes, always holds
  kBodyFrozen = 16,  ///< held where it was when its numbers stopped being finite
};

/// The state of one body (one piece), 16 words.
struct BodyS {
  V3 position;          // 0: metres, the piece's mass-frame origin in the world
  float invMass;        // 12: 1/kg
  float rotation[4];    // 16: w, x, y, z
  V3 velocity;          // 32: m/s
  int flags;            // 44: BodyFlag bits
  V3 angularVelocity;   // 48: rad/s, world frame
  float wakeThreshold;  // 60: N
};

/// The constants of one body, 8 words.
struct BodyC {
  V3 invInertia;    // 0: inverse principal inertia, body frame
  float mass;       // 12: kg
  int firstSphere;  // 16: spheres[firstSphere, sphereEnd)
  int sphereEnd;    // 20
  int firstBond;    // 24: bodyBondList[firstBond, bondEnd)
  int bondEnd;      // 28
};

/// A collision sphere, 8 words.
struct SphereC {
  V3 centre;     // 0: metres, body frame
  float radius;  // 12: metres
  int body;      // 16
  float weight;  // 20: 1 / sqrt(spheres of its body)
  int surface;   // 24: 0 lattice sphere, 1 surface sphere
  int reserved;  // 28: 0
};

/// A breakable bond between two bodies, 16 words.
struct BondC {
  int a;                  // 0
  int b;                  // 4
  float strength;         // 8: N
  float area;             // 12: m^2
  V3 anchorA;             // 16: metres, a's body frame
  float share;            // 28: 1 / max(bonds of a, bonds of b, 1)
  V3 anchorB;             // 32: metres, b's body frame
  int reserved;           // 44: 0
  float restRotation[4];  // 48: q_b * conj(q_a) at build time
};

/// A moving collider, 60 words. Transforms are four rows of three (X, Y, Z axis, translation).
struct CollC {
  float start[12];     // 0: local scene units to metres at the frame start
  float end[12];       // 48
  float startInv[12];  // 96
  float endInv[12];    // 144
  V3 sdfOrigin;        // 192: collider-local scene units
  float sdfCell;       // 204
  int nx;              // 208
  int ny;              // 212
  int nz;              // 216
  int sampleOffset;    // 220: first sample of this collider in the world's colliderSdf
  float friction;      // 224
  float restitution;   // 228
  int reserved[2];     // 232: 0
};

/// The parameters of one substep, passed by value, 20 words.
struct SimP {
  V3 gravity;              // 0: m/s^2
  float dt;                // 12: s
  float friction;          // 16
  float restitution;       // 20
  float linearDamping;     // 24: 1/s
  float angularDamping;    // 28: 1/s
  float contactStiffness;  // 32
  float bondStiffness;     // 36
  float strengthFactor;    // 40
  float groundHeight;      // 44: metres
  int groundPlane;         // 48: 1 when a ground plane exists
  float frameTime;         // 52: s
  float t0;                // 56: substep start as a share of the frame
  float t1;                // 60: substep end as a share of the frame
  float maxSpeed;          // 64: m/s
  float groundFriction;    // 68
  int colliderCount;       // 72
  float torqueBreak;       // 76: 0 turns moment breaking off
};

static_assert(sizeof(BodyS) == 64 && offsetof(BodyS, rotation) == 16 &&
                  offsetof(BodyS, flags) == 44 && offsetof(BodyS, wakeThreshold) == 60,
              "BodyS layout");
static_assert(sizeof(BodyC) == 32 && offsetof(BodyC, firstSphere) == 16 &&
                  offsetof(BodyC, bondEnd) == 28,
              "BodyC layout");
static_assert(sizeof(SphereC) == 32 && offsetof(SphereC, body) == 16 &&
                  offsetof(SphereC, reserved) == 28,
              "SphereC layout");
static_assert(sizeof(BondC) == 64 && offsetof(BondC, anchorA) == 16 &&
                  offsetof(BondC, anchorB) == 32 && offsetof(BondC, restRotation) == 48,
              "BondC layout");
static_assert(sizeof(CollC) == 240 && offsetof(CollC, sdfOrigin) == 192 &&
                  offsetof(CollC, sampleOffset) == 220 && offsetof(CollC, reserved) == 232,
              "CollC layout");
static_assert(sizeof(SimP) == 80 && offsetof(SimP, groundPlane) == 48 &&
                  offsetof(SimP, torqueBreak) == 76,
              "SimP layout");

}  // namespace shc
