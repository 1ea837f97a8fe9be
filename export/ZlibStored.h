#pragma once
// zlib streams (RFC 1950) that carry their data in stored deflate blocks (RFC 1951, type 00):
// every inflater reads them and writing them needs no compression library. The PNG and PRT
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
constexpr size_t kZlibHeaderBytes = 2;
constexpr size_t kZlibTrailerBytes = 4;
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
  return kZlibHeaderBytes + kZlibStoredBlockHead * ZlibStoredBlockCount(length) + length +
         kZlibTrailerBytes;
}

/// The head of the stored block that starts at data offset `done` of `length` bytes.
inline void ZlibStoredBlockHeadAt(size_t done, size_t length, char out[kZlibStoredBlockHead]) {
  const size_t n = length - done < kZlibStoredBlockMax ? length - done : kZlibStoredBlockMax;
  const unsigned nlen = ~unsigned(n) & 0xFFFF;
  out[0] = char(done + n == length ? 1 : 0);
  out[1] = char(n & 0xFF);
  out[2] = char(n >> 8);
  out[3] = char(nlen & 0xFF);
  out[4] = char(nlen >> 8);
}

/// Hands the stream of `length` bytes at `bytes` to sink(const char* piece, size_t n) -> bool
/// in order (header, then each block head and its data, then the Adler-32 trailer), without
/// copying the data. Stops and returns false at the first false from the sink.
template <class Sink>
bool EmitZlibStored(const char* bytes, size_t length, Sink&& sink) {
  const std::uint32_t adler = Adler32UpdateParallel(bytes, length, 1);
  const char header[kZlibHeaderBytes] = {char(kZlibCmf), char(kZlibFlg)};
  if (!sink(header, sizeof header)) return false;
  size_t done = 0;
  do {
    char head[kZlibStoredBlockHead];
    ZlibStoredBlockHeadAt(done, length, head);
    const size_t n = size_t(std::uint8_t(head[1])) | size_t(std::uint8_t(head[2])) << 8;
    if (!sink(head, sizeof head)) return false;
    if (n > 0 && !sink(bytes + done, n)) return false;
    done += n;
  } while (done < length);
  const char trailer[kZlibTrailerBytes] = {char(adler >> 24), char(adler >> 16), char(adler >> 8),
                                           char(adler)};
  return sink(trailer, sizeof trailer);
}

/// Writes the stream of `length` bytes to an open file; false as soon as one write fails (the
/// file is then spoiled and its Commit fails, so no truncated stream replaces a target).
bool WriteZlibStored(platform::AtomicFile& file, const char* bytes, size_t length);
