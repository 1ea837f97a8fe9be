#pragma once
// cub::DeviceRadixSort::SortPairs for device sources: the toolkit's under nvcc, a stable CPU sort
// of unsigned 32-bit keys with 4-byte values otherwise, with the same two calls:
//
//   size_t bytes = 0;
//   cub::DeviceRadixSort::SortPairs(nullptr, bytes, keysIn, keysOut, valuesIn, valuesOut, n);
//   cudaMalloc(&temp, bytes);
//   cub::DeviceRadixSort::SortPairs(temp, bytes, keysIn, keysOut, valuesIn, valuesOut, n);
#include "gpu/Cuda.h"

#if defined(__CUDACC__)
#include <cub/device/device_radix_sort.cuh>
#elif defined(TN_CUDA_RUNTIME)
#error "the device radix sort is called from device sources (.cu)"
#else
#include "gpu/cpu/DeviceRadixSort.h"
#endif
