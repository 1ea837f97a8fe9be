#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>

#include "platform/Paths.h"
#include "platform/Text.h"

namespace platform {
namespace {

// Writes left before the one that fails (0: none armed), and the armed sync and move failures.
std::atomic<int> writesBeforeFault{0};
std::atomic<bool> fsyncFault{false};
std::atomic<bool> renameFault{false};
std::atomic<long> writesMade{0};

bool WriteFaultDue() {
  writesMade.fetch_add(1, std::memory_order_relaxed);
  int left = writesBeforeFault.load(std::memory_order_relaxed);
  while (left > 0 &&
         !writesBeforeFault.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  return left == 1;
}

std::string FolderOf(const std::string& path) {
  const size_t sep = path.rfind('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : path.substr(0, sep);
}

// Follows a chain of symbolic links to the name that is finally written, even when the last link
// dangles (then the file is created where it points). Empty on a loop.
std::string ResolveLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || size_t(n) >= link.size()) return {};
    link.resize(size_t(n));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  return {};
}

// A name no other writer picks: the target's name, a random suffix and ".tmp".
std::string TempName(const std::string& target) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{(std::uint64_t(std::random_device{}()) << 32) ^
                                      std::random_device{}() ^ std::uint64_t(::getpid())};
  const std::uint64_t bits = random() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  return target + Format(".%012llx.tmp", static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
}

// A sync the file system cannot do (a device, some network mounts) is no failure of ours.
bool SyncDescriptor(int fd) {
  return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = SyncDescriptor(fd);
  return (::close(fd) == 0) && ok;
}

}  // namespace

namespace test {

void FailNthWrite(int n) {
  writesBeforeFault.store(n > 0 ? n : 0);
}
void FailNextFsync() {
  fsyncFault.store(true);
}
void FailNextRename() {
  renameFault.store(true);
}
void ResetFaults() {
  writesBeforeFault.store(0);
  fsyncFault.store(false);
  renameFault.store(false);
}

long WritesMade() {
  return writesMade.load();
}

}  // namespace test

AtomicFile::~AtomicFile() {
  Abandon();
}

bool AtomicFile::Open(const std::wstring& target) {
  Abandon();
  failed_ = false;
  inPlace_ = false;
  const std::string resolved = ResolveLinks(ToUtf8(target));
  if (resolved.empty()) return false;
  target_ = FromUtf8(resolved);

  struct stat st {};
  const bool exists = ::stat(resolved.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  int fd = -1;
  std::string temp;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO cannot be renamed over without destroying it: its bytes go to it.
    fd = ::open(resolved.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    inPlace_ = true;
    temp = resolved;
  } else {
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
      temp = TempName(resolved);
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    // The replacement keeps the old file's permissions (the new one gets the umask's).
    if (fd >= 0 && exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      fd = -1;
    }
  }
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    if (!inPlace_) ::unlink(temp.c_str());
    return false;
  }
  tempPath_ = FromUtf8(temp);
  return true;
}

bool AtomicFile::Write(const void* data, size_t bytes) {
  if (!file_ || failed_) return false;
  if (bytes == 0) return true;
  if (WriteFaultDue()) {
    errno = ENOSPC;
    failed_ = true;
  } else if (std::fwrite(data, 1, bytes, file_) != bytes) {
    failed_ = true;
  }
  return !failed_;
}

bool AtomicFile::Commit() {
  if (!file_) return false;
  bool ok = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
  if (ok && !inPlace_) ok = !fsyncFault.exchange(false) && SyncDescriptor(::fileno(file_));
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  const std::string temp = ToUtf8(tempPath_);
  tempPath_.clear();
  if (inPlace_) return ok;
  const std::string target = ToUtf8(target_);
  if (ok) ok = !renameFault.exchange(false) && std::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Without this the rename itself may be lost in a power cut, leaving the old file.
  return SyncFolder(FolderOf(target));
}

void AtomicFile::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    if (!inPlace_) ::unlink(ToUtf8(tempPath_).c_str());
  }
  tempPath_.clear();
}

}  // namespace platform
