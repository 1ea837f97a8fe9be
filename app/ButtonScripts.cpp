/*
 * Answers a fixed set of script texts in C++ by comparing the whole text and then acting on the
 * scene through the host's interface. RegisterButtonScripts adds handlers, each a pair of a match
 * test and an answer, and keeps their ids in gHandlers so that UnregisterButtonScripts can take
 * them out again. An answer returns a ScriptReply, which carries a result value or, with ran
 * false, an error line. The wet map's answer leaves its map in gSlot, where MaterialEditorSlot
 * finds it.
 */
#include "app/ButtonScripts.h"

#include "app/InkScript.h"

#include <cstdio>
#include <cwctype>
#include <vector>

#include "app/ShotScripts.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/Scene.h"
#include "host/Texmap.h"
#include "host/Units.h"
#include "platform/Text.h"

namespace app {
namespace {

// The texts as the panel runs them; CREATE WIND's first one carries the tornado's node handle
// between the head and the rest.
constexpr const wchar_t* kWindRest =
    L"; local w = QuorvaneTornadoWind name:(uniqueName \"QuorvaneTornado_Wind\") "
    L"pos:tor.pos; w.tornado = tor; w.iconSize = units.decodeValue \"10m\"; local n = 0; "
    L"for f in objects where classOf f == QuorvaneFire do (try (append f.forces w; n += 1) "
    L"catch ()); \"Wind space warp \" + w.name + \" created. Linked to \" + n as string + "
    L"\" QuorvaneFire object(s). For Particle Flow / tyFlow add it to their Force "
    L"operator.\")";
// This text and the two below are compared whole: one changed space here or in the panel, and the
// script no longer finds its handler.
constexpr const wchar_t* kSelectWind =
    L"(local w = for o in objects where classOf o == QuorvaneTornadoWind collect o; if "
    L"w.count > 0 do select w[w.count])";
constexpr const wchar_t* kWetMap =
    L"(local m = QuorvaneTornadoWet name:\"QuorvaneTornado Wet\"; m.rainStartFrame = "
    L"animationRange.start.frame; meditMaterials[activeMeditSlot] = m; true)";
constexpr const wchar_t* kOpenMaterialEditor =
    L"(try (MatEditor.mode = #basic; MatEditor.Open()) catch ())";

// Handler ids in the order of registration. A non-empty list is also the sign that registration
// has been done.
std::vector<int> gHandlers;
// Owned here. A pointer got from MaterialEditorSlot is good only until the next wet map answer or
// until the handlers are removed.
Texmap* gSlot = nullptr;

void Say(const std::wstring& text) {
  std::printf("%s\n", platform::ToUtf8(text).c_str());
}

// Stands for a script that stopped with an exception; line is worded as MAXScript would word it.
host::ScriptReply Error(const std::wstring& line) {
  host::ScriptReply r;
  r.ran = false;
  r.error = line;
  return r;
}

// The handle of a CREATE WIND text, or false when the text is not that script.
bool WindHandle(const std::wstring& text, ULONG* handle) {
  return ScriptNodeHandle(text, kWindRest, handle);
}

// Goes down past the modifiers, so that a node with a modifier stack is still recognised by its
// base class. Null for a null node, the root node and a node without an object.
Object* BaseOf(INode* node) {
  Object* obj = node && !node->IsRootNode() ? node->GetObjectRef() : nullptr;
  return obj ? obj->FindBaseObject() : nullptr;
}

// Nodes whose object is of the script class named name, in the scene's order ("objects").
std::vector<INode*> NodesOfClass(const std::wstring& name) {
  std::vector<INode*> nodes;
  ClassDesc* cd = host::FindScriptClass(name);
  // An unregistered class gives an empty list, so the callers link or select nothing rather than
  // fail.
  if (!cd) return nodes;
  for (INode* node : host::CurrentScene().AllNodes()) {
    Object* base = BaseOf(node);
    // Class ids are unique only within a superclass, so both ids have to agree.
    if (base && base->ClassID() == cd->ClassID() && base->SuperClassID() == cd->SuperClassID())
      nodes.push_back(node);
  }
  return nodes;
}

// append f.forces w, inside the script's try: false where the fire has no such node list.
bool AppendForce(INode* fire, INode* wind) {
  Object* obj = BaseOf(fire);
  for (int b = 0; obj && b < obj->NumParamBlocks(); ++b) {
    IParamBlock2* pb = obj->GetParamBlock(b);
    ParamBlockDesc2* desc = pb ? pb->GetDesc() : nullptr;
    const ParamDef* d = desc ? desc->FindParamByName(L"forces") : nullptr;
    // Append gets a bare pointer to the value, so the type is checked first: only a node table may
    // read it as an INode*. The first block with such a parameter decides the outcome.
    if (d && d->type == TYPE_INODE_TAB) return pb->Append(d->id, 1, &wind) > 0;
  }
  return false;
}

// Follows the script's order: find the tornado, make and name the wind, place it, set its two
// properties, link the fires. Both lookups that can fail come before CreateObjectNode, so a
// missing tornado or class leaves no new node behind.
host::ScriptReply CreateWind(ULONG handle) {
  Interface* ip = GetCOREInterface();
  INode* tornado = ip->GetINodeByHandle(handle);
  if (!tornado) return Error(L"-- Unknown property: \"pos\" in undefined");
  auto* wind = dynamic_cast<Object*>(host::CreateScriptObject(L"QuorvaneTornadoWind"));
  if (!wind) return Error(L"-- Type error: Call needs function or class, got: undefined");
  // uniqueName numbers the prefix always, from 001.
  std::wstring name;
  // The empty name lets the first pass run before there is anything to look up. With _Wind001 and
  // _Wind002 taken, the third pass makes _Wind003, which no node has, and the loop ends.
  for (int i = 1; name.empty() || ip->GetINodeByName(name.c_str()); ++i)
    name = platform::FormatW(L"QuorvaneTornado_Wind%03d", i);
  INode* node = ip->CreateObjectNode(wind, name.c_str());
  const TimeValue t = ip->GetTime();
  {
    // With Auto Key on, a transform set at a time other than 0 would leave keys on the wind. The
    // braces end the suspension right after the placement.
    AnimateSuspend noKeys;
    // Takes over the position alone; the tornado's rotation and scale are dropped, as with pos: in
    // the script.
    node->SetNodeTM(t, TransMatrix(tornado->GetNodeTM(t).GetTrans()));
  }
  const double metresPerUnit = GetSystemUnitScale(UNITS_METERS);
  // Ten metres in system units: with a unit of 0.01 m this is 10 / 0.01 = 1000. A scale of zero or
  // less cannot be divided by, so the plain 10 is used.
  const float tenMetres = metresPerUnit > 0.0 ? static_cast<float>(10.0 / metresPerUnit) : 10.0f;
  if (!host::SetScriptProperty(wind, L"tornado", host::ScriptValue::OfNode(tornado), t) ||
      !host::SetScriptProperty(wind, L"iconSize", host::ScriptValue::Real(tenMetres), t))
    return Error(L"-- Unknown property: \"tornado\" in " + std::wstring(node->GetName()));
  // Goes up only where the append succeeds, like n in the script, so fires without a node list
  // named forces are passed over in the message.
  int linked = 0;
  for (INode* fire : NodesOfClass(L"QuorvaneFire"))
    if (AppendForce(fire, node)) ++linked;
  host::ScriptReply r;
  r.result = host::ScriptValue::Text(
      platform::FormatW(L"Wind space warp %s created. Linked to %d QuorvaneFire object(s). For "
                        L"Particle Flow / tyFlow add it to their Force operator.",
                        node->GetName(), linked));
  return r;
}

host::ScriptReply SelectLastWind() {
  const std::vector<INode*> winds = NodesOfClass(L"QuorvaneTornadoWind");
  host::ScriptReply r;
  if (!winds.empty()) {
    // The last node in scene order is the script's w[w.count]. The 1 clears the earlier selection
    // first, as select does.
    GetCOREInterface()->SelectNode(winds.back(), 1);
    r.result = host::ScriptValue::Bool(true);
  }
  return r;
}

host::ScriptReply PutWetMapInSlot() {
  auto* map = dynamic_cast<Texmap*>(host::CreateScriptObject(L"QuorvaneTornadoWet"));
  if (!map) return Error(L"-- Type error: Call needs function or class, got: undefined");
  Interface* ip = GetCOREInterface();
  map->SetName(MSTR(L"QuorvaneTornado Wet"));
  // The range is in ticks and the property in frames: at 160 ticks per frame, a start of 1600
  // gives 10.
  const float start = static_cast<float>(ip->GetAnimRange().Start() / GetTicksPerFrame());
  if (!host::SetScriptProperty(map, L"rainStartFrame", host::ScriptValue::Real(start), 0)) {
    // Until gSlot takes the map it belongs to this function, so this way out has to free it.
    map->DeleteMe();
    return Error(L"-- Unknown property: \"rainStartFrame\" in QuorvaneTornado Wet");
  }
  // The old map goes only once the new one is complete, so a failed answer leaves the slot as it
  // was.
  if (gSlot) gSlot->DeleteMe();
  gSlot = map;
  Say(L"[material editor] the active slot holds QuorvaneTornado Wet");
  host::ScriptReply r;
  r.result = host::ScriptValue::Bool(true);
  return r;
}

host::ScriptReply OpenMaterialEditor() {
  Say(L"[material editor] opened in basic mode (not shown)");
  return {};
}

}  // namespace

// Needs the head, at least one digit, and rest up to the very last character. handle is written
// only on a match.
bool ScriptNodeHandle(const std::wstring& text, const wchar_t* rest, ULONG* handle) {
  const std::wstring head = L"(local tor = maxOps.getNodeByHandle ";
  if (text.compare(0, head.size(), head) != 0) return false;
  size_t end = head.size();
  unsigned long long h = 0;
  // The bound ends the loop as soon as h no longer fits 32 bits, long before the 64-bit product
  // could overflow: 4294967295 is accepted, 4294967296 leaves the loop and is refused below.
  while (end < text.size() && std::iswdigit(text[end]) && h <= 0xFFFFFFFFull)
    h = h * 10 + static_cast<unsigned long long>(text[end++] - L'0');
  if (end == head.size() || h > 0xFFFFFFFFull || text.compare(end, std::wstring::npos, rest))
    return false;
  *handle = static_cast<ULONG>(h);
  return true;
}

void RegisterButtonScripts() {
  // A second call while the handlers are in place does nothing, so no text gets two of them.
  if (!gHandlers.empty()) return;
  gHandlers.push_back(AddInkScriptHandler());
  gHandlers.push_back(host::AddScriptHandler(
      [](const std::wstring& text) {
        ULONG h = 0;
        return WindHandle(text, &h);
      },
      [](const std::wstring& text) {
        ULONG h = 0;
        // The test cannot hand its result to the answer, so the same text is parsed once more.
        WindHandle(text, &h);
        return CreateWind(h);
      },
      L"qtn: CREATE WIND"));
  const struct {
    const wchar_t* text;
    host::ScriptReply (*answer)();
    const wchar_t* name;
  } kWhole[] = {{kSelectWind, SelectLastWind, L"qtn: select the wind"},
                {kWetMap, PutWetMapInSlot, L"qtn: CREATE WET MAP"},
                {kOpenMaterialEditor, OpenMaterialEditor, L"qtn: open the material editor"}};
  for (const auto& w : kWhole) {
    // The lambdas run long after this function has returned and kWhole is gone, so they capture
    // copies of the text and the function pointer, never w itself.
    const std::wstring whole = w.text;
    auto answer = w.answer;
    gHandlers.push_back(
        host::AddScriptHandler([whole](const std::wstring& text) { return text == whole; },
                               [answer](const std::wstring&) { return answer(); }, w.name));
  }
  RegisterShotScripts(gHandlers);
}

void UnregisterButtonScripts() {
  // The handlers go first, so that no answer can fill the slot after it has been freed. With the
  // list empty again, RegisterButtonScripts can start afresh.
  for (int id : gHandlers) host::RemoveScriptHandler(id);
  gHandlers.clear();
  if (gSlot) gSlot->DeleteMe();
  gSlot = nullptr;
}

Texmap* MaterialEditorSlot() {
  return gSlot;
}

}  // namespace app
