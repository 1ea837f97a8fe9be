#pragma once
// A unique temporary folder per test, removed afterwards; tests never write to the working folder.
#include <filesystem>
#include <string>

namespace tn::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  /// A path inside the folder, as the wide text the product's calls take.
  std::wstring Wide(const std::string& name = std::string()) const;
  std::filesystem::path File(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tn::test
