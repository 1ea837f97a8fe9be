#pragma once
// The Create panel, headless: creates an object of a class and drives its create callback with
// a list of mouse events in a view, as a user's clicks would.
#include <string>
#include <vector>

#include "host/IPoint2.h"

class ClassDesc;
class INode;
class ViewExp;

namespace host {

struct MouseEvent {
  int msg = 0;  // MOUSE_POINT, MOUSE_MOVE, MOUSE_ABORT, ...
  IPoint2 m;
  int flags = 0;
};

/// Creates the object and feeds it the events (the point number counts the MOUSE_POINTs so
/// far). On CREATE_STOP the object gets a node with the callback's matrix, which is returned.
/// On CREATE_ABORT, or when the events run out first, the object is deleted and the result is
/// nullptr; report says what happened.
INode* CreateInteractively(ClassDesc* cd, ViewExp& view, const std::vector<MouseEvent>& events,
                           std::wstring& report);

}  // namespace host
