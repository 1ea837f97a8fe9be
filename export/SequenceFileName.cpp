#include "export/SequenceFileName.h"

#include <cwchar>

namespace {

// Where the extension starts (its "."), or the path's length when the file name has none. A
// dot in a folder name is no extension, whichever separator the host wrote.
size_t ExtensionAt(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  const size_t leaf = slash == std::wstring::npos ? 0 : slash + 1;
  const size_t dot = path.rfind(L'.');
  return dot != std::wstring::npos && dot >= leaf ? dot : path.size();
}

std::wstring FrameSuffix(int frame) {
  wchar_t text[24];
  std::swprintf(text, sizeof text / sizeof text[0], L"_%04d", frame);
  return text;
}

}  // namespace

std::wstring SequenceFileName(const std::wstring& path, int frame) {
  const size_t at = ExtensionAt(path);
  return path.substr(0, at) + FrameSuffix(frame) + path.substr(at);
}

std::wstring CloudSequenceFileName(const std::wstring& path, int frame) {
  const size_t at = ExtensionAt(path);
  return path.substr(0, at) + L"_cloud" + FrameSuffix(frame) + path.substr(at);
}
