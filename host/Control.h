#pragma once
// Controllers: animatable values at any time. A float controller's GetValue/SetValue take a
// float*; a transform controller's take a Matrix3* (its local transform: with CTRL_RELATIVE the
// value passed in is the parent's transform and comes back multiplied onto it).
// Keys are reached through IKeyControl (GetKeyControlInterface).
#include "host/Interval.h"
#include "host/Point3.h"
#include "host/Quat.h"
#include "host/Reference.h"
#include "host/ScaleValue.h"
#include "host/SuperClassID.h"

enum GetSetMethod { CTRL_ABSOLUTE = 0, CTRL_RELATIVE = 1 };

class Control : public ReferenceTarget {
 public:
  /// The value at t into val; valid is narrowed to the interval the value holds for.
  virtual void GetValue(TimeValue t, void* val, Interval& valid,
                        GetSetMethod method = CTRL_ABSOLUTE) = 0;
  /// Sets the value at t: a key while animating, else the value for all time.
  virtual void SetValue(TimeValue t, void* val, int commit = 1,
                        GetSetMethod method = CTRL_ABSOLUTE) = 0;

  /// The tracks of a transform controller (nullptr for other controllers).
  virtual Control* GetPositionController() { return nullptr; }
  virtual Control* GetRotationController() { return nullptr; }
  virtual Control* GetScaleController() { return nullptr; }
  virtual BOOL SetPositionController(Control*) { return FALSE; }
  virtual BOOL SetRotationController(Control*) { return FALSE; }
  virtual BOOL SetScaleController(Control*) { return FALSE; }
};

/// A key: its time and flags; the typed keys below add the value.
class IKey {
 public:
  TimeValue time = 0;
  DWORD flags = 0;
};

class ILinFloatKey : public IKey {
 public:
  float val = 0.0f;
};

class ILinPoint3Key : public IKey {
 public:
  Point3 val;
};

class ILinRotKey : public IKey {
 public:
  Quat val;
};

class ILinScaleKey : public IKey {
 public:
  ScaleValue val;
};

/// The numeric id of IKeyControl for Animatable::GetInterface.
constexpr ULONG I_KEYCONTROL = 0x00001040;

/// Key access of a keyed controller. Keys are kept in the order given; SortKeys orders them by
/// time (a controller sorts them itself before it evaluates).
class IKeyControl {
 public:
  virtual ~IKeyControl() = default;
  virtual int GetNumKeys() = 0;
  /// Sets the number of keys (new keys copy the last one, or the value at time 0).
  virtual void SetNumKeys(int n) = 0;
  /// Copies key i into key (of the controller's key type); nothing for an index out of range.
  virtual void GetKey(int i, IKey* key) = 0;
  virtual void SetKey(int i, IKey* key) = 0;
  /// Appends a key; returns its index.
  virtual int AppendKey(IKey* key) = 0;
  virtual void SortKeys() = 0;
  /// Size of the controller's key type in bytes.
  virtual int GetKeySize() = 0;
};

/// The key interface of anim, or nullptr.
inline IKeyControl* GetKeyControlInterface(Animatable* anim) {
  return anim ? static_cast<IKeyControl*>(anim->GetInterface(I_KEYCONTROL)) : nullptr;
}

/// The host's default float controller (linear keys) and transform controller (position,
/// rotation and scale tracks).
Control* NewDefaultFloatController();
Control* NewDefaultMatrix3Controller();
