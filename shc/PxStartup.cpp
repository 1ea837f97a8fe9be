/*
 * Starts the engine once per process and holds the objects that serve it beyond the life of a
 * single world. The first StartPhysX call stores the GPU module path and its own outcome under one
 * mutex; later calls return the stored outcome, and EngineCudaContext reads its pointer under the
 * same mutex. The contact switches lie outside that lock: static initialisation fills them and
 * after that the testing setter alone changes them.
 */
#include "shc/PxStartup.h"

#include <cstdio>
#include <mutex>

#include "platform/DebugOutput.h"
#include "platform/Environment.h"
#include "platform/Module.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shc/PxBackEnd.h"

namespace shc {
namespace {

// Presence alone counts and the value is not looked at, so SHC_PERSIST=0 switches persist on as
// well.
ContactSwitches ReadContactSwitches() {
  ContactSwitches s;
  s.noReport = platform::GetEnv("SHC_NOREPORT").has_value();
  s.persist = platform::GetEnv("SHC_PERSIST").has_value();
  return s;
}

// Read while the library is loaded, before any of its code runs.
ContactSwitches gContactSwitches = ReadContactSwitches();

struct StartState {
  std::mutex lock;
  bool tried = false;
  bool engine = false;
  bool failEngineForTesting = false;
  CudaContextManager* cuda = nullptr;
};

// A function-local static is built on first use, so the mutex is ready even for a caller that runs
// during static initialisation, and the language makes that first construction thread-safe.
StartState& State() {
  static StartState state;
  return state;
}

ErrCb gErrorCallback;
GpuHook gGpuHook;

// Win32's MAX_PATH buffers.
std::string Truncated(std::string text) {
  if (text.size() > 259) text.resize(259);
  return text;
}

// The address of this very function finds the binary that contains it, and the text up to its last
// slash or backslash is the folder searched first. The path under the program files folder is
// returned without checking that it exists, so a result is no proof of a module.
std::string GpuModulePath() {
  const std::string module = Truncated(platform::ToUtf8(platform::ModuleFileName(
      platform::ModuleOfAddress(reinterpret_cast<const void*>(&GpuModulePath)))));
  const size_t cut = module.find_last_of("\\/");
  std::string path = cut == std::string::npos ? std::string() : module.substr(0, cut + 1);
  path += "PhysXGpu_64.dll";
  if (platform::PathExists(platform::FromUtf8(path))) return path;
  std::optional<std::string> folder = platform::GetEnv("ProgramW6432");
  if (!folder) folder = platform::GetEnv("ProgramFiles");
  std::string fallback = folder ? Truncated(*folder) : std::string();
  fallback += "\\QuorvaneFX\\PhysX\\PhysXGpu_64.dll";
  return fallback;
}

}  // namespace

void ErrCb::reportError(int code, const char* message, const char*, int) {
  if (code == 1 || code == 128) return;
  // A null message becomes empty text, because both the conversion and the %s below need a real
  // string.
  const char* text = message != nullptr ? message : "";
  platform::OutputDebugText(L"Quorvane Shatter PhysX: ");
  platform::OutputDebugText(platform::FromUtf8(text));
  platform::OutputDebugText(L"\n");
  if (platform::GetEnv("SHC_TRACE").has_value()) std::printf("PhysX: %s\n", text);
}

CudaContextManager* CreateCudaContext() {
  return nullptr;
}

ErrCb& EngineErrorCallback() {
  return gErrorCallback;
}

const GpuHook& EngineGpuHook() {
  return gGpuHook;
}

CudaContextManager* EngineCudaContext() {
  StartState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.cuda;
}

const ContactSwitches& StartupContactSwitches() {
  return gContactSwitches;
}

void SetContactSwitchesForTesting(const ContactSwitches& switches) {
  gContactSwitches = switches;
}

void ResetPhysXStartForTesting(bool failEngine) {
  StartState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.tried = false;
  state.engine = false;
  state.cuda = nullptr;
  state.failEngineForTesting = failEngine;
}

bool StartPhysX() {
  StartState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.tried) return state.engine;
  // Set before the outcome is known, so a failed start is remembered too: later calls return false
  // without another try until the testing reset clears the flag.
  state.tried = true;
  gGpuHook.path = GpuModulePath();
  // Bullet has no foundation or physics object to make: the engine is there once the process
  // runs, unless a test pretends otherwise.
  if (state.failEngineForTesting) return false;
  state.engine = true;
  // No GPU dynamics on this platform: there is neither the GPU module nor the driver to load,
  // whatever SHATTER_FORCE_CPU says.
  const bool gpuModule = false;
  const bool driver = false;
  if (!platform::GetEnv("SHATTER_FORCE_CPU").has_value() && gpuModule && driver) {
    state.cuda = CreateCudaContext();
  }
  if (platform::GetEnv("SHC_TRACE").has_value()) {
    std::printf("PhysX 5.6: GPU dll %s, NVIDIA driver %s, CUDA context %s\n",
                gpuModule ? "found" : "absent", driver ? "found" : "absent",
                state.cuda != nullptr ? "OK" : "none");
  }
  return true;
}

}  // namespace shc
