/*
 * Gives the point helper its fixed name, and clones it by passing a new instance through
 * BaseClone.
 */
#include "host/HelperObject.h"

#include "host/RemapDir.h"

namespace host {

void PointHelper::GetClassName(MSTR& name, bool) const {
  name = L"Point";
}

const MCHAR* PointHelper::GetObjectName(bool) const {
  return L"Point";
}

ReferenceTarget* PointHelper::Clone(RemapDir& remap) {
  auto* copy = new PointHelper;
  BaseClone(this, copy, remap);
  return copy;
}

}  // namespace host
