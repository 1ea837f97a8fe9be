#pragma once
// The mass, inertia and bond strength of a piece at the edges of the float range, shared by the
// own solver and the engine road so that both hold the same degenerate piece the same way.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "fracture/FractureRecords.h"
#include "fracture/V3.h"

namespace shc {

/// Densities past this (kg/m^3; four times the densest element) are refused: the contact forces
/// they make overflow the solver's floats.
constexpr float kDensityLimit = 1e5f;

/// A piece's size in metres: the cube root of its volume, or its longest box side when it has
/// no volume (a sign-flipped mesh counts by its magnitude).
inline float PieceSize(const Piece& piece, float s) {
  const float cube = std::cbrt(std::fabs(piece.volume)) * s;
  if (cube > 0.0f) return cube;
  const V3 e = piece.boxMax - piece.boxMin;
  return std::fmax(std::fmax(std::fabs(e.x), std::fabs(e.y)), std::fabs(e.z)) * s;
}

/// The least principal moment a body of this mass and size keeps (kg m^2): a zero or negative
/// moment would spin it without bound at the first contact and push it through the ground.
inline float InertiaFloor(float mass, float size) {
  return 0.02f * mass * size * size;
}

/// A product of strength factors; an infinite one means the strongest bond a float holds, a zero
/// one no bond.
inline float BondStrength(double perArea, double area, double factor) {
  const double v = perArea * area * factor;
  if (std::isnan(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, 0.0, static_cast<double>(FLT_MAX)));
}

}  // namespace shc
