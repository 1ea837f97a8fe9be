/*
 * Checks that kernels can be looked up by name and address exactly as long as the module that
 * lists them exists. It covers three lifetimes: modules built into the test binary, a module
 * object in a local scope, and a module inside a shared library that is loaded and unloaded.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gpu/KernelModule.h"

namespace {

// All three fields must match, so a kernel listed with the wrong barrier flag counts as not
// listed.
bool Listed(const std::string& module, const std::string& name, bool barriers) {
  const auto kernels = gpu::RegisteredKernels();
  return std::any_of(kernels.begin(), kernels.end(), [&](const gpu::RegisteredKernel& k) {
    return k.module == module && k.name == name && k.barriers == barriers;
  });
}

// These are not launched; the registry test needs just their names and addresses.
void kLocal() {}
void kOther() {}

TEST(KernelModule, ModulesOfTheBinaryAreListedAtStart) {
  EXPECT_TRUE(Listed("gpuTest", "gputest::kCountKinds", true));
  EXPECT_TRUE(Listed("gpuTest", "gputest::kAffine", false));
  EXPECT_NE(gpu::FindKernel("gputest::kAffine"), nullptr);
  EXPECT_EQ(gpu::FindKernel("gputest::kUnlistedBarrier"), nullptr);
  const auto kernels = gpu::RegisteredKernels();
  EXPECT_TRUE(std::is_sorted(kernels.begin(), kernels.end(), [](const auto& a, const auto& b) {
    // The list is ordered by module, then by name within a module.
    return a.module != b.module ? a.module < b.module : a.name < b.name;
  }));
}

TEST(KernelModule, RegisteredForTheModulesLifetime) {
  {
    const gpu::KernelModule module("scoped", {TN_KERNEL(kLocal), TN_BARRIER_KERNEL(kOther)});
    EXPECT_TRUE(Listed("scoped", "kLocal", false));
    // The answer has three values: 1 for a kernel listed with barriers, and -1 once its address is
    // no longer registered.
    EXPECT_EQ(gpu::KernelUsesBarriers(reinterpret_cast<gpu::KernelAddress>(&kOther)), 1);
    EXPECT_EQ(gpu::FindKernel("kLocal"), reinterpret_cast<gpu::KernelAddress>(&kLocal));
  }
  EXPECT_FALSE(Listed("scoped", "kLocal", false));
  EXPECT_EQ(gpu::KernelUsesBarriers(reinterpret_cast<gpu::KernelAddress>(&kOther)), -1);
}

// A library's modules come with it and go with it.
TEST(KernelModule, LoadingALibraryRegistersItsKernelsAndUnloadingRemovesThem) {
  // Checked before loading, so that a hit afterwards can come from the library alone.
  EXPECT_FALSE(Listed("loadable", "moduletest::kFill", false));
  void* library = dlopen(TN_GPU_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_TRUE(Listed("loadable", "moduletest::kFill", false));
  EXPECT_TRUE(Listed("loadable", "moduletest::kReduce", true));
  // The registrations go when the library's static objects are destroyed, which happens as dlclose
  // drops the last reference and unloads it.
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_FALSE(Listed("loadable", "moduletest::kFill", false));
  EXPECT_FALSE(Listed("loadable", "moduletest::kReduce", true));
}

}  // namespace
