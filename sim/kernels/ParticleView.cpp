// The display subsample of the current state and the full read-back of the live particles.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/Timer.h"
#include "sim/kernels/SimContext.h"
#include "sim/kernels/SimKernels.h"

namespace {

void SetText(std::string* out, const char* text) {
  if (out != nullptr) *out = text;
}

void FreeView(TnSimContext* c) {
  if (c->viewXyz != nullptr) cudaFree(c->viewXyz);
  if (c->viewColours != nullptr) cudaFree(c->viewColours);
  c->viewXyz = nullptr;
  c->viewColours = nullptr;
  c->viewCapacity = 0;
}

// Grows the view buffers to `points`; after a failure the context holds none.
bool GrowView(TnSimContext* c, int32_t points, std::string* error) {
  // Freeing first means the old and new buffers need not fit on the device together. Nothing is
  // lost, as every view writes its points afresh.
  FreeView(c);
  const size_t n = static_cast<size_t>(points);
  void* xyz = nullptr;
  void* colours = nullptr;
  if (!TnCudaOk(cudaMalloc(&xyz, n * 3 * sizeof(float)), "view", error)) return false;
  if (!TnCudaOk(cudaMalloc(&colours, n * sizeof(uint32_t)), "view", error)) {
    // The context's pointers are assigned only when both buffers exist, so a lone first buffer
    // must be freed here.
    cudaFree(xyz);
    return false;
  }
  c->viewXyz = static_cast<float*>(xyz);
  c->viewColours = static_cast<uint32_t*>(colours);
  c->viewCapacity = points;
  return true;
}

// Clamps to 0..1, so 1.7 becomes 1. NaN fails the comparison and becomes 0.
float Share(float fraction) {
  return fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
}

// Limits how often the shares are shrunk; with the first pass, the view kernel runs at most nine
// times.
constexpr int kMaxViewRounds = 8;

// One order for the same points whatever order they came in: by their bits, position first.
void SortView(float* xyz, uint32_t* colours, size_t n) {
  // Each point is four words: x, y, z and colour. Comparing them as unsigned integers orders even
  // NaN consistently, which float comparison would not. The order is not numeric: negative
  // coordinates come after positive ones because the sign is the top bit.
  std::vector<std::array<uint32_t, 4>> points(n);
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(points[i].data(), xyz + 3 * i, 3 * sizeof(float));
    points[i][3] = colours[i];
  }
  std::sort(points.begin(), points.end());
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(xyz + 3 * i, points[i].data(), 3 * sizeof(float));
    colours[i] = points[i][3];
  }
}

template <class T>
std::unique_ptr<T[]> HostCopy(const T* device, size_t count, std::string* error, bool* ok) {
  // The nothrow form turns a host memory shortage into an error text instead of an exception. The
  // array is left uninitialised because the copy fills all of it.
  std::unique_ptr<T[]> host(new (std::nothrow) T[count]);
  if (!host) {
    *ok = TnCudaOk(cudaErrorMemoryAllocation, "fetch", error);
    return host;
  }
  *ok = TnCudaOk(cudaMemcpy(host.get(), device, count * sizeof(T), cudaMemcpyDeviceToHost), "fetch",
                 error);
  return host;
}

// Births fill the ring in order and every one counts in emittedTotal, so the slots from the
// last birth backwards hold serials emittedTotal - 1, emittedTotal - 2, ...: a live slot's
// serial follows from its distance behind ringNext.
uint64_t SlotSerial(const TnSimContext* c, size_t slot) {
  const uint64_t capacity = static_cast<uint64_t>(c->parts.capacity);
  const uint64_t next = static_cast<uint64_t>(c->ringNext);
  // Adding capacity before subtracting keeps the unsigned value from wrapping. With 8 slots,
  // ringNext 3 and emittedTotal 11, slot 2 is 0 behind and holds serial 10, while slot 3 is 7
  // behind and holds serial 3. The result has meaning only for a slot that has been filled.
  const uint64_t behind = (next + capacity - 1 - slot) % capacity;
  return c->emittedTotal - 1 - behind;
}

}  // namespace

bool TnViewParticles(TnSimContext* c, const TnViewSettings* view, float* xyz, uint32_t* colours,
                     int* count, std::string* error) {
  // Set before any check, so a failed call reports no points.
  if (count != nullptr) *count = 0;
  if (c == nullptr) return false;
  if (view == nullptr || xyz == nullptr || colours == nullptr || count == nullptr) {
    SetText(error, "view: no view settings or output arrays were given");
    return false;
  }
  const double start = platform::SecondsNow();
  const int32_t budget = std::max(view->pointBudget, 1);
  // The buffers only grow; a smaller budget reuses the larger ones.
  if (c->viewCapacity < budget && !GrowView(c, budget, error)) return false;

  float shares[3] = {Share(view->dustFraction), Share(view->debrisFraction),
                     Share(view->cloudFraction)};
  // A first estimate from the last step's live counts, which usually spares extra kernel passes.
  // With 300000 points expected and a budget of 100000, every share is cut to a third, which keeps
  // the mix of kinds.
  const double expected = static_cast<double>(shares[0]) * c->stats.liveDust +
                          static_cast<double>(shares[1]) * c->stats.liveDebris +
                          static_cast<double>(shares[2]) * c->stats.liveCloud;
  if (expected > budget) {
    const double fit = budget / expected;
    for (float& share : shares) share = static_cast<float>(share * fit);
  }

  tn::ViewD d{};
  for (int k = 0; k < 3; ++k) d.share[k] = shares[k];
  d.colour[0] = view->dustColour;
  d.colour[1] = view->debrisColour;
  d.colour[2] = view->cloudColour;
  d.maxPoints = budget;
  // Velocity colouring switches the shading off, so that darkening near the ground does not
  // distort the speed colours.
  d.heightShade = view->colourMode == 2 ? 0 : view->heightShade;
  d.groundZ = c->groundZ;
  d.cloudBase = c->cloudBase;
  d.colourMode = view->colourMode;
  d.custom[0] = view->customR;
  d.custom[1] = view->customG;
  d.custom[2] = view->customB;
  // With 1.0f as the first argument, NaN also yields 1.
  d.velocityMax = std::max(1.0f, view->velocityMax);

  // Which slots are shown depends on the slot alone, but the order in which the kernel's threads
  // claim places, and past the budget which of them get one, depend on scheduling. So the shares
  // shrink until every chosen slot fits, and the points are put in one order afterwards.
  int32_t taken = 0;
  for (int round = 0;; ++round) {
    // The counter hands out places in the output, so every round has to start it at zero again.
    if (!TnCudaOk(cudaMemset(c->viewCounter, 0, sizeof(int32_t)), "view count", error))
      return false;
    tn::LaunchView(c->parts, d, c->viewXyz, c->viewColours, c->viewCounter);
    if (!TnCudaOk(cudaGetLastError(), "view", error)) return false;
    if (!TnCudaOk(cudaMemcpy(&taken, c->viewCounter, sizeof(int32_t), cudaMemcpyDeviceToHost),
                  "view count", error))
      return false;
    if (taken <= budget || round == kMaxViewRounds) break;
    // The 3% margin makes the next round likely to fit: a budget of 1000 with 1250 taken gives a
    // factor of 0.776. Factors build up over the rounds.
    const float fit = 0.97f * static_cast<float>(budget) / static_cast<float>(taken);
    for (float& share : d.share) share *= fit;
  }
  // After the last round the counter may still exceed the budget, but the buffers and the caller's
  // arrays are only sure to hold budget points.
  const int32_t n = std::clamp(taken, 0, budget);
  if (n > 0) {
    const size_t points = static_cast<size_t>(n);
    if (!TnCudaOk(cudaMemcpy(xyz, c->viewXyz, points * 3 * sizeof(float), cudaMemcpyDeviceToHost),
                  "view xyz", error) ||
        !TnCudaOk(
            cudaMemcpy(colours, c->viewColours, points * sizeof(uint32_t), cudaMemcpyDeviceToHost),
            "view col", error))
      return false;
  }
  SortView(xyz, colours, static_cast<size_t>(n));
  *count = n;
  c->stats.viewMs = (platform::SecondsNow() - start) * 1000.0;
  return true;
}

bool TnFetchParticles(TnSimContext* c, float* positions, float* velocities, uint8_t* kinds,
                      float* ages, uint32_t* colours, int* count, std::string* error,
                      uint64_t* serials) {
  if (count != nullptr) *count = 0;
  if (c == nullptr) return false;
  const size_t slots = static_cast<size_t>(c->parts.capacity);
  bool ok = false;
  // The whole pool is copied, whichever outputs were asked for, because live slots can lie
  // anywhere in it.
  const std::unique_ptr<float4[]> pos = HostCopy(c->parts.pos, slots, error, &ok);
  if (!ok) return false;
  const std::unique_ptr<float4[]> vel = HostCopy(c->parts.vel, slots, error, &ok);
  if (!ok) return false;
  const std::unique_ptr<uint32_t[]> tag = HostCopy(c->parts.tag, slots, error, &ok);
  if (!ok) return false;

  size_t n = 0;
  for (size_t i = 0; i < slots; ++i) {
    const float4& p = pos[i];
    // Age 0 is a live newborn. The negated test skips NaN ages along with the dead.
    if (!(p.w >= 0.0f)) continue;
    const float4& v = vel[i];
    if (positions != nullptr) {
      positions[3 * n] = p.x;
      positions[3 * n + 1] = p.y;
      positions[3 * n + 2] = p.z;
    }
    if (velocities != nullptr) {
      velocities[3 * n] = v.x;
      velocities[3 * n + 1] = v.y;
      velocities[3 * n + 2] = v.z;
    }
    // A tag of 0x01A0B0C0 gives kind 1, debris, and natural colour 0xA0B0C0.
    if (kinds != nullptr) kinds[n] = static_cast<uint8_t>(tag[i] >> 24);
    // An age of 3 s in a 12 s life gives 0.25; the lower bound avoids dividing by a zero lifetime.
    if (ages != nullptr) ages[n] = p.w / std::max(v.w, 0.001f);
    if (colours != nullptr) colours[n] = tag[i] & 0xffffffu;
    if (serials != nullptr) serials[n] = SlotSerial(c, i);
    // Advances for live slots only, so the outputs are packed and the same index means the same
    // particle in each array.
    ++n;
  }
  if (count != nullptr) *count = static_cast<int>(n);
  return true;
}
