#pragma once
// A node's user properties: one text of lines "key = value". Keys match whole and ignore case;
// blanks around the key, the '=' and the value do not count; the first matching line wins.
// A line without '=' is a key with an empty value.
#include <string>

namespace host {

/// The value of key, trimmed; false when no line has the key.
bool FindUserProp(const std::wstring& buffer, const std::wstring& key, std::wstring* value);
/// Replaces the value of key's line in place, or appends "key = value" as a new line.
void SetUserProp(std::wstring& buffer, const std::wstring& key, const std::wstring& value);

/// Strict readers of a value: the whole trimmed text must be the number.
bool ParseUserPropInt(const std::wstring& text, int* out);
bool ParseUserPropFloat(const std::wstring& text, float* out);
/// "true"/"false" in any case, or an integer (non-zero is true).
bool ParseUserPropBool(const std::wstring& text, bool* out);
/// The text SetUserPropFloat writes: the shortest that reads back as the same float.
std::wstring FormatUserPropFloat(float v);

}  // namespace host
