/*
 * Wraps one triangle mesh as a geometry object, so that code working on objects can reach its
 * triangles. Conversion is offered to this class alone and yields the object itself, while the
 * geometry queries read the mesh directly.
 */
#pragma once
// The editable triangle mesh object: what other geometry converts to.
#include "host/BuiltinClassIDs.h"
#include "host/GeomObject.h"

class TriObject : public GeomObject {
 public:
  TriObject() = default;

  Mesh& GetMesh() { return mesh; }
  const Mesh& GetMesh() const { return mesh; }

  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return triObjectClassID; }
  const MCHAR* GetObjectName(bool localized = true) const override;
  int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
  Object* ConvertToType(TimeValue t, Class_ID obtype) override;
  Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
  int NumPoints() override { return mesh.getNumVerts(); }
  Point3 GetPoint(int i) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  // Held by value: pointers and references from GetRenderMesh and GetMesh are good only while this
  // object lives, and edits through them change the object.
  Mesh mesh;
};

/// A new, empty triangle mesh object.
TriObject* CreateNewTriObject();
