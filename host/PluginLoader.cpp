/*
 * Opens plug-in libraries, checks that they fit this host and hands their class descriptors to the
 * ClassDirectory. Load resolves the exports, asks for the version before it calls anything else,
 * then describes, initialises and counts, and registers class by class; a failed step closes the
 * library again. Unload goes the other way and closes the library last. Exceptions from the
 * exported functions are caught here, so they do not reach the host.
 */
#include "host/PluginLoader.h"

#include "host/ClassDesc.h"
#include "host/ClassDirectory.h"
#include "platform/SharedLibrary.h"
#include "platform/Text.h"

namespace host {

namespace {

// A limit on what a library may claim, so that a broken one cannot make the host loop for long.
constexpr int kMaxClasses = 10000;

// Fn must match the export's real signature: the cast is unchecked.
template <class Fn>
Fn Symbol(platform::SharedLibrary* lib, const char* name) {
  return reinterpret_cast<Fn>(platform::SharedLibrarySymbol(lib, name));
}

}  // namespace

// A throwing export counts as a missing class, so Load can skip that index and go on.
ClassDesc* PluginLibrary::ClassDescAt(int i) const {
  if (!classDesc_) return nullptr;
  try {
    return classDesc_(i);
  } catch (...) {
    return nullptr;
  }
}

PluginLoader& PluginLoader::Instance() {
  // Never destroyed: libraries stay loaded until the process ends unless unloaded on purpose,
  // so that objects destroyed at exit still find their code.
  static auto* loader = new PluginLoader;
  return *loader;
}

// The low byte, the SDK revision, is ignored. With API 64, release 25000 passes and 26001 fails;
// API 63 fails for every release.
bool PluginLoader::VersionAccepted(ULONG version) {
  const ULONG release = version >> 16;
  const ULONG api = (version >> 8) & 0xFF;
  return api == MAX_API_NUM && release <= MAX_RELEASE;
}

const PluginLibrary* PluginLoader::Load(const std::wstring& path, std::wstring& report) {
  // Paths are compared as exact text, so a second load of the same path opens nothing and
  // registers nothing twice.
  for (const auto& lib : libraries_)
    if (lib->path_ == path) {
      report = platform::FormatW(L"%s is loaded already.", path.c_str());
      return lib.get();
    }
  std::wstring why;
  platform::SharedLibrary* handle = platform::OpenSharedLibrary(path, &why);
  if (!handle) {
    report = platform::FormatW(L"Cannot load the plug-in %s: %s", path.c_str(), why.c_str());
    return nullptr;
  }
  // PluginLibrary does not close its handle when destroyed, so every failure after the open has to
  // leave through here.
  auto fail = [&](const std::wstring& text) -> const PluginLibrary* {
    report = text;
    platform::CloseSharedLibrary(handle);
    return nullptr;
  };
  auto version = Symbol<LibVersionFn>(handle, "LibVersion");
  auto count = Symbol<LibNumberClassesFn>(handle, "LibNumberClasses");
  auto classDesc = Symbol<LibClassDescFn>(handle, "LibClassDesc");
  auto description = Symbol<LibDescriptionFn>(handle, "LibDescription");
  // These two exports are optional: a null pointer just skips the call.
  auto initialize = Symbol<LibInitializeFn>(handle, "LibInitialize");
  auto shutdown = Symbol<LibShutdownFn>(handle, "LibShutdown");
  if (!version || !count || !classDesc || !description)
    return fail(platform::FormatW(
        L"%s is not a plug-in: it does not export LibVersion, LibNumberClasses, LibClassDesc "
        L"and LibDescription.",
        path.c_str()));

  auto lib = std::make_unique<PluginLibrary>();
  lib->path_ = path;
  lib->handle_ = handle;
  lib->classDesc_ = classDesc;
  lib->shutdown_ = shutdown;
  try {
    lib->version_ = version();
    if (!VersionAccepted(lib->version_))
      return fail(platform::FormatW(
          L"%s was built for host release %lu (API %lu); this host is release %lu (API %lu).",
          path.c_str(), static_cast<unsigned long>(lib->version_ >> 16),
          static_cast<unsigned long>((lib->version_ >> 8) & 0xFF),
          static_cast<unsigned long>(MAX_RELEASE), static_cast<unsigned long>(MAX_API_NUM)));
    const wchar_t* text = description();
    lib->description_ = text ? text : L"";
    if (initialize && !initialize())
      return fail(
          platform::FormatW(L"The plug-in %s failed to initialise (LibInitialize).", path.c_str()));
    // Counted after initialisation, so a library may set up its classes in LibInitialize.
    lib->reportedCount_ = count();
  } catch (...) {
    return fail(
        platform::FormatW(L"The plug-in %s failed while it was being loaded.", path.c_str()));
  }
  const auto shutDown = [&lib]() {
    try {
      if (lib->shutdown_) lib->shutdown_();
    } catch (...) {
    }
  };
  // Zero classes is accepted; -1 or 10001 is refused. LibInitialize has succeeded or is absent by
  // now, so shutdown runs before the library is closed.
  if (lib->reportedCount_ < 0 || lib->reportedCount_ > kMaxClasses) {
    shutDown();
    return fail(platform::FormatW(L"The plug-in %s reports %d classes.", path.c_str(),
                                  lib->reportedCount_));
  }
  std::wstring notes;
  ClassDirectory& directory = ClassDirectory::Instance();
  for (int i = 0; i < lib->reportedCount_; ++i) {
    ClassDesc* cd = lib->ClassDescAt(i);
    if (!cd) {
      notes += platform::FormatW(L" Class %d is missing.", i);
      continue;
    }
    if (!directory.Register(cd, path)) {
      const wchar_t* name = nullptr;
      try {
        name = cd->ClassName();
      } catch (...) {
      }
      notes += platform::FormatW(L" Class %d (%s) is known already and was skipped.", i,
                                 name ? name : L"?");
      continue;
    }
    // Only registered classes are kept, so positions can shift: if class 1 of 3 is missing,
    // Classes()[1] is class 2.
    lib->classes_.push_back(cd);
  }
  report =
      platform::FormatW(L"Loaded %s: %d of %d classes.%s", path.c_str(),
                        static_cast<int>(lib->classes_.size()), lib->reportedCount_, notes.c_str());
  libraries_.push_back(std::move(lib));
  // The library object lives on the heap, so this pointer stays valid while libraries_ grows,
  // until Unload.
  return libraries_.back().get();
}

bool PluginLoader::Unload(const PluginLibrary* library) {
  for (size_t i = 0; i < libraries_.size(); ++i) {
    if (libraries_[i].get() != library) continue;
    // Taken out of the list first but kept alive to the end of this block; afterwards the caller's
    // pointer dangles.
    std::unique_ptr<PluginLibrary> lib = std::move(libraries_[i]);
    libraries_.erase(libraries_.begin() + static_cast<std::ptrdiff_t>(i));
    // The directory must let go of the descriptors while the library that supplied them is still
    // open.
    ClassDirectory::Instance().UnregisterOwner(lib->path_);
    try {
      if (lib->shutdown_) lib->shutdown_();
    } catch (...) {
    }
    // Last, because shutdown_ points into the library's code.
    platform::CloseSharedLibrary(lib->handle_);
    return true;
  }
  return false;
}

void PluginLoader::UnloadAll() {
  while (!libraries_.empty()) Unload(libraries_.back().get());
}

}  // namespace host
