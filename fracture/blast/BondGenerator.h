#pragma once
// The authoring layer's bond generator: bonds between the support chunks of a fracture tool
// wherever their cut faces lie on each other.
#include <cstdint>
#include <memory>
#include <vector>

#include "fracture/blast/AuthoringTypes.h"
#include "fracture/blast/FractureTool.h"

namespace shc::blast {

class BondGenerator {
 public:
  static std::unique_ptr<BondGenerator> Create();

  /// One bond per pair of support chunks (supportFlags[i] != 0) whose cut faces touch, with
  /// their shared area, its centroid and the normal from the first chunk to the second, and one
  /// descriptor per chunk. Returns the number of bonds.
  std::int32_t BuildDescFromInternalFracture(const FractureTool& tool,
                                             const std::uint8_t* supportFlags,
                                             std::vector<BondDesc>& outBonds,
                                             std::vector<ChunkDesc>& outChunks) const;

 private:
  BondGenerator() = default;
};

}  // namespace shc::blast
