#pragma once
// The small modal dialog that ends every panel operation: the report with an information or a
// warning icon, an optional action button of the caller's, and buttons that open the file or
// folder the report names.
#include <string>

/// Button ids ShowResultBox returns besides 1 (OK, also when dismissed).
constexpr int kTnResultExtraButton = 1001;
constexpr int kTnResultOpenFolder = 1002;
constexpr int kTnResultOpenFile = 1003;

/// The first file path in text, or empty: a drive-letter path ("C:\" or "C:/", not after a
/// letter or digit) with its slashes turned to '\', or an absolute POSIX path ("/" after the
/// start, a space or an opening bracket or quote). Either runs to the end of its line without
/// trailing spaces, full stops, ')' and ','.
std::wstring FindPathInText(const std::wstring& text);

/// Shows text modally over the host's main window (main thread only). extraButton may be null.
/// Returns the button that closed it; Open folder and Open file are acted on before returning.
int ShowResultBox(const wchar_t* caption, const std::wstring& text, bool ok,
                  const wchar_t* extraButton);
