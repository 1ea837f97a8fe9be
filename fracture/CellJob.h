#pragma once
// The shared job of the cell stage: workers take seeds one at a time from an atomic counter.
#include <atomic>
#include <cstdint>
#include <vector>

#include "fracture/FractureRecords.h"
#include "fracture/InsideGrid.h"
#include "fracture/PreparedMesh.h"
#include "fracture/SeedCell.h"
#include "fracture/SeedGrid.h"
#include "fracture/TriangleGrid.h"

namespace shc {

struct CellJob {
  const PreparedMesh* mesh = nullptr;
  std::atomic<std::int32_t> nextSeed{0};
  const std::vector<V3>* seeds = nullptr;
  const SeedGrid* seedGrid = nullptr;
  const TriangleGrid* triangleGrid = nullptr;
  const FractureSettings* settings = nullptr;
  const InsideGrid* inside = nullptr;
  float eps = 0.0f;
  std::vector<SeedCellOutput>* outputs = nullptr;  ///< one per seed, each written by one worker
  // Each piece is finished where it was cut, as it needs nothing from the other cells: back to
  // the object's coordinates when stretched, cut-face texture coordinates and contacts, and
  // its mass frame.
  bool stretched = false;
  int stretchAxis = 0;
  float unsqueeze = 1.0f;
  float shellThickness = 0.0f;

  /// One worker: allocates its scratch once, then cuts seeds until none is left or stop rises.
  void Run(const std::atomic<bool>& stop);
  /// Runs every seed on threads workers; false with a sentence when a worker failed.
  bool RunAll(int threads, std::string& error);
};

}  // namespace shc
