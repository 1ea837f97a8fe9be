#pragma once
// Wide texts for the user, UTF-8 at the file system, and printf formatting with the meanings the
// code was written for: in a wide format "%s" is a wide string and "%S" a narrow one; in a narrow
// format "%S" is a wide string. glibc reads these differently (and fails on non-ASCII text in
// the "C" locale), so strings are converted here and only numbers go through the C library.
#include <cstdarg>
#include <filesystem>
#include <string>

namespace platform {

/// UTF-8 from a wide string (UTF-32 on this platform); invalid code points become U+FFFD.
std::string ToUtf8(const std::wstring& text);
/// Wide string from UTF-8; malformed bytes become U+FFFD.
std::wstring FromUtf8(const std::string& text);
/// File-system path for a wide path text.
std::filesystem::path ToPath(const std::wstring& path);

/// Formats a wide text; the result is never truncated.
std::wstring FormatW(const wchar_t* format, ...);
std::wstring VFormatW(const wchar_t* format, va_list args);
/// Formats a narrow text; the result is never truncated.
std::string Format(const char* format, ...);
std::string VFormat(const char* format, va_list args);

}  // namespace platform
