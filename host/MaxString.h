#pragma once
// The host's string (MSTR, also named TSTR and WStr): a wide string with the members that code
// written for the host calls. Texts the user sees are wide; convert to UTF-8 only at the files.
#include <compare>
#include <cstdarg>
#include <string>

#include "host/HostTypes.h"

class MSTR {
 public:
  MSTR() = default;
  MSTR(const wchar_t* s) : s_(s ? s : L"") {}
  MSTR(const wchar_t* s, size_t n) : s_(s ? std::wstring(s, n) : std::wstring()) {}
  MSTR(std::wstring s) : s_(std::move(s)) {}
  MSTR(const MSTR&) = default;
  MSTR(MSTR&&) noexcept = default;
  MSTR& operator=(const MSTR&) = default;
  MSTR& operator=(MSTR&&) noexcept = default;
  MSTR& operator=(const wchar_t* s) {
    s_ = s ? s : L"";
    return *this;
  }
  MSTR& operator=(const std::wstring& s) {
    s_ = s;
    return *this;
  }

  /// The text, NUL-terminated; valid until the string changes.
  const wchar_t* data() const { return s_.c_str(); }
  wchar_t* dataForWrite() { return s_.data(); }
  operator const wchar_t*() const { return s_.c_str(); }
  const std::wstring& wstr() const { return s_; }
  std::wstring& wstr() { return s_; }

  int Length() const { return static_cast<int>(s_.size()); }
  int length() const { return Length(); }
  bool isNull() const { return s_.empty(); }
  void Resize(int n) { s_.resize(n > 0 ? static_cast<size_t>(n) : 0); }
  void resize(int n) { Resize(n); }

  wchar_t& operator[](int i) { return s_[static_cast<size_t>(i)]; }
  wchar_t operator[](int i) const { return s_[static_cast<size_t>(i)]; }

  MSTR& operator+=(const MSTR& o) {
    s_ += o.s_;
    return *this;
  }
  MSTR& operator+=(const wchar_t* o) {
    if (o) s_ += o;
    return *this;
  }
  MSTR& operator+=(wchar_t c) {
    s_ += c;
    return *this;
  }
  MSTR& append(const MSTR& o) { return *this += o; }
  MSTR& append(const wchar_t* o) { return *this += o; }

  /// Index of the first / last occurrence of c, or -1.
  int first(wchar_t c) const;
  int last(wchar_t c) const;
  /// The part from `start`, `count` characters long (-1: to the end); clamped to the text.
  MSTR Substr(int start, int count) const;
  MSTR& toUpper();
  MSTR& toLower();
  /// Replaces the text with a printf-style format; "%s" is a wide text, "%S" a narrow one.
  int printf(const wchar_t* format, ...);
  int vprintf(const wchar_t* format, va_list args);
  /// The text as UTF-8.
  std::string ToUTF8() const;
  static MSTR FromUTF8(const char* utf8);

  friend bool operator==(const MSTR& a, const MSTR& b) { return a.s_ == b.s_; }
  friend bool operator==(const MSTR& a, const wchar_t* b) { return a.s_ == (b ? b : L""); }
  friend std::strong_ordering operator<=>(const MSTR& a, const MSTR& b) {
    return a.s_.compare(b.s_) <=> 0;
  }
  friend MSTR operator+(const MSTR& a, const MSTR& b) { return MSTR(a.s_ + b.s_); }
  friend MSTR operator+(const MSTR& a, const wchar_t* b) {
    MSTR r(a);
    r += b;
    return r;
  }

 private:
  std::wstring s_;
};

using TSTR = MSTR;
using WStr = MSTR;
