#pragma once
// The process-wide start of the physics engine of the engine road and the objects that serve it
// for the whole process: the error callback, the GPU load hook and the two contact-report
// switches read when the library is loaded. The engine here is Bullet, which needs no
// foundation and has no GPU module, so the GPU parts always answer "absent".
#include <string>

namespace shc {

/// Receives the engine's errors; 1 (debug information) and 128 (performance warnings) are
/// dropped, the rest go to the debugger output and, with SHC_TRACE, to standard output.
class ErrCb {
 public:
  virtual ~ErrCb() = default;
  virtual void reportError(int code, const char* message, const char* file, int line);
};

/// Holds the path where the engine's GPU module would be looked for.
class GpuHook {
 public:
  virtual ~GpuHook() = default;
  virtual const char* getPhysXGpuDllName() const { return path.c_str(); }
  std::string path;
};

/// A GPU context for engine scenes; never made on this platform.
struct CudaContextManager;

/// The GPU context of engine scenes; null on this platform (no GPU module, no driver).
CudaContextManager* CreateCudaContext();

/// The process-wide error callback; outlives every engine world.
ErrCb& EngineErrorCallback();
/// The process-wide GPU load hook (its path is set by the first start).
const GpuHook& EngineGpuHook();
/// The GPU context made by the start; null here.
CudaContextManager* EngineCudaContext();

/// SHC_NOREPORT and SHC_PERSIST as they were when the library was loaded.
struct ContactSwitches {
  bool noReport = false;
  bool persist = false;
};
const ContactSwitches& StartupContactSwitches();

/// Tests only: replaces the load-time switches.
void SetContactSwitchesForTesting(const ContactSwitches& switches);
/// Tests only: forgets the start; with failEngine the next start fails as if the engine could
/// not be made.
void ResetPhysXStartForTesting(bool failEngine);

}  // namespace shc
