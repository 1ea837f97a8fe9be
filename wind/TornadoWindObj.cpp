/*
 * Builds the wind's parameter block, its icon, and the objects that carry its force to particles.
 * A binding modifier refers back to this object, while a separate field keeps a plain pointer to
 * it, so this object must outlive such a field. Failed allocations in the factories and in Clone
 * come back as nullptr, not as exceptions.
 */
#include "wind/TornadoWindObj.h"

#include <cmath>

#include "host/RemapDir.h"
#include "wind/TornadoWindDesc.h"
#include "wind/TornadoWindField.h"
#include "wind/TornadoWindMod.h"

TornadoWindObj::TornadoWindObj() {
  WindParamsDesc();
  TheTornadoWindDesc().MakeAutoParamBlocks(this);
}

void TornadoWindObj::GetClassName(MSTR& name, bool) const {
  name = L"QuorvaneTornadoWind";
}

const MCHAR* TornadoWindObj::GetObjectName(bool) const {
  return L"QuorvaneTornado Wind";
}

void TornadoWindObj::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
  SimpleWSMObject2::BeginEditParams(ip, flags, prev);
  TheTornadoWindDesc().BeginEditParams(ip, this, flags, prev);
}

void TornadoWindObj::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
  SimpleWSMObject2::EndEditParams(ip, flags, next);
  TheTornadoWindDesc().EndEditParams(ip, this, flags, next);
}

ReferenceTarget* TornadoWindObj::Clone(RemapDir& remap) {
  TornadoWindObj* copy = nullptr;
  try {
    copy = new TornadoWindObj;
  } catch (...) {
    return nullptr;
  }
  // Replaces the default block made by the constructor, so the copy starts with this object's
  // values.
  copy->ReplaceReference(0, remap.CloneRef(pblock2));
  BaseClone(this, copy, remap);
  return copy;
}

CreateMouseCallBack* TornadoWindObj::GetCreateMouseCallBack() {
  TornadoWindCreateCB& cb = TheTornadoWindCreateCB();
  cb.object = this;
  return &cb;
}

Modifier* TornadoWindObj::CreateWSMMod(INode* node) {
  try {
    return new TornadoWindMod(node, this);
  } catch (...) {
    return nullptr;
  }
}

ForceField* TornadoWindObj::GetForceField(INode*) {
  try {
    // True lets DeleteThis free this field, unlike the one embedded in a binding.
    return new TornadoWindField(this, true);
  } catch (...) {
    return nullptr;
  }
}

void TornadoWindObj::BuildMesh(TimeValue t) {
  float s = 0.0f;
  Interval valid = FOREVER;
  if (pblock2) pblock2->GetValue(windp::iconSize, t, s, valid);
  ivalid = valid;
  constexpr int kRing = 12;
  constexpr float kTwoPi = 6.28318530717959f;
  mesh.setNumVerts(4 * kRing);
  for (int j = 0; j < 4; ++j) {
    // The radius grows evenly from 0.12 s to 0.5 s: s = 10 gives radii 1.2, 2.47, 3.73 and 5 at
    // heights 0, 3.33, 6.67 and 10.
    const float r = (0.12f + static_cast<float>(j) * 0.38f / 3.0f) * s;
    for (int k = 0; k < kRing; ++k) {
      const float a = kTwoPi * static_cast<float>(k) / kRing;
      mesh.setVert(kRing * j + k, r * std::cos(a), r * std::sin(a),
                   static_cast<float>(j) * s / 3.0f);
    }
  }
  mesh.setNumFaces(6 * kRing);
  int face = 0;
  for (int b = 0; b < 3 * kRing; b += kRing) {
    for (int f = b; f < b + kRing; ++f) {
      // Wraps within the ring: b = 12, f = 23 gives h = 12, closing the band at its first vertex.
      const int h = b + (f - b + 1) % kRing;
      mesh.faces[face].setVerts(f, h, h + kRing);
      // The diagonal shared by the two triangles is hidden in both.
      mesh.faces[face++].setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_INVIS);
      mesh.faces[face].setVerts(f, h + kRing, f + kRing);
      mesh.faces[face++].setEdgeVisFlags(EDGE_INVIS, EDGE_INVIS, EDGE_VIS);
    }
  }
  mesh.InvalidateGeomCache();
}
