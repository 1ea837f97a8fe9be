#include "plugin/PluginModule.h"

#include "platform/Module.h"

namespace {

HINSTANCE gModule = nullptr;

// Removes the module's resources when the plug-in's statics go. Made after the host's resource
// store is first used, so that it is destroyed before that store.
struct ResourceRelease {
  ~ResourceRelease() { host::RemoveModuleResources(PluginModule()); }
};

}  // namespace

HINSTANCE PluginModule() {
  if (!gModule) gModule = platform::ModuleOfAddress(reinterpret_cast<const void*>(&PluginModule));
  return gModule;
}

void SetPluginModule(HINSTANCE module) {
  gModule = module;
}

void AddPluginResources(const std::vector<host::StringResource>& strings,
                        const std::vector<host::DialogTemplate>& dialogs) {
  const HINSTANCE module = PluginModule();
  host::AddStringResources(module, strings);
  for (const host::DialogTemplate& d : dialogs) host::AddDialogResource(module, d);
  static ResourceRelease release;
}
