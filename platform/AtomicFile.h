#pragma once
// A file that replaces its target only when it was written completely: the bytes go to the
// target's name plus ".tmp", and Commit() moves that over the target. A file that is destroyed
// without a successful Commit() removes its temporary and leaves the old target untouched.
#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Opens target + ".tmp" for writing; false when it cannot be created.
  bool Open(const std::wstring& target);
  /// Appends bytes; false (and the file is spoiled for Commit) on a short write.
  bool Write(const void* data, size_t bytes);
  bool WriteText(const std::string& text) { return Write(text.data(), text.size()); }
  /// Flushes, closes and moves the temporary over the target; false when any step failed.
  bool Commit();
  /// Closes and removes the temporary.
  void Abandon();

  bool IsOpen() const { return file_ != nullptr; }
  bool Failed() const { return failed_; }
  std::FILE* Handle() const { return file_; }
  const std::wstring& TempPath() const { return tempPath_; }

 private:
  std::FILE* file_ = nullptr;
  std::wstring target_;
  std::wstring tempPath_;
  bool failed_ = false;
};

namespace test {

/// Fault hooks for tests of every writer, process-wide: the n-th AtomicFile::Write from now
/// (1 = the next one) fails as a short write would; the next Commit fails its move over the
/// target. ResetFaults clears both.
void FailNthWrite(int n);
void FailNextRename();
void ResetFaults();

}  // namespace test
}  // namespace platform
