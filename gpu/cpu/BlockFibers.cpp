// Boost.Context tells the address sanitizer about stack switches only when asked to.
#if defined(__SANITIZE_ADDRESS__) && !defined(BOOST_USE_ASAN)
#define BOOST_USE_ASAN
#endif

#include "gpu/cpu/BlockFibers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>
#include <new>
#include <vector>

namespace ctx = boost::context;

namespace gpu::cpu {
namespace {

thread_local BlockExecutor* tlsExecutor = nullptr;

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackBytes = 512 * 1024;
#else
constexpr size_t kStackBytes = 128 * 1024;
#endif

// Fiber stacks of one OS thread, kept for the next block and launch: mapped lazily (only touched
// pages cost memory) with a guard page below each so that an overflow faults at once.
class StackPool {
 public:
  ~StackPool() {
    for (const Stack& stack : free_) munmap(stack.base, kStackBytes + Guard());
  }
  ctx::stack_context Allocate() {
    Stack stack{};
    if (!free_.empty()) {
      stack = free_.back();
      free_.pop_back();
    } else {
      stack.base = mmap(nullptr, kStackBytes + Guard(), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
      if (stack.base == MAP_FAILED) throw std::bad_alloc();
      mprotect(stack.base, Guard(), PROT_NONE);
      // Stack tops at one offset in their pages would share a few cache sets and evict each
      // other at every switch; each stack starts a different number of cache lines lower.
      stack.colour = (made_++ % 64) * 64;
    }
    ctx::stack_context sc;
    sc.size = kStackBytes - stack.colour;
    sc.sp = static_cast<char*>(stack.base) + Guard() + sc.size;
    return sc;
  }
  void Deallocate(ctx::stack_context& sc) {
    const size_t colour = kStackBytes - sc.size;
    free_.push_back(Stack{static_cast<char*>(sc.sp) - sc.size - Guard(), colour});
  }

 private:
  struct Stack {
    void* base;
    size_t colour;
  };
  static size_t Guard() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  std::vector<Stack> free_;
  size_t made_ = 0;
};

StackPool& ThreadStacks() {
  thread_local StackPool pool;
  return pool;
}

struct PooledStack {
  ctx::stack_context allocate() { return ThreadStacks().Allocate(); }
  void deallocate(ctx::stack_context& sc) noexcept { ThreadStacks().Deallocate(sc); }
};

enum class SlotState { Running, AtBarrier, Ended };

struct Slot {
  ctx::fiber fiber;      // resumes the thread
  ctx::fiber scheduler;  // inside the fiber: returns to the block's loop
  uint3 index{};
  SlotState state = SlotState::Ended;
};

}  // namespace

BlockExecutor*& CurrentExecutor() {
  return tlsExecutor;
}

struct FiberBlocks::Impl {
  const LaunchRequest& request;
  std::vector<Slot> slots;
  size_t current = 0;
  bool quit = false;
  bool failed = false;
  int arrivedCount = 0;  // predicates of the phase under way
  int passedCount = 0;   // predicates of the barrier just passed

  Impl(const LaunchRequest& r, unsigned int threads) : request(r), slots(threads) {}

  ctx::fiber Body(size_t t, ctx::fiber&& scheduler) {
    Slot& s = slots[t];
    s.scheduler = std::move(scheduler);
    while (!quit) {
      try {
        request.runThread(request.params);
      } catch (const ctx::detail::forced_unwind&) {
        throw;
      } catch (...) {
        failed = true;
      }
      s.state = SlotState::Ended;
      s.scheduler = std::move(s.scheduler).resume();
    }
    return std::move(s.scheduler);
  }
};

FiberBlocks::FiberBlocks(const LaunchRequest& request, unsigned int threadsPerBlock)
    : impl_(std::make_unique<Impl>(request, threadsPerBlock)) {
  const dim3 b = request.block;
  for (size_t t = 0; t < impl_->slots.size(); ++t) {
    Slot& s = impl_->slots[t];
    s.index = uint3{static_cast<unsigned int>(t % b.x), static_cast<unsigned int>(t / b.x % b.y),
                    static_cast<unsigned int>(t / (size_t{b.x} * b.y))};
    Impl* impl = impl_.get();
    s.fiber = ctx::fiber(std::allocator_arg, PooledStack{}, [impl, t](ctx::fiber&& scheduler) {
      return impl->Body(t, std::move(scheduler));
    });
  }
}

FiberBlocks::~FiberBlocks() {
  impl_->quit = true;
  for (Slot& s : impl_->slots)
    while (s.fiber) s.fiber = std::move(s.fiber).resume();
}

bool FiberBlocks::RunBlock() {
  Impl& m = *impl_;
  for (Slot& s : m.slots) s.state = SlotState::Running;
  m.failed = false;
  for (;;) {
    bool waiting = false;
    for (size_t t = 0; t < m.slots.size(); ++t) {
      Slot& s = m.slots[t];
      if (s.state == SlotState::Ended) continue;
      threadIdx = s.index;
      m.current = t;
      s.fiber = std::move(s.fiber).resume();
      if (s.state == SlotState::AtBarrier) {
        s.state = SlotState::Running;
        waiting = true;
      }
    }
    m.passedCount = m.arrivedCount;
    m.arrivedCount = 0;
    if (!waiting) break;
  }
  return !m.failed;
}

int FiberBlocks::Barrier(int predicate) {
  Impl& m = *impl_;
  Slot& s = m.slots[m.current];
  s.state = SlotState::AtBarrier;
  m.arrivedCount += predicate;
  s.scheduler = std::move(s.scheduler).resume();
  return m.passedCount;
}

}  // namespace gpu::cpu
