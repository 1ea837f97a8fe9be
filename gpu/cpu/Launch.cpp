#include "gpu/cpu/Launch.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "gpu/KernelModule.h"
#include "gpu/cpu/BlockFibers.h"
#include "gpu/cpu/DeviceState.h"

thread_local constinit uint3 threadIdx TN_GPU_TLS{};
thread_local constinit uint3 blockIdx TN_GPU_TLS{};
thread_local constinit dim3 blockDim TN_GPU_TLS{};
thread_local constinit dim3 gridDim TN_GPU_TLS{};

namespace gpu::cpu {
namespace {

// Thrown by a barrier in a block that runs without fibers; ends the launch as a failure.
struct BarrierWithoutFibers {};

class LoopBlocks final : public BlockExecutor {
 public:
  explicit LoopBlocks(unsigned int threads) : threads_(threads) {}
  int Barrier(int predicate) override {
    if (threads_ == 1) return predicate;
    throw BarrierWithoutFibers{};
  }

 private:
  unsigned int threads_;
};

bool ValidConfiguration(const dim3& g, const dim3& b) {
  if (g.x == 0 || g.y == 0 || g.z == 0 || b.x == 0 || b.y == 0 || b.z == 0) return false;
  if (g.x > 2147483647u || g.y > 65535u || g.z > 65535u) return false;
  if (b.x > 1024u || b.y > 1024u || b.z > 64u) return false;
  return uint64_t{b.x} * b.y * b.z <= 1024u;
}

inline uint3 BlockIndex(uint64_t b, const dim3& g) {
  return uint3{static_cast<unsigned int>(b % g.x), static_cast<unsigned int>(b / g.x % g.y),
               static_cast<unsigned int>(b / (uint64_t{g.x} * g.y))};
}

struct Outcome {
  std::atomic<bool> failed{false};
  std::atomic<bool> barrierWithoutFibers{false};
};

// Runs blocks [first, last) on the calling OS thread.
void RunBlocks(const LaunchRequest& r, unsigned int threads, bool fibers, uint64_t first,
               uint64_t last, Outcome& outcome) {
  blockDim = r.block;
  gridDim = r.grid;
  BlockExecutor*& executor = CurrentExecutor();
  try {
    if (fibers) {
      FiberBlocks blocks(r, threads);
      executor = &blocks;
      for (uint64_t b = first; b < last; ++b) {
        blockIdx = BlockIndex(b, r.grid);
        if (!blocks.RunBlock()) outcome.failed = true;
      }
      executor = nullptr;
    } else {
      LoopBlocks loop(threads);
      executor = &loop;
      // Consecutive blocks of one grid row are swept row by row of their threads, so that
      // the x-rows of neighbouring blocks, usually neighbours in memory, are visited in one go.
      // Threads without barriers run start to end one at a time, so nothing of a block's
      // threads (not even its shared memory) depends on the order.
      for (uint64_t b = first; b < last;) {
        const uint3 at = BlockIndex(b, r.grid);
        const uint64_t end = std::min<uint64_t>(last, b + (r.grid.x - at.x));
        for (unsigned int z = 0; z < r.block.z; ++z) {
          for (unsigned int y = 0; y < r.block.y; ++y) {
            for (uint64_t c = b; c < end; ++c) {
              blockIdx = uint3{at.x + static_cast<unsigned int>(c - b), at.y, at.z};
              r.runRow(r.params, y, z);
            }
          }
        }
        b = end;
      }
      executor = nullptr;
    }
  } catch (const BarrierWithoutFibers&) {
    executor = nullptr;
    outcome.barrierWithoutFibers = true;
    outcome.failed = true;
  } catch (...) {
    executor = nullptr;
    outcome.failed = true;
  }
}

}  // namespace

int BlockBarrier(int predicate) {
  BlockExecutor* executor = CurrentExecutor();
  return executor ? executor->Barrier(predicate) : predicate;
}

void Launch(const LaunchRequest& r) {
  if (CheckDevice() != cudaSuccess) return;
  if (const cudaError_t injected = TakeLaunchFailure()) {
    Report(injected);
    return;
  }
  if (!ValidConfiguration(r.grid, r.block)) {
    Report(cudaErrorInvalidConfiguration);
    return;
  }
  const unsigned int threads = r.block.x * r.block.y * r.block.z;
  const uint64_t blocks = uint64_t{r.grid.x} * r.grid.y * r.grid.z;
  // Unregistered kernels might use barriers; only a registration without them skips the fibers.
  const bool fibers = threads > 1 && ::gpu::KernelUsesBarriers(r.kernel) != 0;
  Outcome outcome;
  if (blocks == 1 || blocks * threads <= 1024) {
    RunBlocks(r, threads, fibers, 0, blocks, outcome);
  } else {
    // Fibers are made once per chunk, so barrier kernels get larger chunks.
    const uint64_t workers = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t grain = fibers ? std::max<uint64_t>(1, blocks / (16 * workers)) : 1;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, blocks, grain),
                      [&](const tbb::blocked_range<uint64_t>& range) {
                        RunBlocks(r, threads, fibers, range.begin(), range.end(), outcome);
                      });
  }
  if (outcome.barrierWithoutFibers)
    std::fprintf(stderr,
                 "gpu: kernel %s calls __syncthreads but its module lists it with TN_KERNEL; "
                 "list it with TN_BARRIER_KERNEL\n",
                 r.name);
  if (outcome.failed) SetPendingError(cudaErrorLaunchFailure);
}

}  // namespace gpu::cpu
