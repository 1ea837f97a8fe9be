// The tornado's render-time instances as a renderer walks them: update, sources, targets,
// release; ids that stay with their particles, the exact frame, the counters, and a renderer
// on its own thread while the viewport scrubs.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "plugin/TornadoSimulate.h"
#include "tests/render/RenderTornadoFixture.h"

namespace tn::test {
namespace {

using MaxSDK::RenderTimeInstancing::RenderInstanceSource;
using MaxSDK::RenderTimeInstancing::RenderInstanceTarget;
using MaxSDK::RenderTimeInstancing::RenderTimeInstancingInterface;

// What one source gave during a walk. The face count is read while the sources are still held,
// because Walk normally releases them before its caller looks; the mesh pointer is kept for
// comparing addresses with the object's own meshes.
struct Seen {
  const Mesh* mesh;
  int meshFaces;
  std::vector<std::pair<uint64_t, Matrix3>> targets;
};

class Instances : public RenderTornadoTest {
 protected:
  RenderTimeInstancingInterface* Interface() {
    return static_cast<RenderTimeInstancingInterface*>(
        obj->GetInterface(MaxSDK::RenderTimeInstancing::RENDER_TIME_INSTANCING_INTERFACE_ID));
  }
  // What a renderer reads at frame f: every source with its mesh and targets; released after.
  std::vector<Seen> Walk(int f, bool release = true) {
    RenderTimeInstancingInterface* rti = Interface();
    // Starts as wide as it can be, so the check below proves that the update narrowed it to the
    // single frame asked for.
    Interval valid = FOREVER;
    EXPECT_TRUE(rti->UpdateRenderInstances(Frame(f), valid, nullptr, nullptr, MSTR(L"Arnold")));
    EXPECT_EQ(valid, Interval(Frame(f), Frame(f)));
    std::vector<Seen> out;
    for (size_t i = 0; i < rti->RenderInstanceSourceCount(); ++i) {
      RenderInstanceSource* src = rti->RenderInstanceSourceAt(i);
      Seen s{src->GetRenderMesh(), src->GetRenderMesh()->getNumFaces(), {}};
      EXPECT_EQ(src->GetFlags(), 1u);
      for (size_t k = 0; k < src->GetNumInstanceTargets(); ++k) {
        const RenderInstanceTarget* t = src->GetRenderInstanceTarget(k);
        s.targets.emplace_back(t->GetID(), t->GetTransform());
      }
      // One past the last target gives null rather than reading beyond the array; the sources are
      // checked the same way below.
      EXPECT_EQ(src->GetRenderInstanceTarget(src->GetNumInstanceTargets()), nullptr);
      out.push_back(std::move(s));
    }
    EXPECT_EQ(rti->RenderInstanceSourceAt(rti->RenderInstanceSourceCount()), nullptr);
    if (release) {
      rti->ReleaseRenderInstances();
      EXPECT_EQ(rti->RenderInstanceSourceCount(), 0u);
    }
    return out;
  }
  // Merges the targets of all sources by id, so two walks compare equal whatever order they came
  // in. A repeated id would keep its first transform and make the map smaller.
  static std::map<uint64_t, Matrix3> ById(const std::vector<Seen>& seen) {
    std::map<uint64_t, Matrix3> m;
    for (const Seen& s : seen)
      for (const auto& t : s.targets) m.emplace(t.first, t.second);
    return m;
  }
};

TEST_F(Instances, NoFacesAndNoParticlesGiveNoSources) {
  EXPECT_TRUE(Walk(3).empty());
  EXPECT_EQ(obj->RenderInstanceSourceAt(0), nullptr);
  // An update that yields no source still counts as a call.
  EXPECT_EQ(obj->instCalls, 1);
  EXPECT_EQ(obj->instLast, 0u);
  EXPECT_EQ(obj->instBy, L"Arnold");
}

// The fourth argument of AddParticle sorts the particles: 1 becomes a shard, 0 and 2 become
// icosahedra. A target's id is the particle's key plus one, so keys 11 and 13 give 12 and 14, and
// id 0 stays free for the object's own mesh.
TEST_F(Instances, OwnMeshThenShardsThenIcosahedra) {
  obj->pblock2->SetValue(tp::lightning, 0, 1);
  const int f = LitFrame(1);
  ASSERT_GT(f, 0);
  obj->pblock2->SetValue(tp::renderDebris, 0, 1);
  obj->pblock2->SetValue(tp::renderDust, 0, 1);
  obj->pblock2->SetValue(tp::dustPercent, 0, 100.0f);
  solver.AddParticle(1, 2, 3, 0, 10);
  solver.AddParticle(4, 5, 6, 1, 11);
  solver.AddParticle(7, 8, 9, 2, 12);
  solver.AddParticle(0, 0, 1, 1, 13);
  // Left unreleased, so that the object's instance meshes can be compared with what the walk saw.
  const std::vector<Seen> seen = Walk(f, false);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].mesh, &obj->instOwnMesh);
  EXPECT_GT(seen[0].meshFaces, 0);
  // A separate mesh with the same contents as the viewport's, not a pointer to it.
  EXPECT_TRUE(obj->instOwnMesh == obj->mesh);
  ASSERT_EQ(seen[0].targets.size(), 1u);
  EXPECT_EQ(seen[0].targets[0].first, 0u);
  EXPECT_TRUE(seen[0].targets[0].second.IsIdentity());
  EXPECT_EQ(seen[1].mesh, &obj->instShardMesh);
  EXPECT_EQ(seen[1].meshFaces, 8);
  ASSERT_EQ(seen[1].targets.size(), 2u);
  EXPECT_EQ(seen[1].targets[0].first, 12u);
  EXPECT_EQ(seen[1].targets[1].first, 14u);
  EXPECT_EQ(seen[2].mesh, &obj->instIcosaMesh);
  EXPECT_EQ(seen[2].meshFaces, 20);
  ASSERT_EQ(seen[2].targets.size(), 2u);
  EXPECT_EQ(seen[2].targets[0].first, 11u);
  EXPECT_EQ(seen[2].targets[1].first, 13u);
  // Two shards and two icosahedra; the own mesh is not counted.
  EXPECT_EQ(obj->instLast, 4u);
  // The positions are the node's object space: the node stands at the origin, 1 unit a metre.
  EXPECT_LT(Length(seen[1].targets[0].second.GetTrans() - Point3(4, 5, 6)), 1e-5f);
  obj->ReleaseRenderInstances();
  EXPECT_EQ(obj->RenderInstanceSourceCount(), 0u);
}

// A switch that is on gives a source only if particles of its kind are alive: with kinds 0 and 2
// alone, debris gives none and dust gives one source with both.
TEST_F(Instances, SwitchesChooseTheSources) {
  solver.AddParticle(1, 2, 3, 0, 0);
  solver.AddParticle(4, 5, 6, 2, 1);
  const struct {
    int debris, dust;
    size_t sources;
  } rows[] = {{1, 0, 0}, {0, 1, 1}, {0, 0, 0}};
  for (const auto& r : rows) {
    obj->pblock2->SetValue(tp::renderDebris, 0, r.debris);
    obj->pblock2->SetValue(tp::renderDust, 0, r.dust);
    obj->pblock2->SetValue(tp::dustPercent, 0, 100.0f);
    const std::vector<Seen> seen = Walk(2);
    EXPECT_EQ(seen.size(), r.sources) << r.debris << r.dust;
    if (!seen.empty()) {
      EXPECT_EQ(seen[0].targets.size(), 2u);
    }
  }
  // Debris on with debris alive: a shard source only.
  solver.AddParticle(0, 0, 0, 1, 2);
  obj->pblock2->SetValue(tp::renderDebris, 0, 1);
  obj->pblock2->SetValue(tp::renderDust, 0, 0);
  const std::vector<Seen> seen = Walk(2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].mesh, &obj->instShardMesh);
  EXPECT_EQ(obj->instCalls, 4);
}

// Ids and the choice of dust at 40 percent must depend on the particle, not on its place in the
// fetch, since erasing entries moves the later ones up. The keys step by 7 from 1000, so an id
// taken from the index would not match.
TEST_F(Instances, ParticlesThatDieLeaveTheOthersAsTheyWere) {
  obj->pblock2->SetValue(tp::renderDebris, 0, 1);
  obj->pblock2->SetValue(tp::renderDust, 0, 1);
  obj->pblock2->SetValue(tp::dustPercent, 0, 40.0f);
  for (int i = 0; i < 400; ++i)
    solver.AddParticle(0.5f * i, -0.25f * i, 10.0f + i, static_cast<uint8_t>(i % 3), 1000u + 7u * i);
  const std::map<uint64_t, Matrix3> before = ById(Walk(6));
  ASSERT_GT(before.size(), 150u);
  // Two updates at one frame are identical.
  EXPECT_TRUE(ById(Walk(6)) == before);
  // Kill a run of particles in the middle of the fetch and a few scattered ones.
  solver.fetchList.erase(solver.fetchList.begin() + 100, solver.fetchList.begin() + 180);
  // Each erase shifts the rest by one, so the particles lost are those first at 0, 11, 22, 33 and
  // 44.
  for (int k = 0; k < 5; ++k) solver.fetchList.erase(solver.fetchList.begin() + 10 * k);
  const std::map<uint64_t, Matrix3> after = ById(Walk(6));
  std::map<uint64_t, Matrix3> survivors;
  // The expected result is the first walk less the erased particles, with their transforms
  // unchanged to the bit.
  for (const FakeSolver::Particle& p : solver.fetchList)
    if (before.count(p.key + 1)) survivors.emplace(p.key + 1, before.at(p.key + 1));
  EXPECT_LT(after.size(), before.size());
  EXPECT_TRUE(after == survivors);
}

// Particles are fetched from the solver's current state, so a cached frame is not enough: going
// back from 10 to 5 needs a restart, and the step count begins again with it.
TEST_F(Instances, TheSolverIsBroughtToTheExactFrame) {
  ASSERT_TRUE(obj->SimulateToFrame(Frame(10), node, false));
  ASSERT_EQ(SolverFrame(*obj), 10);
  Walk(5);  // the cache holds 5, the solver stands at 10
  EXPECT_EQ(SolverFrame(*obj), 5);
  EXPECT_EQ(FakeSolver::Of(obj->sim)->steps, 6);  // frames 0 to 5 from the start
}

TEST_F(Instances, InstLastIsZeroAfterAnUpdateThatDidNotReachTheParticles) {
  obj->pblock2->SetValue(tp::renderDebris, 0, 1);
  solver.AddParticle(0, 0, 0, 1, 0);
  solver.AddParticle(0, 0, 0, 1, 1);
  Walk(2);
  EXPECT_EQ(obj->instLast, 2u);
  // Fails just the next fetch, so the walk after it succeeds again.
  solver.failFetchAt = solver.calls.fetch + 1;
  EXPECT_TRUE(Walk(2).empty());
  EXPECT_EQ(obj->instLast, 0u);
  Walk(2);
  EXPECT_EQ(obj->instLast, 2u);
  // Frame f is reached by step f + 1, so frame 2 needs three steps and still works while this is
  // set.
  solver.failStepReaching = 4;  // frame 3 cannot be reached
  EXPECT_TRUE(Walk(3).empty());
  EXPECT_EQ(obj->instLast, 0u);
  Walk(2);
  EXPECT_EQ(obj->instLast, 2u);
  obj->pblock2->SetValue(tp::renderDebris, 0, 0);
  Walk(2);
  EXPECT_EQ(obj->instLast, 0u);
  // The two failed updates are counted as well.
  EXPECT_EQ(obj->instCalls, 6);
}

TEST_F(Instances, MemoryThatRunsShortGivesNoParticlesAndNoThrow) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator stops the process rather than fail an allocation";
#else
  obj->pblock2->SetValue(tp::renderDebris, 0, 1);
  solver.AddParticle(0, 0, 0, 1, 0);
  solver.statsCapacity = 2147483647;  // 45 GB of fetch arrays
  std::vector<Seen> seen;
  EXPECT_NO_THROW(seen = Walk(2));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(obj->instLast, 0u);
  // The failed update leaves nothing behind that stops the next one from delivering the particle.
  solver.statsCapacity = 0;
  Walk(2);
  EXPECT_EQ(obj->instLast, 1u);
#endif
}

// If a viewport update moved the solver between the renderer's step to frame 12 and its fetch, the
// particles would be those of another frame and differ from the walk made alone.
TEST_F(Instances, ARendererThreadWhileTheViewportScrubs) {
  obj->pblock2->SetValue(tp::renderDebris, 0, 1);
  obj->pblock2->SetValue(tp::renderDust, 0, 1);
  obj->pblock2->SetValue(tp::dustPercent, 0, 60.0f);
  solver.particlesPerFetch = 3000;  // the fake's particles: a function of the frame
  const std::map<uint64_t, Matrix3> alone = ById(Walk(12));
  ASSERT_GT(alone.size(), 1000u);
  // Filled by the renderer thread alone and read after the join, so it needs no lock.
  std::vector<std::map<uint64_t, Matrix3>> fromThread;
  std::thread renderer([&] {
    for (int i = 0; i < 6; ++i) fromThread.push_back(ById(Walk(12)));
  });
  for (int round = 0; round < 3; ++round)
    for (int f = 0; f < 20; ++f) Update(f);
  renderer.join();
  ASSERT_EQ(fromThread.size(), 6u);
  for (const auto& m : fromThread) EXPECT_TRUE(m == alone);
  // The viewport still follows its own frame once the renderer is done.
  Update(7);
  EXPECT_EQ(obj->lastDisplayFrame, 7);
}

}  // namespace
}  // namespace tn::test
