#pragma once
// The toolkit's device radix sort of key-value pairs, on the CPU: the same two calls (a null
// temporary storage asks for its size, then the sort) and a stable result, as cub's. Keys are
// unsigned 32-bit integers; values any 4-byte type.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "gpu/cpu/RuntimeApi.h"

namespace gpu::cpu {
/// Sorts by the key bits [beginBit, endBit); every pointer must be device memory.
cudaError_t SortPairs32(void* temp, size_t& tempBytes, const uint32_t* keysIn, uint32_t* keysOut,
                        const uint32_t* valuesIn, uint32_t* valuesOut, int64_t count, int beginBit,
                        int endBit);
}  // namespace gpu::cpu

namespace cub {

struct DeviceRadixSort {
  template <class KeyT, class ValueT, class NumItemsT>
  static cudaError_t SortPairs(void* d_temp_storage, size_t& temp_storage_bytes,
                               const KeyT* d_keys_in, KeyT* d_keys_out, const ValueT* d_values_in,
                               ValueT* d_values_out, NumItemsT num_items, int begin_bit = 0,
                               int end_bit = sizeof(KeyT) * 8, cudaStream_t stream = 0) {
    static_assert(std::is_unsigned_v<KeyT> && sizeof(KeyT) == 4,
                  "the CPU sort takes unsigned 32-bit keys");
    static_assert(sizeof(ValueT) == 4 && std::is_trivially_copyable_v<ValueT>,
                  "the CPU sort takes 4-byte values");
    if (stream != nullptr) return cudaErrorInvalidValue;
    return gpu::cpu::SortPairs32(
        d_temp_storage, temp_storage_bytes, reinterpret_cast<const uint32_t*>(d_keys_in),
        reinterpret_cast<uint32_t*>(d_keys_out), reinterpret_cast<const uint32_t*>(d_values_in),
        reinterpret_cast<uint32_t*>(d_values_out), static_cast<int64_t>(num_items), begin_bit,
        end_bit);
  }
};

}  // namespace cub
