// The tornado's side of render-time instancing: its own mesh once, a unit shard for every
// simulated debris particle and a unit icosahedron for every sampled dust or condensation
// particle of the exact frame.
#include <memory>
#include <mutex>
#include <new>

#include "host/INode.h"
#include "host/TimeValue.h"
#include "plugin/DestructionLog.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoSimulate.h"
#include "render/RenderInstancing.h"
#include "render/RenderParticleFetch.h"

using MaxSDK::RenderTimeInstancing::RenderInstanceSource;

namespace {

// Each early return leaves the source list as it was, so the renderer then gets the tornado's own
// mesh alone.
void AppendParticleSources(TornadoObj& o, TimeValue t, INode* node) {
  if (!SimulateSolverToFrame(o, t, node)) return;
  TnParticleLook look;
  if (!ReadParticleLook(o, t, node, look)) return;
  TnRenderFetch fetch;
  if (!FetchRenderParticles(o, false, fetch)) return;
  // The sources below keep pointers to these two member meshes rather than copies, so the meshes
  // must stay in place for as long as the sources are in use.
  MakeShardMesh(o.instShardMesh, 1.0f);
  MakeIcosaMesh(o.instIcosaMesh, 1.0f);
  auto shards = std::make_unique<SimpleRenderTimeInstanceSource>(&o.instShardMesh);
  auto dust = std::make_unique<SimpleRenderTimeInstanceSource>(&o.instIcosaMesh);
  FillInstanceTargets(fetch.Particles(), look, *shards, *dust);
  // Counted before the moves, which leave both pointers null.
  const size_t instances = shards->targets.size() + dust->targets.size();
  if (!shards->targets.empty()) o.instanceSources.push_back(std::move(shards));
  if (!dust->targets.empty()) o.instanceSources.push_back(std::move(dust));
  o.instLast = instances;
}

}  // namespace

// Returns true even without a node or parameter block; the source list is then empty.
bool TornadoObj::UpdateRenderInstances(TimeValue t, Interval& valid, View*, void*,
                                       const MSTR& pluginName) {
  std::lock_guard<std::recursive_mutex> lock(simLock);
  valid.SetInstant(t);
  // The old sources go first, because they point at member meshes that are rewritten further down.
  instanceSources.clear();
  ++instCalls;
  instLast = 0;
  try {
    instBy = pluginName.wstr();
    // Room for the own mesh, the shards and the dust. With it reserved, none of the push_backs
    // allocates, so a shortage while the particles are built leaves at most the own mesh in the
    // list.
    instanceSources.reserve(3);
    INode* node = displayNode ? displayNode : FindTornadoNode(this);
    if (!node || !pblock2) return true;
    UpdateMesh(t);
    if (mesh.getNumFaces() > 0) {
      // The source points at this copy, so a later UpdateMesh that rebuilds mesh does not change
      // what the renderer was given.
      instOwnMesh = mesh;
      auto own = std::make_unique<SimpleRenderTimeInstanceSource>(&instOwnMesh);
      own->targets.emplace_back(0, Matrix3());
      instanceSources.push_back(std::move(own));
    }
    AppendParticleSources(*this, t, node);
  } catch (const std::bad_alloc&) {
    // The renderer gets what was built before memory ran short; nothing crosses into the host.
    LogLine("  render instances: out of memory at frame %d, %zu sources kept",
            static_cast<int>(t / GetTicksPerFrame()), instanceSources.size());
    instLast = 0;
  }
  return true;
}

// Ends the life of every pointer that RenderInstanceSourceAt gave out. The member meshes are kept.
void TornadoObj::ReleaseRenderInstances() {
  std::lock_guard<std::recursive_mutex> lock(simLock);
  instanceSources.clear();
  instanceSources.shrink_to_fit();
}

// The list keeps ownership: the pointer holds until the next UpdateRenderInstances or
// ReleaseRenderInstances. An index past the end gives null.
RenderInstanceSource* TornadoObj::RenderInstanceSourceAt(size_t i) {
  return i < instanceSources.size() ? instanceSources[i].get() : nullptr;
}
