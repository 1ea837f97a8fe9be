#pragma once
// Loads plug-in libraries the way the host does: opens the library, asks its exported
// LibVersion, LibNumberClasses, LibClassDesc and LibDescription, runs LibInitialize, and
// registers its classes in the class directory. Unloading runs LibShutdown, removes the
// classes and closes the library (only when no object of its classes is alive any more).
#include <memory>
#include <string>
#include <vector>

#include "host/PluginAPI.h"

namespace platform {
struct SharedLibrary;
}

namespace host {

class PluginLibrary {
 public:
  const std::wstring& Path() const { return path_; }
  const std::wstring& Description() const { return description_; }
  ULONG Version() const { return version_; }
  /// Descriptors of the classes in index order (null entries skipped).
  const std::vector<ClassDesc*>& Classes() const { return classes_; }
  /// The number LibNumberClasses reported.
  int ReportedClassCount() const { return reportedCount_; }
  /// Calls the library's LibClassDesc directly (any index, also out of range).
  ClassDesc* ClassDescAt(int i) const;

 private:
  friend class PluginLoader;
  std::wstring path_;
  std::wstring description_;
  ULONG version_ = 0;
  int reportedCount_ = 0;
  std::vector<ClassDesc*> classes_;
  platform::SharedLibrary* handle_ = nullptr;
  LibClassDescFn classDesc_ = nullptr;
  LibShutdownFn shutdown_ = nullptr;
};

class PluginLoader {
 public:
  static PluginLoader& Instance();

  /// Loads the library at path; nullptr with a sentence in report when it cannot be loaded, is
  /// not a plug-in, was built for another host version, or its initialisation fails. A library
  /// loaded already is returned again. report also notes classes that were skipped.
  const PluginLibrary* Load(const std::wstring& path, std::wstring& report);
  /// Unloads one library; false when it is not loaded.
  bool Unload(const PluginLibrary* library);
  /// Unloads every library, last loaded first.
  void UnloadAll();
  const std::vector<std::unique_ptr<PluginLibrary>>& Libraries() const { return libraries_; }

  /// The version word the host accepts: same API number, release not newer than the host's.
  static bool VersionAccepted(ULONG version);

 private:
  PluginLoader() = default;
  std::vector<std::unique_ptr<PluginLibrary>> libraries_;
};

}  // namespace host
