/*
 * Implements the searching, cutting, case changing, formatting and UTF-8 conversion of the wide
 * string, all working on the single member s_.
 */
#include "host/MaxString.h"

#include <cwctype>

#include "platform/Text.h"

int MSTR::first(wchar_t c) const {
  const size_t i = s_.find(c);
  return i == std::wstring::npos ? -1 : static_cast<int>(i);
}

int MSTR::last(wchar_t c) const {
  const size_t i = s_.rfind(c);
  return i == std::wstring::npos ? -1 : static_cast<int>(i);
}

// With "abcdef", Substr(4, 10) has 2 characters available and gives "ef"; a start at or past the
// end gives an empty string.
MSTR MSTR::Substr(int start, int count) const {
  const int n = Length();
  if (start < 0) start = 0;
  if (start >= n) return MSTR();
  const int avail = n - start;
  if (count < 0 || count > avail) count = avail;
  return MSTR(s_.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

MSTR& MSTR::toUpper() {
  for (wchar_t& c : s_) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return *this;
}

MSTR& MSTR::toLower() {
  for (wchar_t& c : s_) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return *this;
}

int MSTR::printf(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vprintf(format, args);
  va_end(args);
  return n;
}

// The result is formatted before s_ is replaced, so an argument may point into the old text; a
// null format empties it.
int MSTR::vprintf(const wchar_t* format, va_list args) {
  s_ = format ? platform::VFormatW(format, args) : std::wstring();
  return Length();
}

std::string MSTR::ToUTF8() const {
  return platform::ToUtf8(s_);
}

MSTR MSTR::FromUTF8(const char* utf8) {
  return MSTR(platform::FromUtf8(utf8 ? utf8 : ""));
}
