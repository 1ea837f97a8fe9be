#pragma once
// The own CPU solver's contact search for worlds with a few spheres far larger than the rest:
// cells sized for the common radius, a larger sphere entered in every cell it reaches and the
// largest ones looked at by every sphere. Each sphere's contacts are summed in the order of the
// plain search over cells of twice the largest radius, so the results are the same to the bit.
#include <cstdint>
#include <vector>

#include "fracture/V3.h"
#include "shc/SolverRecords.h"

namespace shc {

class ContactGrid {
 public:
  /// True when the spheres' sizes differ enough for this search to pay: the largest searched
  /// radius is over twice the common one. Called by the build, which sets the common radius.
  static bool Wanted(float largestRadius, float commonRadius);

  /// Enters the searched spheres at their positions of this substep.
  void Fill(const std::vector<SphereC>& spheres, const std::vector<V3>& positions,
            float commonRadius, std::uint32_t mask);

  /// Calls visit(b) once for every sphere b != a that may touch sphere a.
  template <class Visit>
  void ForCandidates(int a, const std::vector<SphereC>& spheres, const std::vector<V3>& positions,
                     Visit&& visit) const;

 private:
  struct Box {
    int lo[3];
    int hi[3];
  };
  Box BoxOf(const V3& p, float r) const;
  int CellOf(float x) const;
  bool Large(float r) const { return r > common; }

  float common = 0.0f;
  float inv = 1.0f;
  std::uint32_t mask = 0;
  std::vector<int> start;  // per bucket, into order; bucket b holds order[start[b], start[b + 1])
  std::vector<int> order;
  std::vector<int> everywhere;    // spheres reaching too many cells: every sphere looks at them
  std::vector<char> isEverywhere;  // per sphere
  std::vector<std::uint32_t> scratch;
};

}  // namespace shc

#include "shc/ContactGridVisit.h"
