/*
 * Chooses the building parts nearest the camera and has a generated MAXScript pass them to the
 * shatter plug-in. HandHeroesToShatter probes for the plug-in, needs a folder for the wind file,
 * ranks the nodes in reach by distance, and runs the script from HeroHandOffScript.
 * DropShatterNodes then takes the marked nodes out of the caller's list, which the early returns
 * leave as it was. Every path returns a message text that starts with a line break, ready to be
 * appended to another.
 */
#include "destruction/HeroHandOff.h"

#include <algorithm>
#include <string>
#include <utility>

#include "destruction/DestructionKey.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/MaxScript.h"
#include "host/Object.h"
#include "host/ViewExp.h"
#include "plugin/ParamRead.h"
#include "plugin/ScriptLiteral.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

// Without the plug-in the name is undefined and reading a member of it throws, which the catch
// turns into false.
const wchar_t* const kTnShatterProbeScript =
    L"(try (shatterOps.setupForTornado != undefined) catch (false))";

namespace {

struct Candidate {
  INode* node;
  bool glass;
  float distance;
};

bool IsHeroKind(const std::wstring& kind) {
  return kind == L"facade" || kind == L"roof" || kind == L"glass" || kind == L"frame" ||
         kind == L"interior";
}

Point3 CameraPosition(TimeValue t) {
  ViewExp& view = GetCOREInterface()->GetActiveViewExp();
  if (INode* cam = view.GetViewCamera()) return cam->GetNodeTM(t).GetTrans();
  // A view without a camera node has only its world-to-view matrix; the translation of the inverse
  // is the eye point in world space.
  Matrix3 affine;
  view.GetAffineTM(affine);
  return Inverse(affine).GetTrans();
}

bool RunQuiet(const std::wstring& script, FPValue& result) {
  // TRUE keeps script errors quiet, so a failure shows only in the return value.
  return ExecuteMAXScriptScript(script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE,
                                &result) != FALSE;
}

}  // namespace

std::wstring HeroHandOffScript(ULONG tornado, const std::wstring& windPath,
                               const std::vector<std::pair<ULONG, bool>>& candidates, int first,
                               int last) {
  const std::wstring path = ScriptStringLiteral(windPath);
  // The wind is exported first because each set-up call below is given that file. Nodes go by
  // handle, as scene names need not be unique.
  std::wstring s = L"(local tor = maxOps.getNodeByHandle " + std::to_wstring(tornado) +
                   L"; tornadoCommand tor \"exportwind\" " + path + L"; local ns = #(); ";
  // Each candidate has its own try, so one that throws or is refused is left out of ns and the
  // others go on.
  for (const auto& [handle, glass] : candidates)
    s += L"(local n = maxOps.getNodeByHandle " + std::to_wstring(handle) +
         L"; if (try (shatterOps.setupForTornado n windFile:" + path + L" kind:" +
         (glass ? L"#glass" : L"#hero") + L") catch (false)) do append ns n); ";
  // One call simulates all accepted nodes together. The last expression, ns.count, is the value
  // the caller reads back.
  s += L"if ns.count > 0 do (try (shatterOps.simulateMany ns start:" + std::to_wstring(first) +
       L" end:" + std::to_wstring(last) + L") catch ()); ns.count)";
  return s;
}

void DropShatterNodes(std::vector<INode*>& nodes) {
  nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                             [](INode* n) {
                               BOOL marked = FALSE;
                               // Null entries and nodes without the property stay in the list;
                               // only a property that is present and true removes one.
                               return n && n->GetUserPropBool(L"QuorvaneShatter", marked) && marked;
                             }),
              nodes.end());
}

std::wstring HandHeroesToShatter(TimeValue t, INode* tornadoNode, const TnFrameRange& range,
                                 std::vector<INode*>& inReach) {
  FPValue probe;
  if (!RunQuiet(kTnShatterProbeScript, probe) || probe.type != TYPE_BOOL || !probe.i)
    return L"\nFor the finest, cinematic break of the hero buildings near the camera, install "
           L"Quorvane Shatter 1.2: Tornado then hands them to it.";
  const std::wstring folder = tn::DestructionFolder();
  if (folder.empty())
    return L"\nHero buildings with Shatter: save the scene first (the wind file goes beside it).";

  TornadoObj* object = TornadoOfNode(tornadoNode);
  const float u = object ? object->UnitsPerMetre(t) : 1.0f;
  // Without a tornado object the count is 0, so no part is handed over.
  const int heroes = object ? tn::ParamInt(object->pblock2, tp::heroWithShatter, t) : 0;
  const TimeValue first = range.first * GetTicksPerFrame();
  const Point3 camera = CameraPosition(t);
  std::vector<Candidate> candidates;
  for (INode* node : inReach) {
    Object* obj = node->EvalWorldState(first).obj;
    if (!obj) continue;
    MSTR kindProp;
    std::wstring kind;
    if (node->GetUserPropString(L"QuorvaneCityPartKind", kindProp)) kind = kindProp.data();
    Box3 box;
    obj->GetDeformBBox(first, box);
    if (box.IsEmpty()) continue;
    const Matrix3 tm = node->GetObjectTM(first);
    // Brought to world scale and then to metres: an upright box 700 units high at u = 100 is 7 m
    // and passes the limit of 6 below.
    const float height = std::abs(tm.VectorTransform(box.Width()).z) / u;
    // Height only decides for nodes without a kind; a part of some other kind is passed over
    // however tall it is.
    if (!IsHeroKind(kind) && !(kind.empty() && height >= 6.0f)) continue;
    candidates.push_back({node, kind == L"glass", Length(box.Center() * tm - camera)});
  }
  // Equal distances keep the order of inReach, so the same scene gives the same choice.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  // Five parts for each hero building: 3 heroes take up to 15. A negative setting is raised to 0
  // before it could wrap to a huge unsigned number.
  const size_t take = std::min(candidates.size(), static_cast<size_t>(std::max(0, heroes)) * 5);
  std::vector<std::pair<ULONG, bool>> handed;
  for (size_t i = 0; i < take; ++i)
    handed.emplace_back(candidates[i].node->GetHandle(), candidates[i].glass);

  const std::wstring script = HeroHandOffScript(tornadoNode->GetHandle(), folder + L"/wind.qtw",
                                                handed, range.first, range.last);
  Interface* ip = GetCOREInterface();
  ip->PushPrompt(L"QuorvaneTornado: hero buildings -> Quorvane Shatter (fine break)...");
  FPValue result;
  const bool ran = RunQuiet(script, result);
  ip->PopPrompt();
  // The value is read only as an integer from a script that ran; otherwise the message reports 0.
  const int n = ran && result.type == TYPE_INT ? result.i : 0;
  // Goes by the marks on the nodes and not by n, so nodes marked in an earlier run leave the list
  // as well.
  DropShatterNodes(inReach);
  return L"\nQuorvane Shatter breaks " + std::to_wstring(n) +
         L" hero part(s) near the camera (fine pieces, its own cache).";
}
