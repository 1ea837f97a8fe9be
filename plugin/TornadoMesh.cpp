// The tornado object's own mesh: what the destruction's pieces and the render geometry of the
// particles deliver, and a ribbon for every lit lightning segment; rebuilt for every time.
#include <new>
#include <vector>

#include "host/INode.h"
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

}  // namespace

void TornadoObj::BuildMesh(TimeValue t) {
  mesh.setNumVerts(0);
  mesh.setNumFaces(0);
  ivalid.SetInstant(t);
  const int lightning = ReadInt(pblock2, tp::lightning, t);
  const int lightningMesh = ReadInt(pblock2, tp::lightningMesh, t);
  INode* node = displayNode ? displayNode : FindTornadoNode(this);
  lastPathCheckFrame = t / GetTicksPerFrame();

  // The destruction's pieces and, while a render mesh is made, the particles' render geometry
  // go first; they are added here by their own units.
  TnMeshTriangles triangles;
  faceColours.clear();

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
  const float u = UnitsPerMetre(t);
  const Matrix3 inverse = node ? Inverse(node->GetObjectTM(t)) : Matrix3();
  AssembleObjectMesh(mesh, triangles, segments, u, inverse);
}

Mesh* TornadoObj::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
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
