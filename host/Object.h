#pragma once
// Objects of the scene pipeline: what a node evaluates to at a time (ObjectState), conversion
// to other object types (a triangle mesh above all), deformed bounds and renderability.
#include "host/BaseObject.h"
#include "host/Matrix3.h"

class Object;

/// The result of evaluating an object at a time.
class ObjectState {
 public:
  ObjectState() = default;
  explicit ObjectState(Object* o) : obj(o) {}

  Object* Getobj() const { return obj; }
  /// A transform applied after the node's (none for objects without space warps).
  const Matrix3* GetTM() const { return hasTM ? &tm : nullptr; }
  Interval tmValid() const { return tmValidity; }
  Interval ObjectValidity(TimeValue t) const;

  Object* obj = nullptr;
  bool hasTM = false;
  Matrix3 tm;
  Interval tmValidity = FOREVER;
};

class Object : public BaseObject {
 public:
  /// The object at time t (an object that is its own result returns ObjectState(this)).
  virtual ObjectState Eval(TimeValue) { return ObjectState(this); }
  /// How long what Eval gives stays valid around t.
  virtual Interval ObjectValidity(TimeValue) { return FOREVER; }
  /// Non-zero when ConvertToType can make an object of class obtype.
  virtual int CanConvertToType(Class_ID obtype) { return obtype == ClassID() ? TRUE : FALSE; }
  /// An object of class obtype at time t: this object itself, or a new one the caller deletes
  /// (DeleteThis) when it is not this; nullptr when it cannot convert.
  virtual Object* ConvertToType(TimeValue, Class_ID obtype) {
    return obtype == ClassID() ? this : nullptr;
  }
  /// The box of the deformable points at t, each transformed by tm when given.
  virtual void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE);
  virtual int IsRenderable() { return FALSE; }
  /// The object at the bottom of a modifier stack (this for an object without one).
  virtual Object* FindBaseObject() { return this; }
  /// The name a node made for this object starts with.
  virtual void InitNodeName(MSTR& name);
  virtual BOOL IsWorldSpaceObject() { return FALSE; }
  virtual int IsParticleSystem() { return FALSE; }
  virtual int NumPoints() { return 0; }
  virtual Point3 GetPoint(int) { return Point3(); }
};
