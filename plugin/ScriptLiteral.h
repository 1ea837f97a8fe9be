#pragma once
// Script texts the panel generates never take a name or path as script code: each goes in as a
// string literal with its quotes and backslashes escaped, and nodes go in by handle.
#include <string>

/// text as a double-quoted script string literal ("a\"b" for a"b, "C:\\x" for C:\x).
inline std::wstring ScriptStringLiteral(const std::wstring& text) {
  std::wstring out = L"\"";
  for (const wchar_t c : text) {
    if (c == L'"' || c == L'\\') out += L'\\';
    out += c;
  }
  out += L'"';
  return out;
}
