/*
 * Turns a parsed SceneDescription into nodes of the current scene. BuildSceneNodes makes meshes,
 * then cameras, then lights; ApplySceneTornado places a tornado that already exists;
 * BuildSceneSpaceWarps needs that tornado's node for its links. Tornado and space warps share
 * ApplyParams, which finds each parameter, turns frames into ticks and writes through SetParam. An
 * error leaves through Fail as "label: place: what", and nothing made before it is undone.
 */
#include "app/SceneBuild.h"

#include <cmath>
#include <numbers>

#include "app/ObjMesh.h"
#include "app/SceneNodes.h"
#include "host/CameraObject.h"
#include "host/LightObject.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/ParamBlockDesc2.h"
#include "host/ViewportPicture.h"
#include "platform/Text.h"

namespace app {
namespace {

Point3 ToPoint(const SceneVec3& v) {
  return {v.x, v.y, v.z};
}

float Radians(float degrees) {
  return degrees * static_cast<float>(std::numbers::pi / 180.0);
}

void Place(INode* node, const SceneTransform& t) {
  // Max multiplies row vectors, so the leftmost matrix acts first: scale, then the turns about X,
  // Y and Z. The position is handed over apart from this matrix.
  const Matrix3 local = ScaleMatrix(ToPoint(t.scale)) * RotateXMatrix(Radians(t.rotation.x)) *
                        RotateYMatrix(Radians(t.rotation.y)) * RotateZMatrix(Radians(t.rotation.z));
  std::vector<std::pair<int, Point3>> keys;
  for (const ScenePositionKey& k : t.keys) keys.emplace_back(k.frame, ToPoint(k.position));
  PlaceNode(node, local, ToPoint(t.position), keys);
}

// The result is always false, so a caller can report and leave in one statement.
bool Fail(std::string& error, const std::string& label, const std::string& place,
          const std::string& what) {
  error = label + ": " + place + ": " + what;
  return false;
}

// Writes one value of p at t; empty when it took it, else why not.
std::string SetParam(IParamBlock2* pb, const ParamDef& def, TimeValue t,
                     const std::vector<double>& v) {
  const ParamType2 type = def.type;
  if (is_tab(type) || type == TYPE_INODE || type == TYPE_STRING || type == TYPE_VOID ||
      type == TYPE_VALUE)
    return "a parameter of this kind is not set from a scene file";
  const bool point = type == TYPE_POINT3 || type == TYPE_RGBA;
  // The scene reader yields one number or three, so testing for three settles both cases, and v[0]
  // exists for the code below.
  if (point != (v.size() == 3)) return point ? "expected 3 numbers" : "expected a number";
  if (point) {
    const Point3 p(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    const BOOL ok = type == TYPE_RGBA ? pb->SetValue(def.id, t, Color(p.x, p.y, p.z))
                                      : pb->SetValue(def.id, t, p);
    return ok ? "" : "the object did not take the value";
  }
  // true and false arrive as 1 and 0. A value that passes goes on to the whole-number path below
  // and is written as an int.
  if (type == TYPE_BOOL && v[0] != 0 && v[0] != 1) return "expected true or false";
  if (type == TYPE_FLOAT || type == TYPE_ANGLE || type == TYPE_PCNT_FRAC || type == TYPE_WORLD)
    return pb->SetValue(def.id, t, static_cast<float>(v[0])) ? ""
                                                             : "the object did not take the value";
  // Every type left is written as an int. The bound keeps the cast in range: 2147483647 passes,
  // while 2147483648 and 2.5 are refused.
  if (v[0] != std::floor(v[0]) || std::fabs(v[0]) > 2147483647.0) return "expected a whole number";
  return pb->SetValue(def.id, t, static_cast<int>(v[0])) ? "" : "the object did not take the value";
}

// Sets params on the first block of obj, which the messages call who ("the tornado").
bool ApplyParams(Animatable* obj, const std::vector<SceneParam>& params, const std::string& who,
                 const std::string& place, const std::string& label, std::string& error) {
  IParamBlock2* pb = obj ? obj->GetParamBlock(0) : nullptr;
  ParamBlockDesc2* desc = pb ? pb->GetDesc() : nullptr;
  if (!desc) {
    // An object without a block is an error only when there is something to set on it.
    if (params.empty()) return true;
    return Fail(error, label, place, who + " has no parameter block");
  }
  const int tpf = GetTicksPerFrame();
  for (const SceneParam& p : params) {
    // A key made of digits was given an id by the reader and is looked up by it; other keys are
    // looked up by name.
    const ParamDef* def = p.id ? desc->GetParamDefByID(static_cast<ParamID>(*p.id))
                               : desc->FindParamByName(platform::FromUtf8(p.key).c_str());
    if (!def) return Fail(error, label, p.place, who + " has no parameter \"" + p.key + "\"");
    if (p.keyed && !(def->flags & P_ANIMATABLE))
      return Fail(error, label, p.place + ".keys", "this parameter is not animatable");
    // In animate mode a SetValue at a time leaves a key there. The mode is global, so it has to be
    // switched off on each way out, the failing one below included.
    if (p.keyed) AnimateOn();
    for (size_t i = 0; i < p.values.size(); ++i) {
      const SceneParamValue& v = p.values[i];
      // Scene files count in frames and the parameter block in ticks: at 160 ticks a frame, frame
      // 10 is written at 1600.
      const std::string why = SetParam(pb, *def, v.frame * tpf, v.numbers);
      if (!why.empty()) {
        if (p.keyed) AnimateOff();
        // A keyed parameter's error names the key at fault, as in "params.speed.keys[1].value"; a
        // plain one names the parameter alone.
        return Fail(error, label,
                    p.keyed ? p.place + ".keys[" + std::to_string(i) + "].value" : p.place, why);
      }
    }
    if (p.keyed) AnimateOff();
  }
  return true;
}

bool BuildCamera(Interface* ip, const SceneCamera& c, const std::string& label,
                 std::string& error) {
  auto* camera = new host::FreeCamera;
  INode* node = ip->CreateObjectNode(camera, platform::FromUtf8(c.name).c_str());
  if (!node) return Fail(error, label, c.place, "the camera could not be made");
  // While this lives, the writes at time 0 set plain values and not keys, even if animate mode is
  // on.
  AnimateSuspend noKeys;
  // A view direction needs two distinct points; the scene reader has already refused a camera
  // standing on its target.
  node->SetNodeTM(0, host::LookAtTM(ToPoint(c.position), ToPoint(c.target)));
  camera->SetFOV(0, Radians(c.fov));
  return true;
}

bool BuildLight(Interface* ip, const SceneLight& l, const std::string& label, std::string& error) {
  // Both kinds are held as an OmniLight, so the intensity, colour and on/off calls below serve
  // either one.
  host::OmniLight* light =
      l.kind == SceneLightKind::Targeted ? new host::TargetSpotLight : new host::OmniLight;
  INode* node = ip->CreateObjectNode(light, platform::FromUtf8(l.name).c_str());
  if (!node) return Fail(error, label, l.place, "the light could not be made");
  AnimateSuspend noKeys;
  node->SetNodeTM(0, l.kind == SceneLightKind::Targeted
                         ? host::LookAtTM(ToPoint(l.position), ToPoint(l.target))
                         : TransMatrix(ToPoint(l.position)));
  light->SetIntensity(0, l.intensity);
  light->SetRGBColor(0, ToPoint(l.colour));
  light->SetUseLight(l.on ? TRUE : FALSE);
  return true;
}

}  // namespace

bool BuildSceneNodes(Interface* ip, const SceneDescription& sceneDesc, const std::string& label,
                     std::string& error) {
  for (const SceneNode& n : sceneDesc.nodes) {
    Mesh mesh;
    switch (n.kind) {
      case SceneNodeKind::Box:
        // The base is centred on the node's origin: a size of 4, 6, 3 spans -2 to 2 in X and -3 to
        // 3 in Y, with 3 passed as the height.
        mesh = BoxMesh(-n.size.x / 2, -n.size.y / 2, n.size.x / 2, n.size.y / 2, n.size.z);
        break;
      case SceneNodeKind::Plane:
        mesh = PlaneMesh(-n.size.x / 2, -n.size.y / 2, n.size.x / 2, n.size.y / 2);
        break;
      case SceneNodeKind::Obj: {
        std::string why;
        if (!ReadObjMesh(n.file, mesh, why)) return Fail(error, label, n.place + ".file", why);
        break;
      }
    }
    INode* node = MeshNode(ip, mesh, platform::FromUtf8(n.name).c_str());
    if (!node) return Fail(error, label, n.place, "the node could not be made");
    Place(node, n.transform);
    if (!n.userProps.empty()) {
      std::wstring buffer;
      // Each property becomes a line of its own in the node's single buffer, ended by CR LF.
      for (const std::string& line : n.userProps) buffer += platform::FromUtf8(line) + L"\r\n";
      node->SetUserPropBuffer(MSTR(buffer));
    }
  }
  for (const SceneCamera& c : sceneDesc.cameras)
    if (!BuildCamera(ip, c, label, error)) return false;
  for (const SceneLight& l : sceneDesc.lights)
    if (!BuildLight(ip, l, label, error)) return false;
  return true;
}

bool ApplySceneTornado(INode* tornado, const SceneDescription& sceneDesc, const std::string& label,
                       std::string& error) {
  Place(tornado, sceneDesc.tornado.transform);
  Object* obj = tornado->GetObjectRef();
  // Checked even when the file sets no parameters, whereas ApplyParams would accept a missing
  // block then. The placement above has already been made.
  if (!obj || !obj->GetParamBlock(0))
    return Fail(error, label, "tornado", "the tornado has no parameter block");
  return ApplyParams(obj, sceneDesc.tornado.params, "the tornado", "tornado", label, error);
}

bool BuildSceneSpaceWarps(Interface* ip, const SceneDescription& sceneDesc, INode* tornado,
                          const std::string& label, std::string& error) {
  for (const SceneSpaceWarp& w : sceneDesc.spaceWarps) {
    const std::string cp = w.place + ".class";
    ClassDesc* cd = host::FindScriptClass(platform::FromUtf8(w.className));
    if (!cd) return Fail(error, label, cp, "no class \"" + w.className + "\" is loaded");
    // Tested on the class description, so a class of another kind is refused before an object of
    // it is made.
    if (cd->SuperClassID() != WSM_OBJECT_CLASS_ID)
      return Fail(error, label, cp, "\"" + w.className + "\" is not a space warp");
    auto* warp = dynamic_cast<Object*>(host::CreateScriptObject(platform::FromUtf8(w.className)));
    if (!warp) return Fail(error, label, cp, "the space warp could not be made");
    INode* node = ip->CreateObjectNode(warp, platform::FromUtf8(w.name).c_str());
    if (!node) return Fail(error, label, w.place, "the space warp could not be made");
    {
      // The suspension ends with this block, before ApplyParams, whose keyed values need animate
      // mode to work.
      AnimateSuspend noKeys;
      node->SetNodeTM(0, TransMatrix(ToPoint(w.position)));
    }
    // A warp that asks for no link skips the call. The link is made before the warp's own
    // parameters are set.
    if (w.linkTornado &&
        !host::SetScriptProperty(warp, L"tornado", host::ScriptValue::OfNode(tornado), 0))
      return Fail(error, label, w.place + ".tornado", "the space warp takes no tornado");
    if (!ApplyParams(warp, w.params, "the space warp", w.place, label, error)) return false;
  }
  return true;
}

}  // namespace app
