/*
 * Local bounds are empty by default; world bounds are the local box carried through the node's
 * object transform.
 */
#include "host/BaseObject.h"

#include "host/INode.h"

void BaseObject::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
  Box3 local;
  GetLocalBoundBox(t, inode, vp, local);
  box.Init();
  if (!inode || local.IsEmpty()) return;
  box = local * inode->GetObjectTM(t);
}

void BaseObject::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) {
  box.Init();
}
