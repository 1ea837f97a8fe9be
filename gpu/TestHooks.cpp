/*
 * Forwards each hook to the CPU runtime's device state, or compiles to stubs when TN_GPU_CPU is 0.
 * That macro arrives through the header above the first #if, so the include has to stay ahead of
 * it. No state is kept here.
 */
#include "gpu/TestHooks.h"

#if TN_GPU_CPU
#include "gpu/cpu/DeviceState.h"
#endif

namespace gpu::test {

#if TN_GPU_CPU

bool Available() {
  return true;
}
void SetDeviceCount(int count) {
  cpu::SetDeviceCount(count);
}
void SetDeviceMemory(size_t bytes) {
  cpu::SetDeviceMemory(bytes);
}
void FailAllocation(int n) {
  cpu::FailAllocation(n);
}
void FailNextLaunch(cudaError_t code) {
  cpu::FailNextLaunch(code);
}
void FailNextSync(cudaError_t code) {
  cpu::FailNextSync(code);
}
void FailCopy(int n, cudaError_t code) {
  cpu::FailCopy(n, code);
}
void FailNextTexture(cudaError_t code) {
  cpu::FailNextTexture(code);
}
size_t LiveAllocations() {
  return cpu::LiveAllocations();
}
size_t LiveBytes() {
  return cpu::LiveBytes();
}
size_t LiveTextures() {
  return cpu::LiveTextures();
}
void Reset() {
  cpu::ResetHooks();
}

#else

// In this build the live counts below read 0 whatever is allocated, so a test must check this
// before it takes a count of 0 as proof of release.
bool Available() {
  return false;
}
void SetDeviceCount(int) {}
void SetDeviceMemory(size_t) {}
void FailAllocation(int) {}
void FailNextLaunch(cudaError_t) {}
void FailNextSync(cudaError_t) {}
void FailCopy(int, cudaError_t) {}
void FailNextTexture(cudaError_t) {}
size_t LiveAllocations() {
  return 0;
}
size_t LiveBytes() {
  return 0;
}
size_t LiveTextures() {
  return 0;
}
void Reset() {}

#endif

}  // namespace gpu::test
