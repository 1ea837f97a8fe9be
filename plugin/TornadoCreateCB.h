#pragma once
// Creating a tornado in a viewport: one click places it at the snapped point; there is no size
// to drag.
#include "host/MouseCallBack.h"

class TornadoCreateCB : public CreateMouseCallBack {
 public:
  /// CreateMouseCallBack: the first press places the node; moving or releasing ends the
  /// creation; MOUSE_ABORT cancels it.
  int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
};

/// The one create callback of every tornado object (made on first use, at load).
TornadoCreateCB& TheTornadoCreateCB();
