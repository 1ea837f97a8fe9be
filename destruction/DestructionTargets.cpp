/*
 * Picks the scene nodes a destruction may take and tests them against the vortex track. Candidates
 * gather in one list that the caller passes by reference: DetachCityParts and CollectSceneMeshes
 * append to it, and FilterTargets erases from it. NodesInReach leaves the list alone and returns
 * the nodes whose world box comes near the funnel. Boxes and track are compared in metres, while
 * the text written for the city script is multiplied back to scene units.
 */
#include "destruction/DestructionTargets.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <utility>

#include "destruction/CityParts.h"
#include "destruction/SceneWalk.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/MaxScript.h"
#include "host/Object.h"
#include "host/SuperClassID.h"
#include "plugin/TornadoObj.h"

namespace {

constexpr float kGroundWidth = 60.0f;     // m
constexpr float kGroundThinness = 0.05f;  // of the width

bool Listed(const std::vector<INode*>& list, INode* node) {
  return std::find(list.begin(), list.end(), node) != list.end();
}

bool HasText(INode* node, const wchar_t* key) {
  MSTR value;
  return node->GetUserPropString(key, value) && !value.isNull();
}

bool SceneMesh(INode* node, TimeValue t, float u) {
  if (node->IsNodeHidden(TRUE) || HasText(node, L"QuorvaneTornadoIgnore")) return false;
  Object* obj = node->EvalWorldState(t).obj;
  if (!obj || obj->SuperClassID() != GEOMOBJECT_CLASS_ID || !obj->IsRenderable() ||
      obj->ClassID() == TORNADO_CLASS_ID)
    return false;
  Box3 box;
  // Only a box that was computed and looks like ground rejects the mesh; an empty box is not
  // ground-like, so its node is kept.
  return !(NodeWorldBoxMetres(node, t, u, box) && IsGroundLike(box));
}

std::wstring Format(const wchar_t* format, double v) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, format, v);
  return buffer;
}

}  // namespace

TnFrameRange DestructFrameRange(TimeValue animStart, TimeValue animEnd, int ticksPerFrame,
                                int startFrame, int destructEnd) {
  const int tpf = std::max(1, ticksPerFrame);
  TnFrameRange r;
  r.first = std::max(animStart / tpf, startFrame);
  const int end = animEnd / tpf;
  // An explicit destructEnd is held at least one frame after first: with first 10, end 100 and
  // destructEnd 5, last becomes 11.
  r.last = destructEnd < 0 ? end : std::max(r.first + 1, std::min(end, destructEnd));
  return r;
}

bool NodeWorldBoxMetres(INode* node, TimeValue t, float unitsPerMetre, Box3& out) {
  if (!node) return false;
  Object* obj = node->EvalWorldState(t).obj;
  if (!obj) return false;
  Box3 local;
  obj->GetDeformBBox(t, local);
  out.Init();
  // An empty box is still a success and out stays empty; IsGroundLike and BoxInReach both answer
  // false to it. Transforming its corners would yield a box that means nothing.
  if (local.IsEmpty()) return true;
  const Matrix3 tm = node->GetObjectTM(t);
  // All eight corners are needed, because under a rotation the local minimum and maximum need not
  // stay the extremes.
  for (int i = 0; i < 8; ++i) out += local[i] * tm;
  const float u = unitsPerMetre > 0.0f ? unitsPerMetre : 1.0f;
  out.pmin /= u;
  out.pmax /= u;
  return true;
}

bool IsGroundLike(const Box3& box) {
  if (box.IsEmpty()) return false;
  const Point3 w = box.Width();
  const float wide = std::max(w.x, w.y);
  // Both comparisons are strict: a plane 100 m wide counts as ground at 4 m thick but not at 6 m,
  // and one exactly 60 m wide does not.
  return wide > kGroundWidth && kGroundThinness * wide > w.z;
}

void CollectSceneMeshes(INode* root, TimeValue t, float unitsPerMetre, std::vector<INode*>& list) {
  tn::WalkChildrenFirst(root, [&](INode* done) {
    // The list search comes before SceneMesh so that nodes already taken are not evaluated again.
    if (!done->IsRootNode() && !Listed(list, done) && SceneMesh(done, t, unitsPerMetre))
      list.push_back(done);
  });
}

void FilterTargets(std::vector<INode*>& list) {
  auto drop = [](INode* node) {
    BOOL shatter = FALSE;
    if (node->GetUserPropBool(L"QuorvaneShatter", shatter) && shatter) return true;
    Object* obj = node->GetObjectRef();
    // The base object lies beneath the modifiers, so a tornado with modifiers on it is still
    // recognised by its class.
    Object* base = obj ? obj->FindBaseObject() : nullptr;
    return !base || IsCityObject(node) || base->ClassID() == TORNADO_CLASS_ID;
  };
  list.erase(std::remove_if(list.begin(), list.end(), drop), list.end());
}

bool BoxInReach(const Box3& box, const std::vector<tn::VortexParams>& track, float damageRadius) {
  if (box.IsEmpty()) return false;
  const Point3 c = box.Center();
  const Point3 w = box.Width();
  // The box counts as a circle around its centre and height is ignored. A 6 by 8 m box gives r =
  // 5, so with damageRadius 1.5 and coreRadius 20 it is reached at less than 35 m.
  const float r = 0.5f * std::sqrt(w.x * w.x + w.y * w.y);
  for (size_t k = 0; k < track.size(); k += 2) {
    const float dx = c.x - track[k].x, dy = c.y - track[k].y;
    if (std::sqrt(dx * dx + dy * dy) < damageRadius * track[k].coreRadius + r) return true;
  }
  return false;
}

std::vector<INode*> NodesInReach(const std::vector<INode*>& list, TimeValue t, float unitsPerMetre,
                                 const std::vector<tn::VortexParams>& track, float damageRadius) {
  std::vector<INode*> reached;
  for (INode* node : list) {
    Box3 box;
    if (NodeWorldBoxMetres(node, t, unitsPerMetre, box) && BoxInReach(box, track, damageRadius))
      reached.push_back(node);
  }
  return reached;
}

std::wstring CityPathText(const std::vector<tn::VortexParams>& track, float u) {
  std::wstring path = L"#(";
  // The step of two matches BoxInReach and CityRadiusText, so all three use the same track
  // samples. Two samples give "#([1,2,0],[3,4,0])", an empty track "#()".
  for (size_t k = 0; k < track.size(); k += 2) {
    wchar_t item[160];
    std::swprintf(item, 160, L"%ls[%g,%g,%g]", k == 0 ? L"" : L",",
                  static_cast<double>(track[k].x * u), static_cast<double>(track[k].y * u),
                  static_cast<double>(track[k].z * u));
    path += item;
  }
  return path + L")";
}

std::wstring CityRadiusText(const std::vector<tn::VortexParams>& track, float u,
                            float damageRadius) {
  // The script takes one radius for the whole path, hence the largest; an empty track gives
  // "0.000000".
  float radius = 0.0f;
  for (size_t k = 0; k < track.size(); k += 2)
    radius = std::max(radius, damageRadius * track[k].coreRadius * u);
  return Format(L"%f", radius);
}

std::wstring CityDetachScript(ULONG city, const std::wstring& path, const std::wstring& radius) {
  // The path and radius are pasted in as source text, so they must be valid MAXScript literals.
  // The try turns a script error into false.
  return L"try (QuorvaneCityTool.cityDetachNearPath (maxOps.getNodeByHandle " +
         std::to_wstring(city) + L") " + path + L" " + radius +
         L" #(#buildings, #cars, #trees, #poles, #props); true) catch (false)";
}

void DetachCityParts(const std::vector<tn::VortexParams>& track, float unitsPerMetre,
                     float damageRadius, std::vector<INode*>& cities, std::vector<INode*>& list) {
  INode* root = GetCOREInterface()->GetRootNode();
  CollectCityObjects(root, cities);
  const std::wstring path = CityPathText(track, unitsPerMetre);
  const std::wstring radius = CityRadiusText(track, unitsPerMetre, damageRadius);
  for (INode* city : cities) {
    const std::wstring script = CityDetachScript(city->GetHandle(), path, radius);
    // The result is not read, so a city that fails to detach does not stop the next one.
    ExecuteMAXScriptScript(script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr);
  }
  // This walk must follow the scripts, since the nodes they detach are not in the scene before.
  CollectCityParts(root, list);
}
