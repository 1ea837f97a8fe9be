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
  ctx::fiber fiber;  // resumes the thread while it waits
  uint3 index{};
  SlotState state = SlotState::Ended;
};

}  // namespace

BlockExecutor*& CurrentExecutor() {
  return tlsExecutor;
}

// A thread that reaches a barrier or ends switches straight to the next thread of the phase; only
// the last one of a phase returns to the block's loop. Whoever resumes a context leaves its own
// continuation behind, and the resumed context files it under `previous`.
struct FiberBlocks::Impl {
  const LaunchRequest& request;
  std::vector<Slot> slots;
  ctx::fiber loop;          // the block's loop while a thread runs
  ptrdiff_t previous = -1;  // who switched last: a slot, or -1 for the loop
  size_t current = 0;
  bool quit = false;
  bool failed = false;
  int arrivedCount = 0;  // predicates of the phase under way
  int passedCount = 0;   // predicates of the barrier just passed

  Impl(const LaunchRequest& r, unsigned int threads) : request(r), slots(threads) {}

  void File(ctx::fiber&& from) {
    if (previous < 0)
      loop = std::move(from);
    else
      slots[static_cast<size_t>(previous)].fiber = std::move(from);
  }

  // Runs slot `next` from the loop or from another slot `self`.
  void SwitchTo(size_t next, ptrdiff_t self) {
    previous = self;
    current = next;
    threadIdx = slots[next].index;
    File(std::move(slots[next].fiber).resume());
  }

  // Leaves slot `self` (at a barrier or ended) for the next thread of the phase, or the loop.
  void Leave(size_t self) {
    size_t next = self + 1;
    while (next < slots.size() && slots[next].state != SlotState::Running) ++next;
    if (next < slots.size()) {
      SwitchTo(next, static_cast<ptrdiff_t>(self));
    } else {
      previous = static_cast<ptrdiff_t>(self);
      File(std::move(loop).resume());
    }
  }

  ctx::fiber Body(size_t t, ctx::fiber&& from) {
    File(std::move(from));
    while (!quit) {
      try {
        request.runThread(request.params);
      } catch (const ctx::detail::forced_unwind&) {
        throw;
      } catch (...) {
        failed = true;
      }
      slots[t].state = SlotState::Ended;
      Leave(t);
    }
    return std::move(loop);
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
    s.fiber = ctx::fiber(std::allocator_arg, PooledStack{},
                         [impl, t](ctx::fiber&& from) { return impl->Body(t, std::move(from)); });
  }
}

FiberBlocks::~FiberBlocks() {
  Impl& m = *impl_;
  m.quit = true;
  for (Slot& s : m.slots) {
    m.previous = -1;
    // The thread leaves its loop and ends; what comes back is the finished (empty) fiber.
    if (s.fiber) s.fiber = std::move(s.fiber).resume();
  }
}

bool FiberBlocks::RunBlock() {
  Impl& m = *impl_;
  for (Slot& s : m.slots) s.state = SlotState::Running;
  m.failed = false;
  for (;;) {
    size_t first = 0;
    while (first < m.slots.size() && m.slots[first].state != SlotState::Running) ++first;
    if (first == m.slots.size()) break;
    m.SwitchTo(first, -1);
    for (Slot& s : m.slots)
      if (s.state == SlotState::AtBarrier) s.state = SlotState::Running;
    m.passedCount = m.arrivedCount;
    m.arrivedCount = 0;
  }
  return !m.failed;
}

int FiberBlocks::Barrier(int predicate) {
  Impl& m = *impl_;
  const size_t self = m.current;
  m.slots[self].state = SlotState::AtBarrier;
  m.arrivedCount += predicate;
  m.Leave(self);
  return m.passedCount;
}

}  // namespace gpu::cpu
