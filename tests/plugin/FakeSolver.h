#pragma once
// A particle solver for the frame driver's tests: it counts every call, remembers what it was
// given, and fails the n-th call of an operation on request. Contexts are tokens that only this
// solver reads. Each step "emits" one particle of each kind; the view returns pointsPerView
// points whose x is the number of steps since the last kill, so a cached frame shows which step
// made it.
#include <string>
#include <vector>

#include "plugin/SolverSeam.h"

namespace tn::test {

class FakeSolver : public SolverSeam {
 public:
  struct Calls {
    int selectDevice = 0, create = 0, destroy = 0, stats = 0, heightField = 0, killAll = 0,
        queueBursts = 0, step = 0, view = 0;
  };
  struct Context {
    int capacity = 0;
    int steps = 0;  // since creation or the last KillAll
    int live = 0;
  };

  Calls calls;
  // 1-based call numbers that fail (0: never), counted in calls above.
  int failCreateAt = 0, failStepAt = 0, failViewAt = 0, failHeightFieldAt = 0;
  std::string failText = "particles: out of memory";
  int pointsPerView = 4;
  std::vector<Burst> queued;       // every burst queued, in order
  std::vector<int> queuedAtStep;   // the context's step count when each was queued
  std::vector<float> stepTimes;    // vortex time of every step
  std::vector<float> stepNodeX;    // vortex x of every step
  TnHeightField lastField;         // the last field handed over
  std::vector<float> lastHeights;  // a copy of its heights
  int liveContexts = 0;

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
    if (++calls.step == failStepAt) {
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
};

}  // namespace tn::test
