// The same device sources built by nvcc, run against the real runtime on a machine without a GPU:
// every call fails cleanly with the runtime's own text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gpu/Cuda.h"
#include "gpu/KernelModule.h"
#include "gpu/TestHooks.h"
#include "gpu/cpu/ErrorTexts.h"
#include "tests/gpu/TestKernels.h"

namespace {

TEST(CudaRuntime, DeviceQueryFailsCleanlyWithTheRuntimesText) {
  int count = -1;
  const cudaError_t e = cudaGetDeviceCount(&count);
  if (e == cudaSuccess && count > 0) GTEST_SKIP() << "a CUDA device is present";
  const std::string text = cudaGetErrorString(e);
  std::printf("device query: %s (%s)\n", text.c_str(), cudaGetErrorName(e));
  EXPECT_NE(e, cudaSuccess);
  EXPECT_FALSE(text.empty());
  EXPECT_STREQ(text.c_str(), gpu::cpu::ErrorText(e));
  cudaDeviceProp prop;
  EXPECT_NE(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  void* p = nullptr;
  EXPECT_NE(cudaMalloc(&p, 16), cudaSuccess);
  cudaGetLastError();
}

TEST(CudaRuntime, LaunchWithoutADeviceReportsAnError) {
  int count = 0;
  if (cudaGetDeviceCount(&count) == cudaSuccess && count > 0)
    GTEST_SKIP() << "a CUDA device is present";
  cudaGetLastError();
  const cudaError_t e = gputest::Affine(nullptr, nullptr, 10);
  EXPECT_NE(e, cudaSuccess);
  EXPECT_NE(cudaDeviceSynchronize(), cudaSuccess);
}

// The CPU runtime's table of names and texts is the real runtime's.
TEST(CudaRuntime, CpuErrorTextsMatchTheRealRuntime) {
  for (const int code : gpu::cpu::KnownErrorCodes()) {
    const auto e = static_cast<cudaError_t>(code);
    EXPECT_STREQ(gpu::cpu::ErrorText(code), cudaGetErrorString(e)) << code;
    EXPECT_STREQ(gpu::cpu::ErrorName(code), cudaGetErrorName(e)) << code;
  }
  EXPECT_STREQ(gpu::cpu::ErrorText(424242), cudaGetErrorString(static_cast<cudaError_t>(424242)));
}

TEST(CudaRuntime, ModulesAreListedAndHooksAreInert) {
  EXPECT_NE(gpu::FindKernel("gputest::kCountKinds"), nullptr);
  EXPECT_FALSE(gpu::test::Available());
}

}  // namespace
