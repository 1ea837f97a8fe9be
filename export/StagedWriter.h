#pragma once
// Gathers the small pieces of a stream into large writes. Through stdio, thousands of writes of
// a block head and a 64 KiB block each cost far more than copying them (measured on ext4).
#include <cstddef>
#include <memory>

namespace platform {
class AtomicFile;
}

class StagedWriter {
 public:
  static constexpr size_t kDefaultCapacity = size_t(1) << 20;

  /// `file` is open and outlives the writer; nothing reaches it before Flush or a full stage.
  explicit StagedWriter(platform::AtomicFile& file, size_t capacity = kDefaultCapacity);

  /// Appends bytes; pieces at least as large as the stage go straight to the file. False once a
  /// write to the file has failed.
  bool Write(const void* data, size_t length);
  /// Writes what is staged; false when that or an earlier write failed.
  bool Flush();

 private:
  platform::AtomicFile& file_;
  std::unique_ptr<char[]> stage_;
  size_t capacity_;
  size_t used_ = 0;
  bool ok_ = true;
};
