#pragma once
// Kernel modules: each device source lists its kernels once, at namespace scope,
//
//   TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kEmit), TN_BARRIER_KERNEL(tn::kMove));
//
// which registers them by name while the library holding them loads and unregisters them when it
// unloads. On the CPU the list also tells the launcher which kernels call __syncthreads: those
// run their threads as fibers; kernels listed with TN_KERNEL run in a plain loop (a barrier there
// fails the launch); kernels not listed anywhere run as fibers to be safe.
#include <initializer_list>
#include <string>
#include <vector>

namespace gpu {

using KernelAddress = void (*)();

struct KernelEntry {
  const char* name;        // qualified name as written, e.g. "tn::kMove"
  KernelAddress function;  // the kernel (under nvcc: its host stub)
  bool barriers;           // calls __syncthreads
};

/// Registers its kernels for its lifetime; one static object per module.
class KernelModule {
 public:
  KernelModule(const char* module, std::initializer_list<KernelEntry> kernels);
  ~KernelModule();
  KernelModule(const KernelModule&) = delete;
  KernelModule& operator=(const KernelModule&) = delete;
};

struct RegisteredKernel {
  std::string module;
  std::string name;
  bool barriers;
};

/// Every registered kernel, ordered by module and name. Thread-safe.
std::vector<RegisteredKernel> RegisteredKernels();
/// The kernel registered under a name, or null.
KernelAddress FindKernel(const char* name);
/// 1 when the kernel is registered with barriers, 0 without, -1 when it is not registered.
int KernelUsesBarriers(KernelAddress function);

}  // namespace gpu

#define TN_KERNEL(k)                                        \
  ::gpu::KernelEntry {                                      \
#k, reinterpret_cast < ::gpu::KernelAddress>(&k), false \
  }
#define TN_BARRIER_KERNEL(k)                               \
  ::gpu::KernelEntry {                                     \
#k, reinterpret_cast < ::gpu::KernelAddress>(&k), true \
  }
#define TN_KERNEL_MODULE(module, ...)                        \
  static const ::gpu::KernelModule tnKernelModule_##module { \
#module, {                                               \
      __VA_ARGS__                                            \
    }                                                        \
  }
