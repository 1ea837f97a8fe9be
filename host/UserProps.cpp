/*
 * Finds, replaces and appends "key = value" lines in a node's property text, and converts values
 * to and from numbers. Lookup and replacement share FindLine, so both act on the same first
 * matching line. The text itself is the only state: each call scans it afresh. The readers write
 * their result only on success, so a caller's default survives a failed parse.
 */
#include "host/UserProps.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cwctype>

namespace host {

namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Compares one character at a time in lower case, so the lengths must match first.
bool SameKey(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return false;
  return true;
}

// One line of the buffer: [begin, end) without its line break.
struct Line {
  size_t begin = 0;
  size_t end = 0;
};

// The line whose key is `key`, if any.
bool FindLine(const std::wstring& buffer, const std::wstring& key, Line* line,
              std::wstring* value) {
  const std::wstring wanted = Trim(key);
  // An empty key would otherwise match the first blank line.
  if (wanted.empty()) return false;
  size_t pos = 0;
  while (pos <= buffer.size()) {
    // Either character ends a line, so "\r\n" yields an extra empty line between the two; it
    // cannot match because the wanted key is not empty.
    size_t end = buffer.find_first_of(L"\r\n", pos);
    if (end == std::wstring::npos) end = buffer.size();
    const std::wstring text = buffer.substr(pos, end - pos);
    // Only the first '=' splits the line: "a = b=c" has key "a" and value "b=c".
    const size_t eq = text.find(L'=');
    const std::wstring k = Trim(eq == std::wstring::npos ? text : text.substr(0, eq));
    if (SameKey(k, wanted)) {
      if (line) *line = Line{pos, end};
      if (value) *value = eq == std::wstring::npos ? std::wstring() : Trim(text.substr(eq + 1));
      return true;
    }
    if (end >= buffer.size()) break;
    pos = end + 1;
  }
  return false;
}

}  // namespace

bool FindUserProp(const std::wstring& buffer, const std::wstring& key, std::wstring* value) {
  return FindLine(buffer, key, nullptr, value);
}

void SetUserProp(std::wstring& buffer, const std::wstring& key, const std::wstring& value) {
  const std::wstring k = Trim(key);
  if (k.empty()) return;
  const std::wstring text = k + L" = " + Trim(value);
  Line line;
  if (FindLine(buffer, k, &line, nullptr)) {
    // The range leaves out the line break, so the neighbouring lines stay separate.
    buffer.replace(line.begin, line.end - line.begin, text);
    return;
  }
  // Ends an unfinished last line first, or the new key would run on from its value.
  if (!buffer.empty() && buffer.back() != L'\n' && buffer.back() != L'\r') buffer += L"\r\n";
  buffer += text;
  buffer += L"\r\n";
}

bool ParseUserPropInt(const std::wstring& text, int* out) {
  const std::wstring t = Trim(text);
  if (t.empty()) return false;
  wchar_t* end = nullptr;
  // wcstol sets errno on overflow but does not clear it, so an old error would look like a new
  // one.
  errno = 0;
  const long v = std::wcstol(t.c_str(), &end, 10);
  // The end check refuses "12x", where parsing stops at the x. The range check matters where long
  // is wider than int.
  if (errno != 0 || end != t.c_str() + t.size() || v < INT_MIN || v > INT_MAX) return false;
  if (out) *out = static_cast<int>(v);
  return true;
}

bool ParseUserPropFloat(const std::wstring& text, float* out) {
  const std::wstring t = Trim(text);
  if (t.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  const double v = std::wcstod(t.c_str(), &end);
  // An overflowing number comes back infinite and is refused here, as are "inf" and "nan" and
  // values too large for a float.
  if (end != t.c_str() + t.size() || !std::isfinite(v) || std::fabs(v) > 3.4028235e38) return false;
  if (out) *out = static_cast<float>(v);
  return true;
}

bool ParseUserPropBool(const std::wstring& text, bool* out) {
  const std::wstring t = Trim(text);
  if (SameKey(t, L"true")) {
    if (out) *out = true;
    return true;
  }
  if (SameKey(t, L"false")) {
    if (out) *out = false;
    return true;
  }
  // Neither word matched, so only a whole integer is left: "2" gives true, "0" false and "yes"
  // fails.
  int i = 0;
  if (!ParseUserPropInt(t, &i)) return false;
  if (out) *out = i != 0;
  return true;
}

std::wstring FormatUserPropFloat(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  // to_chars writes no terminating zero, so the end pointer marks the length.
  return std::wstring(buf, r.ptr);
}

}  // namespace host
