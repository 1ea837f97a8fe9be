#pragma once
// One soundness check for the output of every cutting road: closed, consistently wound pieces
// whose volumes sum to the object's, that do not overlap, with bonds only where pieces touch.
#include <string>
#include <vector>

#include "fracture/FractureRecords.h"

namespace shc::test {

struct ValidatorOptions {
  /// Samples drawn in the object's box for the overlap test.
  int samples = 1500;
  /// Length below which two surfaces count as touching, as a fraction of the box diagonal.
  double touchTolerance = 1e-5;
  /// Distance within which a bond's pieces must come, as a fraction of the diagonal.
  double bondReach = 1e-4;
  /// Measure how far piece vertices lie outside the object (costly on fine objects).
  bool measureOutside = false;
};

/// A sampled point inside two pieces, with how far it lies from the object's surface.
struct OverlapSample {
  int a = -1;
  int b = -1;
  double surfaceDistance = 0.0;
};

struct ValidatorReport {
  int pieces = 0;
  int openPieces = 0;      ///< some directed edge without its reverse, or used twice
  int inwardPieces = 0;    ///< signed volume not above 0
  double volumeSum = 0.0;  ///< of the pieces, from their own triangles
  double objectVolume = 0.0;
  double volumeError = 0.0;  ///< |volumeSum - objectVolume| / objectVolume
  int crossingPairs = 0;     ///< triangle pairs of two pieces that pierce each other
  std::vector<OverlapSample> overlaps;
  int bondsApart = 0;            ///< bonds whose pieces do not come within the bond reach
  double farthestOutside = 0.0;  ///< greatest distance of a piece vertex outside the object

  std::string Describe() const;
};

/// Checks result against the closed object it was cut from (any winding). Geometry is taken in
/// double, relative to the object's box centre, so objects far from the origin are judged at
/// their own scale.
ValidatorReport ValidatePieces(const FractureMesh& object, const FractureResult& result,
                               const ValidatorOptions& options = ValidatorOptions());

/// The object turned inside out: every face with its corners reversed.
FractureMesh InwardWound(FractureMesh mesh);

}  // namespace shc::test
