/*
 * Computes the wind's force on a particle from a tornado in the scene. The first call at a new
 * time reads the parameter block, settles on a tornado and stores vortex, strength and scale in
 * the field; later calls at that time go straight to WindFieldForce. A changed owner or parameter
 * therefore shows only once t differs from cachedTime.
 */
#include "wind/TornadoWindField.h"

#include <algorithm>

#include "host/INode.h"
#include "host/Interface.h"
#include "plugin/TornadoObj.h"
#include "wind/TornadoWindObj.h"
#include "wind/WindForce.h"

namespace {

TornadoObj* FirstTornadoUnder(INode* parent, INode*& node) {
  for (int i = 0; i < parent->NumberOfChildren(); ++i) {
    INode* child = parent->GetChildNode(i);
    if (!child) continue;
    if (TornadoObj* t = TornadoOfNode(child)) {
      node = child;
      return t;
    }
    if (TornadoObj* t = FirstTornadoUnder(child, node)) return t;
  }
  return nullptr;
}

}  // namespace

TornadoObj* WindTornado(INode* root, INode*& node) {
  node = nullptr;
  return root ? FirstTornadoUnder(root, node) : nullptr;
}

Point3 TornadoWindField::Force(TimeValue t, const Point3& pos, const Point3& vel, int) {
  IParamBlock2* pb = owner ? owner->pblock2 : nullptr;
  if (!pb) return Point3(0.0f, 0.0f, 0.0f);
  // The time is stored before the lookup, so a search that finds no tornado isn't repeated per
  // particle: the force stays zero until t changes.
  if (t != cachedTime) {
    cachedTime = t;
    ready = false;
    INode* picked = nullptr;
    Interval valid = FOREVER;
    pb->GetValue(windp::tornado, t, picked, valid);
    float s = 0.0f;
    valid = FOREVER;
    pb->GetValue(windp::strength, t, s, valid);
    strength = s;
    // A picked node that holds no tornado stands for the scene's first tornado.
    INode* node = picked;
    TornadoObj* tornado = TornadoOfNode(picked);
    if (!tornado) tornado = WindTornado(GetCOREInterface()->GetRootNode(), node);
    if (tornado) {
      tn::VortexParams v;
      TnParticleSettings particles;
      TnGridSettings grid;
      TnViewSettings view;
      tornado->ReadSimSettings(t, node, v, particles, grid, view);
      vortex = v;
      // The floor prevents division by zero and caps the result at about 1e6.
      metresPerUnit = 1.0f / std::max(tornado->UnitsPerMetre(t), 0.000001f);
      ready = true;
    }
  }
  if (!ready) return Point3(0.0f, 0.0f, 0.0f);
  return tn::WindFieldForce(vortex, strength, metresPerUnit, pos, vel);
}

void TornadoWindField::DeleteThis() {
  if (freedByDeleteThis_) delete this;
}
