#include "platform/AtomicFile.h"

#include <atomic>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace platform {
namespace {

// Writes left before the one that fails (0: none armed), and the armed move failure.
std::atomic<int> writesBeforeFault{0};
std::atomic<bool> renameFault{false};

bool WriteFaultDue() {
  int left = writesBeforeFault.load(std::memory_order_relaxed);
  while (left > 0 &&
         !writesBeforeFault.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  return left == 1;
}

}  // namespace

namespace test {

void FailNthWrite(int n) { writesBeforeFault.store(n > 0 ? n : 0); }
void FailNextRename() { renameFault.store(true); }
void ResetFaults() {
  writesBeforeFault.store(0);
  renameFault.store(false);
}

}  // namespace test

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(const std::wstring& target) {
  Abandon();
  target_ = target;
  tempPath_ = target + L".tmp";
  failed_ = false;
  file_ = std::fopen(ToUtf8(tempPath_).c_str(), "wb");
  return file_ != nullptr;
}

bool AtomicFile::Write(const void* data, size_t bytes) {
  if (!file_ || failed_) return false;
  if (bytes == 0) return true;
  if (WriteFaultDue() || std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
  return !failed_;
}

bool AtomicFile::Commit() {
  if (!file_) return false;
  bool ok = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  if (ok) ok = !renameFault.exchange(false) && MoveFileReplace(tempPath_, target_);
  if (!ok) DeleteFileAt(tempPath_);
  tempPath_.clear();
  return ok;
}

void AtomicFile::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    DeleteFileAt(tempPath_);
  }
  tempPath_.clear();
}

}  // namespace platform
