#include "export/Checksum.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::uint32_t kAdlerModulus = 65521;
// Largest run of bytes whose sums cannot overflow 32 bits before the modulo (zlib's NMAX).
constexpr size_t kAdlerMaxRun = 5552;

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

// Below this a buffer is summed on the calling thread; above, in pieces of about this size.
constexpr size_t kParallelPiece = size_t(1) << 20;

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

// Polynomials modulo the CRC polynomial in reflected form (bit 31 is x^0), as zlib combines.
constexpr std::uint32_t MultModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t m = 1u << 31, p = 0;
  for (;;) {
    if (a & m) {
      p ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    m >>= 1;
    b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
  }
  return p;
}

// x^(2^k) modulo the polynomial.
constexpr std::array<std::uint32_t, 32> MakeX2n() {
  std::array<std::uint32_t, 32> t{};
  std::uint32_t p = 1u << 30;  // x^1
  for (auto& e : t) {
    e = p;
    p = MultModP(p, p);
  }
  return t;
}
constexpr std::array<std::uint32_t, 32> kX2n = MakeX2n();

// x^(8 n): the register's shift over n zero bytes.
std::uint32_t X8nModP(std::uint64_t n) {
  std::uint32_t p = 1u << 31;  // x^0
  for (unsigned k = 3; n != 0; n >>= 1, ++k) {
    if (n & 1) p = MultModP(kX2n[k & 31], p);
  }
  return p;
}

inline std::uint32_t LoadLE32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Runs `part(begin, length)` over pieces of the buffer in parallel and folds the pieces'
// results in order with `combine(sofar, piece, pieceLength)`.
template <class Part, class Combine>
std::uint32_t InPieces(size_t length, std::uint32_t start, Part part, Combine combine) {
  const size_t pieces = (length + kParallelPiece - 1) / kParallelPiece;
  std::vector<std::uint32_t> results(pieces);
  tbb::parallel_for(size_t(0), pieces, [&](size_t i) {
    const size_t begin = i * kParallelPiece;
    results[i] = part(begin, std::min(kParallelPiece, length - begin));
  });
  std::uint32_t sum = start;
  for (size_t i = 0; i < pieces; ++i) {
    sum = combine(sum, results[i], std::min(kParallelPiece, length - i * kParallelPiece));
  }
  return sum;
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

std::uint32_t Adler32Combine(std::uint32_t adlerA, std::uint32_t adlerB, std::uint64_t lengthB) {
  const std::uint64_t m = kAdlerModulus;
  const std::uint64_t n = lengthB % m;
  const std::uint64_t a1 = adlerA & 0xFFFF, b1 = adlerA >> 16;
  const std::uint64_t a2 = adlerB & 0xFFFF, b2 = adlerB >> 16;
  const std::uint64_t a = (a1 + a2 + m - 1) % m;
  const std::uint64_t b = (b1 + b2 + n * a1 + m - n) % m;
  return std::uint32_t(b << 16 | a);
}

std::uint32_t Adler32UpdateParallel(const void* bytes, size_t length, std::uint32_t adler) {
  if (length <= 2 * kParallelPiece) return Adler32Update(bytes, length, adler);
  const auto* p = static_cast<const unsigned char*>(bytes);
  return InPieces(
      length, adler, [p](size_t begin, size_t n) { return Adler32Update(p + begin, n, 1); },
      Adler32Combine);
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

std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
  return MultModP(X8nModP(lengthB), crcA) ^ crcB;
}

std::uint32_t Crc32UpdateParallel(const char* bytes, size_t length, std::uint32_t crc) {
  if (length <= 2 * kParallelPiece) return Crc32Update(bytes, length, crc);
  return InPieces(
      length, crc, [bytes](size_t begin, size_t n) { return Crc32Update(bytes + begin, n, 0); },
      Crc32Combine);
}
