#include "export/Checksum.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint32_t kAdlerModulus = 65521;
// Largest run of bytes whose sums cannot overflow 32 bits before the modulo (zlib's NMAX).
constexpr size_t kAdlerMaxRun = 5552;

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

// Slicing-by-8: table k advances the register over k + 1 bytes at once. Table 0 is the
// classic byte-wise table; building them at compile time leaves no first-call race.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (size_t k = 1; k < t.size(); ++k) {
    for (size_t n = 0; n < 256; ++n) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  }
  return t;
}

constexpr CrcTables kCrcTables = MakeCrcTables();
static_assert(kCrcTables[0][1] == 0x77073096u, "CRC-32 table differs from ISO 3309");

inline std::uint32_t LoadLE32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace

std::uint32_t Adler32Update(const void* bytes, size_t length, std::uint32_t adler) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::uint32_t a = adler & 0xFFFF;
  std::uint32_t b = adler >> 16;
  while (length > 0) {
    size_t n = std::min(length, kAdlerMaxRun);
    length -= n;
    for (; n >= 8; n -= 8, p += 8) {
      a += p[0], b += a;
      a += p[1], b += a;
      a += p[2], b += a;
      a += p[3], b += a;
      a += p[4], b += a;
      a += p[5], b += a;
      a += p[6], b += a;
      a += p[7], b += a;
    }
    for (; n > 0; --n) a += *p++, b += a;
    a %= kAdlerModulus;
    b %= kAdlerModulus;
  }
  return b << 16 | a;
}

std::uint32_t Crc32Update(const char* bytes, size_t length, std::uint32_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const CrcTables& t = kCrcTables;
  for (; length >= 8; length -= 8, p += 8) {
    const std::uint32_t lo = LoadLE32(p) ^ crc;
    const std::uint32_t hi = LoadLE32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; length > 0; --length) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}
