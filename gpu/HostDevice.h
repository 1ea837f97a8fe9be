#pragma once
// Marks functions that both the host and device code call (one source for the CPU and the GPU).
#if defined(__CUDACC__)
#define TN_HD __host__ __device__
#define TN_HDI __host__ __device__ __forceinline__
#else
#define TN_HD
#define TN_HDI inline
#endif
