#pragma once
// Runs the blocks of a barrier kernel: one fiber per thread of the block, resumed in thread order
// once per barrier phase, so that every thread reaches a barrier (or ends) before any passes it.
// The fibers of one worker are reused for every block of its chunk. Internal to gpu/.
#include <memory>

#include "gpu/cpu/Launch.h"

namespace gpu::cpu {

/// What __syncthreads does on the OS thread running a block.
class BlockExecutor {
 public:
  virtual int Barrier(int predicate) = 0;

 protected:
  ~BlockExecutor() = default;
};

/// The executor of the block the calling OS thread runs, or null outside kernels.
BlockExecutor*& CurrentExecutor();

class FiberBlocks final : public BlockExecutor {
 public:
  FiberBlocks(const LaunchRequest& request, unsigned int threadsPerBlock);
  ~FiberBlocks();
  FiberBlocks(const FiberBlocks&) = delete;
  FiberBlocks& operator=(const FiberBlocks&) = delete;

  /// Runs every thread of the block that blockIdx names. False when a thread threw.
  bool RunBlock();
  int Barrier(int predicate) override;

 private:
  void Release();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gpu::cpu
