#pragma once
// Every test starts and ends with the CPU runtime at its defaults, no error pending and no
// device memory left behind.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::test::Reset();
    cudaGetLastError();
    allocations_ = gpu::test::LiveAllocations();
  }
  void TearDown() override {
    gpu::test::Reset();
    for (void* p : owned_) EXPECT_EQ(cudaFree(p), cudaSuccess);
    owned_.clear();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "a test left an error pending";
    EXPECT_EQ(gpu::test::LiveAllocations(), allocations_) << "device memory leaked";
    EXPECT_EQ(gpu::test::LiveTextures(), 0u) << "texture objects leaked";
  }

  /// Device copy of a host vector; freed at the end of the test.
  template <class T>
  T* Upload(const std::vector<T>& host) {
    T* device = Alloc<T>(host.size());
    EXPECT_EQ(cudaMemcpy(device, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice),
              cudaSuccess);
    return device;
  }
  template <class T>
  T* Alloc(size_t count) {
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, count * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemset(p, 0, count * sizeof(T)), cudaSuccess);
    owned_.push_back(p);
    return static_cast<T*>(p);
  }
  template <class T>
  std::vector<T> Download(const T* device, size_t count) {
    std::vector<T> host(count);
    EXPECT_EQ(cudaMemcpy(host.data(), device, count * sizeof(T), cudaMemcpyDeviceToHost),
              cudaSuccess);
    return host;
  }

 private:
  std::vector<void*> owned_;
  size_t allocations_ = 0;
};
