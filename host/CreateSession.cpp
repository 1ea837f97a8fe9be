/*
 * Replays a list of mouse events against a new object's create callback and turns the outcome into
 * a node or a message. The class is checked first, then the object is made, then events are fed in
 * order until the callback stops or aborts or the list ends. The object is this function's to free
 * until CreateObjectNode receives it, so the failure exits before that call DeleteThis on it.
 */
#include "host/CreateSession.h"

#include "host/Animate.h"
#include "host/ClassDesc.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/MouseCallBack.h"
#include "host/Object.h"
#include "host/ViewExp.h"
#include "platform/Text.h"

namespace host {

INode* CreateInteractively(ClassDesc* cd, ViewExp& view, const std::vector<MouseEvent>& events,
                           std::wstring& report) {
  if (!cd) {
    report = L"No class to create.";
    return nullptr;
  }
  Interface* ip = GetCOREInterface();
  if (!cd->OkToCreate(ip)) {
    report = platform::FormatW(L"%s cannot be created now.", cd->ClassName());
    return nullptr;
  }
  Object* obj = nullptr;
  try {
    obj = dynamic_cast<Object*>(static_cast<Animatable*>(cd->Create(FALSE)));
  } catch (...) {
    obj = nullptr;
  }
  if (!obj) {
    report = platform::FormatW(L"%s could not be created.", cd->ClassName());
    return nullptr;
  }
  CreateMouseCallBack* cb = obj->GetCreateMouseCallBack();
  if (!cb) {
    obj->DeleteThis();
    report = platform::FormatW(L"%s has no way to be created with the mouse.", cd->ClassName());
    return nullptr;
  }
  // One matrix is passed to each call, so what the callback writes for one event is still there at
  // the next.
  Matrix3 mat;
  int point = 0;
  for (const MouseEvent& e : events) {
    const int r = cb->proc(&view, e.msg, point, e.flags, e.m, mat);
    // Counted after the call: for the events point, move, point the callback sees 0, 1, 1.
    if (e.msg == MOUSE_POINT) ++point;
    if (r == CREATE_STOP) {
      INode* node = ip->CreateObjectNode(obj);
      {
        AnimateSuspend noKeys;
        node->SetNodeTM(ip->GetTime(), mat);
      }
      report = platform::FormatW(L"Created %s.", node->GetName());
      return node;
    }
    if (r == CREATE_ABORT) {
      obj->DeleteThis();
      report = platform::FormatW(L"The creation of %s was cancelled.", cd->ClassName());
      return nullptr;
    }
  }
  obj->DeleteThis();
  report = platform::FormatW(L"The creation of %s did not finish.", cd->ClassName());
  return nullptr;
}

}  // namespace host
