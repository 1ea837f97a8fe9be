/*
 * Calls the runtime from the host and checks its return codes, its results and the error it
 * remembers. A failing call leaves a last error for its thread that later successes do not remove,
 * so tests that provoke errors read it with cudaGetLastError, which also clears it before the next
 * check. The gpu::test hooks change the device count and memory size or arm a failure for a coming
 * allocation, copy, wait or texture; an armed failure fires once and the calls after it work
 * again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "gpu/cpu/ErrorTexts.h"
#include "tests/gpu/GpuFixture.h"
#include "tests/gpu/TestKernels.h"

namespace {

using Runtime = GpuTest;

TEST_F(Runtime, ErrorTextsAreTheRuntimes) {
  const struct {
    cudaError_t code;
    const char* name;
    const char* text;
  } cases[] = {
      {cudaSuccess, "cudaSuccess", "no error"},
      {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
      {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
      {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration",
       "invalid configuration argument"},
      {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
      {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal"},
      {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure"},
      {cudaErrorLaunchOutOfResources, "cudaErrorLaunchOutOfResources",
       "too many resources requested for launch"},
      {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection",
       "invalid copy direction for memcpy"},
      {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(cudaGetErrorString(c.code), c.text);
    EXPECT_STREQ(cudaGetErrorName(c.code), c.name);
  }
  // A code outside the table still gives a text and not a null pointer.
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(12345)), "unrecognized error code");
}

TEST_F(Runtime, OneDeviceWithAName) {
  int count = -1;
  ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, 1);
  cudaDeviceProp prop;
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  EXPECT_GT(std::strlen(prop.name), 0u);
  EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 1), cudaErrorInvalidDevice);
  // This read also clears the error, so the read at the end of the test reports the refused
  // cudaSetDevice calls and not this one.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  int device = -1;
  EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);
  EXPECT_EQ(device, 0);
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaSetDevice(1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaSetDevice(-1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
}

TEST_F(Runtime, FreeMemoryFollowsAllocations) {
  // A device of 1 MiB gives the test a known total to compare with.
  gpu::test::SetDeviceMemory(1 << 20);
  size_t free0 = 0, total = 0;
  ASSERT_EQ(cudaMemGetInfo(&free0, &total), cudaSuccess);
  EXPECT_EQ(total, size_t{1} << 20);
  // Buffers that are already live are subtracted, so the check does not depend on the device being
  // empty at this point.
  EXPECT_EQ(free0, total - gpu::test::LiveBytes());
  void* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 1000), cudaSuccess);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
  size_t free1 = 0;
  ASSERT_EQ(cudaMemGetInfo(&free1, &total), cudaSuccess);
  // The size is charged as requested: 1000 bytes, not 1024, although the address is aligned to
  // 256.
  EXPECT_EQ(free0 - free1, 1000u);
  void* big = nullptr;
  // One byte more than is free is the smallest request that must fail, and big has to stay null.
  EXPECT_EQ(cudaMalloc(&big, free1 + 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(big, nullptr);
  EXPECT_STREQ(cudaGetErrorString(cudaGetLastError()), "out of memory");
  EXPECT_EQ(cudaFree(p), cudaSuccess);
}

TEST_F(Runtime, LastErrorIsReadAndClearedPerThread) {
  EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
  // A null result pointer is refused, and the error is recorded for the checks below.
  EXPECT_EQ(cudaMalloc(nullptr, 4), cudaErrorInvalidValue);
  // A later success leaves the error in place.
  void* p = nullptr;
  ASSERT_EQ(cudaMalloc(&p, 4), cudaSuccess);
  // Peeking twice shows that a peek, unlike cudaGetLastError, leaves the error in place.
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  cudaError_t other = cudaSuccess;
  // The new thread has an error state of its own, so it reads success while this thread's error is
  // still pending. The join comes before other is read, which keeps the two threads from touching
  // it at once.
  std::thread([&] { other = cudaGetLastError(); }).join();
  EXPECT_EQ(other, cudaSuccess);
  // The first read returns the error and resets it, so the second finds success.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
}

TEST_F(Runtime, MallocFreeAndMemsetRules) {
  // Starting from a non-null value shows that a request for 0 bytes really writes null into p.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(cudaMalloc(&p, 0), cudaSuccess);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  int host = 0;
  EXPECT_EQ(cudaFree(&host), cudaErrorInvalidValue);
  ASSERT_EQ(cudaMalloc(&p, 64), cudaSuccess);
  // An address inside a buffer is no handle to it: only the start that cudaMalloc returned can be
  // freed.
  EXPECT_EQ(cudaFree(static_cast<char*>(p) + 4), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemset(p, 0xAB, 64), cudaSuccess);
  EXPECT_EQ(cudaMemset(p, 0, 65), cudaErrorInvalidValue);
  // The length 8 alone would fit, but 60 + 8 = 68 runs past the 64 bytes. Both the start and the
  // end of the range count.
  EXPECT_EQ(cudaMemset(static_cast<char*>(p) + 60, 0, 8), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemset(&host, 0, 4), cudaErrorInvalidValue);
  unsigned char back[64];
  ASSERT_EQ(cudaMemcpy(back, p, 64, cudaMemcpyDeviceToHost), cudaSuccess);
  // All 64 bytes still hold 0xAB, so the refused fills above did not write the part of their range
  // that lay inside the buffer.
  for (unsigned char b : back) EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
  EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);  // twice
  cudaGetLastError();
}

TEST_F(Runtime, CopiesInEveryDirectionWithTheirChecks) {
  // The -1 in dst is no square, so an element that the round trip missed would show.
  std::vector<int> src(100), dst(100, -1);
  for (int i = 0; i < 100; ++i) src[i] = i * i;
  int* a = Alloc<int>(100);
  int* b = Alloc<int>(100);
  const size_t bytes = 100 * sizeof(int);
  ASSERT_EQ(cudaMemcpy(a, src.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(b, a, bytes, cudaMemcpyDeviceToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(dst.data(), b, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(dst, src);
  std::vector<int> viaDefault(100);
  // With cudaMemcpyDefault the direction follows from the two pointers; here a is device memory
  // and the target is host memory.
  ASSERT_EQ(cudaMemcpy(viaDefault.data(), a, bytes, cudaMemcpyDefault), cudaSuccess);
  EXPECT_EQ(viaDefault, src);
  std::vector<int> hostCopy(100);
  ASSERT_EQ(cudaMemcpy(hostCopy.data(), src.data(), bytes, cudaMemcpyHostToHost), cudaSuccess);
  EXPECT_EQ(hostCopy, src);

  // The field kind is an int so that the table can hold 7, which names no direction. Among the
  // other rows, the one starting at a + 50 needs 50 + 100 = 150 ints of a buffer of 100, and three
  // name a kind that does not fit where their pointers lie.
  const struct {
    void* dst;
    const void* src;
    size_t bytes;
    int kind;
    cudaError_t expected;
  } bad[] = {
      {a, src.data(), bytes + 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},  // past the end
      {dst.data(), src.data(), bytes, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {dst.data(), src.data(), bytes, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {a, src.data(), bytes, cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},
      {nullptr, a, bytes, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {a + 50, src.data(), bytes, cudaMemcpyDefault, cudaErrorInvalidValue},
      {a, src.data(), bytes, 7, cudaErrorInvalidMemcpyDirection},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(cudaMemcpy(c.dst, c.src, c.bytes, static_cast<cudaMemcpyKind>(c.kind)), c.expected);
    // Reading the error after each row clears it, so a row cannot pass on the error of the row
    // before.
    EXPECT_EQ(cudaGetLastError(), c.expected);
  }
  // Nothing is copied for 0 bytes, so even null pointers are accepted.
  EXPECT_EQ(cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyDeviceToHost), cudaSuccess);
}

TEST_F(Runtime, PitchedCopy) {
  std::vector<unsigned char> host(4 * 10);
  for (size_t i = 0; i < host.size(); ++i) host[i] = static_cast<unsigned char>(i);
  unsigned char* d = Alloc<unsigned char>(3 * 8);
  // Three rows of 6 bytes go from a host pitch of 10 to a device pitch of 8: byte c of row r moves
  // from 10 r + c to 8 r + c. Row 1, column 5 thus goes from byte 15 to byte 13.
  ASSERT_EQ(cudaMemcpy2D(d, 8, host.data(), 10, 6, 3, cudaMemcpyHostToDevice), cudaSuccess);
  const auto back = Download(d, 3 * 8);
  EXPECT_EQ(back[8 + 5], host[10 + 5]);
  EXPECT_EQ(back[16], host[20]);
  // Byte 6 is padding after the first row. The host holds 6 there, so a copy wider than the 6
  // bytes asked for would show.
  EXPECT_EQ(back[6], 0);
  // A pitch of 4 cannot hold rows of 6 bytes, and this has an error code of its own.
  EXPECT_EQ(cudaMemcpy2D(d, 4, host.data(), 10, 6, 3, cudaMemcpyHostToDevice),
            cudaErrorInvalidPitchValue);
  // The fourth row would end at byte 3 * 8 + 6 = 30 of a buffer of 24.
  EXPECT_EQ(cudaMemcpy2D(d, 8, host.data(), 10, 6, 4, cudaMemcpyHostToDevice),
            cudaErrorInvalidValue);
  cudaGetLastError();
}

TEST_F(Runtime, NoDeviceFailsEveryCallWithTheRuntimesText) {
  // From here on the runtime behaves as on a machine without a device, until the count is set back
  // below.
  gpu::test::SetDeviceCount(0);
  int count = -1;
  const cudaError_t e = cudaGetDeviceCount(&count);
  EXPECT_EQ(e, cudaErrorNoDevice);
  // The count is written even though the call fails, so a caller that looks only at the count sees
  // 0 and not its old value.
  EXPECT_EQ(count, 0);
  EXPECT_STREQ(cudaGetErrorString(e), "no CUDA-capable device is detected");
  cudaDeviceProp prop;
  int device = 0;
  size_t a = 0, b = 0;
  void* p = nullptr;
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaErrorNoDevice);
  EXPECT_EQ(cudaGetDevice(&device), cudaErrorNoDevice);
  EXPECT_EQ(cudaSetDevice(0), cudaErrorNoDevice);
  EXPECT_EQ(cudaMemGetInfo(&a, &b), cudaErrorNoDevice);
  EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorNoDevice);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorNoDevice);
  // The null pointers do not matter, as the missing device is reported by the launch itself.
  EXPECT_EQ(gputest::Affine(nullptr, nullptr, 10), cudaErrorNoDevice);
  // Nothing is left pending: a launcher returns cudaGetLastError(), and that read clears the
  // error.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  // The device can come back within the same process, and the next query succeeds again.
  gpu::test::SetDeviceCount(1);
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
}

TEST_F(Runtime, FailsTheNthAllocation) {
  // The count starts with the next allocation: the first two succeed, the third fails, and the
  // hook is then spent.
  gpu::test::FailAllocation(3);
  void* p[4] = {};
  EXPECT_EQ(cudaMalloc(&p[0], 8), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&p[1], 8), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&p[2], 8), cudaErrorMemoryAllocation);
  EXPECT_EQ(p[2], nullptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMalloc(&p[3], 8), cudaSuccess);  // only the one
  // Three buffers of 8 bytes are live. The bound is not an equality because other allocations may
  // be live as well.
  EXPECT_GE(gpu::test::LiveBytes(), 24u);
  // p[2] is still null, and freeing null succeeds, so the loop needs no exception for the failed
  // entry.
  for (void* q : p) EXPECT_EQ(cudaFree(q), cudaSuccess);
  // Arrays count as allocations too.
  gpu::test::FailAllocation(1);
  cudaArray_t array = nullptr;
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
  EXPECT_EQ(cudaMallocArray(&array, &desc, 4, 4), cudaErrorMemoryAllocation);
  cudaGetLastError();
}

TEST_F(Runtime, InjectedSyncFailureReachesTheNextWait) {
  int* d = Alloc<int>(4);
  // Without an argument the injected error is cudaErrorLaunchFailure. The wait that reports it
  // also uses it up, so the second wait succeeds.
  gpu::test::FailNextSync();
  const cudaError_t e = cudaDeviceSynchronize();
  EXPECT_EQ(e, cudaErrorLaunchFailure);
  EXPECT_STREQ(cudaGetErrorString(e), "unspecified launch failure");
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  // A blocking copy waits for the device too.
  gpu::test::FailNextSync(cudaErrorIllegalAddress);
  int host[4];
  // The copy returns the code given to the hook, here not the default one.
  EXPECT_EQ(cudaMemcpy(host, d, sizeof(host), cudaMemcpyDeviceToHost), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
}

// The n-th copy of any kind fails and copies nothing; a sync or launch does not count.
TEST_F(Runtime, FailsTheNthCopy) {
  int* d = Alloc<int>(4);
  const int values[4] = {1, 2, 3, 4};
  int host[4] = {0, 0, 0, 0};
  gpu::test::FailCopy(3, cudaErrorIllegalAddress);
  EXPECT_EQ(cudaMemcpy(d, values, sizeof(values), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  // This is the second copy, because the synchronisation before it is not counted. The host pitch
  // of 8 bytes equals the row width, so the two rows fill host without gaps and host[2] is the
  // first item of row 1.
  EXPECT_EQ(cudaMemcpy2D(host, 8, d, 8, 8, 2, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(host[2], 3);
  const int other[4] = {9, 9, 9, 9};
  EXPECT_EQ(cudaMemcpy(d, other, sizeof(other), cudaMemcpyHostToDevice), cudaErrorIllegalAddress);
  EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
  // The hook is spent, so this fourth copy works and can show what the failed one left in d.
  EXPECT_EQ(cudaMemcpy(host, d, sizeof(host), cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(host[0], 1) << "the failed copy wrote nothing";
  // Copies into arrays count as well.
  cudaArray_t array = nullptr;
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<int>();
  ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 1), cudaSuccess);
  gpu::test::FailCopy(1);
  EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, values, 16, 16, 1, cudaMemcpyHostToDevice),
            cudaErrorLaunchFailure);
  cudaMemcpy3DParms copy{};
  // The pitched pointer takes a non-const void*, hence the cast; values is the source here and is
  // only read.
  copy.srcPtr = make_cudaPitchedPtr(const_cast<int*>(values), 16, 4, 1);
  copy.dstArray = array;
  // The extent counts elements and not bytes, because an array takes part in the copy: 4 ints and
  // not 16.
  copy.extent = make_cudaExtent(4, 1, 1);
  copy.kind = cudaMemcpyHostToDevice;
  gpu::test::FailCopy(1);
  EXPECT_EQ(cudaMemcpy3D(&copy), cudaErrorLaunchFailure);
  // The same parameters now succeed, so the failure before came from the hook and not from the
  // description of the copy.
  EXPECT_EQ(cudaMemcpy3D(&copy), cudaSuccess);
  cudaGetLastError();
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST_F(Runtime, FailsTheNextTextureObject) {
  cudaArray_t array = nullptr;
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
  ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 4), cudaSuccess);
  cudaResourceDesc res{};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = array;
  cudaTextureDesc tex{};
  cudaTextureObject_t object = 0;
  gpu::test::FailNextTexture();
  EXPECT_EQ(cudaCreateTextureObject(&object, &res, &tex, nullptr), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  // A failed creation leaves the caller's handle alone and counts no live texture, so there is
  // nothing to destroy.
  EXPECT_EQ(object, 0u);
  EXPECT_EQ(gpu::test::LiveTextures(), 0u);
  EXPECT_EQ(cudaCreateTextureObject(&object, &res, &tex, nullptr), cudaSuccess) << "only the one";
  EXPECT_EQ(cudaDestroyTextureObject(object), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST_F(Runtime, SymbolCopies) {
  static float table[4];
  const float values[4] = {1, 2, 3, 4};
  ASSERT_EQ(cudaMemcpyToSymbol(table, values, sizeof(values)), cudaSuccess);
  // The symbol is an ordinary static array here, so the host can read the result straight from it.
  EXPECT_EQ(table[3], 4.0f);
  float back[2] = {};
  // The last argument is an offset in bytes: the copy starts at table[1] and brings back 2 and 3.
  ASSERT_EQ(cudaMemcpyFromSymbol(back, table, sizeof(back), sizeof(float)), cudaSuccess);
  EXPECT_EQ(back[0], 2.0f);
  // Offset 4 plus 16 bytes ends at 20, past the 16 bytes of the table.
  EXPECT_EQ(cudaMemcpyToSymbol(table, values, sizeof(values), 4), cudaErrorInvalidValue);
  cudaGetLastError();
}

// Host threads at once: each with its own allocations, launches, last error and current device.
TEST_F(Runtime, SeveralHostThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kItems = 5000;
  // One slot per thread, sized before the threads start: each thread writes only its own slot, so
  // no lock is needed, and the slots are read after the joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      int& bad = failures[t];
      for (int round = 0; round < 20; ++round) {
        std::vector<int> in(kItems), out(kItems);
        // At the same index the input differs between threads and between rounds, so results mixed
        // up between two threads would not pass the check below.
        for (int i = 0; i < kItems; ++i) in[i] = i + t * 1000 + round;
        int *din = nullptr, *dout = nullptr;
        bad += cudaSetDevice(0) != cudaSuccess;
        bad += cudaMalloc(&din, kItems * sizeof(int)) != cudaSuccess;
        bad += cudaMalloc(&dout, kItems * sizeof(int)) != cudaSuccess;
        bad +=
            cudaMemcpy(din, in.data(), kItems * sizeof(int), cudaMemcpyHostToDevice) != cudaSuccess;
        // This must come before the deliberate error below: the launcher returns
        // cudaGetLastError(), which would report that error here and clear it too early.
        bad += gputest::Affine(din, dout, kItems) != cudaSuccess;
        // An error of this thread only.
        if (t % 2 == 0) bad += cudaMalloc(static_cast<void**>(nullptr), 4) != cudaErrorInvalidValue;
        bad += cudaDeviceSynchronize() != cudaSuccess;
        bad += cudaMemcpy(out.data(), dout, kItems * sizeof(int), cudaMemcpyDeviceToHost) !=
               cudaSuccess;
        for (int i = 0; i < kItems; ++i) bad += out[i] != 2 * in[i] + 1;
        // Threads with an even number must find their own error and the odd ones none, although
        // all run at once. The read also clears the error, which would otherwise surface in the
        // Affine call of the next round.
        bad += cudaGetLastError() != (t % 2 == 0 ? cudaErrorInvalidValue : cudaSuccess);
        bad += cudaFree(din) != cudaSuccess;
        bad += cudaFree(dout) != cudaSuccess;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
