#pragma once
// The stack switch under the fibers of barrier kernels: a context is the stack pointer of a
// suspended stack, and a switch saves the callee-saved registers, swaps stacks and restores them
// (a few nanoseconds, against the tens that a general fiber library spends on bookkeeping the
// launcher does not need). Fibers run on the OS thread that made them. Internal to gpu/.
#include <cstddef>

namespace gpu::cpu {

/// A suspended context: its stack pointer, and until it first runs, what it starts with.
struct FiberContext {
  void* sp = nullptr;
  void* start = nullptr;
};

struct FiberStack {
  void* bottom = nullptr;  // lowest usable address
  size_t size = 0;
};

/// A context that, when first switched to, calls entry(arg) on the stack; entry never returns.
FiberContext MakeFiber(const FiberStack& stack, void (*entry)(void*), void* arg);

/// Suspends the running context into *from and runs *to, whose stack is toStack, or the OS
/// thread's own stack when toStack is null; fromOwnStack says the running context is the latter.
/// Returns when something switches back to *from.
void SwitchFiber(FiberContext* from, bool fromOwnStack, FiberContext* to,
                 const FiberStack* toStack);

}  // namespace gpu::cpu
