#pragma once
// One element of each phase of a solver substep: a sphere's position and bucket, a sphere's
// contacts, a bond's load test, a body's integration. The CPU solver loops over them on the worker
// pool and the device kernels run one per thread, so both compute the same model from one source.
#include <cstdint>

#include "fracture/V3.h"
#include "gpu/HostDevice.h"
#include "shc/SolverMath.h"
#include "shc/SolverRecords.h"

namespace shc {

/// The buckets of the spatial hash: cellStart[c] .. cellEnd[c] index order[] for bucket c.
struct CellTable {
  const int* order;
  const int* cellStart;
  const int* cellEnd;
};

/// Phase 1: world centre and bucket of sphere i; surface spheres go to bucket mask + 1, which no
/// search visits.
TN_HDI void SphereElement(int i, const SphereC* spheres, const BodyS* bodies, V3* spherePos,
                          uint32_t* sphereCell, float inv, uint32_t mask) {
  const SphereC& s = spheres[i];
  const BodyS& b = bodies[s.body];
  const V3 p = V3::Rotate(b.rotation, s.centre) + b.position;
  spherePos[i] = p;
  sphereCell[i] = s.surface != 0 ? mask + 1u
                                 : CellHash(FloorCell(p.x * inv), FloorCell(p.y * inv),
                                            FloorCell(p.z * inv), mask);
}

/// True when an unbroken bond in A's list joins A and B.
TN_HDI bool Bonded(int A, int B, const BodyC* consts, const int* bodyBondList, const BondC* bonds,
                   const int* broken) {
  const BodyC& c = consts[A];
  for (int j = c.firstBond; j < c.bondEnd; ++j) {
    const int k = bodyBondList[j];
    if (broken[k] != 0) continue;
    const BondC& bond = bonds[k];
    if ((bond.a == A && bond.b == B) || (bond.a == B && bond.b == A)) return true;
  }
  return false;
}

/// The force, torque and load sums of one sphere.
struct SphereSums {
  V3 force;
  V3 torque;
  float load = 0.0f;
  TN_HDI void Add(const V3& f, const V3& arm) {
    force += f;
    torque += V3::Cross(arm, f);
    load += V3::Length(f);
  }
};

/// Effective inverse mass of body x at point c for a contact: its inverse mass plus the largest
/// inverse inertia times the squared lever.
TN_HDI float LeverInverseMass(const BodyS& x, const BodyC& c, const V3& point) {
  const V3 r = point - x.position;
  return MaxComponent(c.invInertia) * V3::Dot(r, r) + x.invMass;
}

/// The contact force of sphere b on sphere a (different bodies) and where it acts; false when
/// they do not touch.
TN_HDI bool SphereContactForce(int a, int b, const V3* spherePos, const SphereC* spheres,
                               const BodyS* bodies, const BodyC* consts, const int* bodyBondList,
                               const BondC* bonds, const int* broken, const SimP& p, V3* force,
                               V3* at) {
  const SphereC& sa = spheres[a];
  const SphereC& sb = spheres[b];
  const int A = sa.body, B = sb.body;
  if (A == B || sa.surface != 0 || sb.surface != 0) return false;
  const BodyS& bodyA = bodies[A];
  const BodyS& bodyB = bodies[B];
  const bool awakeA = (bodyA.flags & kBodyAwake) != 0;
  const bool awakeB = (bodyB.flags & kBodyAwake) != 0;
  if (!awakeA && !awakeB) return false;
  const V3 delta = spherePos[a] - spherePos[b];
  const float d = V3::Length(delta);
  const float R = sa.radius + sb.radius;
  if (!(d < R) || d < 1e-12f) return false;
  if (Bonded(A, B, consts, bodyBondList, bonds, broken)) return false;
  const V3 n = delta * (1.0f / d);
  const V3 c = spherePos[a] - n * (sa.radius - (R - d) * 0.5f);
  const float im = fmaxf(1e-12f, (awakeA ? bodyA.invMass : 0.0f) + (awakeB ? bodyB.invMass : 0.0f));
  const float kA = awakeA ? LeverInverseMass(bodyA, consts[A], c) : 0.0f;
  const float kB = awakeB ? LeverInverseMass(bodyB, consts[B], c) : 0.0f;
  const float k = fmaxf(1e-12f, kA + kB);
  const float w = fminf(sa.weight, sb.weight);
  *force = ContactForce(n, R - d, PointVelocity(bodyA, c) - PointVelocity(bodyB, c), w / im,
                        w / k, p, p.friction, p.restitution);
  *at = c;
  return true;
}

/// The contact of sphere b on sphere a (different bodies), added to a's sums.
TN_HDI void SphereContact(int a, int b, const V3* spherePos, const SphereC* spheres,
                          const BodyS* bodies, const BodyC* consts, const int* bodyBondList,
                          const BondC* bonds, const int* broken, const SimP& p, SphereSums& sums) {
  V3 f, c;
  if (SphereContactForce(a, b, spherePos, spheres, bodies, consts, bodyBondList, bonds, broken, p,
                         &f, &c)) {
    sums.Add(f, c - bodies[spheres[a].body].position);
  }
}

/// Ground and collider contacts of sphere a; colliders also load sleeping bodies.
TN_HDI void EnvironmentContacts(int a, const V3* spherePos, const SphereC* spheres,
                                const BodyS* bodies, const BodyC* consts, const float* colliderSdf,
                                const CollC* colliders, const SimP& p, SphereSums& sums) {
  const SphereC& s = spheres[a];
  const BodyS& body = bodies[s.body];
  if (!(body.invMass > 0.0f)) return;
  const BodyC& bc = consts[s.body];
  const bool awake = (body.flags & kBodyAwake) != 0;
  const V3 pos = spherePos[a];
  const float r = s.radius;
  if (p.groundPlane != 0 && awake) {
    const float pen = r - (pos.z - p.groundHeight);
    if (pen > 0.0f) {
      const V3 c(pos.x, pos.y, pos.z - r);
      const V3 f = ContactForce(V3(0.0f, 0.0f, 1.0f), pen, PointVelocity(body, c),
                                s.weight / body.invMass, s.weight / LeverInverseMass(body, bc, c),
                                p, p.groundFriction, p.restitution);
      sums.Add(f, c - body.position);
    }
  }
  for (int ci = 0; ci < p.colliderCount; ++ci) {
    const CollC& col = colliders[ci];
    float M[12], Minv[12];
    for (int j = 0; j < 12; ++j) {
      M[j] = col.start[j] + (col.end[j] - col.start[j]) * p.t1;
      Minv[j] = col.startInv[j] + (col.endInv[j] - col.startInv[j]) * p.t1;
    }
    const V3 q = TransformPoint(Minv, pos);
    V3 g;
    const float dist = SdfSample(colliderSdf, col, q, &g) * V3::Length(V3(M[0], M[1], M[2]));
    if (!(r > dist)) continue;
    const V3 n = V3::Normalized(TransformVector(M, g));
    if (V3::Dot(n, n) < 0.5f) continue;
    const V3 c = pos - n * ((r + dist) * 0.5f);
    const V3 u = (TransformPoint(col.end, q) - TransformPoint(col.start, q)) * (1.0f / p.frameTime);
    const V3 own =
        awake ? body.velocity + V3::Cross(body.angularVelocity, c - body.position) : V3();
    const V3 f =
        ContactForce(n, r - dist, own - u, s.weight / body.invMass,
                     s.weight / LeverInverseMass(body, bc, c), p, col.friction, col.restitution);
    sums.Add(f, c - body.position);
  }
}

/// Phase 2 for sphere a: pairs from the 27 cells around it (each bucket once), then ground and
/// colliders.
TN_HDI void ContactsElement(int a, const V3* spherePos, const SphereC* spheres, const BodyS* bodies,
                            const CellTable& table, const float* colliderSdf,
                            const CollC* colliders, const SimP& p, float inv, uint32_t mask,
                            V3* sphereForce, V3* sphereTorque, float* sphereLoad,
                            const BodyC* consts, const int* bodyBondList, const BondC* bonds,
                            const int* broken) {
  SphereSums sums;
  if (spheres[a].surface == 0) {
    const V3 pos = spherePos[a];
    const int cx = FloorCell(pos.x * inv), cy = FloorCell(pos.y * inv), cz = FloorCell(pos.z * inv);
    uint32_t seen[27];
    int seenCount = 0;
    for (int dz = -1; dz <= 1; ++dz) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const uint32_t bucket = CellHash(cx + dx, cy + dy, cz + dz, mask);
          bool visited = false;
          for (int j = 0; j < seenCount; ++j) visited = visited || seen[j] == bucket;
          if (visited) continue;
          seen[seenCount++] = bucket;
          for (int j = table.cellStart[bucket]; j < table.cellEnd[bucket]; ++j) {
            const int b = table.order[j];
            if (b == a) continue;
            SphereContact(a, b, spherePos, spheres, bodies, consts, bodyBondList, bonds, broken, p,
                          sums);
          }
        }
      }
    }
  }
  EnvironmentContacts(a, spherePos, spheres, bodies, consts, colliderSdf, colliders, p, sums);
  sphereForce[a] = sums.force;
  sphereTorque[a] = sums.torque;
  sphereLoad[a] = sums.load;
}

/// What a bond does to one of its sides, and its load and moment.
struct BondEffect {
  V3 force;
  V3 torque;
  float load;
  float moment;
};

/// The bond's linear and angular springs between bodies A and B, seen from A's side when sideA.
TN_HDI BondEffect BondForce(const BondC& bond, const BodyS& A, const BodyS& B, const BodyC& cA,
                            const BodyC& cB, bool sideA, const SimP& p) {
  const bool awakeA = (A.flags & kBodyAwake) != 0;
  const bool awakeB = (B.flags & kBodyAwake) != 0;
  const V3 pA = A.position + V3::Rotate(A.rotation, bond.anchorA);
  const V3 pB = B.position + V3::Rotate(B.rotation, bond.anchorB);
  const float kA = awakeA ? LeverInverseMass(A, cA, pA) : 0.0f;
  const float kB = awakeB ? LeverInverseMass(B, cB, pB) : 0.0f;
  const float K = fmaxf(1e-12f, kA + kB);
  const float omega = 3.14159265358979f / (12.0f * p.dt);
  const float k = omega * omega / K * p.bondStiffness * bond.share;
  const float c = 1.4f * sqrtf(k / K);
  const V3 F = (PointVelocity(B, pB) - PointVelocity(A, pA)) * c + (pB - pA) * k;

  float rel[4], conjA[4], conjRest[4], e[4];
  QuatConj(A.rotation, conjA);
  QuatMul(B.rotation, conjA, rel);
  QuatConj(bond.restRotation, conjRest);
  QuatMul(rel, conjRest, e);
  V3 ev(e[1], e[2], e[3]);
  if (e[0] < 0.0f) ev = -ev;
  const float evLength = V3::Length(ev);
  const V3 theta =
      evLength < 1e-8f ? ev * 2.0f : ev * (2.0f * atan2f(evLength, fabsf(e[0])) / evLength);
  const V3 thetaW = V3::Rotate(A.rotation, theta);
  const float Kr = fmaxf(1e-20f, (awakeA ? MaxComponent(cA.invInertia) : 0.0f) +
                                     (awakeB ? MaxComponent(cB.invInertia) : 0.0f));
  const float kr = omega * omega / Kr * p.bondStiffness * bond.share;
  const float cr = 1.4f * sqrtf(kr / Kr);
  const V3 wA = awakeA ? A.angularVelocity : V3();
  const V3 wB = awakeB ? B.angularVelocity : V3();
  const V3 T = thetaW * kr + (wB - wA) * cr;

  const V3 axis = V3::Normalized(B.position - A.position);
  const V3 delta = pB - pA;
  const float axial = V3::Dot(axis, delta);
  const float shear = V3::Length(delta - axis * axial);
  BondEffect out;
  out.load = fmaxf(fmaxf(axial, 0.0f) * k, 0.5f * k * shear);
  out.moment = V3::Length(thetaW * kr);
  if (sideA) {
    out.force = F;
    out.torque = V3::Cross(pA - A.position, F) + T;
  } else {
    out.force = -F;
    out.torque = V3::Cross(pB - B.position, -F) - T;
  }
  return out;
}

/// Phase 3 for one bond: true when it breaks in this substep (it is unbroken and one of its
/// bodies is awake). The load and moment are written for the break log.
TN_HDI bool BondBreaks(const BondC& bond, const BodyS* bodies, const BodyC* consts, const SimP& p,
                       float* outLoad, float* outMoment, float* outLimit) {
  const BodyS& A = bodies[bond.a];
  const BodyS& B = bodies[bond.b];
  if (((A.flags | B.flags) & kBodyAwake) == 0) return false;
  const BondEffect e = BondForce(bond, A, B, consts[bond.a], consts[bond.b], true, p);
  const float limit = p.strengthFactor * bond.strength;
  // No strength left: every bond breaks, whatever its load (0 x a huge strength is no limit).
  if (!(p.strengthFactor > 0.0f)) {
    *outLoad = e.load;
    *outMoment = e.moment;
    *outLimit = 0.0f;
    return true;
  }
  *outLoad = e.load;
  *outMoment = e.moment;
  *outLimit = limit;
  if (e.load > limit) return true;
  return p.torqueBreak > 0.0f && e.moment > 0.5f * limit * sqrtf(fmaxf(bond.area, 1e-12f));
}

/// True when the body's pose and velocities are finite numbers (x - x is 0 only for those).
TN_HDI bool BodyIsFinite(const BodyS& b) {
  const float v[13] = {b.position.x,        b.position.y,        b.position.z,
                       b.rotation[0],       b.rotation[1],       b.rotation[2],
                       b.rotation[3],       b.velocity.x,        b.velocity.y,
                       b.velocity.z,        b.angularVelocity.x, b.angularVelocity.y,
                       b.angularVelocity.z};
  bool finite = true;
  for (float x : v) finite = finite && x - x == 0.0f;
  return finite;
}

/// Phase 4 for body i: reads the old bodies, writes next[i].
TN_HDI void BodyElement(int i, const BodyS* bodies, BodyS* next, const BodyC* consts,
                        const BondC* bonds, const int* bodyBondList, const int* broken,
                        const V3* sphereForce, const V3* sphereTorque, const float* sphereLoad,
                        const SimP& p) {
  BodyS body = bodies[i];
  const BodyC& c = consts[i];
  if ((body.flags & kBodyAwake) != 0) {
    V3 force, torque;
    for (int s = c.firstSphere; s < c.sphereEnd; ++s) {
      force += sphereForce[s];
      torque += sphereTorque[s];
    }
    for (int j = c.firstBond; j < c.bondEnd; ++j) {
      const int k = bodyBondList[j];
      if (broken[k] != 0) continue;
      const BondC& bond = bonds[k];
      const bool sideA = bond.a == i;
      const BondEffect e =
          BondForce(bond, bodies[bond.a], bodies[bond.b], consts[bond.a], consts[bond.b], sideA, p);
      force += e.force;
      torque += e.torque;
    }
    const BodyS before = body;
    IntegrateBody(body, c, force, torque, p);
    // One non-finite body would spread through its contacts and bonds to the whole world: it
    // stays where it last was, still, and holds like a fixed body from now on.
    if (!BodyIsFinite(body)) {
      body = before;
      body.velocity = V3();
      body.angularVelocity = V3();
      body.flags = (body.flags & ~kBodyAwake) | kBodyFixed | kBodyFrozen;
    }
  } else if ((body.flags & kBodyFixed) == 0) {
    float load = 0.0f;
    for (int s = c.firstSphere; s < c.sphereEnd; ++s) load += sphereLoad[s];
    bool wake = load > body.wakeThreshold;
    for (int j = c.firstBond; j < c.bondEnd && !wake; ++j) wake = broken[bodyBondList[j]] != 0;
    if (wake) body.flags |= kBodyAwake;
  }
  next[i] = body;
}

}  // namespace shc
