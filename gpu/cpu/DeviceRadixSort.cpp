/*
 * Sorts 32-bit keys together with their 4-byte values by a chosen bit range, in up to four
 * counting passes that alternate between the temporary storage and the output arrays. A caller
 * first passes null temporary storage to learn its size, then calls again with device memory of at
 * least that size.
 */
#include "gpu/cpu/DeviceRadixSort.h"

#include <cstring>

#include "gpu/cpu/DeviceState.h"

namespace gpu::cpu {
namespace {

constexpr size_t kTempAlignment = 256;

// The extra 256 bytes leave room to align the start: 1000 pairs need 256 + 8000 = 8256 bytes.
size_t TempBytesFor(int64_t count) {
  return kTempAlignment + static_cast<size_t>(count) * 2 * sizeof(uint32_t);
}

}  // namespace

cudaError_t SortPairs32(void* temp, size_t& tempBytes, const uint32_t* keysIn, uint32_t* keysOut,
                        const uint32_t* valuesIn, uint32_t* valuesOut, int64_t count, int beginBit,
                        int endBit) {
  if (const cudaError_t e = CheckDevice()) return e;
  if (count < 0 || beginBit < 0 || endBit > 32 || beginBit > endBit) return cudaErrorInvalidValue;
  if (!temp) {
    tempBytes = TempBytesFor(count);
    return cudaSuccess;
  }
  if (tempBytes < TempBytesFor(count) || !IsDeviceRange(temp, tempBytes))
    return cudaErrorInvalidValue;
  if (count == 0) return cudaSuccess;
  const size_t bytes = static_cast<size_t>(count) * sizeof(uint32_t);
  if (!IsDeviceRange(keysIn, bytes) || !IsDeviceRange(keysOut, bytes) ||
      !IsDeviceRange(valuesIn, bytes) || !IsDeviceRange(valuesOut, bytes))
    return cudaErrorInvalidValue;

  auto* base = static_cast<unsigned char*>(temp);
  base += (kTempAlignment - reinterpret_cast<uintptr_t>(base) % kTempAlignment) % kTempAlignment;
  auto* tempKeys = reinterpret_cast<uint32_t*>(base);
  uint32_t* tempValues = tempKeys + count;

  // Least significant digit first, 8 bits a pass: every pass is a stable counting sort, so the
  // whole is stable. The first pass reads the input, so input and output may be the same arrays.
  const uint32_t* srcKeys = keysIn;
  const uint32_t* srcValues = valuesIn;
  uint32_t* buffers[2][2] = {{tempKeys, tempValues}, {keysOut, valuesOut}};
  int target = 0;
  bool moved = false;
  for (int shift = beginBit; shift < endBit; shift += 8) {
    // The last pass may be narrower: for bits 0 to 30 it starts at shift 24 and takes 6 bits, mask
    // 63.
    const int bits = endBit - shift < 8 ? endBit - shift : 8;
    const uint32_t mask = (1u << bits) - 1;
    // Digit d is counted at d + 1, so the running sum leaves at d the first output place of that
    // digit. Digits 2, 0, 2 give place 0 for digit 0 and places 1 and 2 for digit 2.
    size_t counts[257] = {};
    for (int64_t i = 0; i < count; ++i) ++counts[((srcKeys[i] >> shift) & mask) + 1];
    size_t distinct = 0;
    for (int d = 1; d <= 256; ++d) distinct += counts[d] != 0;
    if (distinct <= 1 && moved) continue;  // every key has the same digit: the order stays
    for (int d = 1; d <= 256; ++d) counts[d] += counts[d - 1];
    uint32_t* dstKeys = buffers[target][0];
    uint32_t* dstValues = buffers[target][1];
    for (int64_t i = 0; i < count; ++i) {
      const size_t at = counts[(srcKeys[i] >> shift) & mask]++;
      dstKeys[at] = srcKeys[i];
      dstValues[at] = srcValues[i];
    }
    srcKeys = dstKeys;
    srcValues = dstValues;
    target ^= 1;
    moved = true;
  }
  // An odd number of scatter passes ends in the temporary arrays, for example when one of four is
  // skipped.
  if (srcKeys != keysOut) {
    std::memmove(keysOut, srcKeys, bytes);
    std::memmove(valuesOut, srcValues, bytes);
  }
  return cudaSuccess;
}

}  // namespace gpu::cpu
