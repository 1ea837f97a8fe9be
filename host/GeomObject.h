#pragma once
// Geometric objects: renderable, with a render mesh.
#include "host/Mesh.h"
#include "host/Object.h"
#include "host/SuperClassID.h"

class View;

class GeomObject : public Object {
 public:
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  int IsRenderable() override { return TRUE; }
  /// The mesh to render at t for inode: the object's own (needDelete FALSE) or a new one the
  /// caller deletes (needDelete TRUE); nullptr when the object has none. The default converts
  /// to a triangle mesh and hands out a copy.
  virtual Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete);
};
