/*
 * Integers are split by shifting, lowest byte first for LE and highest first for BE, while floats
 * and doubles are recast bit for bit and take the integer path. The Append calls grow the vector
 * at its end; StoreBE32 instead overwrites four bytes that must already exist.
 */
#pragma once
// Fixed-width fields appended to byte buffers in a stated byte order, independent of the host's.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tn::bytes {

inline void AppendRaw(std::vector<char>& out, const void* data, size_t length) {
  // Leaves before memcpy, so data may be null when length is 0.
  if (length == 0) return;
  const size_t at = out.size();
  out.resize(at + length);
  std::memcpy(out.data() + at, data, length);
}

inline void AppendZeros(std::vector<char>& out, size_t length) {
  out.resize(out.size() + length);
}

inline void AppendLE32(std::vector<char>& out, std::uint32_t v) {
  // 0x01020304 is appended as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(char(v >> shift));
}

inline void AppendLE64(std::vector<char>& out, std::uint64_t v) {
  AppendLE32(out, std::uint32_t(v));
  AppendLE32(out, std::uint32_t(v >> 32));
}

inline void AppendBE32(std::vector<char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
}

inline void AppendFloatLE(std::vector<char>& out, float v) {
  AppendLE32(out, std::bit_cast<std::uint32_t>(v));
}

inline void AppendDoubleLE(std::vector<char>& out, double v) {
  AppendLE64(out, std::bit_cast<std::uint64_t>(v));
}

inline void StoreBE32(char* out, std::uint32_t v) {
  out[0] = char(v >> 24);
  out[1] = char(v >> 16);
  out[2] = char(v >> 8);
  out[3] = char(v);
}

}  // namespace tn::bytes
