#pragma once
// What a texture map is evaluated with: the time, the shaded node, the shading point and its
// normal in camera space, and conversions to world and object space. Renderers make one per
// shading sample; WorldShadeContext is the host's own for samples given in world space.
#include "host/INode.h"
#include "host/Matrix3.h"
#include "host/Point3.h"
#include "host/TimeValue.h"

enum RefFrame { REF_CAMERA = 0, REF_WORLD = 1, REF_OBJECT = 2 };

class ShadeContext {
 public:
  virtual ~ShadeContext() = default;
  virtual TimeValue CurTime() = 0;
  /// The node being shaded, or nullptr (a sample of no object).
  virtual INode* Node() = 0;
  /// The shading point / its normal, camera space.
  virtual Point3 P() = 0;
  virtual Point3 Normal() = 0;
  /// A point / direction given in camera space, in the frame ito.
  virtual Point3 PointTo(const Point3& p, RefFrame ito) = 0;
  virtual Point3 VectorTo(const Point3& v, RefFrame ito) = 0;

  int mtlNum = 0;
  BOOL backFace = FALSE;
};

/// A shading sample whose camera space is world space moved by camToWorld (identity by
/// default); object space is that of the node at the sample's time.
class WorldShadeContext : public ShadeContext {
 public:
  WorldShadeContext() = default;
  WorldShadeContext(TimeValue t, INode* node, const Point3& p, const Point3& n)
      : time(t), node(node), point(p), normal(n) {}

  TimeValue CurTime() override { return time; }
  INode* Node() override { return node; }
  Point3 P() override { return point; }
  Point3 Normal() override { return normal; }
  Point3 PointTo(const Point3& p, RefFrame ito) override {
    if (ito == REF_CAMERA) return p;
    const Point3 w = p * camToWorld;
    if (ito == REF_WORLD || !node) return w;
    return w * Inverse(node->GetObjectTM(time));
  }
  Point3 VectorTo(const Point3& v, RefFrame ito) override {
    if (ito == REF_CAMERA) return v;
    const Point3 w = VectorTransform(camToWorld, v);
    if (ito == REF_WORLD || !node) return w;
    return VectorTransform(Inverse(node->GetObjectTM(time)), w);
  }

  TimeValue time = 0;
  INode* node = nullptr;
  Point3 point;
  Point3 normal = Point3(0.0f, 0.0f, 1.0f);
  Matrix3 camToWorld;
};
