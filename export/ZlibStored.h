#pragma once
// zlib streams (RFC 1950) that carry their data in stored deflate blocks (RFC 1951, block type
// 00): every inflater reads them and writing them needs no compression library. The PNG and PRT
// writers both wrap their payload this way.
#include <cstddef>
#include <cstdint>

#include "export/Checksum.h"

namespace platform {
class AtomicFile;
}

/// Stream header: CMF 0x78 (deflate, 32 KiB window), FLG 0x01 (no dictionary, check bits).
constexpr unsigned char kZlibCmf = 0x78;
constexpr unsigned char kZlibFlg = 0x01;
/// Largest LEN of one stored block.
constexpr size_t kZlibStoredBlockMax = 65535;
/// Bytes of a stored block's head: the final flag with block type 00, LEN, NLEN.
constexpr size_t kZlibStoredBlockHead = 5;

/// Number of stored blocks for `length` data bytes; empty data still takes one final block.
constexpr std::uint64_t ZlibStoredBlockCount(std::uint64_t length) {
  return length == 0 ? 1 : (length + kZlibStoredBlockMax - 1) / kZlibStoredBlockMax;
}

/// Total size of the stream for `length` data bytes: header, block heads, data, Adler-32.
constexpr std::uint64_t ZlibStoredSize(std::uint64_t length) {
  return 2 + kZlibStoredBlockHead * ZlibStoredBlockCount(length) + length + 4;
}

/// Hands the stream of `length` bytes at `bytes` to sink(const char* piece, size_t n) -> bool
/// in order (header, then each block head and its data, then the Adler-32 trailer), without
/// copying the data. Stops and returns false at the first false from the sink.
template <class Sink>
bool EmitZlibStored(const char* bytes, size_t length, Sink&& sink) {
  const char header[2] = {char(kZlibCmf), char(kZlibFlg)};
  if (!sink(header, sizeof header)) return false;
  std::uint32_t adler = 1;
  size_t done = 0;
  do {
    const size_t n = length - done < kZlibStoredBlockMax ? length - done : kZlibStoredBlockMax;
    const bool final = done + n == length;
    const unsigned nlen = ~unsigned(n) & 0xFFFF;
    const char head[kZlibStoredBlockHead] = {char(final ? 1 : 0), char(n & 0xFF), char(n >> 8),
                                             char(nlen & 0xFF), char(nlen >> 8)};
    if (!sink(head, sizeof head)) return false;
    if (n > 0) {
      if (!sink(bytes + done, n)) return false;
      adler = Adler32Update(bytes + done, n, adler);
    }
    done += n;
  } while (done < length);
  const char trailer[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
  return sink(trailer, sizeof trailer);
}

/// Writes the stream of `length` bytes to an open file; false as soon as one write fails (the
/// file is then spoiled and its Commit fails, so no truncated stream replaces a target).
bool WriteZlibStored(platform::AtomicFile& file, const char* bytes, size_t length);
