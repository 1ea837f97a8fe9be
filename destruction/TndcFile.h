#pragma once
// The destruction cache file (TNDC): one TnDestruct with its pieces, the tornado object's burst
// list and its spark arcs, stamped with the destruction key it was built for. Little-endian,
// packed, no trailer:
//
//   header (40 bytes): "TNDC", int32 version 1, uint64 key, int32 firstFrame, int32 lastFrame,
//                      uint64 triangles, uint64 piece count N
//   N pieces:          a fixed part of 182 bytes (TndcFile.cpp lists the fields), then four
//                      counted arrays, each a uint64 count and its elements: corners (12 bytes),
//                      materialIds (2), cornerUvw (12), track floats (4)
//   four lists:        each a uint64 count and its elements: firstBreak pairs (8 bytes),
//                      materialNodes (4), bursts (36), spark arcs (36)
//
// The materials and collapses of a TnDestruct are not stored. The reader trusts nothing: every
// count is bounded by the bytes that remain before anything is allocated for it, and every
// invariant of the records is checked, so that a file the reader accepts is exactly one the
// writer can produce.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "destruction/DestructRecords.h"
#include "plugin/BurstEvent.h"

namespace platform {
class AtomicFile;
}

namespace tn {

inline constexpr uint32_t kTndcMagic = 0x43444E54u;  // "TNDC" as a little-endian word
inline constexpr int32_t kTndcVersion = 1;
inline constexpr size_t kTndcHeaderBytes = 40;
inline constexpr size_t kTndcPieceFixedBytes = 182;
/// A piece with no arrays: its fixed part and four zero counts.
inline constexpr size_t kTndcEmptyPieceBytes = kTndcPieceFixedBytes + 4 * 8;
inline constexpr uint64_t kTndcMaxPieces = 50000000;
inline constexpr uint64_t kTndcMaxElements = uint64_t(1) << 33;

/// What a cache file holds besides its key.
struct TnCachedDestruction {
  std::shared_ptr<TnDestruct> destruct;  // materials and collapses empty
  std::vector<TnBurstEvent> bursts;      // the object's whole burst list when it was written
  std::vector<TnSparkArc> arcs;
};

/// Where the writer puts its bytes.
class TndcSink {
 public:
  virtual ~TndcSink() = default;
  /// False when the bytes could not be written (the writer stops there).
  virtual bool Write(const void* data, size_t bytes) = 0;
};

/// The file in memory (tests, fuzzing, the benchmark).
class TndcBytes final : public TndcSink {
 public:
  bool Write(const void* data, size_t bytes) override;
  std::vector<uint8_t> bytes;
};

/// A file that replaces its target only when complete (not owned; open it first).
class TndcAtomicSink final : public TndcSink {
 public:
  explicit TndcAtomicSink(platform::AtomicFile& file) : file_(file) {}
  bool Write(const void* data, size_t bytes) override;

 private:
  platform::AtomicFile& file_;
};

/// Where the reader takes its bytes from.
class TndcSource {
 public:
  virtual ~TndcSource() = default;
  /// Exactly `bytes` bytes into out, or false.
  virtual bool Read(void* out, size_t bytes) = 0;
  /// The bytes not yet read.
  virtual uint64_t Remaining() const = 0;
};

/// Bytes in memory (not copied; they must outlive the source).
class TndcMemorySource final : public TndcSource {
 public:
  TndcMemorySource(const void* data, size_t size);
  bool Read(void* out, size_t bytes) override;
  uint64_t Remaining() const override { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

/// A file opened for reading ("rb"), closed with the source.
class TndcFileSource final : public TndcSource {
 public:
  TndcFileSource() = default;
  ~TndcFileSource() override;
  TndcFileSource(const TndcFileSource&) = delete;
  TndcFileSource& operator=(const TndcFileSource&) = delete;

  /// False when the file cannot be opened or its size cannot be told.
  bool Open(const std::wstring& path);
  bool Read(void* out, size_t bytes) override;
  uint64_t Remaining() const override { return remaining_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t remaining_ = 0;
};

/// Writes the whole file for destruction d, the burst list and the arcs to out; false at the
/// first write that fails.
bool WriteTndc(TndcSink& out, uint64_t key, const TnDestruct& d,
               const std::vector<TnBurstEvent>& bursts, const std::vector<TnSparkArc>& arcs);

/// Reads a whole file made for `key` into out (replaced only on success). False on a short
/// read, a foreign or damaged file, another key, or when memory runs short; *why (may be null)
/// then says what was wrong, in a few words for the destruction log.
bool ReadTndc(TndcSource& in, uint64_t key, TnCachedDestruction& out, std::string* why);

}  // namespace tn
