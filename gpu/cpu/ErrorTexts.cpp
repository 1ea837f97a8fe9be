/*
 * Translates numeric runtime error codes to their names and messages by searching one constant
 * table. The list of known codes is derived from the same table at compile time, so the lookups
 * and the list cannot disagree. Nothing here changes at run time, so the functions can be called
 * from several threads without locking.
 */
#include "gpu/cpu/ErrorTexts.h"

#include <array>

namespace gpu::cpu {
namespace {

// Both strings are literals, so the pointers handed out stay valid for the whole program and must
// not be freed.
struct ErrorInfo {
  int code;
  const char* name;
  const char* text;
};

// Each code has one row, since Find stops at the first match; the rows ascend, but the search does
// not rely on it. A new row is enough to extend both lookups and the code list.
constexpr ErrorInfo kErrors[] = {
    {0, "cudaSuccess", "no error"},
    {1, "cudaErrorInvalidValue", "invalid argument"},
    {2, "cudaErrorMemoryAllocation", "out of memory"},
    {3, "cudaErrorInitializationError", "initialization error"},
    {4, "cudaErrorCudartUnloading", "driver shutting down"},
    {9, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {12, "cudaErrorInvalidPitchValue", "invalid pitch argument"},
    {13, "cudaErrorInvalidSymbol", "invalid device symbol"},
    {16, "cudaErrorInvalidHostPointer", "invalid host pointer"},
    {17, "cudaErrorInvalidDevicePointer", "invalid device pointer"},
    {18, "cudaErrorInvalidTexture", "invalid texture reference"},
    {20, "cudaErrorInvalidChannelDescriptor", "invalid channel descriptor"},
    {21, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {26, "cudaErrorInvalidFilterSetting", "linear filtering not supported for non-float type"},
    {27, "cudaErrorInvalidNormSetting", "read as normalized float not supported for data type"},
    {34, "cudaErrorStubLibrary", "CUDA driver is a stub library"},
    {35, "cudaErrorInsufficientDriver",
     "CUDA driver version is insufficient for CUDA runtime version"},
    {46, "cudaErrorDevicesUnavailable", "CUDA-capable device(s) is/are busy or unavailable"},
    {52, "cudaErrorMissingConfiguration", "__global__ function call is not configured"},
    {98, "cudaErrorInvalidDeviceFunction", "invalid device function"},
    {100, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {101, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {200, "cudaErrorInvalidKernelImage", "device kernel image is invalid"},
    {209, "cudaErrorNoKernelImageForDevice",
     "no kernel image is available for execution on the device"},
    {400, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {401, "cudaErrorIllegalState", "the operation cannot be performed in the present state"},
    {500, "cudaErrorSymbolNotFound", "named symbol not found"},
    {600, "cudaErrorNotReady", "device not ready"},
    {700, "cudaErrorIllegalAddress", "an illegal memory access was encountered"},
    {701, "cudaErrorLaunchOutOfResources", "too many resources requested for launch"},
    {702, "cudaErrorLaunchTimeout", "the launch timed out and was terminated"},
    {710, "cudaErrorAssert", "device-side assert triggered"},
    {716, "cudaErrorMisalignedAddress", "misaligned address"},
    {719, "cudaErrorLaunchFailure", "unspecified launch failure"},
    {800, "cudaErrorNotPermitted", "operation not permitted"},
    {801, "cudaErrorNotSupported", "operation not supported"},
    {999, "cudaErrorUnknown", "unknown error"},
};

// Sized and filled from kErrors, one entry per row in the same order, so the entry at index 5 is
// 9.
constexpr auto kCodes = [] {
  std::array<int, std::size(kErrors)> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = kErrors[i].code;
  return codes;
}();

// Null means the code has no row, as for 5, and both callers then fall back to kUnknown.
const ErrorInfo* Find(int code) {
  for (const ErrorInfo& e : kErrors)
    if (e.code == code) return &e;
  return nullptr;
}

constexpr const char* kUnknown = "unrecognized error code";

}  // namespace

const char* ErrorName(int code) {
  const ErrorInfo* e = Find(code);
  return e ? e->name : kUnknown;
}

const char* ErrorText(int code) {
  const ErrorInfo* e = Find(code);
  return e ? e->text : kUnknown;
}

// The span refers to a static array, so it stays valid after the return; the codes come in table
// order, from 0 to 999.
std::span<const int> KnownErrorCodes() {
  return kCodes;
}

}  // namespace gpu::cpu
