/*
 * Builds a procedural mesh on demand and answers evaluation, bounding box, render and conversion
 * requests from that one cached copy. These requests pass through UpdateMesh first, which calls
 * the derived class's BuildMesh only when the cached interval doesn't cover the asked time. A
 * change message from the parameter block empties that interval, so the cost of rebuilding falls
 * on the next request and not on the change itself. GetPoint reads the mesh as it stands, without
 * a time, so a caller needs an earlier request to have built it.
 */
#include "host/SimpleObject.h"

#include "host/BuiltinClassIDs.h"
#include "host/TriObject.h"

void SimpleObjectBase::UpdateMesh(TimeValue t) {
  // The building_ test stops recursion: a BuildMesh that asks this object for its mesh or validity
  // gets the unfinished state back instead of starting another build.
  if (ivalid.InInterval(t) || building_) return;
  // A BuildMesh that sets no validity holds for its own time only.
  building_ = true;
  // Emptied first so that the check after BuildMesh can tell whether it set an interval; a stale
  // one would otherwise pass for the new mesh's validity.
  ivalid.SetEmpty();
  BuildMesh(t);
  if (ivalid.Empty()) ivalid.SetInstant(t);
  building_ = false;
}

ObjectState SimpleObjectBase::Eval(TimeValue t) {
  UpdateMesh(t);
  return ObjectState(this);
}

Interval SimpleObjectBase::ObjectValidity(TimeValue t) {
  UpdateMesh(t);
  return ivalid;
}

int SimpleObjectBase::CanConvertToType(Class_ID obtype) {
  return obtype == triObjectClassID || obtype == ClassID() ? TRUE : FALSE;
}

// The object's own class is tested first and returns this object itself, while a triangle
// conversion returns a newly created object. A caller that deletes the result must compare it with
// the source first.
Object* SimpleObjectBase::ConvertToType(TimeValue t, Class_ID obtype) {
  if (obtype == ClassID()) return this;
  if (obtype != triObjectClassID) return nullptr;
  UpdateMesh(t);
  TriObject* tri = CreateNewTriObject();
  tri->mesh = mesh;
  return tri;
}

Mesh* SimpleObjectBase::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
  UpdateMesh(t);
  // The mesh is a member of this object, so the caller must not delete it, and a later rebuild
  // changes it under the returned pointer.
  needDelete = FALSE;
  return &mesh;
}

void SimpleObjectBase::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL) {
  UpdateMesh(t);
  box = mesh.getBoundingBox(tm);
}

void SimpleObjectBase::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) {
  UpdateMesh(t);
  box = mesh.getBoundingBox();
}

Point3 SimpleObjectBase::GetPoint(int i) {
  return i >= 0 && i < mesh.getNumVerts() ? mesh.getVert(i) : Point3();
}

RefTargetHandle SimpleObject2::GetReference(int i) {
  return i == 0 ? pblock2 : nullptr;
}

// Null clears the block; a target of another type is ignored and the present block stays.
void SimpleObject2::SetReference(int i, RefTargetHandle rtarg) {
  if (i == 0 && (!rtarg || dynamic_cast<IParamBlock2*>(rtarg)))
    pblock2 = dynamic_cast<IParamBlock2*>(rtarg);
}

Animatable* SimpleObject2::SubAnim(int i) {
  return i == 0 ? pblock2 : nullptr;
}

MSTR SimpleObject2::SubAnimName(int i, bool) {
  return i == 0 ? MSTR(L"Parameters") : MSTR();
}

IParamBlock2* SimpleObject2::GetParamBlockByID(BlockID id) {
  return pblock2 && pblock2->ID() == id ? pblock2 : nullptr;
}

RefResult SimpleObject2::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&,
                                          RefMessage message, BOOL) {
  if (hTarget == pblock2 && message == REFMSG_CHANGE) {
    InvalidateMesh();
    InvalidateUI();
  }
  return REF_SUCCEED;
}
