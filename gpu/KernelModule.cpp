/*
 * Keeps one process-wide list of kernels, each entry tagged with the module object that added it.
 * Constructing a module appends its kernels and destroying it removes just those, both under the
 * exclusive lock, while lookups walk the list under the shared lock and can run side by side. A
 * lookup takes the first match in order of registration, so a second kernel of the same name stays
 * hidden until the first is unregistered.
 */
#include "gpu/KernelModule.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <tuple>

namespace gpu {
namespace {

struct Entry {
  // Compared by address and not dereferenced; this is why a module cannot be copied.
  const KernelModule* owner;
  const char* module;
  KernelEntry kernel;
};

struct Registry {
  std::shared_mutex mutex;
  std::vector<Entry> entries;
};

// Never destroyed: modules of other libraries unregister during static destruction.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

KernelModule::KernelModule(const char* module, std::initializer_list<KernelEntry> kernels) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mutex);
  for (const KernelEntry& k : kernels) r.entries.push_back(Entry{this, module, k});
}

KernelModule::~KernelModule() {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mutex);
  std::erase_if(r.entries, [this](const Entry& e) { return e.owner == this; });
}

std::vector<RegisteredKernel> RegisteredKernels() {
  Registry& r = TheRegistry();
  std::vector<RegisteredKernel> out;
  {
    // The names are copied into strings under the lock, because the pointers may lead into a
    // library that unloads afterwards.
    std::shared_lock lock(r.mutex);
    for (const Entry& e : r.entries)
      out.push_back(RegisteredKernel{e.module, e.kernel.name, e.kernel.barriers});
  }
  std::sort(out.begin(), out.end(), [](const RegisteredKernel& a, const RegisteredKernel& b) {
    return std::tie(a.module, a.name) < std::tie(b.module, b.name);
  });
  return out;
}

KernelAddress FindKernel(const char* name) {
  if (!name) return nullptr;
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mutex);
  for (const Entry& e : r.entries)
    if (std::strcmp(e.kernel.name, name) == 0) return e.kernel.function;
  return nullptr;
}

int KernelUsesBarriers(KernelAddress function) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mutex);
  for (const Entry& e : r.entries)
    if (e.kernel.function == function) return e.kernel.barriers ? 1 : 0;
  return -1;
}

}  // namespace gpu
