/*
 * Answers a fixed set of script texts in native code, so that the plug-in's shot buttons work
 * without a script interpreter. Registration pairs a test of the text with an answer: generated
 * scripts are recognised by a common head, a mark and the tornado's handle, the others by their
 * whole text. The scene step does the most work: it gathers the objects or builds a demo town,
 * keys a path for the tornado, and aims a camera at the result. Sizes in metres are scaled by m,
 * the number of scene units in a metre.
 */
#include "app/ShotScripts.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <random>
#include <string>

#include "app/SceneNodes.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/Scene.h"
#include "host/Units.h"
#include "host/ViewportPicture.h"
#include "platform/Text.h"

namespace app {
namespace {

// The match is made character for character, including the leading line break and the indent, and
// the handle's digits must follow directly. A change to the generated text has to be repeated
// here.
constexpr const wchar_t* kHead = L"\n(\n    local tor = maxOps.getNodeByHandle ";
// What tells the three generated scripts apart after their common head.
constexpr const wchar_t* kSceneMark = L"\"QTN_House\"";
constexpr const wchar_t* kWeatherMark = L"\"QuorvaneTornadoKeyed_\"";
constexpr const wchar_t* kShatterMark = L"shatterOps.simulate o";
constexpr const wchar_t* kCamera = L"QuorvaneTornado_ShotCam";
// This text and the two below are compared whole, so even a changed space stops them from
// matching.
constexpr const wchar_t* kCameraScript =
    L"(local cam = getActiveCamera(); if cam == undefined do cam = (for c in cameras where "
    L"superClassOf c == camera collect c)[1]; if cam != undefined do (viewport.setCamera cam; "
    L"displaySafeFrames = true); completeRedraw())";
constexpr const wchar_t* kRenderScript =
    L"(local cam = getActiveCamera(); if cam != undefined then render camera:cam vfb:true else "
    L"max quick render)";
constexpr const wchar_t* kSelectImpact =
    L"(local h = for o in helpers where matchPattern o.name pattern:\"*Tornado*Impact*\" collect "
    L"o; if h.count > 0 do select h)";
// The same id that AddTornadoNode creates its object from; the two must stay equal.
constexpr Class_ID kTornadoClass(0x5e2c1c01, 0x2b8e41d7);

void Say(const std::wstring& text) {
  std::printf("%s\n", platform::ToUtf8(text).c_str());
}

// The tornado's handle of a generated script carrying mark, or false for any other text.
bool GeneratedScript(const std::wstring& text, const wchar_t* mark, ULONG* handle) {
  const std::wstring head = kHead;
  // The head must open the text, while the mark may stand anywhere in it.
  if (text.compare(0, head.size(), head) != 0 || text.find(mark) == std::wstring::npos)
    return false;
  size_t end = head.size();
  unsigned long long h = 0;
  // The bound stops the loop soon after the value passes 32 bits, before the 64-bit total could
  // overflow. 4294967295 is accepted, while 4294967296 and a head with no digit after it are
  // refused.
  while (end < text.size() && std::iswdigit(text[end]) && h <= 0xFFFFFFFFull)
    h = h * 10 + static_cast<unsigned long long>(text[end++] - L'0');
  if (end == head.size() || h > 0xFFFFFFFFull) return false;
  *handle = static_cast<ULONG>(h);
  return true;
}

host::ScriptReply Text(const std::wstring& text) {
  host::ScriptReply r;
  r.result = host::ScriptValue::Text(text);
  return r;
}

// nodeGetBoundingBox with the identity: the object's box through its object transform.
Box3 WorldBox(INode* node, TimeValue t) {
  Box3 world;
  Object* obj = node->EvalWorldState(t).obj;
  if (!obj) return world;
  Box3 local;
  obj->GetDeformBBox(t, local);
  if (local.IsEmpty()) return world;
  const Matrix3 tm = node->GetObjectTM(t);
  // All eight corners are transformed, since a rotated box can have its extremes at any of them.
  // The result encloses the object but may be looser than its true outline.
  for (int i = 0; i < 8; ++i) world += local[i] * tm;
  return world;
}

// Any value of the ignore property marks a node as ground. Otherwise it must be wider than 60 m
// and flatter than a twentieth of its width: a slab 100 m wide counts when it is less than 5 m
// high.
bool IsGround(INode* node, TimeValue t, float m) {
  MSTR ignore;
  if (node->GetUserPropString(L"QuorvaneTornadoIgnore", ignore)) return true;
  const Box3 b = WorldBox(node, t);
  if (b.IsEmpty()) return false;
  const Point3 d = b.Width();
  const float w = std::max(d.x, d.y);
  return w > 60.0f * m && d.z < 0.05f * w;
}

// With all set, hidden nodes and other tornado objects are kept too. The given tornado, the root,
// targets, ground and whatever is not geometry are left out either way.
std::vector<INode*> SceneObjects(INode* tornado, TimeValue t, float m, bool all) {
  std::vector<INode*> out;
  for (INode* node : host::CurrentScene().AllNodes()) {
    if (node == tornado || node->IsRootNode()) continue;
    Object* obj = node->EvalWorldState(t).obj;
    if (!obj || obj->SuperClassID() != GEOMOBJECT_CLASS_ID) continue;
    if (!all && (node->IsNodeHidden() || obj->FindBaseObject()->ClassID() == kTornadoClass))
      continue;
    if (node->IsTarget() || IsGround(node, t, m)) continue;
    out.push_back(node);
  }
  return out;
}

INode* DemoNode(Interface* ip, const Mesh& mesh, const std::wstring& name, const Point3& at,
                COLORREF colour, const wchar_t* kind) {
  INode* node = MeshNode(ip, mesh, name.c_str());
  node->SetNodeTM(0, TransMatrix(at));
  node->SetWireColor(colour);
  // A null kind leaves the property unset, as for the ground and the houses.
  if (kind) node->SetUserPropString(L"QuorvaneCityPartKind", kind);
  return node;
}

// The demo town of seed 7; any fixed generator serves, whole numbers for whole-number bounds.
void BuildDemoTown(Interface* ip, float m) {
  // Both helpers draw from this one generator, so adding, removing or reordering a draw changes
  // everything placed after it.
  std::mt19937 rng(7);
  auto whole = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto real = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
  };
  INode* ground = DemoNode(ip, PlaneMesh(-450 * m, -450 * m, 450 * m, 450 * m), L"QTN_Ground",
                           Point3(0, 0, 0), RGB(92, 98, 84), nullptr);
  // Marked as ground so that SceneObjects leaves it out; otherwise its 900 m would stretch the
  // path and the camera distance.
  ground->SetUserPropString(L"QuorvaneTornadoIgnore", L"1");
  for (int i = 1; i <= 14; ++i) {
    const float w = static_cast<float>(whole(8, 16));
    const float l = w * real(0.8f, 1.4f);
    const float h = static_cast<float>(whole(6, 26));
    // The houses stand in a row 26 m apart, from x = -169 m for the first to 169 m for the last,
    // with a random offset across the row.
    const Point3 at((-195.0f + 26.0f * i) * m, static_cast<float>(whole(-28, 28)) * m, 0);
    const int r = whole(150, 200), g = whole(140, 180), b = whole(120, 160);
    DemoNode(ip, BoxMesh(-w / 2 * m, -l / 2 * m, w / 2 * m, l / 2 * m, h * m),
             L"QTN_House" + std::to_wstring(i), at, RGB(r, g, b), nullptr);
  }
  for (int i = 1; i <= 10; ++i) {
    const Point3 at(static_cast<float>(whole(-220, 220)) * m,
                    static_cast<float>(whole(-14, 14)) * m, 0);
    DemoNode(ip, BoxMesh(-0.9f * m, -2.2f * m, 0.9f * m, 2.2f * m, 1.5f * m),
             L"QTN_Car" + std::to_wstring(i), at, RGB(whole(40, 220), 60, 60), L"car");
  }
  for (int i = 1; i <= 9; ++i)
    DemoNode(ip, CylinderMesh(0.15f * m, 9.0f * m), L"QTN_Pole" + std::to_wstring(i),
             Point3((-200.0f + 45.0f * i) * m, -40.0f * m, 0), RGB(90, 80, 70), L"pole");
  for (int i = 1; i <= 12; ++i) {
    const Point3 at(static_cast<float>(whole(-220, 220)) * m, static_cast<float>(whole(38, 60)) * m,
                    0);
    DemoNode(ip, ConeMesh(2.5f * m, 0.2f * m, 9.0f * m), L"QTN_Tree" + std::to_wstring(i), at,
             RGB(50, 110, 45), L"tree");
  }
}

// A missing controller, or one without a key interface, counts as not keyed.
bool PositionKeyed(INode* node) {
  Control* tm = node->GetTMController();
  IKeyControl* keys = GetKeyControlInterface(tm ? tm->GetPositionController() : nullptr);
  return keys && keys->GetNumKeys() > 0;
}

INode* ShotCamera(Interface* ip) {
  // An existing camera of this name is reused, so that a second run moves it instead of adding
  // another.
  if (INode* cam = ip->GetINodeByName(kCamera)) return cam;
  auto* camera = new host::TargetCamera;
  INode* node = ip->CreateObjectNode(camera, kCamera);
  INode* target =
      ip->CreateObjectNode(new host::PointHelper, (std::wstring(kCamera) + L".Target").c_str());
  node->SetTarget(target);
  // With keying suspended, the field of view is set as a constant even if animate mode is on. The
  // 68 degrees are converted to radians.
  AnimateSuspend noKeys;
  camera->SetFOV(0, 68.0f * 3.14159265f / 180.0f);
  return node;
}

host::ScriptReply SceneStep(ULONG handle) {
  Interface* ip = GetCOREInterface();
  INode* tor = ip->GetINodeByHandle(handle);
  if (!tor) {
    host::ScriptReply r;
    r.ran = false;
    r.error = L"-- Unknown property: \"pos\" in undefined";
    return r;
  }
  const double metresPerUnit = GetSystemUnitScale(UNITS_METERS);
  // At 0.01 m per unit this gives 100 units to a metre. A scale of zero or less falls back to 1,
  // which also avoids the division.
  const float m = metresPerUnit > 0.0 ? static_cast<float>(1.0 / metresPerUnit) : 1.0f;
  const TimeValue now = ip->GetTime();
  std::vector<INode*> objs = SceneObjects(tor, now, m, false);
  // The town is built when nothing usable was found, and the objects are then gathered again with
  // the looser filter.
  const bool demo = objs.empty();
  if (demo) {
    BuildDemoTown(ip, m);
    objs = SceneObjects(tor, now, m, true);
  }
  Box3 all;
  for (INode* o : objs) all += WorldBox(o, now);
  // If there is still no box to work with, the origin stands in, so that the centre and extents
  // below stay defined.
  if (all.IsEmpty()) all += Point3(0, 0, 0);
  const Point3 ext = all.Width();
  // The centre in plan, but the lowest z, so heights are measured up from the base of the objects.
  const Point3 c((all.pmin.x + all.pmax.x) / 2, (all.pmin.y + all.pmax.y) / 2, all.pmin.z);
  const float span = std::max(ext.x, ext.y);
  // The path follows the longer side of the box, x when they are equal, with a slight slant so
  // that it is not exactly parallel to the axis.
  const Point3 dir = (ext.x >= ext.y ? Point3(1, 0.06f, 0) : Point3(0.06f, 1, 0)).Normalize();

  const int tpf = GetTicksPerFrame();
  // A tornado that already has position keys keeps them, and the animation range is then left
  // alone too.
  const bool kept = PositionKeyed(tor);
  if (!kept) {
    Interval range = ip->GetAnimRange();
    // A range shorter than 200 frames becomes 0 to 240, which gives the pass more time; it is read
    // again because the last key goes at its end.
    if ((range.End() - range.Start()) / tpf < 200) ip->SetAnimRange(Interval(0, 240 * tpf));
    range = ip->GetAnimRange();
    // The path starts and ends 120 m beyond the objects: a span of 400 m gives 320 m on both sides
    // of the centre.
    const float half = span / 2 + 120.0f * m;
    Matrix3 tm = tor->GetNodeTM(0);
    // Animating a track that has no keys keys its old value at frame 0 as well.
    AnimateOn();
    // Just the translation is replaced, so the tornado's rotation and scale from time 0 are kept.
    tm.SetTrans(c - dir * half);
    tor->SetNodeTM(0, tm);
    tm.SetTrans(c + dir * half);
    tor->SetNodeTM(range.End(), tm);
    AnimateOff();
  }

  INode* cam = ShotCamera(ip);
  const Point3 side = CrossProd(dir, Point3(0, 0, 1)).Normalize();
  // The camera stands off to the side by 0.7 of the span but at least 260 m: a span of 400 m gives
  // 280 m, one of 200 m gives 260 m.
  const float dist = std::max(span * 0.7f, 260.0f * m);
  const Point3 eye = c + side * dist + Point3(0, 0, 16.0f * m);
  const Point3 aim = c + Point3(0, 0, 55.0f * m);
  {
    // The camera and its target are placed without keys, so the shot holds still while the tornado
    // crosses it.
    AnimateSuspend noKeys;
    cam->SetNodeTM(0, host::LookAtTM(eye, aim));
    if (INode* target = cam->GetTarget()) target->SetNodeTM(0, TransMatrix(aim));
  }
  const TimeValue start = ip->GetAnimRange().Start();
  // The view and the time both go to the start of the range, read afresh because it may have been
  // extended above.
  host::LookThroughCamera(ip->GetActiveViewExp(), cam, start);
  ip->SetTime(start, FALSE);
  return Text((demo ? std::wstring(L"demo town built, ")
                    : std::to_wstring(objs.size()) + L" objects in the scene, ") +
              (kept ? L"your path kept" : L"path made through them") + L", camera " + kCamera);
}

host::ScriptReply LookThroughShotCamera() {
  Interface* ip = GetCOREInterface();
  ViewExp& view = ip->GetActiveViewExp();
  INode* cam = view.GetViewCamera();
  // The view's own camera is preferred; failing that, the first camera found among the scene's
  // nodes is taken. With none at all the view stays as it is and nothing is printed.
  if (!cam)
    for (INode* node : host::CurrentScene().AllNodes()) {
      Object* obj = node->IsRootNode() ? nullptr : node->EvalWorldState(ip->GetTime()).obj;
      if (obj && obj->SuperClassID() == CAMERA_CLASS_ID) {
        cam = node;
        break;
      }
    }
  if (cam) {
    host::LookThroughCamera(view, cam, ip->GetTime());
    Say(L"[viewport] looks through " + std::wstring(cam->GetName()) + L" (safe frames on)");
  }
  return {};
}

}  // namespace

void RegisterShotScripts(std::vector<int>& handlers) {
  const struct {
    const wchar_t* mark;
    host::ScriptReply (*answer)(ULONG tornado);
    const wchar_t* name;
  } kGenerated[] = {
      {kSceneMark, SceneStep, L"qtn: BUILD SHOT scene step"},
      {kWeatherMark,
       [](ULONG) {
         return Text(
             L"Keyed from the tornado's wind over the timeline: 0 Quorvane Weather "
             L"object(s), 0 cable / net object(s).");
       },
       L"qtn: LINK WEATHER + CABLES"},
      {kShatterMark,
       [](ULONG) { return Text(L"No object with a Quorvane Shatter modifier in the scene."); },
       L"qtn: LINK SHATTER"},
  };
  for (const auto& g : kGenerated) {
    // The table is local to this function, so the handlers capture copies of its pointers and not
    // a reference to the row. The mark itself is a literal and outlives them.
    const wchar_t* mark = g.mark;
    auto answer = g.answer;
    handlers.push_back(host::AddScriptHandler(
        [mark](const std::wstring& text) {
          ULONG h = 0;
          return GeneratedScript(text, mark, &h);
        },
        [mark, answer](const std::wstring& text) {
          ULONG h = 0;
          // The text is parsed a second time to get the handle, as the test has no way to pass it
          // on. The weather and shatter answers ignore it.
          GeneratedScript(text, mark, &h);
          return answer(h);
        },
        g.name));
  }
  // Copied into the closures below, which then compare whole strings.
  const std::wstring cameraScript = kCameraScript, renderScript = kRenderScript,
                     selectImpact = kSelectImpact;
  handlers.push_back(host::AddScriptHandler(
      [cameraScript](const std::wstring& text) { return text == cameraScript; },
      [](const std::wstring&) { return LookThroughShotCamera(); }, L"qtn: shot camera"));
  handlers.push_back(host::AddScriptHandler(
      [renderScript](const std::wstring& text) { return text == renderScript; },
      [](const std::wstring&) {
        // The request is reported and answered, but no picture is made.
        Say(L"[render] a preview through the active camera (not rendered headless)");
        return host::ScriptReply{};
      },
      L"qtn: render a preview"));
  // The script is recognised and gets a default reply; the selection is not changed.
  handlers.push_back(host::AddScriptHandler(
      [selectImpact](const std::wstring& text) { return text == selectImpact; },
      [](const std::wstring&) { return host::ScriptReply{}; }, L"qtn: select impact helpers"));
}

}  // namespace app
