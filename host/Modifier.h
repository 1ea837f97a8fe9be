#pragma once
// Modifiers: operations that change what an object evaluates to on its way up a node's
// pipeline. World-space modifiers (space warp bindings) belong to a space warp object and its
// node, and move an object's points through a Deformer.
#include "host/BaseObject.h"
#include "host/Object.h"
#include "host/SuperClassID.h"

class INode;

/// What a modifier keeps per object it is applied to (its box and transform); headless it
/// carries no data of its own.
class ModContext {
 public:
  ModContext() = default;
  Matrix3* tm = nullptr;
  Box3* box = nullptr;
};

/// Maps each point of an object (index and position) to its new position.
class Deformer {
 public:
  virtual ~Deformer() = default;
  virtual Point3 Map(int i, Point3 p) = 0;
};

class Modifier : public BaseObject {
 public:
  /// Changes the object state os for time t; node is the node the object belongs to.
  virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) = 0;
  /// How long what the modifier did at t holds.
  virtual Interval LocalValidity(TimeValue) { return FOREVER; }
};

class WSModifier : public Modifier {
 public:
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
};
