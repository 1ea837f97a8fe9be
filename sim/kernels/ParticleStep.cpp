// The frame step and the operations around it: restart, bursts and the collider.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/Timer.h"
#include "sim/kernels/GridHooks.h"
#include "sim/kernels/SimContext.h"
#include "sim/kernels/SimKernels.h"
#include "sim/kernels/StepPlan.h"

namespace {

constexpr float kCondensationLag = 0.05f;  // s: condensation follows the wind almost at once

void SetText(std::string* out, const char* text) {
  if (out != nullptr) *out = text;
}

// Moves the ring start past the births just launched and counts them in the emitted total. The two
// must change together, because SlotSerial works out serials from both. The sum is taken in 64
// bits so that it cannot overflow before the remainder: with 1024 slots, ringNext 1000 and 100
// births give 1100 % 1024 = 76.
void AdvanceRing(TnSimContext* c, int32_t born) {
  c->emittedTotal += static_cast<uint64_t>(born);
  c->ringNext =
      static_cast<int32_t>((static_cast<int64_t>(c->ringNext) + born) % c->parts.capacity);
}

// Built from the substep's vortex, so the limits follow it. The kill radius is the larger of two
// scales: a 50 m core and a 1000 m mesoRadius give max(2000, 2500) = 2500 m. The ceiling is
// measured from the vortex base p.z, not from zero.
tn::MoveD MakeMove(float h, const TnParticleSettings& s, const tn::VortexParams& p) {
  tn::MoveD m{};
  m.dt = h;
  m.lag[0] = s.dustLag;
  m.lag[1] = s.debrisLag;
  m.lag[2] = kCondensationLag;
  m.debrisWeight = s.debrisWeight;
  m.groundZ = s.groundZ;
  m.bounce = s.bounce;
  m.friction = s.friction;
  m.killRadius = std::max(40.0f * p.coreRadius, 2.5f * p.mesoRadius);
  m.ceiling = p.z + 1.6f * p.cloudBase;
  return m;
}

tn::GridRef MakeGridRef(const TnSimContext* c, const TnGridSettings& grid) {
  const tn::GridState& g = c->fluid;
  tn::GridRef ref{};
  ref.dom = g.dom;
  ref.u = g.arrays[tn::kGridU];
  ref.v = g.arrays[tn::kGridV];
  ref.w = g.arrays[tn::kGridW];
  // Both conditions are needed: the setting alone says nothing about whether the arrays behind u,
  // v and w exist.
  ref.on = grid.enabled != 0 && g.allocated ? 1 : 0;
  ref.analyticShare = grid.analyticShare;
  return ref;
}

// The queued bursts on the device, ready for their release in the first substep. Everything
// that can fail happens here, before the step emits anything, so that a failed release leaves the
// pool, the ring, the emitted total, the carries and the queue as they were.
class BurstUpload {
 public:
  BurstUpload() = default;
  ~BurstUpload() { Free(); }
  BurstUpload(const BurstUpload&) = delete;
  BurstUpload& operator=(const BurstUpload&) = delete;

  // At most a quarter of the pool. A release that cannot get its device buffers fails the step
  // rather than losing the debris silently; the queue is kept for the next step.
  bool Prepare(const TnSimContext* c, std::string* error) {
    // The plan allocates on the host, so bad_alloc is turned into an ordinary "bursts" error here;
    // the solver's operations report failures and do not throw.
    tn::BurstRelease plan;
    try {
      plan = tn::PlanBurstRelease(c->pendingBursts, c->parts.capacity);
    } catch (const std::bad_alloc&) {
      return TnCudaOk(cudaErrorMemoryAllocation, "bursts", error);
    }
    // An empty plan is a success: count_ stays 0, so Release launches nothing, and TnStep still
    // clears the queue.
    if (plan.count <= 0) return true;
    // The plan's offsets decide how many bursts go up: that many are copied from the front of the
    // queue, each paired with the offset at the same index.
    const auto used = static_cast<int32_t>(plan.offsets.size());
    // The chain stops at the first failure. Buffers not yet allocated are still null then, so Free
    // releases just what was obtained.
    const bool ok = TnCudaOk(cudaMalloc(&bursts_, used * sizeof(tn::Burst)), "bursts", error) &&
                    TnCudaOk(cudaMalloc(&offsets_, used * sizeof(int32_t)), "bursts", error) &&
                    TnCudaOk(cudaMemcpy(bursts_, c->pendingBursts.data(), used * sizeof(tn::Burst),
                                        cudaMemcpyHostToDevice),
                             "bursts", error) &&
                    TnCudaOk(cudaMemcpy(offsets_, plan.offsets.data(), used * sizeof(int32_t),
                                        cudaMemcpyHostToDevice),
                             "bursts", error);
    if (!ok) {
      Free();
      return false;
    }
    // Set only once both copies are complete, since a positive count_ is what makes Release launch
    // the kernel.
    used_ = used;
    count_ = plan.count;
    return true;
  }

  // The launch takes ringNext and emittedTotal as they stand before these births, so AdvanceRing
  // must come after it.
  void Release(TnSimContext* c) {
    if (count_ > 0) {
      tn::LaunchEmitBursts(c->parts, bursts_, offsets_, used_, count_, c->ringNext,
                           c->emittedTotal);
      AdvanceRing(c, count_);
    }
    Free();
  }

 private:
  // Clearing the pointers lets this run twice without harm: Release calls it, and the destructor
  // calls it again on every way out of TnStep.
  void Free() {
    if (bursts_ != nullptr) cudaFree(bursts_);
    if (offsets_ != nullptr) cudaFree(offsets_);
    bursts_ = nullptr;
    offsets_ = nullptr;
    count_ = 0;
  }
  tn::Burst* bursts_ = nullptr;
  int32_t* offsets_ = nullptr;
  int32_t used_ = 0;
  int32_t count_ = 0;
};

// The particle buffers plus the fluid grid while it is allocated.
uint64_t DeviceBytes(const TnSimContext* c) {
  const uint64_t cells =
      c->fluid.allocated ? static_cast<uint64_t>(std::max(c->stats.gridCells, 0)) : 0;
  return c->baseBytes + tn::kGridCellBytes * cells;
}

// The texture object goes before the array it reads. The fresh record has enabled 0, so
// GroundHeight answers kNoGround until a new field is set.
void DropHeightField(TnSimContext* c) {
  if (c->field.texture != 0) cudaDestroyTextureObject(c->field.texture);
  if (c->heightArray != nullptr) cudaFreeArray(c->heightArray);
  c->heightArray = nullptr;
  c->field = tn::HFD{};
}

}  // namespace

// Arguments are checked first, then grid memory and burst buffers are obtained, then the substeps
// launch their kernels, and last the counters are read back. A failure before the read-back
// completes leaves the live counts of the previous step in place, although particles may already
// have moved.
bool TnStep(TnSimContext* c, const tn::VortexParams* vortex, const TnParticleSettings* particles,
            const TnGridSettings* grid, float dt, std::string* error) {
  if (c == nullptr) {
    SetText(error, "no simulation");
    return false;
  }
  if (vortex == nullptr || particles == nullptr || grid == nullptr) {
    SetText(error, "step: no vortex or settings were given");
    return false;
  }
  // The negated comparison also refuses NaN, which would pass a plain dt <= 0 test.
  if (!(dt > 0.0f) || !std::isfinite(dt)) {
    SetText(error, "step: the frame length is not a positive number of seconds");
    return false;
  }
  const double start = platform::SecondsNow();
  c->particles = *particles;
  c->grid = *grid;
  const tn::VortexParams& p = *vortex;
  const TnParticleSettings& s = *particles;
  const int32_t capacity = c->parts.capacity;

  const int substeps = tn::SubstepCount(p, dt);
  const float h = dt / static_cast<float>(substeps);

  if (grid->enabled != 0) {
    // Runs before any birth, so a grid that cannot be set up stops the step with the particle pool
    // untouched.
    if (!TnEnsureGrid(c, p, *grid, error)) return false;
  } else if (c->fluid.allocated) {
    TnFreeGrid(c);
  }

  float rates[3] = {s.dustRate, s.debrisRate, s.cloudRate};
  // One factor for all three kinds keeps their mix: rates 1000, 500 and 500 with a scale of 0.5
  // become 500, 250 and 250. A scale of 1 or more leaves the rates alone.
  const double scale = tn::EmissionRateScale(s, capacity);
  if (scale < 1.0) {
    for (float& rate : rates) rate = static_cast<float>(rate * scale);
  }
  const float lives[3] = {s.dustLife, s.debrisLife, s.cloudLife};

  // maxWind is cleared only here, so it covers every substep of the frame, while the counts are
  // cleared once more before the last move.
  if (!TnCudaOk(cudaMemset(c->counts, 0, 3 * sizeof(int32_t)), "step", error) ||
      !TnCudaOk(cudaMemset(c->maxWind, 0, sizeof(float)), "step", error))
    return false;
  BurstUpload bursts;
  if (!c->pendingBursts.empty()) {
    if (!bursts.Prepare(c, error)) return false;
    // The device copies now stand for the queue. Clearing it here keeps the next step from
    // releasing the same bursts again.
    c->pendingBursts.clear();
  }

  for (int i = 0; i < substeps; ++i) {
    // The frame's record describes the middle of the frame; substeps follow the translation.
    tn::VortexParams ps = p;
    // Offsets lie evenly around the frame's middle: dt 0.04 with 4 substeps gives h = 0.01 and
    // offsets -0.015, -0.005, 0.005 and 0.015 s.
    const float offset = (static_cast<float>(i) + 0.5f) * h - 0.5f * dt;
    ps.time += offset;
    ps.x += p.vx * offset;
    ps.y += p.vy * offset;

    int32_t births[3];
    for (int k = 0; k < 3; ++k)
      births[k] = tn::TakeBirths(rates[k], h, &c->emissionCarry[k], capacity);
    // More births than slots in one launch would wrap round the ring onto slots written by the
    // same launch, so the three counts are fitted to the capacity together.
    tn::FitBirths(births, capacity);
    const int32_t total = births[0] + births[1] + births[2];
    if (total > 0) {
      tn::EmitD emit{};
      // Ring start and emitted total are read before AdvanceRing; the total also seeds the random
      // streams, so the order matters for repeatable runs.
      emit.ringStart = c->ringNext;
      emit.capacity = capacity;
      for (int k = 0; k < 3; ++k) {
        emit.count[k] = births[k];
        emit.life[k] = lives[k];
      }
      emit.emitted = c->emittedTotal;
      emit.pickupRadius = s.pickupRadius;
      emit.funnelWidth = s.funnelWidth;
      emit.groundZ = s.groundZ;
      tn::LaunchEmit(c->parts, emit, ps, c->field);
      AdvanceRing(c, total);
    }

    // Released after the first substep's regular births, so the bursts take the ring slots behind
    // them, and before the move, so debris already travels in this substep.
    if (i == 0) bursts.Release(c);

    // The grid advances before the particles, which then read its new velocities through
    // MakeGridRef.
    if (grid->enabled != 0) TnGridStep(c, ps, *grid, h);

    // The counts then report the particles alive after the frame.
    if (i == substeps - 1 &&
        !TnCudaOk(cudaMemset(c->counts, 0, 3 * sizeof(int32_t)), "step", error))
      return false;

    tn::LaunchMove(c->parts, MakeMove(h, s, ps), ps, c->turbulence, MakeGridRef(c, *grid), c->field,
                   c->counts, c->maxWind);
  }

  // Kernel launches return before the work is done. Waiting here brings that work into stepMs and
  // surfaces its errors before the counters are used.
  if (!TnCudaOk(cudaDeviceSynchronize(), "step", error)) return false;
  if (grid->enabled != 0 && !TnCheckGrid(c, error)) return false;
  int32_t counts[3] = {0, 0, 0};
  float maxWind = 0.0f;
  if (!TnCudaOk(cudaMemcpy(counts, c->counts, sizeof(counts), cudaMemcpyDeviceToHost), "step",
                error) ||
      !TnCudaOk(cudaMemcpy(&maxWind, c->maxWind, sizeof(float), cudaMemcpyDeviceToHost), "step",
                error))
    return false;

  TnSimStats& st = c->stats;
  st.liveDust = counts[0];
  st.liveDebris = counts[1];
  st.liveCloud = counts[2];
  st.maxWind = maxWind;
  // This is the time of the frame's middle, not of the last substep, which lies half a frame less
  // half a substep later.
  st.simTime = p.time;
  c->stepTime = p.time;
  // Kept for TnViewParticles, which gets no vortex record but needs the ground and cloud base for
  // its height shading.
  c->groundZ = p.z;
  c->cloudBase = p.cloudBase;
  st.stepMs = (platform::SecondsNow() - start) * 1000.0;
  st.deviceBytes = DeviceBytes(c);
  // Launch errors not yet collected by an earlier check are picked up here, so the step can still
  // return false after its statistics were written.
  return TnCudaOk(cudaGetLastError(), "step kernels", error);
}

void TnKillAll(TnSimContext* c) {
  if (c == nullptr) return;
  tn::LaunchKillAll(c->parts.pos, c->parts.capacity);
  // Ring position, emitted total and birth carries all feed later births, so each must return to
  // zero for a restart to repeat the same run and serials.
  c->ringNext = 0;
  c->emittedTotal = 0;
  for (float& carry : c->emissionCarry) carry = 0.0f;
  c->pendingBursts.clear();
  // The grid's fields are part of the run: a restart starts them from rest as well.
  TnClearGrid(c);
  // Capacity and grid cells describe memory that survives the kill; live counts, wind and times
  // belong to the old run and go back to zero.
  const TnSimStats kept = c->stats;
  c->stats = TnSimStats{};
  c->stats.capacity = kept.capacity;
  c->stats.gridCells = kept.gridCells;
  c->stats.deviceBytes = DeviceBytes(c);
  c->stepTime = 0.0f;
  // A failure stays with the runtime and is reported by the next step.
  (void)cudaDeviceSynchronize();
}

// Calls add up until the next TnStep, which releases the queue in its first substep.
void TnQueueBursts(TnSimContext* c, const tn::Burst* bursts, int count) {
  if (c == nullptr || bursts == nullptr || count <= 0) return;
  try {
    c->pendingBursts.insert(c->pendingBursts.end(), bursts, bursts + count);
  } catch (const std::bad_alloc&) {
    // Without room for the queue the bursts are lost; the simulation itself goes on.
  }
}

bool TnSetHeightField(TnSimContext* c, const TnHeightField* field, std::string* error) {
  if (c == nullptr) return false;
  // The old collider goes first, so any failure below leaves the context with no collider rather
  // than the previous one.
  DropHeightField(c);
  if (field == nullptr || field->heights == nullptr || field->columns < 1 || field->rows < 1)
    return true;
  if (!(field->cellSize > 0.0f) || !std::isfinite(field->cellSize) ||
      !std::isfinite(field->originX) || !std::isfinite(field->originY)) {
    SetText(error, "height field: the cell size or origin is not a usable number");
    return false;
  }
  const size_t columns = static_cast<size_t>(field->columns);
  const size_t rows = static_cast<size_t>(field->rows);
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindFloat);
  cudaArray_t array = nullptr;
  if (!TnCudaOk(cudaMallocArray(&array, &desc, columns, rows), "height field", error)) return false;
  // Source rows are packed without padding, so the pitch equals the row width: 256 columns make
  // 1024 bytes.
  const size_t pitch = columns * sizeof(float);
  if (!TnCudaOk(cudaMemcpy2DToArray(array, 0, 0, field->heights, pitch, pitch, rows,
                                    cudaMemcpyHostToDevice),
                "height field copy", error)) {
    cudaFreeArray(array);
    return false;
  }
  cudaResourceDesc resource{};
  resource.resType = cudaResourceTypeArray;
  resource.res.array.array = array;
  cudaTextureDesc texture{};
  texture.addressMode[0] = cudaAddressModeClamp;
  texture.addressMode[1] = cudaAddressModeClamp;
  // Point sampling keeps heights unblended: u = 3.7 reads column 3. Blending would mix the -1e30
  // of cells without surface into their neighbours.
  texture.filterMode = cudaFilterModePoint;
  texture.readMode = cudaReadModeElementType;
  texture.normalizedCoords = 0;
  cudaTextureObject_t object = 0;
  if (!TnCudaOk(cudaCreateTextureObject(&object, &resource, &texture, nullptr), "height texture",
                error)) {
    // The context does not own the array until the assignments below, so each failure before them
    // has to free it here.
    cudaFreeArray(array);
    return false;
  }
  c->heightArray = array;
  c->field.width = field->columns;
  c->field.height = field->rows;
  c->field.originX = field->originX;
  c->field.originY = field->originY;
  // With 4 m cells invCell is 0.25, so a point 10 m from the origin gets u = 2.5, which is column
  // 2.
  c->field.invCell = 1.0f / field->cellSize;
  c->field.texture = object;
  c->field.enabled = 1;
  return true;
}
