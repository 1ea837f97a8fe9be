// The frame driver through a solver that counts its calls and fails on request.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "host/Max.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "plugin/TornadoSimulate.h"
#include "tests/plugin/FakeSolver.h"

namespace {

using tn::test::FakeSolver;

// Gives a test a reset 30 fps scene with one tornado node whose solver calls land in the fake. The
// driver runs for real, so call counts, cached points and status text show what it decided. The
// solver is a member and so outlives TearDown, which needs it to free the context.
class FrameDriver : public ::testing::Test {
 protected:
  // The fake is made active before the object exists, so no simulation of it can reach the kernel
  // solver. Animation is switched off first because parameters and transforms set later must hold
  // for the whole timeline instead of becoming keys.
  void SetUp() override {
    AnimateOff();
    Ip()->FileReset(TRUE);
    Ip()->ClearRecords();
    SetFrameRate(30);
    platform::SetEscHook(nullptr);
    tn::SetActiveSolver(&solver);
    obj = new TornadoObj();
    node = Ip()->CreateObjectNode(obj);
    // A small read-back keeps each run's buffers tiny.
    obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
  }
  void TearDown() override {
    // The object would hand its context to the kernel solver; the fake's goes back to the fake.
    if (obj->sim) solver.DestroySim(obj->sim);
    // DestroySim deletes the context but cannot clear this pointer, which would otherwise dangle
    // during the scene reset below.
    obj->sim = nullptr;
    Ip()->FileReset(TRUE);
    tn::SetActiveSolver(nullptr);
    platform::SetEscHook(nullptr);
    // Creations minus destructions: a context that the driver replaced without freeing shows up
    // here, whatever the test was about.
    EXPECT_EQ(solver.liveContexts, 0);
  }

  static Interface* Ip() { return GetCOREInterface(); }
  bool Sim(int frame, bool interactive = false) {
    return obj->SimulateToFrame(frame * GetTicksPerFrame(), node, interactive);
  }
  // Frame numbers in the cache's own iteration order. Comparing them with Range relies on that
  // order being ascending.
  std::vector<int32_t> Cached() const {
    std::vector<int32_t> out;
    for (const auto& [frame, entry] : obj->frameCache.frames) out.push_back(frame);
    return out;
  }
  // Both ends are included: Range(0, 5) holds six frames.
  static std::vector<int32_t> Range(int a, int b) {
    std::vector<int32_t> out;
    for (int i = a; i <= b; ++i) out.push_back(i);
    return out;
  }
  // Sums context, stats, collider, burst, step and view calls; fetches and splats are not in the
  // sum. Tests clear solver.calls first, so zero means the driver answered without these
  // operations.
  int SolverCalls() const {
    const FakeSolver::Calls& c = solver.calls;
    return c.selectDevice + c.create + c.destroy + c.stats + c.heightField + c.killAll +
           c.queueBursts + c.step + c.view;
  }
  // Set at time 0 with animation off, so the node stands at p on all frames, not just the first.
  void MoveNode(const Point3& p) {
    Matrix3 tm;
    tm.SetTrans(p);
    node->SetNodeTM(0, tm);
  }

  FakeSolver solver;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
};

// Both ends of the run are simulated, so frames 0 to 5 take six steps, with one view after each.
TEST_F(FrameDriver, FirstRunStepsFromTheStartFrameAndCachesEveryFrame) {
  ASSERT_TRUE(Sim(5));
  EXPECT_EQ(solver.calls.create, 1);
  EXPECT_EQ(solver.calls.heightField, 1);
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(solver.calls.step, 6);
  EXPECT_EQ(solver.calls.view, 6);
  EXPECT_EQ(Cached(), Range(0, 5));
  EXPECT_EQ(obj->lastSimFrame, 5);
  EXPECT_EQ(SolverFrame(*obj), 5);
  EXPECT_FALSE(obj->busy);
  EXPECT_FALSE(obj->frameCacheInvalid);
  // Each frame's vortex time, and the view of step k cached as frame k - 1.
  ASSERT_EQ(solver.stepTimes.size(), 6u);
  EXPECT_FLOAT_EQ(solver.stepTimes[0], 0.0f);
  EXPECT_FLOAT_EQ(solver.stepTimes[3], 0.1f);
  // The fake writes its step count into x. Frame 4 is the fifth step after the kill, hence 5.
  EXPECT_EQ(obj->frameCache.Find(4)->xyz[0], 5.0f);
  // Six frames of four points, at 12 bytes of position and 4 of colour a point: 384 bytes.
  EXPECT_EQ(obj->frameCache.bytes, 6u * 4u * 16u);
}

// Frame 2 is a cache hit behind the solver. It must leave the status and the last simulated frame
// alone, since a later request continues from where the solver really stands.
TEST_F(FrameDriver, CachedFrameCostsNoSolverCall) {
  ASSERT_TRUE(Sim(5));
  const std::wstring status = obj->statusText;
  solver.calls = {};
  EXPECT_TRUE(Sim(5));
  EXPECT_TRUE(Sim(2));
  EXPECT_EQ(SolverCalls(), 0);
  EXPECT_EQ(obj->statusText, status);
  EXPECT_EQ(obj->lastSimFrame, 5);
  // The cache answered frame 2; the solver still stands at 5.
  EXPECT_EQ(SolverFrame(*obj), 5);
}

TEST_F(FrameDriver, LaterFrameContinuesFromTheLastSimulated) {
  ASSERT_TRUE(Sim(5));
  solver.calls = {};
  ASSERT_TRUE(Sim(8));
  EXPECT_EQ(solver.calls.killAll, 0);
  EXPECT_EQ(solver.calls.create, 0);
  EXPECT_EQ(solver.calls.heightField, 0);
  EXPECT_EQ(solver.calls.step, 3);
  EXPECT_EQ(Cached(), Range(0, 8));
}

// With start frame 3, frame f is step f - 2. The restart for frame 10 therefore takes eight steps,
// and the vortex time begins at 0 again because it counts from the start frame.
TEST_F(FrameDriver, GoingBackRestartsFromTheStartFrame) {
  obj->pblock2->SetValue(tp::startFrame, 0, 3);
  ASSERT_TRUE(Sim(20));
  EXPECT_EQ(Cached(), Range(3, 20));
  // Frame 10 is no longer cached (evicted): asking for it restarts at the start frame.
  obj->frameCache.Remove(10);
  solver.calls = {};
  solver.stepTimes.clear();
  ASSERT_TRUE(Sim(10));
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(solver.calls.create, 0);
  EXPECT_EQ(solver.calls.step, 8);  // frames 3..10
  EXPECT_FLOAT_EQ(solver.stepTimes.front(), 0.0f);
  EXPECT_EQ(obj->lastSimFrame, 10);
  // Going back does not clear the cache; the frames on the way replace their entries.
  EXPECT_EQ(Cached(), Range(3, 20));
  EXPECT_EQ(obj->frameCache.Find(5)->xyz[0], 3.0f);
  // Frame 15 was not passed by the second run, so its entry is still the first run's 13th step.
  EXPECT_EQ(obj->frameCache.Find(15)->xyz[0], 13.0f);
  // Replaced entries must give back their bytes: 18 frames stay 18 times 64, although eight were
  // stored twice.
  EXPECT_EQ(obj->frameCache.bytes, 18u * 4u * 16u);
}

TEST_F(FrameDriver, FrameBeforeTheStartFrameIsRefused) {
  obj->pblock2->SetValue(tp::startFrame, 0, 10);
  ASSERT_TRUE(Sim(12));
  const std::wstring status = obj->statusText;
  solver.calls = {};
  EXPECT_FALSE(Sim(9));
  EXPECT_EQ(SolverCalls(), 0);
  EXPECT_EQ(obj->statusText, status);
  EXPECT_EQ(obj->lastSimFrame, 12);
}

// Without the clamp the run would have to step through some two billion frames before reaching the
// one asked for.
TEST_F(FrameDriver, StartFrameOutsideItsRangeIsClamped) {
  // Scripts can write past the spinner's range; the lowest start frame is -100000.
  obj->pblock2->SetValue(tp::startFrame, 0, INT32_MIN);
  ASSERT_TRUE(Sim(-99999));
  EXPECT_EQ(solver.calls.step, 2);
  EXPECT_EQ(Cached(), (std::vector<int32_t>{-100000, -99999}));
}

// A cached entry remembers where the node stood when it was made. A hit whose position no longer
// matches restarts the whole run, here frames 0 to 10, so 11 steps.
TEST_F(FrameDriver, MovedNodeRestartsOnACachedFrame) {
  ASSERT_TRUE(Sim(10));
  MoveNode(Point3(50, 0, 0));
  solver.calls = {};
  solver.stepNodeX.clear();
  ASSERT_TRUE(Sim(10));
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(solver.calls.step, 11);
  EXPECT_EQ(Cached(), Range(0, 10));
  EXPECT_FLOAT_EQ(obj->frameCache.Find(3)->nodeX, 50.0f);
  EXPECT_FLOAT_EQ(solver.stepNodeX.front(), 50.0f);
  // A movement below a millimetre is no move.
  MoveNode(Point3(50.0005f, 0, 0));
  solver.calls = {};
  EXPECT_TRUE(Sim(10));
  EXPECT_EQ(SolverCalls(), 0);
}

// The position is compared only on a cache hit. Frame 12 misses, so the driver just continues with
// frames 11 and 12 at the new place, and the older entries keep the old one.
TEST_F(FrameDriver, MoveIsNotNoticedOnAFrameThatIsNotCached) {
  ASSERT_TRUE(Sim(10));
  MoveNode(Point3(0, 30, 0));
  solver.calls = {};
  ASSERT_TRUE(Sim(12));
  EXPECT_EQ(solver.calls.killAll, 0);
  EXPECT_EQ(solver.calls.step, 2);
  EXPECT_EQ(Cached(), Range(0, 12));
  EXPECT_FLOAT_EQ(obj->frameCache.Find(10)->nodeY, 0.0f);
  EXPECT_FLOAT_EQ(obj->frameCache.Find(12)->nodeY, 30.0f);
}

// The pool size is fixed when a context is created, so 0.5 million particles need a new one. The
// collider lives in the context and must be uploaded again, and all four frames are stepped anew.
TEST_F(FrameDriver, ChangedCapacityRecreatesTheContextAndUploadsTheColliderAgain) {
  ASSERT_TRUE(Sim(3));
  EXPECT_EQ(solver.calls.create, 1);
  obj->pblock2->SetValue(tp::particlesM, 0, 0.5f);
  solver.calls = {};
  ASSERT_TRUE(Sim(3));
  EXPECT_EQ(solver.calls.destroy, 1);
  EXPECT_EQ(solver.calls.create, 1);
  EXPECT_EQ(solver.calls.heightField, 1);
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(solver.calls.step, 4);
  EXPECT_EQ(obj->simCapacity, 500000);
  EXPECT_EQ(FakeSolver::Of(obj->sim)->capacity, 500000);
  EXPECT_EQ(solver.liveContexts, 1);
}

// Setting the value already marks the cache invalid; the next request acts on it. Unlike a
// capacity change, this keeps the context and its collider and only kills the particles.
TEST_F(FrameDriver, OtherParameterOnlyRestarts) {
  ASSERT_TRUE(Sim(3));
  obj->pblock2->SetValue(tp::maxWind, 0, 70.0f);
  EXPECT_TRUE(obj->frameCacheInvalid);
  solver.calls = {};
  ASSERT_TRUE(Sim(3));
  EXPECT_EQ(solver.calls.create, 0);
  EXPECT_EQ(solver.calls.destroy, 0);
  EXPECT_EQ(solver.calls.heightField, 0);
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(solver.calls.step, 4);
}

TEST_F(FrameDriver, BurstsAreQueuedBeforeTheStepOfTheirFrame) {
  TnBurstEvent a, b, c;
  a.frame = 2;
  a.burst.count = 1;
  b.frame = 4;
  b.burst.count = 2;
  c.frame = 2;
  c.burst.count = 3;
  obj->bursts = {a, b, c};
  ASSERT_TRUE(Sim(5));
  ASSERT_EQ(solver.queued.size(), 3u);
  EXPECT_EQ(solver.queued[0].count, 1.0f);
  EXPECT_EQ(solver.queued[1].count, 3.0f);
  EXPECT_EQ(solver.queued[2].count, 2.0f);
  // Frame 2 is about to be stepped when two steps are done, so its bursts are queued at count 2.
  // Within a frame they keep their list order: a, then c, with b following at 4.
  EXPECT_EQ(solver.queuedAtStep, (std::vector<int>{2, 2, 4}));
}

// Frame 5 is the sixth step, which gives 6.00M dust. The 384 cached bytes round to 0 MB. Only the
// run time varies, so a pattern matches that line.
TEST_F(FrameDriver, StatusTextOfARun) {
  ASSERT_TRUE(Sim(5));
  // The fake reports 1 M dust, 0.25 M debris and 0.01 M cloud per step done.
  const std::wregex pattern(
      L"Frame 5\nDust 6\\.00M  Debris 1\\.50M  Cloud 0\\.06M\nStep 12\\.3 ms  Max wind 88 m/s\n"
      L"GPU 1\\.50 GB  Cache 0 MB, 6 frames\n6 frames in [0-9]\\.[0-9]{2} s");
  EXPECT_TRUE(std::regex_match(obj->statusText, pattern)) << platform::ToUtf8(obj->statusText);
  // One frame more: no timing line.
  ASSERT_TRUE(Sim(6));
  EXPECT_EQ(obj->statusText,
            L"Frame 6\nDust 7.00M  Debris 1.75M  Cloud 0.07M\nStep 12.3 ms  Max wind 88 m/s\n"
            L"GPU 1.50 GB  Cache 0 MB, 7 frames");
}

// 3.29 is cut to 3.2, printed as 3.20 and kept whole; 123.4 prints as 123.40, whose first four
// characters end in the point.
TEST_F(FrameDriver, RunSecondsAreTruncatedToTenthsAndCutToFourCharacters) {
  const struct {
    double seconds;
    const wchar_t* text;
  } cases[] = {{3.2, L"3.20"},   {3.29, L"3.20"}, {12.34, L"12.3"},
               {123.4, L"123."}, {0.04, L"0.00"}, {1234.5, L"1234"}};
  for (const auto& c : cases) EXPECT_EQ(RunSecondsText(c.seconds), c.text) << c.seconds;
}

// Only creation call 1 fails. The driver must drop its busy flag on this path too, or the second
// request would be refused.
TEST_F(FrameDriver, CreationFailureIsReportedAndTriedAgain) {
  solver.failCreateAt = 1;
  EXPECT_FALSE(Sim(3));
  EXPECT_EQ(obj->statusText, L"GPU: context: out of memory");
  EXPECT_EQ(obj->sim, nullptr);
  EXPECT_FALSE(obj->busy);
  EXPECT_EQ(solver.calls.step, 0);
  ASSERT_TRUE(Sim(3));
  EXPECT_EQ(solver.calls.create, 2);
  EXPECT_NE(obj->sim, nullptr);
}

// Call 3 is frame 2, so frames 0 and 1 survive. The failed step did not advance the solver, and
// the next request needs only frames 2 to 5.
TEST_F(FrameDriver, StepFailureKeepsTheFramesDone) {
  solver.failStepAt = 3;
  EXPECT_FALSE(Sim(5));
  EXPECT_EQ(obj->statusText, L"GPU error: particles: out of memory");
  EXPECT_EQ(Cached(), Range(0, 1));
  EXPECT_EQ(obj->lastSimFrame, 1);
  EXPECT_FALSE(obj->busy);
  // The next request goes on from the last frame stepped.
  solver.failStepAt = 0;
  solver.calls = {};
  ASSERT_TRUE(Sim(5));
  EXPECT_EQ(solver.calls.killAll, 0);
  EXPECT_EQ(solver.calls.step, 4);
  EXPECT_EQ(Cached(), Range(0, 5));
}

// The solver already stands at frame 2 but has no points for it, and it cannot step backwards. The
// driver has to restart and take three steps to get there again.
TEST_F(FrameDriver, FrameWhoseReadBackFailedIsSteppedAgain) {
  solver.failViewAt = 3;
  EXPECT_FALSE(Sim(5));
  EXPECT_EQ(obj->statusText, L"GPU error: view: out of memory");
  // Frame 2 was stepped but never cached.
  EXPECT_EQ(obj->lastSimFrame, 2);
  EXPECT_EQ(Cached(), Range(0, 1));
  solver.failViewAt = 0;
  solver.calls = {};
  ASSERT_TRUE(Sim(2));
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(solver.calls.step, 3);
  EXPECT_EQ(Cached(), Range(0, 2));
  EXPECT_EQ(obj->frameCache.Find(2)->xyz[0], 3.0f);
}

TEST_F(FrameDriver, FailedColliderUploadIsReportedAndTheRunGoesOn) {
  // A built collider to upload.
  obj->colliderBuilt = true;
  obj->colliderHeights.assign(4, 1.0f);
  obj->colliderColumns = obj->colliderRows = 2;
  obj->cityReport = L"Collider: 2 x 2 cells.";
  solver.failHeightFieldAt = 1;
  ASSERT_TRUE(Sim(2));
  const std::wstring note =
      L"Collider not uploaded (collider: out of memory): the particles meet only the ground.";
  ASSERT_GE(obj->statusText.size(), note.size());
  EXPECT_EQ(obj->statusText.substr(obj->statusText.size() - note.size()), note);
  EXPECT_EQ(obj->cityReport, L"Collider: 2 x 2 cells.\n" + note);
  EXPECT_EQ(solver.lastField.columns, 2);
  // Not tried again within this context.
  EXPECT_TRUE(obj->colliderUploaded);
  // The upload counts as done even though it failed, which prevents a retry and a repeated note in
  // later runs.
  ASSERT_TRUE(Sim(3));
  EXPECT_EQ(solver.calls.heightField, 1);
  EXPECT_EQ(obj->statusText.find(L"Collider not uploaded"), std::wstring::npos);
}

TEST_F(FrameDriver, BusyOrWithoutParameterBlockDoesNothing) {
  obj->busy = true;
  EXPECT_FALSE(Sim(3));
  obj->busy = false;
  IParamBlock2* block = obj->pblock2;
  obj->pblock2 = nullptr;
  EXPECT_FALSE(Sim(3));
  obj->pblock2 = block;
  EXPECT_EQ(SolverCalls(), 0);
  EXPECT_EQ(obj->statusText, L"Ready.");
}

// The newest frame stays even when it exceeds the budget, so a request always leaves something to
// show. Frames on the way are dropped, yet the second run still continues from frame 6.
TEST_F(FrameDriver, ZeroCacheKeepsOnlyTheLastFrameOfEachRun) {
  obj->pblock2->SetValue(tp::cacheMB, 0, 0);
  ASSERT_TRUE(Sim(6));
  EXPECT_EQ(Cached(), (std::vector<int32_t>{6}));
  ASSERT_TRUE(Sim(9));
  EXPECT_EQ(Cached(), (std::vector<int32_t>{9}));
  EXPECT_EQ(obj->frameCache.bytes, 4u * 16u);
}

// Esc is polled once after a frame. Three polls pass and the fourth stops the run, so frames 0 to
// 3 are complete and cached.
TEST_F(FrameDriver, InteractiveRunShowsProgressAndStopsOnEsc) {
  platform::SetEscAfterPolls(3);
  EXPECT_FALSE(Sim(9, true));
  // Stopped after the fourth frame, which is kept.
  EXPECT_EQ(obj->lastSimFrame, 3);
  EXPECT_EQ(Cached(), Range(0, 3));
  EXPECT_EQ(platform::EscPollCount(), 4);
  EXPECT_EQ(obj->statusText.rfind(L"Frame 3 (stopped)\n", 0), 0u)
      << platform::ToUtf8(obj->statusText);
  // The timing line counts the ten frames requested, not the four that were simulated.
  EXPECT_NE(obj->statusText.find(L"\n10 frames in "), std::wstring::npos);
  const auto& log = Ip()->PromptLog();
  // One push, four replacements for frames 0 to 3 and one pop: the prompt is restored after a stop
  // as well.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].kind, host::PromptEvent::Kind::Push);
  EXPECT_EQ(log[0].text, L"QuorvaneTornado: simulating on the GPU... (Esc stops)");
  EXPECT_EQ(log[1].kind, host::PromptEvent::Kind::Replace);
  EXPECT_EQ(log[1].text, L"QuorvaneTornado: frame 0 / 9  (Esc stops)");
  EXPECT_EQ(log[4].text, L"QuorvaneTornado: frame 3 / 9  (Esc stops)");
  EXPECT_EQ(log[5].kind, host::PromptEvent::Kind::Pop);
  // The next request goes on from frame 3.
  platform::SetEscHook(nullptr);
  solver.calls = {};
  ASSERT_TRUE(Sim(9, true));
  EXPECT_EQ(solver.calls.step, 6);
  EXPECT_EQ(obj->statusText.rfind(L"Frame 9\n", 0), 0u);
}

// Esc is armed for the very first poll, so a single poll would end the run early. The second
// request is interactive but has only frame 10 to step.
TEST_F(FrameDriver, NoProgressOrEscWhenNotInteractiveOrForOneFrame) {
  platform::SetEscAfterPolls(0);
  ASSERT_TRUE(Sim(9, false));
  EXPECT_EQ(platform::EscPollCount(), 0);
  ASSERT_TRUE(Sim(10, true));
  EXPECT_EQ(platform::EscPollCount(), 0);
  EXPECT_TRUE(Ip()->PromptLog().empty());
}

TEST_F(FrameDriver, PendingPresetsAreAppliedFirst) {
  obj->shapePresetPending = true;
  obj->lookPresetPending = true;
  ASSERT_TRUE(Sim(1));
  EXPECT_FALSE(obj->shapePresetPending);
  EXPECT_FALSE(obj->lookPresetPending);
}

// A cache hit supplies viewport points only, while a caller after full particles needs the solver
// itself at that frame. Getting from 10 back to 4 means a kill and five steps.
TEST_F(FrameDriver, SolverIsBroughtToACachedFrameWhenItStandsElsewhere) {
  ASSERT_TRUE(Sim(10));
  ASSERT_TRUE(Sim(4));
  EXPECT_EQ(SolverFrame(*obj), 10);
  solver.calls = {};
  ASSERT_TRUE(SimulateSolverToFrame(*obj, 4 * GetTicksPerFrame(), node));
  EXPECT_EQ(SolverFrame(*obj), 4);
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(solver.calls.step, 5);
  // Standing there already costs nothing.
  solver.calls = {};
  ASSERT_TRUE(SimulateSolverToFrame(*obj, 4 * GetTicksPerFrame(), node));
  EXPECT_EQ(SolverCalls(), 0);
  // Ahead of the solver: only the frames in between.
  ASSERT_TRUE(Sim(4));
  ASSERT_TRUE(SimulateSolverToFrame(*obj, 7 * GetTicksPerFrame(), node));
  // Frame 7 is still cached from the first run, yet frames 5 to 7 are stepped, because the cache
  // cannot move the solver.
  EXPECT_EQ(solver.calls.step, 3);
  EXPECT_EQ(SolverFrame(*obj), 7);
}

TEST_F(FrameDriver, ExactFrameTriesOnceMoreFromTheStartAfterAFailure) {
  ASSERT_TRUE(Sim(3));
  solver.calls = {};
  solver.failStepAt = 2;  // the step to frame 5 fails once
  ASSERT_TRUE(SimulateSolverToFrame(*obj, 5 * GetTicksPerFrame(), node));
  EXPECT_EQ(SolverFrame(*obj), 5);
  // Frame 4, the failing 5, then 0 to 5 again from a killed pool with an empty cache.
  EXPECT_EQ(solver.calls.step, 2 + 6);
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(obj->frameCache.Count(), 6);

  // A frame that fails however often it is tried: two tries, then false.
  solver.calls = {};
  solver.failStepReaching = 8;
  EXPECT_FALSE(SimulateSolverToFrame(*obj, 9 * GetTicksPerFrame(), node));
  EXPECT_EQ(solver.calls.killAll, 1);
  // Step count 8 is frame 7. The first try steps frame 6 and fails on 7; the second steps 0 to 6
  // and fails there again, making 2 + 8 calls.
  EXPECT_EQ(solver.calls.step, 2 + 8);
  EXPECT_NE(SolverFrame(*obj), 9);

  // While a simulation runs the call returns at once and leaves the cache alone.
  solver.failStepReaching = 0;
  ASSERT_TRUE(Sim(2));
  const int cached = obj->frameCache.Count();
  solver.calls = {};
  obj->busy = true;
  EXPECT_FALSE(SimulateSolverToFrame(*obj, 4 * GetTicksPerFrame(), node));
  obj->busy = false;
  EXPECT_EQ(SolverCalls(), 0);
  // The retry empties the cache, so the busy check has to come before it, or a refused call would
  // throw away the running simulation's frames.
  EXPECT_EQ(obj->frameCache.Count(), cached);
}

}  // namespace
