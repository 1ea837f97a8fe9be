#pragma once
// Scene objects as the viewport and the Create panel see them: a name, a create callback, hit
// testing and bounds. Viewport drawing hooks join this class with the viewport support.
#include "host/Box3.h"
#include "host/Reference.h"

class CreateMouseCallBack;
class INode;
class IPoint2;
class ViewExp;

class BaseObject : public ReferenceTarget {
 public:
  /// How the object is created with the mouse; nullptr when it cannot be.
  virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
  /// The name the user sees for the object type.
  virtual const MCHAR* GetObjectName(bool /*localized*/ = true) const { return L""; }
  /// TRUE when the object is hit at screen point p (or inside the region, see the hit types).
  virtual int HitTest(TimeValue, INode*, int /*type*/, int /*crossing*/, int /*flags*/, IPoint2*,
                      ViewExp*) {
    return FALSE;
  }
  virtual int Display(TimeValue, INode*, ViewExp*, int /*flags*/) { return 0; }
  /// The object's box in world space / in its own space; empty when it has no extent.
  virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box);
  virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box);
  virtual BOOL OKtoDisplay(TimeValue) { return TRUE; }
  /// The parameters shown for this object may have changed.
  virtual void InvalidateUI() {}
};
