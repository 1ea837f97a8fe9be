// The plug-in module's entry points: the exported functions through which the host finds the
// four classes, the data word that asks for the discrete GPU, and the DLL entry. The plug-in's
// statics are made here at load, in a fixed order, and go at unload in the reverse order.
#include "host/PluginAPI.h"
#include "platform/Module.h"
#include "plugin/PluginModule.h"
#include "plugin/TornadoAccessor.h"
#include "plugin/TornadoCreateCB.h"
#include "plugin/TornadoDlgProc.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoScript.h"
#include "render/BridgeTable.h"
#include "sim/storm/Lightning.h"
#include "wetmap/TornadoWetDesc.h"
#include "wind/TornadoWindDesc.h"

namespace {

// Thread attach and detach notifications do not exist here, so there is nothing to switch off;
// the process notifications change nothing but the module handle.
BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) SetPluginModule(module);
  return TRUE;
}

// The statics, each made on first use; constructing this object makes them all in order, then
// runs the DLL entry as the loader would. Function statics are destroyed in the reverse order of
// their construction, after this object.
struct PluginStatics {
  PluginStatics() {
    TheTornadoObjClassDesc();
    TheTornadoAccessor();
    TornadoParamsDesc();
    TheTornadoDlgProc();
    TheTornadoCreateCB();
    TheTornadoWetDesc();
    WetParamsDesc();
    TheTornadoWindDesc();
    TheTornadoWindModDesc();
    WindParamsDesc();
    TheTornadoWindCreateCB();
    RegisterTornadoScriptFunctions();
    TnBoltCache::Instance();
    BridgeKeptStateAtLoad();
    module_ = platform::ModuleOfAddress(this);
    DllMain(module_, DLL_PROCESS_ATTACH, nullptr);
  }
  ~PluginStatics() { DllMain(module_, DLL_PROCESS_DETACH, nullptr); }
  HINSTANCE module_ = nullptr;
};

PluginStatics gStatics;

}  // namespace

TN_PLUGIN_EXPORT const wchar_t* LibDescription() {
  return L"QuorvaneTornado - GPU tornado by QuorvaneFX";
}

TN_PLUGIN_EXPORT int LibNumberClasses() {
  return 4;
}

TN_PLUGIN_EXPORT ClassDesc* LibClassDesc(int i) {
  switch (i) {
    case 0:
      return &TheTornadoObjClassDesc();
    case 1:
      return &TheTornadoWetDesc();
    case 2:
      return &TheTornadoWindDesc();
    case 3:
      return &TheTornadoWindModDesc();
    default:
      return nullptr;
  }
}

TN_PLUGIN_EXPORT ULONG LibVersion() {
  return VERSION_3DSMAX;
}

// One function serves both names.
TN_PLUGIN_EXPORT int LibInitialize() {
  return TRUE;
}
TN_PLUGIN_EXPORT int LibShutdown() __attribute__((alias("LibInitialize")));

// The bridge table of sister plug-ins, found by this name.
extern "C" __attribute__((visibility("default"))) const QTNBridge* QTN_GetBridge() {
  return &TheBridgeTable();
}

// Asks the driver of a laptop with switchable graphics for the discrete GPU.
extern "C" {
__attribute__((visibility("default"))) DWORD NvOptimusEnablementCuda = 0x00000001;
}
