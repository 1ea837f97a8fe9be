#include "gpu/cpu/BlockFibers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <vector>

#include "gpu/cpu/FiberSwitch.h"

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
  FiberStack Allocate() {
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
    FiberStack sc;
    sc.size = kStackBytes - stack.colour;
    sc.bottom = static_cast<char*>(stack.base) + Guard();
    return sc;
  }
  void Deallocate(const FiberStack& sc) {
    free_.push_back(Stack{static_cast<char*>(sc.bottom) - Guard(), kStackBytes - sc.size});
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

enum class SlotState { Running, AtBarrier, Ended };

struct Slot {
  FiberContext context;  // where the thread waits while it does not run
  FiberStack stack{};
  uint3 index{};
  SlotState state = SlotState::Ended;
  void* owner = nullptr;  // the block's executor
  size_t number = 0;      // the slot's place in the block
};

}  // namespace

BlockExecutor*& CurrentExecutor() {
  return tlsExecutor;
}

// A thread that reaches a barrier or ends switches straight to the next thread of the phase; only
// the last one of a phase returns to the block's loop. A fiber whose thread ended waits in its
// loop for the next block; it owns nothing then, so dropping its stack ends it.
struct FiberBlocks::Impl {
  const LaunchRequest& request;
  std::vector<Slot> slots;
  FiberContext loop;  // the block's loop while a thread runs
  size_t current = 0;
  bool failed = false;
  int arrivedCount = 0;  // predicates of the phase under way
  int passedCount = 0;   // predicates of the barrier just passed

  Impl(const LaunchRequest& r, unsigned int threads) : request(r), slots(threads) {}

  // Runs slot `next` from the loop (self < 0) or from slot `self`. The stack of the thread after
  // it was last touched a whole phase ago: fetching its top now hides the wait for it.
  void SwitchTo(size_t next, ptrdiff_t self) {
    if (next + 1 < slots.size()) {
      const char* top = static_cast<const char*>(slots[next + 1].context.sp);
      __builtin_prefetch(top);
      __builtin_prefetch(top + 64);
      __builtin_prefetch(top + 128);
    }
    current = next;
    threadIdx = slots[next].index;
    FiberContext* from = self < 0 ? &loop : &slots[static_cast<size_t>(self)].context;
    SwitchFiber(from, self < 0, &slots[next].context, &slots[next].stack);
  }

  // Leaves slot `self` (at a barrier or ended) for the next thread of the phase, or the loop.
  void Leave(size_t self) {
    size_t next = self + 1;
    while (next < slots.size() && slots[next].state != SlotState::Running) ++next;
    if (next < slots.size()) {
      SwitchTo(next, static_cast<ptrdiff_t>(self));
    } else {
      SwitchFiber(&slots[self].context, false, &loop, nullptr);
    }
  }

  [[noreturn]] void Body(size_t t) {
    for (;;) {
      try {
        request.runThread(request.params);
      } catch (...) {
        failed = true;
      }
      slots[t].state = SlotState::Ended;
      Leave(t);
    }
  }

  static void Entry(void* slot) {
    const Slot& s = *static_cast<const Slot*>(slot);
    static_cast<Impl*>(s.owner)->Body(s.number);
  }
};

FiberBlocks::FiberBlocks(const LaunchRequest& request, unsigned int threadsPerBlock)
    : impl_(std::make_unique<Impl>(request, threadsPerBlock)) {
  const dim3 b = request.block;
  for (size_t t = 0; t < impl_->slots.size(); ++t) {
    Slot& s = impl_->slots[t];
    s.index = uint3{static_cast<unsigned int>(t % b.x), static_cast<unsigned int>(t / b.x % b.y),
                    static_cast<unsigned int>(t / (size_t{b.x} * b.y))};
    s.owner = impl_.get();
    s.number = t;
  }
  try {
    for (Slot& s : impl_->slots) {
      s.stack = ThreadStacks().Allocate();
      s.context = MakeFiber(s.stack, &Impl::Entry, &s);
    }
  } catch (...) {
    Release();
    throw;
  }
}

// Between blocks every fiber waits in its loop owning nothing: dropping its stack ends it.
void FiberBlocks::Release() {
  for (Slot& s : impl_->slots) {
    if (s.stack.bottom != nullptr) ThreadStacks().Deallocate(s.stack);
    s.stack = FiberStack{};
  }
}

FiberBlocks::~FiberBlocks() {
  Release();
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
