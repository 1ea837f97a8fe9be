/*
 * Sums the parts' masses and mass-weighted positions to find the centre, adds up each part's
 * inertia about that centre, and diagonalises the sum into principal moments and axes. The same
 * mass test guards all three loops over the parts, so they must agree on which parts count. A
 * single valid part skips the diagonalisation. Sums run in double and are stored as float with
 * lower limits.
 */
#include "shc/ClusterMass.h"

#include <cmath>

namespace shc {
namespace {

using M3 = double[3][3];

// Cyclic Jacobi rotations until the off-diagonal part vanishes; v's columns become the
// eigenvectors.
void Eigen(M3 a, M3 v) {
  // Starting from the identity, v gathers the product of the rotations applied to a.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  }
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    const double scale = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
    // The limit is relative to the diagonal, so that tiny and huge inertias converge alike.
    if (off <= 1e-15 * scale || off == 0.0) return;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the rotation within 45 degrees.
        // A diagonal of 2, 2 with 1 beside it gives theta 0, t 1, c = s = 0.707 and the new
        // diagonal 1, 3.
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        // Columns first, then rows: both halves are needed to keep a symmetric and its eigenvalues
        // unchanged.
        for (int k = 0; k < 3; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        // Only the columns of v turn, so column i stays paired with a[i][i].
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
}

}  // namespace

engine::MassProperties ClusterMass(const std::vector<MassPart>& parts) {
  engine::MassProperties out;
  double mass = 0.0;
  double centre[3] = {0, 0, 0};
  for (const MassPart& part : parts) {
    const double m = static_cast<double>(part.density) * part.volume;
    // The negated comparison also drops a NaN mass, which would otherwise spoil every sum.
    if (!(m > 0.0) || !std::isfinite(m)) continue;
    mass += m;
    centre[0] += m * part.frame.position.x;
    centre[1] += m * part.frame.position.y;
    centre[2] += m * part.frame.position.z;
  }
  if (!(mass > 0.0)) {
    out.mass = 1e-6f;
    out.inertia = V3(1e-12f, 1e-12f, 1e-12f);
    return out;
  }
  for (double& c : centre) c /= mass;
  // One part: its own frame is already the principal frame.
  int valid = 0;
  const MassPart* only = nullptr;
  for (const MassPart& part : parts) {
    const double m = static_cast<double>(part.density) * part.volume;
    if (m > 0.0 && std::isfinite(m)) {
      ++valid;
      only = &part;
    }
  }
  if (valid == 1) {
    // The mass is positive here but can still lie below the lower limit.
    out.mass = static_cast<float>(std::fmax(mass, 1e-6));
    out.massFrame = only->frame;
    QuatNormalize(out.massFrame.rotation);
    out.inertia = V3::Max(only->inertia * only->density, V3(1e-12f, 1e-12f, 1e-12f));
    return out;
  }
  M3 I = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (const MassPart& part : parts) {
    const double m = static_cast<double>(part.density) * part.volume;
    if (!(m > 0.0) || !std::isfinite(m)) continue;
    // R diag(rho I) R^T: the piece's principal moments turned into the actor frame.
    double axes[3][3];
    for (int k = 0; k < 3; ++k) {
      V3 unit;
      unit[k] = 1.0f;
      // Rotating unit axis k gives column k of R, kept here as row k of axes.
      const V3 axis = V3::Rotate(part.frame.rotation, unit);
      axes[k][0] = axis.x;
      axes[k][1] = axis.y;
      axes[k][2] = axis.z;
    }
    const double moment[3] = {static_cast<double>(part.density) * part.inertia.x,
                              static_cast<double>(part.density) * part.inertia.y,
                              static_cast<double>(part.density) * part.inertia.z};
    const double d[3] = {part.frame.position.x - centre[0], part.frame.position.y - centre[1],
                         part.frame.position.z - centre[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        double value = 0.0;
        for (int k = 0; k < 3; ++k) value += moment[k] * axes[k][r] * axes[k][c];
        // The parallel axis term: 2 kg lying 3 m from the centre along x adds nothing to the xx
        // entry and 18 to yy and zz.
        value += m * ((r == c ? dd : 0.0) - d[r] * d[c]);
        I[r][c] += value;
      }
    }
  }
  M3 v;
  Eigen(I, v);
  // A right-handed frame, so that the columns make a rotation.
  const double det = v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) -
                     v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
                     v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
  if (det < 0.0) {
    // A negated eigenvector is still one for the same moment, so the moments need no change.
    for (int r = 0; r < 3; ++r) v[r][2] = -v[r][2];
  }
  out.mass = static_cast<float>(std::fmax(mass, 1e-6));
  out.massFrame.position = V3(static_cast<float>(centre[0]), static_cast<float>(centre[1]),
                              static_cast<float>(centre[2]));
  engine::QuatFromColumns(
      V3(static_cast<float>(v[0][0]), static_cast<float>(v[1][0]), static_cast<float>(v[2][0])),
      V3(static_cast<float>(v[0][1]), static_cast<float>(v[1][1]), static_cast<float>(v[2][1])),
      V3(static_cast<float>(v[0][2]), static_cast<float>(v[1][2]), static_cast<float>(v[2][2])),
      out.massFrame.rotation);
  // Moment i belongs to column i of v, so this order must match the columns passed above.
  out.inertia = V3(static_cast<float>(std::fmax(I[0][0], 1e-12)),
                   static_cast<float>(std::fmax(I[1][1], 1e-12)),
                   static_cast<float>(std::fmax(I[2][2], 1e-12)));
  return out;
}

}  // namespace shc
