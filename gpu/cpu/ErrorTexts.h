#pragma once
// The runtime's names and texts of its status codes, by number. Kept apart from the CPU runtime
// so that the nvcc build can check them against the real runtime.
#include <span>

namespace gpu::cpu {

/// "cudaErrorMemoryAllocation" for 2; "unrecognized error code" for an unknown code.
const char* ErrorName(int code);
/// "out of memory" for 2; "unrecognized error code" for an unknown code.
const char* ErrorText(int code);
/// Every code with a name and text here.
std::span<const int> KnownErrorCodes();

}  // namespace gpu::cpu
