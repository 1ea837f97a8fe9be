/*
 * Copies pieces into a stage that is written out when the next would not fit.
 */
#include "export/StagedWriter.h"

#include <cstring>

#include "platform/AtomicFile.h"

StagedWriter::StagedWriter(platform::AtomicFile& file, size_t capacity)
    : file_(file), stage_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

bool StagedWriter::Write(const void* data, size_t length) {
  if (!ok_) return false;
  // Also empties the stage before a large piece goes straight to the file, keeping the bytes in
  // order.
  if (used_ + length > capacity_ && !Flush()) return false;
  if (length >= capacity_) return ok_ = file_.Write(data, length);
  if (length > 0) std::memcpy(stage_.get() + used_, data, length);
  used_ += length;
  return true;
}

bool StagedWriter::Flush() {
  if (ok_ && used_ > 0) ok_ = file_.Write(stage_.get(), used_);
  used_ = 0;
  return ok_;
}
