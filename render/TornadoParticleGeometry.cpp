// The render mesh's particles: the simulated particles of the exact frame as triangles, then
// the rain's ribbons, for renderers that take the mesh rather than instances.
#include <mutex>
#include <new>
#include <vector>

#include "host/INode.h"
#include "host/Object.h"
#include "host/TimeValue.h"
#include "host/TriObject.h"
#include "plugin/DestructionLog.h"
#include "plugin/PackParticleColours.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "plugin/TornadoSimulate.h"
#include "render/ParticleGeometry.h"
#include "render/RenderParticleFetch.h"

namespace {

// The user's debris shape at t as triangle corners, or the shard.
void DebrisCorners(IParamBlock2* pb, TimeValue t, std::vector<Point3>& out) {
  INode* shapeNode = nullptr;
  Interval valid = FOREVER;
  Object* obj = nullptr;
  if (pb && pb->GetValue(tp::debrisShape, t, shapeNode, valid) && shapeNode)
    obj = shapeNode->EvalWorldState(t).obj;
  TriObject* tri = nullptr;
  // ConvertToType may hand back obj itself or a new object. A new one belongs to this function, so
  // it is deleted below only when tri differs from obj.
  if (obj && obj->CanConvertToType(triObjectClassID))
    tri = static_cast<TriObject*>(obj->ConvertToType(t, triObjectClassID));
  // Filling the corner list can run out of memory. The converted copy is then freed before the
  // exception goes on to BuildParticleGeometry, which catches std::bad_alloc.
  try {
    DebrisShapeCorners(tri ? &tri->GetMesh() : nullptr, out);
  } catch (...) {
    if (tri && tri != obj) tri->DeleteThis();
    throw;
  }
  if (tri && tri != obj) tri->DeleteThis();
}

}  // namespace

// Appends to corners, ids and the member faceColours, particles first and rain after them. Each
// early return comes before anything is appended, and it leaves out the rain as well.
void TornadoObj::BuildParticleGeometry(TimeValue t, INode* node, std::vector<Point3>& corners,
                                       std::vector<MtlID>& ids) {
  std::lock_guard<std::recursive_mutex> lock(simLock);
  if (!node || !pblock2) return;
  TnParticleLook look;
  if (!ReadParticleLook(*this, t, node, look)) return;
  if (!SimulateSolverToFrame(*this, t, node)) return;
  // The lists may already hold other faces, so their lengths are kept as the point to cut back to.
  // With 300 corners on entry, a failure halfway through the particles ends at 300 again.
  const size_t corners0 = corners.size(), ids0 = ids.size(), colours0 = faceColours.size();
  TnParticleGeometryLists lists{corners, ids, faceColours};
  // Filled in by AppendParticleGeometry for the log line; it stays 0 when memory runs out before
  // that call.
  int64_t faces = 0;
  try {
    TnRenderFetch fetch;
    if (!FetchRenderParticles(*this, true, fetch)) return;
    PackParticleColours(pblock2, t, fetch.velocities.data(), fetch.colours.data(), fetch.count);
    std::vector<Point3> debris;
    DebrisCorners(pblock2, t, debris);
    const TnFetchedParticles particles = fetch.Particles();
    AppendParticleGeometry(particles, look, debris, lists, &faces);
  } catch (const std::bad_alloc&) {
    // The mesh goes on without particles, never half of them.
    corners.resize(corners0);
    ids.resize(ids0);
    faceColours.resize(colours0);
    LogLine("  render mesh: out of memory for %lld particle triangles at frame %d",
            static_cast<long long>(faces), static_cast<int>(t / GetTicksPerFrame()));
  }
  // The rain has its own try, so it is still attempted after the particles ran out of memory.
  try {
    std::vector<Point3> heads, tails;
    RainStreaks(t, node, heads, tails);
    AppendRainRibbons(heads, tails, look, lists);
  } catch (const std::bad_alloc&) {
    LogLine("  render mesh: out of memory for the rain at frame %d",
            static_cast<int>(t / GetTicksPerFrame()));
  }
}
