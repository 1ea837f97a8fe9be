#pragma once
// A block of parameters described by a ParamBlockDesc2, held by its owner as a reference and
// saved, loaded and cloned through it.
//
// Reading: GetValue(id, t, value, valid, tabIndex) for a parameter of a fitting type; a wrong
// id, type or table index gives FALSE and leaves value untouched (callers zero it first). valid
// is narrowed to the interval the value holds for. The accessor's Get runs after every read.
// Writing: SetValue(id, t, value, tabIndex) calls the accessor's Set exactly once, then stores
// the value: an animatable float written while animating gets a key at t (and, on its first key
// at a time other than 0, a key at 0 holding the value before), otherwise its value changes for
// all time (a keyed one moves every key by the change). Writes are never clamped to the range;
// only the user interface clamps.
// Tables: Count, Append, Insert, Delete and SetCount change entries and call the accessor's
// TabChanged once per call; SetValue with a table index replaces one entry (Set).
// Threads: reads may run on several threads at once (renderers shade in parallel) while nothing
// writes; writes belong to the main thread.
#include "host/Color.h"
#include "host/Interval.h"
#include "host/ParamType2.h"
#include "host/Point3.h"
#include "host/Reference.h"
#include "host/SuperClassID.h"

class Control;
class INode;
class IParamMap2;
class ParamBlockDesc2;
class ParamDef;

/// The class id of parameter blocks.
inline constexpr Class_ID PARAMBLOCK2_CLASSID(0x0b2a0001, 0x5c3d7e01);

class IParamBlock2 : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }

  /// The block's id within its owner (the description's id).
  virtual BlockID ID() = 0;
  /// nullptr for a block that was never given one (a bare block before loading).
  virtual ParamBlockDesc2* GetDesc() = 0;
  /// The object that holds the block (the first dependent of the owner's class), or nullptr.
  virtual ReferenceMaker* GetOwner() = 0;
  virtual void SetOwner(ReferenceMaker* owner) = 0;

  virtual int NumParams() = 0;
  virtual ParamID IndextoID(int index) = 0;
  /// -1 for an unknown id.
  virtual int IDtoIndex(ParamID id) = 0;
  /// TYPE_VOID for an unknown id.
  virtual ParamType2 GetParameterType(ParamID id) = 0;
  virtual const ParamDef* GetParamDef(ParamID id) = 0;
  virtual MSTR GetLocalName(ParamID id, int tabIndex = 0) = 0;

  virtual BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, bool& v, Interval& valid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tabIndex = 0) = 0;

  virtual BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0) = 0;
  virtual BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0) = 0;
  virtual BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0) = 0;
  virtual BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0) = 0;
  virtual BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0) = 0;

  /// The value at t, or 0 / null when it cannot be read.
  float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
  int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
  Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
  INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0);

  /// The entries of a table; 0 for an unknown id or a plain parameter.
  virtual int Count(ParamID id) = 0;
  /// Each returns the new count, or -1 (nothing changed) when the id, type or index does not
  /// fit or a node would make a reference loop. el holds num values (null: zeros / no nodes).
  virtual int Append(ParamID id, int num, const float* el) = 0;
  virtual int Append(ParamID id, int num, const int* el) = 0;
  virtual int Append(ParamID id, int num, INode* const* el) = 0;
  virtual int Insert(ParamID id, int index, int num, const float* el) = 0;
  virtual int Insert(ParamID id, int index, int num, const int* el) = 0;
  virtual int Insert(ParamID id, int index, int num, INode* const* el) = 0;
  /// Removes num entries from start (clipped to the table).
  virtual int Delete(ParamID id, int start, int num) = 0;
  /// New entries take the default.
  virtual int SetCount(ParamID id, int n) = 0;
  int ZeroCount(ParamID id) { return SetCount(id, 0); }

  /// The controller of an animated entry, or nullptr (a constant).
  virtual Control* GetController(ParamID id, int tabIndex = 0) = 0;
  /// Gives an animatable float entry a float controller (null: back to a constant holding the
  /// value at time 0). FALSE when the entry cannot be animated or c is no float controller.
  virtual BOOL SetController(ParamID id, int tabIndex, Control* c) = 0;

  /// Every parameter back to its default (tables to their declared size); with callSetHandlers
  /// the accessors hear each write.
  virtual void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE) = 0;

  /// The open map of this id, or nullptr while its rollout is closed.
  virtual IParamMap2* GetMap(MapID mapId = 0) = 0;
  virtual void SetMap(IParamMap2* map, MapID mapId = 0) = 0;
  /// Refreshes the controls of every open map (all parameters, or one).
  virtual void UpdateUI(TimeValue t) = 0;

  /// The id of the parameter whose change was announced last.
  virtual ParamID LastNotifyParamID() = 0;
  /// The interval over which every parameter holds its value at t.
  virtual Interval GetValidity(TimeValue t) = 0;
};

/// A new block of desc with its defaults (no accessor is called), held by nobody yet: the
/// owner references it (MakeAutoParamBlocks does both).
IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
