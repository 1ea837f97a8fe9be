/*
 * Places a new tornado with one click: a press or move at point 0 writes the snapped position into
 * mat, and the next point ends the creation.
 */
#include "plugin/TornadoCreateCB.h"

#include "host/ViewExp.h"

int TornadoCreateCB::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) {
  if (!vpt || !vpt->IsAlive()) return CREATE_ABORT;
  if (msg == MOUSE_POINT || msg == MOUSE_MOVE) {
    if (point != 0) return CREATE_STOP;
    mat.SetTrans(vpt->SnapPoint(m, m, nullptr, 0));
    return CREATE_CONTINUE;
  }
  return msg == MOUSE_ABORT ? CREATE_ABORT : CREATE_CONTINUE;
}

TornadoCreateCB& TheTornadoCreateCB() {
  static TornadoCreateCB cb;
  return cb;
}
