#pragma once
// The one way the system replaces a file: it replaces its target only when it was written
// completely. The bytes go to a temporary of a unique name in the target's folder (created
// exclusively, never through a link); Commit() flushes it to the disk, moves it over the target
// and flushes the folder. The target's mode is kept. A target that is a symbolic link is replaced
// where the link points; a target that is not a regular file (a device, a FIFO) is written in
// place. A file that is destroyed without a successful Commit() removes its temporary and leaves
// the old target untouched. One AtomicFile is used by one thread; any number of them may replace
// the same target at once, and the last to commit wins with a complete file.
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

  /// Creates the temporary beside the target (or opens a non-regular target); false when it
  /// cannot be created or the target is a folder.
  bool Open(const std::wstring& target);
  /// Appends bytes; false (and the file is spoiled for Commit) on a short or failed write.
  bool Write(const void* data, size_t bytes);
  bool WriteText(const std::string& text) { return Write(text.data(), text.size()); }
  /// Flushes, syncs, closes and moves the temporary over the target; false when any step failed,
  /// and then the old target is as it was and the temporary is gone.
  bool Commit();
  /// Closes and removes the temporary.
  void Abandon();

  bool IsOpen() const { return file_ != nullptr; }
  bool Failed() const { return failed_; }
  /// Where the bytes go now: the temporary, or the target itself when it is written in place.
  const std::wstring& TempPath() const { return tempPath_; }

 private:
  std::FILE* file_ = nullptr;
  std::wstring target_;  // the file that is replaced: a link's destination, not the link
  std::wstring tempPath_;
  bool inPlace_ = false;
  bool failed_ = false;
};

namespace test {

/// Fault hooks for tests of every writer, process-wide: the n-th AtomicFile::Write from now
/// (1 = the next one) fails as a write to a full disk would; the next Commit fails its sync of
/// the file; the next Commit fails its move over the target. ResetFaults clears all three.
void FailNthWrite(int n);
void FailNextFsync();
void FailNextRename();
void ResetFaults();
/// How many AtomicFile::Write calls the process has made, so that a test can arm each one.
long WritesMade();

}  // namespace test
}  // namespace platform
