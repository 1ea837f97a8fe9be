/*
 * Answers a geometry object's questions about bounds, points and render mesh straight from its one
 * mesh member, and saves and loads that mesh inside a single chunk.
 */
#include "host/TriObject.h"

#include "host/ILoad.h"
#include "host/ISave.h"
#include "host/RemapDir.h"

namespace {
constexpr USHORT kMeshChunk = 0x0100;
}

void TriObject::GetClassName(MSTR& name, bool) const {
  name = L"Editable Mesh";
}

const MCHAR* TriObject::GetObjectName(bool) const {
  return L"Mesh";
}

Object* TriObject::ConvertToType(TimeValue, Class_ID obtype) {
  // Hands out the object itself, not a copy, so a caller must compare pointers before deleting the
  // result.
  return obtype == triObjectClassID ? this : nullptr;
}

Mesh* TriObject::GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) {
  // The mesh still belongs to this object, so the caller must not free it.
  needDelete = FALSE;
  return &mesh;
}

void TriObject::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm, BOOL) {
  box = mesh.getBoundingBox(tm);
}

void TriObject::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) {
  box = mesh.getBoundingBox();
}

Point3 TriObject::GetPoint(int i) {
  return i >= 0 && i < mesh.getNumVerts() ? mesh.getVert(i) : Point3();
}

ReferenceTarget* TriObject::Clone(RemapDir& remap) {
  auto* copy = new TriObject;
  copy->mesh = mesh;
  BaseClone(this, copy, remap);
  return copy;
}

IOResult TriObject::Save(ISave* isave) {
  isave->BeginChunk(kMeshChunk);
  const IOResult r = mesh.Save(isave);
  isave->EndChunk();
  return r;
}

IOResult TriObject::Load(ILoad* iload) {
  IOResult res;
  while ((res = iload->OpenChunk()) == IO_OK) {
    IOResult r = IO_OK;
    // A chunk with another id is opened and closed unread, so loading goes on past it.
    if (iload->CurChunkID() == kMeshChunk) r = mesh.Load(iload);
    iload->CloseChunk();
    if (r != IO_OK) return IO_ERROR;
  }
  // Running out of chunks also ends the loop and counts as success; only IO_ERROR fails.
  return res == IO_ERROR ? IO_ERROR : IO_OK;
}

TriObject* CreateNewTriObject() {
  return new TriObject;
}
