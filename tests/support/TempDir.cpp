/*
 * Makes the folder with mkdtemp on construction and deletes it with its contents on destruction.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "platform/Text.h"

namespace tn::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tn-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in pattern.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With ec passed, a failed removal does not throw from the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::wstring TempDir::Wide(const std::string& name) const {
  return platform::FromUtf8((name.empty() ? path_ : path_ / name).string());
}

}  // namespace tn::test
