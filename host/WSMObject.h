#pragma once
// Space warp objects: scene objects that act on other objects in world space, through a
// binding modifier (CreateWSMMod) or, for particle systems, through a force field.
#include "host/ForceField.h"
#include "host/Modifier.h"
#include "host/Object.h"
#include "host/SuperClassID.h"

class WSMObject : public Object {
 public:
  SClass_ID SuperClassID() override { return WSM_OBJECT_CLASS_ID; }
  BOOL IsWorldSpaceObject() override { return TRUE; }
  /// The modifier that binds an object to this space warp shown by node; the caller owns it.
  virtual Modifier* CreateWSMMod(INode*) { return nullptr; }
  /// A new force field for this space warp shown by node, or nullptr; the caller frees it with
  /// ForceField::DeleteThis.
  virtual ForceField* GetForceField(INode*) { return nullptr; }
};
