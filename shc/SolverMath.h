#pragma once
// The small math that the CPU solver and the device kernels share, written once for both.
#include <cstdint>

#include "fracture/V3.h"
#include "gpu/HostDevice.h"
#include "shc/SolverRecords.h"

namespace shc {

/// Quaternion product a * b, all stored w, x, y, z.
TN_HDI void QuatMul(const float a[4], const float b[4], float out[4]) {
  const float w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
  const float x = a[0] * b[1] + b[0] * a[1] + (a[2] * b[3] - a[3] * b[2]);
  const float y = a[0] * b[2] + b[0] * a[2] + (a[3] * b[1] - a[1] * b[3]);
  const float z = a[0] * b[3] + b[0] * a[3] + (a[1] * b[2] - a[2] * b[1]);
  out[0] = w;
  out[1] = x;
  out[2] = y;
  out[3] = z;
}

TN_HDI void QuatConj(const float q[4], float out[4]) {
  out[0] = q[0];
  out[1] = -q[1];
  out[2] = -q[2];
  out[3] = -q[3];
}

/// q scaled to unit length in place; the identity when its norm is 1e-20 or less.
TN_HDI void QuatNormalize(float q[4]) {
  const float norm = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(norm > 1e-20f)) {
    q[0] = 1.0f;
    q[1] = q[2] = q[3] = 0.0f;
    return;
  }
  const float inv = 1.0f / norm;
  q[0] *= inv;
  q[1] *= inv;
  q[2] *= inv;
  q[3] *= inv;
}

/// v rotated by the conjugate of q (world to body frame).
TN_HDI V3 RotateInverse(const float q[4], const V3& v) {
  float c[4];
  QuatConj(q, c);
  return V3::Rotate(c, v);
}

TN_HDI float MaxComponent(const V3& v) {
  return fmaxf(v.x, fmaxf(v.y, v.z));
}

/// Velocity of the body at world point p; a body that is not awake counts as still.
TN_HDI V3 PointVelocity(const BodyS& body, const V3& p) {
  if ((body.flags & kBodyAwake) == 0) return V3();
  return body.velocity + V3::Cross(body.angularVelocity, p - body.position);
}

/// p mapped by the row-vector transform t (X, Y, Z axis rows, then the translation).
TN_HDI V3 TransformPoint(const float t[12], const V3& p) {
  return V3(p.x * t[0] + p.y * t[3] + p.z * t[6] + t[9],
            p.x * t[1] + p.y * t[4] + p.z * t[7] + t[10],
            p.x * t[2] + p.y * t[5] + p.z * t[8] + t[11]);
}

/// v mapped by the 3x3 part of t only.
TN_HDI V3 TransformVector(const float t[12], const V3& v) {
  return V3(v.x * t[0] + v.y * t[3] + v.z * t[6], v.x * t[1] + v.y * t[4] + v.z * t[7],
            v.x * t[2] + v.y * t[5] + v.z * t[8]);
}

/// The inverse of an affine row-vector transform; all zeros when it is singular.
TN_HDI void InverseAffine(const float t[12], float out[12]) {
  const float a = t[0], b = t[1], c = t[2];
  const float d = t[3], e = t[4], f = t[5];
  const float g = t[6], h = t[7], i = t[8];
  const float c00 = e * i - f * h, c01 = c * h - b * i, c02 = b * f - c * e;
  const float c10 = f * g - d * i, c11 = a * i - c * g, c12 = c * d - a * f;
  const float c20 = d * h - e * g, c21 = b * g - a * h, c22 = a * e - b * d;
  const float det = a * c00 + b * c10 + c * c20;
  if (!(fabsf(det) > 1e-30f)) {
    for (int k = 0; k < 12; ++k) out[k] = 0.0f;
    return;
  }
  const float inv = 1.0f / det;
  const float m[9] = {c00 * inv, c01 * inv, c02 * inv, c10 * inv, c11 * inv,
                      c12 * inv, c20 * inv, c21 * inv, c22 * inv};
  for (int k = 0; k < 9; ++k) out[k] = m[k];
  const V3 tr(t[9], t[10], t[11]);
  out[9] = -(tr.x * m[0] + tr.y * m[3] + tr.z * m[6]);
  out[10] = -(tr.x * m[1] + tr.y * m[4] + tr.z * m[7]);
  out[11] = -(tr.x * m[2] + tr.y * m[5] + tr.z * m[8]);
}

/// floor(x) as an int, clamped so that far-off or non-finite coordinates stay defined.
TN_HDI int FloorCell(float x) {
  const float f = floorf(x);
  if (!(f > -1.0e9f)) return -1000000000;  // also NaN
  if (f > 1.0e9f) return 1000000000;
  return static_cast<int>(f);
}

/// Hash bucket of the cell (cx, cy, cz), products wrapping in 32 bits.
TN_HDI uint32_t CellHash(int cx, int cy, int cz, uint32_t mask) {
  return ((static_cast<uint32_t>(cz) * 83492791u) ^ (static_cast<uint32_t>(cy) * 19349663u) ^
          (static_cast<uint32_t>(cx) * 73856093u)) &
         mask;
}

/// The signed distance and its gradient of collider c at point q (its local scene units); 1e30
/// and a zero gradient off the grid.
TN_HDI float SdfSample(const float* samples, const CollC& c, const V3& q, V3* gradient) {
  *gradient = V3();
  const float inv = 1.0f / c.sdfCell;
  const float gx = (q.x - c.sdfOrigin.x) * inv;
  const float gy = (q.y - c.sdfOrigin.y) * inv;
  const float gz = (q.z - c.sdfOrigin.z) * inv;
  // Written so that NaN also lands outside.
  if (!(gx >= -1.0f && gx <= static_cast<float>(c.nx) && gy >= -1.0f &&
        gy <= static_cast<float>(c.ny) && gz >= -1.0f && gz <= static_cast<float>(c.nz))) {
    return 1e30f;
  }
  const float fx0 = floorf(gx), fy0 = floorf(gy), fz0 = floorf(gz);
  const float tx = gx - fx0, ty = gy - fy0, tz = gz - fz0;
  const int ix = static_cast<int>(fx0), iy = static_cast<int>(fy0), iz = static_cast<int>(fz0);
  auto clampI = [](int v, int n) { return v < 0 ? 0 : (v > n - 1 ? n - 1 : v); };
  const int x0 = clampI(ix, c.nx), x1 = clampI(ix + 1, c.nx);
  const int y0 = clampI(iy, c.ny), y1 = clampI(iy + 1, c.ny);
  const int z0 = clampI(iz, c.nz), z1 = clampI(iz + 1, c.nz);
  const float* s = samples + c.sampleOffset;
  auto at = [&](int x, int y, int z) { return s[x + c.nx * (y + c.ny * z)]; };
  const float s000 = at(x0, y0, z0), s100 = at(x1, y0, z0);
  const float s010 = at(x0, y1, z0), s110 = at(x1, y1, z0);
  const float s001 = at(x0, y0, z1), s101 = at(x1, y0, z1);
  const float s011 = at(x0, y1, z1), s111 = at(x1, y1, z1);
  const float a00 = s000 + (s100 - s000) * tx, a10 = s010 + (s110 - s010) * tx;
  const float a01 = s001 + (s101 - s001) * tx, a11 = s011 + (s111 - s011) * tx;
  const float b0 = a00 + (a10 - a00) * ty, b1 = a01 + (a11 - a01) * ty;
  const float value = b0 + (b1 - b0) * tz;
  const float dx0 = (s100 - s000) + ((s110 - s010) - (s100 - s000)) * ty;
  const float dx1 = (s101 - s001) + ((s111 - s011) - (s101 - s001)) * ty;
  const float dy0 = a10 - a00, dy1 = a11 - a01;
  gradient->x = (dx0 + (dx1 - dx0) * tz) * inv;
  gradient->y = (dy0 + (dy1 - dy0) * tz) * inv;
  gradient->z = (b1 - b0) * inv;
  return value;
}

/// Spring-damper contact force along n with Coulomb friction, tuned so that a contact lasts
/// about twelve substeps; m1 and m2 are the translational and the rotational effective mass.
TN_HDI V3 ContactForce(const V3& n, float penetration, const V3& v, float m1, float m2,
                       const SimP& p, float friction, float restitution) {
  const float omega = 3.14159265358979f / (12.0f * p.dt);
  const float k = fminf(omega * omega * m1 * p.contactStiffness, 0.25f * m2 / (p.dt * p.dt));
  const float m = fminf(m1, m2);
  const float e = fminf(fmaxf(restitution, 1e-4f), 0.99f);
  const float lne = logf(e);
  const float zeta = -lne / sqrtf(lne * lne + 9.8696f);
  const float vn = V3::Dot(n, v);
  const float fn = fmaxf(0.0f, k * penetration - 2.0f * zeta * sqrtf(k * m) * vn);
  V3 f = n * fn;
  const V3 vs = v - n * vn;
  const float vsLength = V3::Length(vs);
  if (vsLength > 1e-9f) {
    const float ft = fminf(fn * friction, 0.12f * m * vsLength / p.dt);
    f -= vs * (ft / vsLength);
  }
  return f;
}

/// One semi-implicit Euler step of an awake body under force and torque (world frame).
TN_HDI void IntegrateBody(BodyS& body, const BodyC& c, const V3& force, const V3& torque,
                          const SimP& p) {
  body.velocity += (force * body.invMass + p.gravity) * p.dt;
  const V3 local = RotateInverse(body.rotation, torque);
  const V3 scaled(c.invInertia.x * local.x, c.invInertia.y * local.y, c.invInertia.z * local.z);
  body.angularVelocity += V3::Rotate(body.rotation, scaled) * p.dt;
  body.velocity = body.velocity * (1.0f / (1.0f + p.linearDamping * p.dt));
  body.angularVelocity = body.angularVelocity * (1.0f / (1.0f + p.angularDamping * p.dt));
  const float speed = V3::Length(body.velocity);
  if (speed > p.maxSpeed) body.velocity = body.velocity * (p.maxSpeed / speed);
  const float spin = V3::Length(body.angularVelocity);
  if (spin > 400.0f) body.angularVelocity = body.angularVelocity * (400.0f / spin);
  body.position += body.velocity * p.dt;
  const float w[4] = {0.0f, body.angularVelocity.x, body.angularVelocity.y, body.angularVelocity.z};
  float dq[4];
  QuatMul(w, body.rotation, dq);
  const float h = 0.5f * p.dt;
  for (int k = 0; k < 4; ++k) body.rotation[k] += h * dq[k];
  QuatNormalize(body.rotation);
}

}  // namespace shc
