#pragma once
// Noisy slicing: planes per axis varied by the caller's generator, the convex cells between
// them, and the noise on the cut surfaces, laid identically on both sides of each cut.
#include <cstdint>
#include <vector>

#include "fracture/V3.h"
#include "fracture/VoronoiCell.h"
#include "fracture/blast/AuthoringTypes.h"
#include "fracture/blast/CellCut.h"

namespace shc::blast {

struct SlicePlanes {
  std::vector<V3> normal[3];          ///< per axis, unit, each within its variation of that axis
  std::vector<float> offset[3];       ///< normal . x = offset on the plane
  std::int32_t cells[3] = {1, 1, 1};  ///< slabs per axis: planes + 1

  std::int32_t CellIndex(std::int32_t ix, std::int32_t iy, std::int32_t iz) const {
    return ix + cells[0] * (iy + cells[1] * iz);
  }
};

/// Planes over the box lo..hi: slices per axis evenly spaced, each moved by up to half the
/// offset variation of a spacing and tilted by up to half the angle variation about the other
/// two axes, three draws of rng per plane. A tilt that would let two planes of an axis meet
/// inside the box is reduced until they do not; when halving it does not help, the plane is
/// set square and moved clear of the one before, so the slabs of an axis never overlap.
void MakeSlicePlanes(const V3& lo, const V3& hi, const SlicingConfiguration& config,
                     RandomGeneratorBase& rng, SlicePlanes& out);

/// Slab cell (ix, iy, iz): the box lo..hi cut by its bounding planes; the faces on a plane carry
/// the index of the cell across, the box faces -1.
void BuildSliceCell(const SlicePlanes& planes, std::int32_t ix, std::int32_t iy, std::int32_t iz,
                    const V3& lo, const V3& hi, float eps, VoronoiCell& cell);

struct SurfaceNoise {
  float amplitude = 0.0f;
  float frequency = 1.0f;
  std::int32_t octaves = 1;
  float interval = 1.0f;  ///< longest edge left inside a noisy surface
  std::uint32_t seed = 0;
};

/// Refines the cut surface between cells a and b (the faces of a whose neighbour is b's cell)
/// away from its outline and moves its inner vertices along normal by the noise; b's side of the
/// surface is replaced by the same triangles reversed, so the two still fit exactly. A vertex
/// moves at most 0.4 of its distance to the other faces of a and b, and less where a moved
/// triangle would still pierce one (by more than tolerance), so the surface stays inside the
/// two pieces at any amplitude. Both stay flat when their outlines do not match within
/// tolerance.
void RoughenSharedSurface(CutPiece& a, CutPiece& b, const V3& normal, const SurfaceNoise& noise,
                          float tolerance);

/// The noise of a point: octaves of value noise, each of double frequency and half weight, in
/// [-1, 1].
float SurfaceNoiseAt(const V3& p, const SurfaceNoise& noise);

}  // namespace shc::blast
