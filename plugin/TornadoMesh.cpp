// The tornado object's own mesh: what the destruction's pieces and the render geometry of the
// particles deliver, and a ribbon for every lit lightning segment; rebuilt for every time.
#include <mutex>
#include <new>
#include <vector>

#include "destruction/AutoDestruction.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Renderer.h"
#include "host/IParamBlock2.h"
#include "host/TimeValue.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "sim/display/ObjectMesh.h"
#include "sim/storm/Lightning.h"

namespace {

int ReadInt(IParamBlock2* pb, ParamID id, TimeValue t) {
  int v = 0;
  Interval valid = FOREVER;
  if (!pb || !pb->GetValue(id, t, v, valid, 0)) return 0;
  return v;
}

// The sister renderer draws the particles itself in the ink styles.
bool SisterRendererDrawsParticles(IParamBlock2* pb, TimeValue t) {
  if (ReadInt(pb, tp::inkStyle, t) < 1) return false;
  Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
  if (!renderer) return false;
  MSTR name;
  renderer->GetClassName(name, false);
  return name.wstr().find(L"Quorvane") != std::wstring::npos;
}

}  // namespace

void TornadoObj::BuildMesh(TimeValue t) {
  std::lock_guard<std::recursive_mutex> lock(simLock);
  mesh.setNumVerts(0);
  mesh.setNumFaces(0);
  ivalid.SetInstant(t);
  const int lightning = ReadInt(pblock2, tp::lightning, t);
  const int lightningMesh = ReadInt(pblock2, tp::lightningMesh, t);
  INode* node = displayNode ? displayNode : FindTornadoNode(this);
  tn::RestoreDestructionAfterLoad(*this, t, node);
  tn::CheckDestructionPath(*this, t, node);
  lastPathCheckFrame = t / GetTicksPerFrame();

  // The destruction's pieces and, while a render mesh is made, the particles' render geometry
  // go first; the particles are added here by their own unit.
  TnMeshTriangles triangles;
  PiecesAtFrame(t, node, triangles.corners, triangles.ids);
  triangles.pieceTriangles = static_cast<int>(triangles.ids.size());
  faceColours.clear();
  if (rendering && ReadInt(pblock2, tp::renderMode, t) != 1 &&
      !SisterRendererDrawsParticles(pblock2, t))
    BuildParticleGeometry(t, node, triangles.corners, triangles.ids);

  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  ReadSimSettings(t, node, vortex, particles, grid, view);
  TnStormSettings storm;
  ReadStormSettings(t, storm);
  std::vector<TnBoltSegment> segments;
  if (lightning && lightningMesh) {
    std::vector<TnFlashLight> lights;
    StormBoltsAt(vortex, storm, vortex.z, segments, lights);
  }
  DrawSparkArcs(t, segments);
  const float u = UnitsPerMetre(t);
  const Matrix3 inverse = node ? Inverse(node->GetObjectTM(t)) : Matrix3();
  // The map coordinates and the particles' colours are lent for the assembly and go back to the
  // object, whose callers read them after the build.
  triangles.cornerUvw.swap(cornerUvw);
  triangles.faceColours.swap(faceColours);
  AssembleObjectMesh(mesh, triangles, segments, u, inverse);
  triangles.cornerUvw.swap(cornerUvw);
  triangles.faceColours.swap(faceColours);
}

Mesh* TornadoObj::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
  std::lock_guard<std::recursive_mutex> lock(simLock);
  rendering = true;
  ivalid.SetEmpty();
  BuildMesh(t);
  rendering = false;
  Mesh* copy = nullptr;
  try {
    copy = new Mesh(mesh);
  } catch (const std::bad_alloc&) {
    copy = nullptr;
  }
  // The object's own mesh goes back to the viewport version.
  ivalid.SetEmpty();
  BuildMesh(t);
  needDelete = copy ? TRUE : FALSE;
  return copy;
}
