#pragma once
// Files and folders with the meanings the code expects of Win32's calls.
#include <cstdint>
#include <string>

namespace platform {

/// The temp folder: TMPDIR, else /tmp, always with a trailing separator.
std::wstring TempFolder();

/// Moves a file over an existing one (MoveFileExW with replace); false when it failed.
bool MoveFileReplace(const std::wstring& from, const std::wstring& to);
/// Creates one folder level (CreateDirectoryW); an existing folder counts as success.
bool CreateDirectoryOne(const std::wstring& path);
/// path without the extension of its file name: cut at the last "." after the last separator
/// ("/" or "\"); a dot in a folder's name is never cut.
std::wstring PathWithoutExtension(const std::wstring& path);
/// Creates every missing level of a folder path; false when one cannot be made.
bool CreateDirectoryPath(const std::wstring& path);
/// The user's local data folder (LOCALAPPDATA's place here: XDG_DATA_HOME, else
/// HOME/.local/share), with a trailing separator; empty when neither is set.
std::wstring LocalDataFolder();
/// True when the path names an existing file or folder (GetFileAttributesW != invalid).
bool PathExists(const std::wstring& path);
/// True when the path names an existing folder.
bool IsDirectory(const std::wstring& path);
/// Removes a file; false when it was not there or could not be removed.
bool DeleteFileAt(const std::wstring& path);

/// File attributes the way Win32's call reports them.
constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
constexpr std::uint32_t kFileAttributeDirectory = 0x10u;
constexpr std::uint32_t kFileAttributeNormal = 0x80u;
std::uint32_t GetFileAttributesOf(const std::wstring& path);

}  // namespace platform
