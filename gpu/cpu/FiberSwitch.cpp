#include "gpu/cpu/FiberSwitch.h"

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#if !defined(__x86_64__)
#include <boost/context/detail/fcontext.hpp>
#endif

namespace gpu::cpu {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer must be told of every switch and the stack it lands on; the OS thread's
// own stack is learnt from the first switch away from it.
thread_local FiberStack tlsOwnStack;
thread_local bool tlsLeavingOwnStack = false;

void Arrived(void* fake) {
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(fake, &bottom, &size);
  if (tlsLeavingOwnStack) {
    tlsOwnStack = FiberStack{const_cast<void*>(bottom), size};
    tlsLeavingOwnStack = false;
  }
}
#else
inline void Arrived(void*) {}
#endif

}  // namespace
}  // namespace gpu::cpu

#if defined(__x86_64__)

// System V x86-64: rbx, rbp and r12 to r15 are callee-saved; the kernels do not change the
// floating-point control words, so they are left alone. A new context starts in TnFiberStart
// with the entry in r13 and its argument in r12.
extern "C" void TnFiberSwitch(void** from, void* to);
extern "C" void TnFiberStart();
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".hidden TnFiberSwitch\n"
    ".globl TnFiberSwitch\n"
    ".type TnFiberSwitch,@function\n"
    "TnFiberSwitch:\n"
    "  pushq %rbp\n"
    "  pushq %rbx\n"
    "  pushq %r12\n"
    "  pushq %r13\n"
    "  pushq %r14\n"
    "  pushq %r15\n"
    "  movq %rsp, (%rdi)\n"
    "  movq %rsi, %rsp\n"
    "  popq %r15\n"
    "  popq %r14\n"
    "  popq %r13\n"
    "  popq %r12\n"
    "  popq %rbx\n"
    "  popq %rbp\n"
    "  ret\n"
    ".size TnFiberSwitch,.-TnFiberSwitch\n"
    ".p2align 4\n"
    ".hidden TnFiberStart\n"
    ".globl TnFiberStart\n"
    ".type TnFiberStart,@function\n"
    "TnFiberStart:\n"
    "  movq %r12, %rdi\n"
    "  callq *%r13\n"
    "  ud2\n"
    ".size TnFiberStart,.-TnFiberStart\n");

namespace gpu::cpu {
namespace {

struct Launch {
  void (*entry)(void*);
  void* arg;
};

void Begin(void* launch) {
  Arrived(nullptr);
  const Launch* l = static_cast<const Launch*>(launch);
  l->entry(l->arg);
  __builtin_unreachable();
}

}  // namespace

FiberContext MakeFiber(const FiberStack& stack, void (*entry)(void*), void* arg) {
  auto top = reinterpret_cast<uintptr_t>(stack.bottom) + stack.size;
  top &= ~uintptr_t{15};
  // The launch record sits at the top; below it the frame TnFiberSwitch pops: r15, r14, r13, r12,
  // rbx, rbp and the return address, so that TnFiberStart is entered with rsp 16-aligned.
  top -= 16;
  auto* launch = reinterpret_cast<Launch*>(top);
  *launch = Launch{entry, arg};
  auto* frame = reinterpret_cast<void**>(top) - 7;
  frame[0] = nullptr;                                 // r15
  frame[1] = nullptr;                                 // r14
  frame[2] = reinterpret_cast<void*>(&Begin);         // r13
  frame[3] = launch;                                  // r12
  frame[4] = nullptr;                                 // rbx
  frame[5] = nullptr;                                 // rbp
  frame[6] = reinterpret_cast<void*>(&TnFiberStart);  // return address
  return FiberContext{frame, nullptr};
}

void SwitchFiber(FiberContext* from, bool fromOwnStack, FiberContext* to,
                 const FiberStack* toStack) {
#if defined(__SANITIZE_ADDRESS__)
  void* fake = nullptr;
  const FiberStack target = toStack ? *toStack : tlsOwnStack;
  tlsLeavingOwnStack = fromOwnStack;
  __sanitizer_start_switch_fiber(&fake, target.bottom, target.size);
  TnFiberSwitch(&from->sp, to->sp);
  Arrived(fake);
#else
  (void)fromOwnStack;
  (void)toStack;
  TnFiberSwitch(&from->sp, to->sp);
#endif
}

}  // namespace gpu::cpu

#else

// Elsewhere Boost.Context's switch, which hands the suspended context over with each jump: the
// jumper passes where to file it, and on a context's first run what it starts with.
namespace ctx = boost::context::detail;

namespace gpu::cpu {
namespace {

struct Launch {
  void (*entry)(void*);
  void* arg;
};

struct Jump {
  FiberContext* from;
  const Launch* start;
};

void Begin(ctx::transfer_t t) {
  Arrived(nullptr);
  const Jump* jump = static_cast<const Jump*>(t.data);
  jump->from->sp = t.fctx;
  const Launch launch = *jump->start;
  launch.entry(launch.arg);
  __builtin_unreachable();
}

}  // namespace

FiberContext MakeFiber(const FiberStack& stack, void (*entry)(void*), void* arg) {
  auto top = reinterpret_cast<uintptr_t>(stack.bottom) + stack.size;
  top = (top - sizeof(Launch)) & ~uintptr_t{15};
  auto* launch = reinterpret_cast<Launch*>(top);
  *launch = Launch{entry, arg};
  const size_t size = top - reinterpret_cast<uintptr_t>(stack.bottom);
  return FiberContext{ctx::make_fcontext(launch, size, &Begin), launch};
}

void SwitchFiber(FiberContext* from, bool fromOwnStack, FiberContext* to,
                 const FiberStack* toStack) {
  void* fake = nullptr;
#if defined(__SANITIZE_ADDRESS__)
  const FiberStack target = toStack ? *toStack : tlsOwnStack;
  tlsLeavingOwnStack = fromOwnStack;
  __sanitizer_start_switch_fiber(&fake, target.bottom, target.size);
#else
  (void)fromOwnStack;
  (void)toStack;
#endif
  const Jump jump{from, static_cast<const Launch*>(to->start)};
  to->start = nullptr;
  const ctx::transfer_t t = ctx::jump_fcontext(to->sp, const_cast<Jump*>(&jump));
  static_cast<const Jump*>(t.data)->from->sp = t.fctx;
  Arrived(fake);
}

}  // namespace gpu::cpu

#endif
