/*
 * Supplies object defaults: unlimited validity for an empty state, bounds gathered point by point,
 * and a node name falling back to the class name.
 */
#include "host/Object.h"

Interval ObjectState::ObjectValidity(TimeValue t) const {
  return obj ? obj->ObjectValidity(t) : FOREVER;
}

void Object::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm, BOOL) {
  box.Init();
  const int n = NumPoints();
  for (int i = 0; i < n; ++i) box += tm ? GetPoint(i) * *tm : GetPoint(i);
}

void Object::InitNodeName(MSTR& name) {
  name = GetObjectName();
  if (name.isNull()) GetClassName(name);
}
