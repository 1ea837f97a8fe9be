#pragma once
// A particle solver for the frame driver's tests: it counts every call, remembers what it was
// given, and fails the n-th call of an operation on request. Contexts are tokens that only this
// solver reads. Each step "emits" one particle of each kind; the view returns pointsPerView
// points whose x is the number of steps since the last kill, so a cached frame shows which step
// made it. The full read-back and the density splats answer hand-made data of the step count
// (FakeParticle, FakeDensity) so that a file shows the frame it was written for.
#include <algorithm>
#include <string>
#include <vector>

#include "plugin/SolverSeam.h"

namespace tn::test {

class FakeSolver : public SolverSeam {
 public:
  struct Calls {
    int selectDevice = 0, create = 0, destroy = 0, stats = 0, heightField = 0, killAll = 0,
        queueBursts = 0, step = 0, view = 0, fetch = 0, splat = 0, splatBox = 0;
  };
  struct Context {
    int capacity = 0;
    int steps = 0;  // since creation or the last KillAll
    int live = 0;
  };

  Calls calls;
  // 1-based call numbers that fail (0: never), counted in calls above.
  int failCreateAt = 0, failStepAt = 0, failViewAt = 0, failHeightFieldAt = 0;
  int failFetchAt = 0, failSplatAt = 0, failSplatBoxAt = 0;  // splat: the filling calls only
  // Every step that would make the context's step count this fails (0: none): a frame that
  // fails however often it is simulated again.
  int failStepReaching = 0;
  std::string failText = "particles: out of memory";
  int pointsPerView = 4;
  std::vector<Burst> queued;       // every burst queued, in order
  std::vector<int> queuedAtStep;   // the context's step count when each was queued
  std::vector<float> stepTimes;    // vortex time of every step
  std::vector<float> stepNodeX;    // vortex x of every step
  TnHeightField lastField;         // the last field handed over
  std::vector<float> lastHeights;  // a copy of its heights
  int liveContexts = 0;
  // Particles of every fetch (at most the context's capacity): fetchList once a particle was
  // added to it, else particlesPerFetch of FakeParticle.
  int particlesPerFetch = 0;
  int statsCapacity = 0;  // what GetStats claims (0: the context's own)
  // The density box: splatLayers layers of splatCell m from splatOrigin, densityScale times
  // FakeDensity (0: nothing above any threshold).
  int splatLayers = 6;
  float splatCell = 2.0f;
  float splatOrigin[3] = {-9.3f, 4.1f, -0.7f};
  float densityScale = 1.0f;

  struct Particle {
    float position[3], velocity[3];
    uint8_t kind;
    float age;
    uint32_t colour;
    uint64_t key;
  };
  std::vector<Particle> fetchList;
  /// Appends a particle of kind at (x, y, z) m with serial key to the fetch list.
  void AddParticle(float x, float y, float z, uint8_t kind, uint64_t key,
                   uint32_t colour = 0x4080C0u) {
    Particle p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.kind = kind;
    p.key = key;
    p.colour = colour;
    fetchList.push_back(p);
  }
  /// Particle i of a context stepped `steps` times.
  static Particle FakeParticle(int i, int steps) {
    Particle p;
    p.position[0] = static_cast<float>(i);
    p.position[1] = static_cast<float>(steps);
    p.position[2] = 0.5f * static_cast<float>(i);
    p.velocity[0] = 1.0f;
    p.velocity[1] = -2.0f;
    p.velocity[2] = 0.25f * static_cast<float>(steps);
    p.kind = static_cast<uint8_t>(i % 3);
    p.age = static_cast<float>(i % 10) / 10.0f;
    p.colour = 0x102030u + static_cast<uint32_t>(i);
    p.key = 1000u * static_cast<uint64_t>(steps) + static_cast<uint64_t>(i);
    return p;
  }
  /// Cell (x, y, z) of the splat of a context stepped `steps` times: zeros, values just below
  /// the export's threshold of 1e-4 and values well above it.
  static float FakeDensity(int x, int y, int z, int steps) {
    const int k = (x + 2 * y + 3 * z + steps) % 7;
    if (k == 0) return 0.0f;
    if (k == 1) return 5e-5f;
    return 0.1f * static_cast<float>(k) + 0.001f * static_cast<float>(steps);
  }

  static Context* Of(TnSimContext* c) { return reinterpret_cast<Context*>(c); }
  static const Context* Of(const TnSimContext* c) { return reinterpret_cast<const Context*>(c); }

  void SelectDevice() override { ++calls.selectDevice; }
  TnSimContext* CreateSim(const TnParticleSettings& particles, const TnGridSettings&,
                          std::string* error) override {
    if (++calls.create == failCreateAt) {
      *error = "context: out of memory";
      return nullptr;
    }
    ++liveContexts;
    auto* c = new Context;
    c->capacity = particles.capacity;
    return reinterpret_cast<TnSimContext*>(c);
  }
  void DestroySim(TnSimContext* context) override {
    ++calls.destroy;
    if (!context) return;
    --liveContexts;
    delete Of(context);
  }
  void GetStats(TnSimStats* out, const TnSimContext* context) override {
    ++calls.stats;
    *out = TnSimStats();
    if (!context) return;
    const Context* c = Of(context);
    out->liveDust = c->live * 1000000;
    out->liveDebris = c->live * 250000;
    out->liveCloud = c->live * 10000;
    out->capacity = c->capacity;
    out->stepMs = 12.34;
    out->maxWind = 87.6f;
    out->deviceBytes = 1500000000ull;
    if (statsCapacity) out->capacity = statsCapacity;
  }
  bool SetHeightField(TnSimContext*, const TnHeightField* field, std::string* error) override {
    lastField = *field;
    lastHeights.clear();
    if (field->heights)
      lastHeights.assign(field->heights, field->heights + static_cast<size_t>(field->columns) *
                                                              static_cast<size_t>(field->rows));
    if (++calls.heightField == failHeightFieldAt) {
      *error = "collider: out of memory";
      return false;
    }
    return true;
  }
  void KillAll(TnSimContext* context) override {
    ++calls.killAll;
    Of(context)->steps = 0;
    Of(context)->live = 0;
  }
  void QueueBursts(TnSimContext* context, const Burst* bursts, int count) override {
    ++calls.queueBursts;
    for (int i = 0; i < count; ++i) {
      queued.push_back(bursts[i]);
      queuedAtStep.push_back(Of(context)->steps);
    }
  }
  bool Step(TnSimContext* context, const VortexParams* vortex, const TnParticleSettings*,
            const TnGridSettings*, float, std::string* error) override {
    if (++calls.step == failStepAt ||
        (failStepReaching > 0 && Of(context)->steps + 1 == failStepReaching)) {
      *error = failText;
      return false;
    }
    ++Of(context)->steps;
    ++Of(context)->live;
    stepTimes.push_back(vortex->time);
    stepNodeX.push_back(vortex->x);
    return true;
  }
  bool ViewParticles(TnSimContext* context, const TnViewSettings* view, float* xyz,
                     uint32_t* colours, int* count, std::string* error) override {
    if (++calls.view == failViewAt) {
      *error = "view: out of memory";
      return false;
    }
    const int n = std::min(pointsPerView, std::max(view->pointBudget, 1));
    for (int i = 0; i < n; ++i) {
      xyz[3 * i] = static_cast<float>(Of(context)->steps);
      xyz[3 * i + 1] = static_cast<float>(i);
      xyz[3 * i + 2] = 0.0f;
      colours[i] = static_cast<uint32_t>(i % 3) << 24;
    }
    *count = n;
    return true;
  }
  bool FetchParticles(TnSimContext* context, float* positions, float* velocities, uint8_t* kinds,
                      float* ages, uint32_t* colours, uint64_t* outKeys, int* count,
                      std::string* error) override {
    *count = 0;
    if (++calls.fetch == failFetchAt) {
      *error = "fetch: out of memory";
      return false;
    }
    const Context* c = Of(context);
    const bool listed = !fetchList.empty();
    const int n = std::min(listed ? static_cast<int>(fetchList.size()) : particlesPerFetch,
                           c->capacity);
    for (int i = 0; i < n; ++i) {
      const Particle p = listed ? fetchList[static_cast<size_t>(i)] : FakeParticle(i, c->steps);
      const size_t at = static_cast<size_t>(i);
      for (int a = 0; a < 3; ++a) {
        if (positions) positions[3 * at + a] = p.position[a];
        if (velocities) velocities[3 * at + a] = p.velocity[a];
      }
      if (kinds) kinds[at] = p.kind;
      if (ages) ages[at] = p.age;
      if (colours) colours[at] = p.colour;
      if (outKeys) outKeys[at] = p.key;
    }
    *count = n;
    return true;
  }
  bool SplatDensity(TnSimContext* context, const VortexParams&, int resolution, float* out, int* nx,
                    int* ny, int* nz, float* originX, float* originY, float* originZ, float* cell,
                    std::string* error) override {
    const int side = std::max(resolution, 8);
    if (nx) *nx = side;
    if (ny) *ny = side;
    if (nz) *nz = splatLayers;
    if (originX) *originX = splatOrigin[0];
    if (originY) *originY = splatOrigin[1];
    if (originZ) *originZ = splatOrigin[2];
    if (cell) *cell = splatCell;
    if (!out) return true;
    if (++calls.splat == failSplatAt) {
      *error = "density: out of memory";
      return false;
    }
    Fill(out, side, side, splatLayers, Of(context)->steps);
    return true;
  }
  bool SplatDensityBox(TnSimContext* context, float, float, float, int nx, int ny, int nz,
                       float cell, float* out, std::string* error) override {
    if (++calls.splatBox == failSplatBoxAt) {
      *error = "density box: out of memory";
      return false;
    }
    if (!out || nx < 1 || ny < 1 || nz < 1 || !(cell > 0.0f)) return false;
    Fill(out, nx, ny, nz, Of(context)->steps);
    return true;
  }

 private:
  void Fill(float* out, int nx, int ny, int nz, int steps) const {
    for (int z = 0; z < nz; ++z)
      for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
          out[x + nx * (y + ny * z)] = densityScale * FakeDensity(x, y, z, steps);
  }
};

}  // namespace tn::test
