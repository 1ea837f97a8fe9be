#pragma once
// A node of the scene: its place in the tree (children in order), a 32-bit handle, a name, a
// wire colour, the object it shows, its transform and visibility controllers, its material, an
// optional target node and its user properties.
//
// Transforms are row vectors: the node's world transform is its controller's local transform
// times the parent's (local * parent); the object transform adds the object offset before it.
// References: 0 transform controller, 1 object, 2 material, 3 visibility controller, 4 target.
#include <string>
#include <vector>

#include "host/BuiltinClassIDs.h"
#include "host/ColorRef.h"
#include "host/Matrix3.h"
#include "host/Object.h"
#include "host/Reference.h"
#include "host/ScaleValue.h"
#include "host/SuperClassID.h"

class Control;
class Mtl;

namespace host {
class Scene;
}

/// IsHidden flags.
constexpr DWORD HIDE_OBJECTS = 0x0001;

class INode : public ReferenceTarget {
 public:
  /// A node with a default transform controller, outside any scene until attached.
  INode();
  ~INode() override;

  const MCHAR* GetName() const { return name_.c_str(); }
  void SetName(const MCHAR* s);
  /// The node's handle: unique in its scene, 0 for the root (and a node in no scene).
  ULONG GetHandle() const { return handle_; }

  INode* GetParentNode() const { return parent_; }
  int NumberOfChildren() const { return static_cast<int>(children_.size()); }
  /// Child i in order, or nullptr.
  INode* GetChildNode(int i) const;
  BOOL IsRootNode() const { return isRoot_ ? TRUE : FALSE; }
  /// Makes node the last child of this node; with keepTM its world transform at the current
  /// time stays. Refused for this node, the root, or one of this node's ancestors.
  void AttachChild(INode* node, int keepTM = 1);
  /// Makes this node a child of the scene root.
  void Detach(TimeValue t, int keepTM = 1);
  /// The scene the node belongs to, or nullptr.
  host::Scene* GetScene() const { return scene_; }

  Object* GetObjectRef() { return object_; }
  void SetObjectRef(Object* o);
  /// The object evaluated at t (obj null when the node has none); valid until the next call.
  const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);

  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
  /// Sets the world transform at t through the controller (keys while animating).
  void SetNodeTM(TimeValue t, const Matrix3& tm);
  /// The parent's world transform (identity for the root and parentless nodes).
  Matrix3 GetParentTM(TimeValue t, Interval* valid = nullptr);
  /// Object offset, then the node transform.
  Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr);
  Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr);
  Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr);
  Control* GetTMController() { return tm_; }
  /// FALSE unless m3cont is a transform controller.
  BOOL SetTMController(Control* m3cont);
  Point3 GetObjOffsetPos() const { return offsetPos_; }
  void SetObjOffsetPos(const Point3& p);
  Quat GetObjOffsetRot() const { return offsetRot_; }
  void SetObjOffsetRot(const Quat& q);
  ScaleValue GetObjOffsetScale() const { return offsetScale_; }
  void SetObjOffsetScale(const ScaleValue& s);

  Control* GetVisController() { return vis_; }
  /// Replaces the visibility controller (a float controller, or null to remove it).
  void SetVisController(Control* cont);
  /// The visibility at t: the controller's value, else the node's own value (1 = visible).
  float GetVisibility(TimeValue t, Interval* valid = nullptr);
  /// Sets it through the controller when there is one, else the node's own value.
  void SetVisibility(TimeValue t, float vis);
  void Hide(BOOL onOff);
  int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE);
  BOOL IsNodeHidden(BOOL forRenderer = FALSE);
  int Renderable() const { return renderable_ ? TRUE : FALSE; }
  void SetRenderable(BOOL onOff) { renderable_ = onOff != 0; }

  /// Packed colour 0x00BBGGRR.
  DWORD GetWireColor() const { return wireColor_; }
  void SetWireColor(DWORD newcol);
  Mtl* GetMtl() { return mtl_; }
  void SetMtl(Mtl* matl);

  INode* GetTarget() { return target_; }
  /// Aims this node at target (or none); refused when it would form a loop.
  BOOL SetTarget(INode* target);
  /// True when some node has this one as its target.
  BOOL IsTarget();

  void GetUserPropBuffer(MSTR& buf) const { buf = userProps_; }
  void SetUserPropBuffer(const MSTR& buf) { userProps_ = buf.wstr(); }
  BOOL GetUserPropString(const MSTR& key, MSTR& string);
  BOOL GetUserPropInt(const MSTR& key, int& val);
  BOOL GetUserPropFloat(const MSTR& key, float& val);
  BOOL GetUserPropBool(const MSTR& key, BOOL& b);
  void SetUserPropString(const MSTR& key, const MSTR& string);
  void SetUserPropInt(const MSTR& key, int val);
  void SetUserPropFloat(const MSTR& key, float val);
  void SetUserPropBool(const MSTR& key, BOOL b);
  BOOL UserPropExists(const MSTR& key);

  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return BASENODE_CLASSID; }
  SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
  int NumRefs() override { return 5; }
  RefTargetHandle GetReference(int i) override;
  int NumSubs() override { return 3; }
  Animatable* SubAnim(int i) override;
  MSTR SubAnimName(int i, bool localized = true) override;
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message, BOOL propagate) override;
  /// Nodes belong to their scene: losing every reference does not delete them.
  bool CanAutoDelete() const override { return false; }
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override;

 private:
  friend class host::Scene;
  Matrix3 ObjectOffsetTM() const;
  void SetSceneRecursive(host::Scene* scene);

  std::wstring name_;
  ULONG handle_ = 0;
  bool isRoot_ = false;
  host::Scene* scene_ = nullptr;
  INode* parent_ = nullptr;
  std::vector<INode*> children_;
  Control* tm_ = nullptr;
  Object* object_ = nullptr;
  Mtl* mtl_ = nullptr;
  Control* vis_ = nullptr;
  INode* target_ = nullptr;
  DWORD wireColor_ = RGB(128, 128, 128);
  bool hidden_ = false;
  bool renderable_ = true;
  float visibility_ = 1.0f;
  Point3 offsetPos_;
  Quat offsetRot_;
  ScaleValue offsetScale_;
  std::wstring userProps_;
  ObjectState os_;
};
