/*
 * Describes the wind space warp and its binding to the host, along with the warp's parameter
 * block, its dialog and the mouse handling that creates it. The descriptors' Create methods return
 * null instead of throwing. During creation, proc remembers where the first click fell and turns
 * the later drag into the icon size, written to the block of the object it points at. Each
 * accessor at the end holds one static, built on its first call.
 */
#include "wind/TornadoWindDesc.h"

#include <algorithm>

#include "host/SuperClassID.h"
#include "host/ViewExp.h"
#include "plugin/PluginModule.h"
#include "wind/TornadoWindMod.h"
#include "wind/TornadoWindObj.h"

namespace {

constexpr StringResID kTitle = 4201;
constexpr StringResID kPickCaption = 4209;
// Labels of the parameters: 4300 + id.
constexpr StringResID Label(ParamID id) {
  // Starting at 4300 keeps these numbers clear of the wet map's labels, which are 4100 + id.
  return 4300 + id;
}

void AddWindResources() {
  // WindParamsDesc refers to dialog 4200, button 4210 and the pick caption by number, so they must
  // change together.
  AddPluginResources(
      {{kTitle, L"QuorvaneTornado Wind"},
       {kPickCaption, L"Pick tornado"},
       {Label(windp::tornado), L"Tornado"},
       {Label(windp::strength), L"Strength (1/s)"},
       {Label(windp::iconSize), L"Icon size"}},
      {{4200,
        {{host::ControlKind::Static, -1, L"The tornado's wind, for Fire, Particle Flow, tyFlow."},
         {host::ControlKind::Button, 4210, L"Pick tornado"},
         {host::ControlKind::Static, -1, L"Strength (1/s)"},
         {host::ControlKind::Static, -1, L"Icon size"}}}});
}

}  // namespace

void* TornadoWindDesc::Create(BOOL) {
  try {
    return static_cast<Animatable*>(new TornadoWindObj);
  } catch (...) {
    return nullptr;
  }
}

SClass_ID TornadoWindDesc::SuperClassID() {
  return WSM_OBJECT_CLASS_ID;
}

Class_ID TornadoWindDesc::ClassID() {
  return TORNADO_WIND_CLASS_ID;
}

void* TornadoWindModDesc::Create(BOOL) {
  try {
    return static_cast<Animatable*>(new TornadoWindMod);
  } catch (...) {
    return nullptr;
  }
}

// The warp itself is an object in the scene, while the binding is the modifier that ties another
// node to it; hence two descriptors with different super classes.
SClass_ID TornadoWindModDesc::SuperClassID() {
  return WSM_CLASS_ID;
}

Class_ID TornadoWindModDesc::ClassID() {
  return TORNADO_WIND_MOD_CLASS_ID;
}

int TornadoWindCreateCB::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) {
  if (!vpt || !vpt->IsAlive()) return CREATE_STOP;
  // Only clicks and moves do any work; an abort cancels the creation and other messages leave it
  // waiting.
  if (msg != MOUSE_POINT && msg != MOUSE_MOVE)
    return msg == MOUSE_ABORT ? CREATE_ABORT : CREATE_CONTINUE;
  if (point == 0) {
    // The start is kept twice: in mouse coordinates for the click test at the end, and in world
    // space for measuring the size.
    firstMouse = m;
    IPoint2 snapped;
    firstPoint = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
    mat.SetTrans(firstPoint);
    return CREATE_CONTINUE;
  }
  const Point3 p1 = vpt->GetPointOnCP(m);
  // Dragging from (0, 0, 0) to (30, 40, 0) gives a size of 50. The floor equals the lower limit of
  // iconSize, so a zero drag still gives a valid value.
  const float size = std::max((p1 - firstPoint).Length(), 0.01f);
  // Written on moves as well as on the click, so the icon follows the drag. Time 0 will do because
  // iconSize is not animatable.
  if (object && object->pblock2) object->pblock2->SetValue(windp::iconSize, 0, size);
  if (msg == MOUSE_MOVE) return CREATE_CONTINUE;
  // A click that did not really drag makes no icon.
  const long long dx = m.x - firstMouse.x, dy = m.y - firstMouse.y;
  // Anything under 3 pixels counts as no drag: offsets of (2, 2) give 8 and abort, (3, 0) gives 9
  // and finishes.
  return dx * dx + dy * dy < 9 ? CREATE_ABORT : CREATE_STOP;
}

TornadoWindDesc& TheTornadoWindDesc() {
  static TornadoWindDesc desc;
  return desc;
}

TornadoWindModDesc& TheTornadoWindModDesc() {
  static TornadoWindModDesc desc;
  return desc;
}

// Naming the descriptor in the constructor call builds it first, so callers need no set order.
ParamBlockDesc2& WindParamsDesc() {
  // Reference number 2: the space warp keeps its one block whatever index it is set through.
  static ParamBlockDesc2 desc(0, L"WindParams", 0, &TheTornadoWindDesc(),
                              P_AUTO_CONSTRUCT | P_AUTO_UI, 2, {MapDef(0, 4200, kTitle)},
                              {ParamDef(windp::tornado, L"tornado", TYPE_INODE)
                                   .LocalName(Label(windp::tornado))
                                   .PickNode(0, 4210, kPickCaption),
                               ParamDef(windp::strength, L"strength", TYPE_FLOAT, P_ANIMATABLE)
                                   .Default(1.5)
                                   .Range(0, 100)
                                   .LocalName(Label(windp::strength))
                                   .Spinner(0, EDITTYPE_FLOAT, 4211, 4212, 0.05f),
                               ParamDef(windp::iconSize, L"iconSize", TYPE_FLOAT)
                                   .Default(10)
                                   .Range(0.01, 1000000)
                                   .LocalName(Label(windp::iconSize))
                                   .Spinner(0, EDITTYPE_UNIVERSE, 4213, 4214, 0.1f)});
  // Runs AddWindResources once, after desc is built; the comma supplies the value the static
  // needs.
  static const bool resources = (AddWindResources(), true);
  (void)resources;
  return desc;
}

// One callback serves every creation, so its object must point at the new warp before mouse
// messages arrive; the first click overwrites the remembered start.
TornadoWindCreateCB& TheTornadoWindCreateCB() {
  static TornadoWindCreateCB cb;
  return cb;
}
