/*
 * Turns a triangle mesh into a rigid-body frame. ComputeMassFrame integrates volume and moments
 * over the faces, builds the inertia matrix and passes it to JacobiEigen3, whose eigenvectors
 * become the axes and whose diagonal becomes the principal moments. QuatFromMatrix then stores the
 * axes as the piece's rotation. The vertices are rewritten last, since each earlier step reads
 * them in mesh coordinates; a second call on the same piece would therefore measure its frame
 * against the local one.
 */
#include "fracture/MassFrame.h"

#include <cmath>

#include "fracture/PreparedMesh.h"

namespace shc {

// Overwrites a. The eigenvalues come out unsorted, but each stays paired with its column of e.
void JacobiEigen3(double a[3][3], double e[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) e[i][j] = i == j ? 1.0 : 0.0;
  }
  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    if (a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2] < 1e-30) break;
    for (const auto& pair : kPairs) {
      const int p = pair[0];
      const int q = pair[1];
      // Already zero for this purpose, and theta below divides by it.
      if (std::fabs(a[p][q]) < 1e-300) continue;
      const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
      const double sign = theta >= 0.0 ? 1.0 : -1.0;
      // Takes the smaller root, so |t| is at most 1 and the turn at most 45 degrees. For diagonal
      // 2, 2 and off-diagonal 1, theta is 0 and t is 1, which leaves eigenvalues 1 and 3.
      const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
      const double c = 1.0 / std::sqrt(t * t + 1.0);
      const double s = t * c;
      // Columns first, then rows: together they apply the rotation from both sides, which keeps a
      // symmetric and clears a[p][q].
      for (int k = 0; k < 3; ++k) {
        const double x = a[k][p];
        const double y = a[k][q];
        a[k][p] = c * x - s * y;
        a[k][q] = s * x + c * y;
      }
      for (int k = 0; k < 3; ++k) {
        const double x = a[p][k];
        const double y = a[q][k];
        a[p][k] = c * x - s * y;
        a[q][k] = s * x + c * y;
      }
      // Gathers the same rotations, so the columns of e remain orthonormal.
      for (int k = 0; k < 3; ++k) {
        const double x = e[k][p];
        const double y = e[k][q];
        e[k][p] = c * x - s * y;
        e[k][q] = s * x + c * y;
      }
    }
  }
}

void QuatFromMatrix(const double m[3][3], float q[4]) {
  double w = 1.0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  const double trace = m[0][0] + m[1][1] + m[2][2];
  // Each branch divides by four times a component known to be large, so s is at least 2 for a
  // rotation matrix. A half turn about x, diagonal (1, -1, -1), has trace -1 and takes the next
  // branch with s = 4 and x = 1.
  if (trace > 0.0) {
    const double s = 2.0 * std::sqrt(trace + 1.0);
    w = s / 4.0;
    x = (m[2][1] - m[1][2]) / s;
    y = (m[0][2] - m[2][0]) / s;
    z = (m[1][0] - m[0][1]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
    x = s / 4.0;
    y = (m[0][1] + m[1][0]) / s;
    z = (m[0][2] + m[2][0]) / s;
    w = (m[2][1] - m[1][2]) / s;
  } else if (m[1][1] > m[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
    y = s / 4.0;
    x = (m[0][1] + m[1][0]) / s;
    z = (m[1][2] + m[2][1]) / s;
    w = (m[0][2] - m[2][0]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
    z = s / 4.0;
    x = (m[0][2] + m[2][0]) / s;
    y = (m[1][2] + m[2][1]) / s;
    w = (m[1][0] - m[0][1]) / s;
  }
  const float fw = static_cast<float>(w);
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float fz = static_cast<float>(z);
  const float length = std::sqrt(fw * fw + fx * fx + fy * fy + fz * fz);
  // Written as a negation so that a NaN length also yields the identity.
  if (!(length > 1e-20f)) {
    q[0] = 1.0f;
    q[1] = q[2] = q[3] = 0.0f;
    return;
  }
  q[0] = fw / length;
  q[1] = fx / length;
  q[2] = fy / length;
  q[3] = fz / length;
}

void ComputeMassFrame(Piece& piece, float thickness) {
  // Moments are taken about the vertex average, which keeps the float products small for a piece
  // far from the mesh origin. The offset is added back when the position is set.
  V3 reference;
  for (const V3& v : piece.vertices) reference += v;
  reference = reference *
              (1.0f / static_cast<float>(piece.vertices.size() > 0 ? piece.vertices.size() : 1));

  const std::size_t faces = piece.triangles.size() / 3;
  auto corner = [&](std::size_t f, int k) {
    return piece.vertices[static_cast<std::size_t>(
               piece.triangles[3 * f + static_cast<std::size_t>(k)])] -
           reference;
  };
  double volume = 0.0;
  double first[3] = {0.0, 0.0, 0.0};
  double second[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  for (std::size_t f = 0; f < faces; ++f) {
    const V3 a = corner(f, 0);
    const V3 b = corner(f, 1);
    const V3 c = corner(f, 2);
    // Signed volume of the tetrahedron from the reference to this face; over a closed mesh the
    // parts outside the solid cancel.
    const double k = static_cast<double>(V3::Dot(a, V3::Cross(b, c))) / 6.0;
    volume += k;
    const V3 s = a + b + c;
    const V3 points[4] = {a, b, c, s};
    // The tetrahedron's centroid is (0 + a + b + c) / 4, as its fourth corner is the reference.
    for (int i = 0; i < 3; ++i) first[i] += static_cast<double>(s[i]) * k / 4.0;
    // Exact second moment of a tetrahedron with one corner at the origin: k / 20 times the outer
    // products of a, b, c and their sum. For unit corners on the three axes, k is 1/6 and
    // second[0][0] becomes 1/60.
    for (const V3& p : points) {
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) second[i][j] += k / 20.0 * p[i] * p[j];
      }
    }
  }

  V3 boxMin;
  V3 boxMax;
  MeshBox(piece.vertices, boxMin, boxMax);
  const V3 extent = boxMax - boxMin;
  const double boxVolume = std::fmax(static_cast<double>(extent.x) * extent.y * extent.z, 1e-30);
  // Faces wound inward make every integral negative, so all three change sign together.
  if (volume < 0.0) {
    volume = -volume;
    for (int i = 0; i < 3; ++i) {
      first[i] = -first[i];
      for (int j = 0; j < 3; ++j) second[i][j] = -second[i][j];
    }
  }

  double g[3] = {0.0, 0.0, 0.0};
  double central[3][3];
  // The solid result is used only if it fills more than a millionth of the box; otherwise g and
  // the moments would come from dividing by rounding noise.
  if (volume > boxVolume * 1e-6 && volume > 1e-30) {
    for (int i = 0; i < 3; ++i) g[i] = first[i] / volume;
    for (int i = 0; i < 3; ++i) {
      // Parallel axis shift to the centroid: volume 1, g 0.5 and second moment 1/3 along an axis
      // leave 1/12.
      for (int j = 0; j < 3; ++j) central[i][j] = second[i][j] - volume * g[i] * g[j];
    }
  } else {
    const float third = 0.33333334f;
    double total = 0.0;
    double weighted[3] = {0.0, 0.0, 0.0};
    std::vector<double> areas(faces);
    for (std::size_t f = 0; f < faces; ++f) {
      const V3 a = corner(f, 0);
      const V3 b = corner(f, 1);
      const V3 c = corner(f, 2);
      const double area = static_cast<double>(V3::Length(V3::Cross(b - a, c - a))) / 2.0;
      areas[f] = area;
      total += area;
      const V3 centre = (a + b + c) * third;
      for (int i = 0; i < 3; ++i) weighted[i] += area * centre[i];
    }
    const double safeTotal = std::fmax(total, 1e-30);
    for (int i = 0; i < 3; ++i) g[i] = weighted[i] / safeTotal;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) central[i][j] = 0.0;
    }
    // Each face acts as a point mass of area times thickness at its centre. This needs a second
    // pass because g is known only after the first.
    for (std::size_t f = 0; f < faces; ++f) {
      const V3 centre = (corner(f, 0) + corner(f, 1) + corner(f, 2)) * third;
      const double d[3] = {centre.x - g[0], centre.y - g[1], centre.z - g[2]};
      const double weight = areas[f] * thickness;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) central[i][j] += weight * d[i] * d[j];
      }
    }
    volume = thickness * safeTotal;
  }

  const double trace = central[0][0] + central[1][1] + central[2][2];
  double inertia[3][3];
  for (int i = 0; i < 3; ++i) {
    // Second moments to inertia: a unit cube has 1/12 on each axis, trace 1/4, and so 1/6 for each
    // moment.
    for (int j = 0; j < 3; ++j) inertia[i][j] = (i == j ? trace : 0.0) - central[i][j];
  }
  double axes[3][3];
  JacobiEigen3(inertia, axes);
  const double det = axes[0][0] * (axes[1][1] * axes[2][2] - axes[1][2] * axes[2][1]) -
                     axes[0][1] * (axes[1][0] * axes[2][2] - axes[1][2] * axes[2][0]) +
                     axes[0][2] * (axes[1][0] * axes[2][1] - axes[1][1] * axes[2][0]);
  // A quaternion cannot hold a reflection. Negating one column makes the frame right-handed, and
  // the column is still an eigenvector.
  if (det < 0.0) {
    for (int i = 0; i < 3; ++i) axes[i][2] = -axes[i][2];
  }
  QuatFromMatrix(axes, piece.rotation);
  piece.position =
      reference + V3(static_cast<float>(g[0]), static_cast<float>(g[1]), static_cast<float>(g[2]));
  piece.volume = static_cast<float>(volume);

  const float l0 = static_cast<float>(inertia[0][0]);
  const float l1 = static_cast<float>(inertia[1][1]);
  const float l2 = static_cast<float>(inertia[2][2]);
  // Keeps each moment positive even for a needle: moments 1, 1, 0 become 1, 1, 0.0001.
  const float floorMoment = 1e-4f * std::fmax(std::fmax(l0, l1), std::fmax(l2, 1e-30f));
  piece.inertia =
      V3(std::fmax(l0, floorMoment), std::fmax(l1, floorMoment), std::fmax(l2, floorMoment));

  // The rotation takes local to mesh coordinates, so its conjugate brings the vertices back into
  // the local frame.
  const float conjugate[4] = {piece.rotation[0], -piece.rotation[1], -piece.rotation[2],
                              -piece.rotation[3]};
  for (V3& v : piece.vertices) v = V3::Rotate(conjugate, v - piece.position);
  MeshBox(piece.vertices, piece.boxMin, piece.boxMax);
}

}  // namespace shc
