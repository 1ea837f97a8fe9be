#pragma once
// The mass frame of a piece: centroid, principal axes, volume and moments per unit density.
#include "fracture/FractureRecords.h"

namespace shc {

/// Reads vertices and triangles in mesh coordinates; writes position, rotation, volume, inertia
/// and the box, and moves the vertices into the local frame. A piece too flat or open to
/// integrate as a solid is taken as a shell of the given thickness.
void ComputeMassFrame(Piece& piece, float thickness);

/// Cyclic Jacobi on a symmetric matrix: afterwards its diagonal holds the eigenvalues and column i
/// of outVectors eigenvector i.
void JacobiEigen3(double matrix[3][3], double outVectors[3][3]);

/// Unit quaternion (w, x, y, z) of a rotation matrix; (1, 0, 0, 0) when degenerate.
void QuatFromMatrix(const double m[3][3], float outQuat[4]);

}  // namespace shc
