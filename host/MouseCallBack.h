#pragma once
// Mouse callbacks: how objects are created in a viewport, one message at a time.
#include "host/IPoint2.h"
#include "host/Matrix3.h"

class ViewExp;

constexpr int MOUSE_ABORT = 0;
constexpr int MOUSE_IDLE = 0;
constexpr int MOUSE_POINT = 1;
constexpr int MOUSE_MOVE = 2;
constexpr int MOUSE_DBLCLICK = 3;
constexpr int MOUSE_INIT = 4;
constexpr int MOUSE_UNINIT = 5;
constexpr int MOUSE_FREEMOVE = 6;
constexpr int MOUSE_KEYBOARD = 7;
constexpr int MOUSE_PROPCLICK = 8;
constexpr int MOUSE_SNAPCLICK = 9;

constexpr int MOUSE_SHIFT = 1 << 0;
constexpr int MOUSE_CTRL = 1 << 1;
constexpr int MOUSE_ALT = 1 << 2;
constexpr int MOUSE_LBUTTON = 1 << 3;
constexpr int MOUSE_MBUTTON = 1 << 4;
constexpr int MOUSE_RBUTTON = 1 << 5;

constexpr int CREATE_CONTINUE = 1;
constexpr int CREATE_STOP = 0;
constexpr int CREATE_ABORT = -1;

class MouseCallBack {
 public:
  virtual ~MouseCallBack() = default;
  virtual int proc(HWND, int /*msg*/, int /*point*/, int /*flags*/, IPoint2) { return TRUE; }
};

/// The create callback of an object class: told each mouse message while the object is created;
/// mat is the new node's transform. Returns CREATE_CONTINUE, CREATE_STOP or CREATE_ABORT.
class CreateMouseCallBack {
 public:
  virtual ~CreateMouseCallBack() = default;
  virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
  virtual int override(int mode) { return mode; }
};
