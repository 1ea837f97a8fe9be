#pragma once
// The counting fake solver with a fetch that answers a hand-made particle list (or the fake's
// own particles while the list is not in use), and a capacity it can claim.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/plugin/FakeSolver.h"

namespace tn::test {

class ListSolver : public FakeSolver {
 public:
  bool useList = false;
  std::vector<Particle> list;
  int capacityOverride = 0;  // what GetStats claims (0: the context's own)

  void GetStats(TnSimStats* out, const TnSimContext* context) override {
    FakeSolver::GetStats(out, context);
    if (capacityOverride) out->capacity = capacityOverride;
  }
  bool FetchParticles(TnSimContext* context, float* positions, float* velocities, uint8_t* kinds,
                      float* ages, uint32_t* colours, uint64_t* outKeys, int* count,
                      std::string* error) override {
    if (!useList)
      return FakeSolver::FetchParticles(context, positions, velocities, kinds, ages, colours,
                                        outKeys, count, error);
    *count = 0;
    if (++calls.fetch == failFetchAt) {
      *error = "fetch: out of memory";
      return false;
    }
    const size_t n = std::min(list.size(), static_cast<size_t>(Of(context)->capacity));
    for (size_t i = 0; i < n; ++i) {
      const Particle& p = list[i];
      for (int a = 0; a < 3; ++a) {
        if (positions) positions[3 * i + a] = p.position[a];
        if (velocities) velocities[3 * i + a] = p.velocity[a];
      }
      if (kinds) kinds[i] = p.kind;
      if (ages) ages[i] = p.age;
      if (colours) colours[i] = p.colour;
      if (outKeys) outKeys[i] = p.key;
    }
    *count = static_cast<int>(n);
    return true;
  }
  /// Appends a particle of kind at (x, y, z) m with serial key.
  void Add(float x, float y, float z, uint8_t kind, uint64_t key, uint32_t colour = 0x4080C0u) {
    useList = true;
    Particle p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.kind = kind;
    p.key = key;
    p.colour = colour;
    list.push_back(p);
  }
};

}  // namespace tn::test
