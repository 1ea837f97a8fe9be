#pragma once
// Walls mode: a surface mesh taken as a set of flat walls, each thickened into a slab, cut by the
// own cutter on worker threads, and bonded across walls where their slabs meet.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fracture/FractureRecords.h"

namespace shc {

/// Cuts mesh wall by wall into result. False with one sentence when there is no face or no
/// piece. When some walls could not be cut, the others still count: the call succeeds, their
/// number is in result.failedWalls and error names the first failure.
bool FractureWalls(const FractureMesh& mesh, const FractureSettings& settings,
                   FractureResult& result, std::string& error);

/// The welded walls and what every worker shares.
struct WallJob {
  const FractureMesh* mesh = nullptr;
  const FractureSettings* settings = nullptr;
  std::vector<V3> welded;                            ///< welded positions
  std::vector<std::int32_t> weldOf;                  ///< input vertex -> welded vertex
  std::vector<V3> faceNormal;                        ///< unit, from the welded positions
  std::vector<std::vector<std::int32_t>> wallFaces;  ///< ascending per wall
  float cell = 1.0f;                                 ///< seed spacing v
  float thickness = 1.0f;                            ///< slab thickness w
  std::atomic<std::int32_t> nextWall{0};
  std::vector<FractureResult> results;  ///< one per wall, written by the worker that cut it
  std::vector<std::string> errors;      ///< the sentence of a wall whose cut failed
  std::vector<std::uint8_t> failed;
};

/// Cuts walls taken from the job's counter until none is left or stop rises.
void WallWorker(WallJob& job, const std::atomic<bool>& stop);

/// Jittered grid seeds over the wall's mid-plane with the given spacing; may be empty.
std::vector<V3> WallSeeds(const WallJob& job, std::int32_t wall, float spacing);

}  // namespace shc
