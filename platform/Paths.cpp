/*
 * Answers path questions and changes files through POSIX calls, taking wide strings and passing
 * UTF-8 to the system. The existence and folder tests both go through GetFileAttributesOf, and
 * CreateDirectoryPath builds on IsDirectory and CreateDirectoryOne. Failures come back as false,
 * an empty string or kInvalidFileAttributes.
 */
#include "platform/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/Text.h"

namespace platform {

std::wstring TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir && *dir) ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return FromUtf8(folder);
}

bool MoveFileReplace(const std::wstring& from, const std::wstring& to) {
  return std::rename(ToUtf8(from).c_str(), ToUtf8(to).c_str()) == 0;
}

bool CreateDirectoryOne(const std::wstring& path) {
  std::string p = ToUtf8(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // EEXIST is also what mkdir reports when a plain file has the name, so only a real folder
  // counts. errno is tested first because the stat inside IsDirectory can overwrite it.
  return errno == EEXIST && IsDirectory(path);
}

std::wstring PathWithoutExtension(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  const size_t sep = path.find_last_of(L"/\\");
  // In "/a.b/c" the dot at 2 comes before the separator at 4, so nothing is cut.
  if (dot == std::wstring::npos || (sep != std::wstring::npos && dot < sep)) return path;
  return path.substr(0, dot);
}

bool CreateDirectoryPath(const std::wstring& path) {
  if (path.empty()) return false;
  // Starts at 1 so that a leading slash is not a level by itself: "/a/b" tries "/a", then "/a/b".
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'/') continue;
    const std::wstring level = path.substr(0, i);
    if (!IsDirectory(level) && !CreateDirectoryOne(level)) return false;
  }
  return true;
}

std::wstring LocalDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string folder;
  if (xdg && *xdg) {
    folder = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  if (folder.back() != '/') folder += '/';
  return FromUtf8(folder);
}

std::uint32_t GetFileAttributesOf(const std::wstring& path) {
  struct stat st {};
  if (::stat(ToUtf8(path).c_str(), &st) != 0) return kInvalidFileAttributes;
  return S_ISDIR(st.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesOf(path) != kInvalidFileAttributes;
}

bool IsDirectory(const std::wstring& path) {
  return GetFileAttributesOf(path) == kFileAttributeDirectory;
}

bool DeleteFileAt(const std::wstring& path) { return std::remove(ToUtf8(path).c_str()) == 0; }

}  // namespace platform
