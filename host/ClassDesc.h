#pragma once
// Class descriptors: how the host learns of a class, names it and makes objects of it.
#include "host/ClassID.h"
#include "host/HostTypes.h"

class Interface;

class ClassDesc {
 public:
  virtual ~ClassDesc() = default;
  /// Non-zero when the class appears in the host's lists (the Create panel).
  virtual int IsPublic() = 0;
  /// A new object of the class, seen through its first base (an Animatable); loading is TRUE
  /// when the object is made to be loaded from a scene file. nullptr when it cannot be made.
  virtual void* Create(BOOL loading = FALSE) = 0;
  virtual int BeginCreate(Interface*) { return 0; }
  virtual int EndCreate(Interface*) { return 0; }
  virtual BOOL OkToCreate(Interface*) { return TRUE; }
  virtual const MCHAR* ClassName() = 0;
  virtual const MCHAR* NonLocalizedClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const MCHAR* Category() = 0;
  /// The name scripts use for the class.
  virtual const MCHAR* InternalName() { return nullptr; }
  /// The module the class lives in.
  virtual HINSTANCE HInstance() { return nullptr; }
};
