/*
 * Records on the nodes themselves what a destruction changed, and undoes it from those records
 * alone. Hiding and baking each write the old state, the flag and the owner; the collectors search
 * a subtree for a flag and an owner; the undo functions collect from the scene root, put the old
 * state back and write the flag as 0. The old state travels as text, so the writers and parsers
 * here must agree on its format. The undo functions leave the stored texts and the owner on the
 * node.
 */
#include "destruction/NodeTags.h"

#include <cwchar>
#include <string>

#include "host/Animate.h"
#include "host/ClassDirectory.h"
#include "host/Control.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/MaxString.h"
#include "host/TimeValue.h"
#include "platform/Text.h"

namespace tn {
namespace {

const wchar_t kHidden[] = L"QuorvaneTornadoHidden";
const wchar_t kBaked[] = L"QuorvaneTornadoBaked";
const wchar_t kRestTM[] = L"QuorvaneTornadoRestTM";
const wchar_t kOwner[] = L"QuorvaneTornadoOwner";
const wchar_t kUserVis[] = L"QuorvaneTornadoUserVis";

bool FlagSet(INode* node, const wchar_t* key) {
  int value = 0;
  return node->GetUserPropInt(MSTR(key), value) && value == 1;
}

// A node marked before owners were recorded answers to every tornado.
bool OwnedBy(INode* node, ULONG owner) {
  int value = 0;
  if (!node->GetUserPropInt(MSTR(kOwner), value)) return true;
  // SetOwner stored the handle as an int; casting back to ULONG lets a handle above the int range
  // still match itself.
  return static_cast<ULONG>(value) == owner;
}

void SetOwner(INode* node, ULONG owner) {
  node->SetUserPropInt(MSTR(kOwner), static_cast<int>(owner));
}

// Pre-order with the child count read again after each child, as the host's walks do.
template <typename Pred>
void Walk(INode* node, std::vector<INode*>& out, Pred pred) {
  if (!node) return;
  // A node is added before its children, so parents come first in the list; RestoreBakedNodes
  // relies on that.
  if (pred(node)) out.push_back(node);
  for (int i = 0; i < node->NumberOfChildren(); ++i) Walk(node->GetChildNode(i), out, pred);
}

// Parses count numbers of text into values; false when one of them consumes nothing.
bool ParseNumbers(const wchar_t* text, float* values, int count, const wchar_t** end = nullptr) {
  const wchar_t* p = text;
  for (int i = 0; i < count; ++i) {
    wchar_t* stop = nullptr;
    const float v = std::wcstof(p, &stop);
    // wcstof skips leading spaces, so a pointer that has not moved means there was no number to
    // read. The values before it have already been written.
    if (stop == p) return false;
    values[i] = v;
    p = stop;
  }
  if (end) *end = p;
  return true;
}

// The user's visibility as text: "none" without a controller, "keys n t v ..." for a keyed
// one, else "value v" (its value at time 0).
std::wstring DescribeVisibility(INode* node) {
  Control* vis = node->GetVisController();
  if (!vis) return L"none";
  if (IKeyControl* keys = GetKeyControlInterface(vis)) {
    const int n = keys->GetNumKeys();
    std::wstring text = platform::FormatW(L"keys %d ", n);
    for (int i = 0; i < n; ++i) {
      ILinFloatKey key;
      keys->GetKey(i, &key);
      // Nine significant digits bring a float back exactly. A track visible at 0 and hidden at
      // 1600 reads "keys 2 0 1 1600 0 ".
      text += platform::FormatW(L"%d %.9g ", key.time, static_cast<double>(key.val));
    }
    return text;
  }
  float value = 1.0f;
  Interval valid = FOREVER;
  vis->GetValue(0, &value, valid);
  return platform::FormatW(L"value %.9g", static_cast<double>(value));
}

// Gives the node back the visibility the text describes; false when the text is damaged.
bool RestoreVisibility(INode* node, const std::wstring& text) {
  if (text == L"none") {
    node->SetVisController(nullptr);
    return true;
  }
  if (text.rfind(L"value ", 0) == 0) {
    float v = 0.0f;
    if (!ParseNumbers(text.c_str() + 6, &v, 1)) return false;
    Control* c = NewDefaultFloatController();
    if (!c) return false;
    node->SetVisController(c);
    AnimateSuspend noKeys;
    node->SetVisibility(0, v);
    return true;
  }
  if (text.rfind(L"keys ", 0) != 0) return false;
  // Skips the five characters of "keys "; each ParseNumbers call then moves p on to the next
  // number.
  const wchar_t* p = text.c_str() + 5;
  float countValue = 0.0f;
  if (!ParseNumbers(p, &countValue, 1, &p) || countValue < 0.0f || countValue > 1.0e6f)
    return false;
  const int n = static_cast<int>(countValue);
  std::vector<ILinFloatKey> keys(static_cast<size_t>(n));
  for (ILinFloatKey& key : keys) {
    float pair[2];
    if (!ParseNumbers(p, pair, 2, &p)) return false;
    key.time = static_cast<TimeValue>(pair[0]);
    key.val = pair[1];
  }
  Control* c = NewDefaultFloatController();
  IKeyControl* kc = GetKeyControlInterface(c);
  if (!c || !kc) return false;
  for (ILinFloatKey& key : keys) kc->AppendKey(&key);
  kc->SortKeys();
  node->SetVisController(c);
  return true;
}

}  // namespace

// The order matters here. The controller is made first, so a failure leaves no mark; the old
// visibility is saved before the new track replaces it and before the flag is set, because the
// flag is what stops a second call from saving our own track as the user's.
void HideNodeFrom(INode* node, int breakFrame, ULONG owner) {
  if (!node) return;
  Control* c = static_cast<Control*>(
      CreateInstance(CTRL_FLOAT_CLASS_ID, Class_ID(LININTERP_FLOAT_CLASS_ID, 0)));
  if (!c) return;
  // Hiding twice keeps what the user had before the first time.
  if (!FlagSet(node, kHidden)) node->SetUserPropString(MSTR(kUserVis), MSTR(DescribeVisibility(node)));
  node->SetVisController(c);
  if (IKeyControl* keys = GetKeyControlInterface(c)) {
    // With 160 ticks per frame and breakFrame 10, the keys fall at 1440 (visible) and 1600
    // (hidden).
    const TimeValue k = GetTicksPerFrame();
    ILinFloatKey visible;
    visible.time = static_cast<TimeValue>((static_cast<int64_t>(breakFrame) - 1) * k);
    visible.val = 1.0f;
    ILinFloatKey hidden;
    hidden.time = static_cast<TimeValue>(static_cast<int64_t>(breakFrame) * k);
    hidden.val = 0.0f;
    keys->AppendKey(&visible);
    keys->AppendKey(&hidden);
    keys->SortKeys();
  }
  node->SetUserPropInt(MSTR(kHidden), 1);
  SetOwner(node, owner);
}

void CollectHiddenNodes(INode* start, std::vector<INode*>& out, ULONG owner) {
  Walk(start, out, [owner](INode* n) { return FlagSet(n, kHidden) && OwnedBy(n, owner); });
}

void BakeNodeRestTM(INode* node, const Matrix3& rest, ULONG owner) {
  if (!node) return;
  std::wstring text;
  // Twelve numbers row by row with the translation last, so row r, column i is number 3 * r + i;
  // ReadNodeRestTM uses the same order.
  for (int r = 0; r < 4; ++r) {
    const Point3 row = rest.GetRow(r);
    for (int i = 0; i < 3; ++i) text += platform::FormatW(L"%.9g ", static_cast<double>(row[i]));
  }
  node->SetUserPropString(MSTR(kRestTM), MSTR(text));
  node->SetUserPropInt(MSTR(kBaked), 1);
  SetOwner(node, owner);
}

bool IsNodeBaked(INode* node) { return node && FlagSet(node, kBaked); }

bool ReadNodeRestTM(INode* node, Matrix3& out) {
  MSTR text;
  if (!node || !node->GetUserPropString(MSTR(kRestTM), text) || text.isNull()) return false;
  float v[12];
  // Parsed into a local array because ParseNumbers can fail halfway with some values already
  // written.
  if (!ParseNumbers(text.data(), v, 12)) return false;
  for (int r = 0; r < 4; ++r) out.SetRow(r, Point3(v[3 * r], v[3 * r + 1], v[3 * r + 2]));
  return true;
}

void CollectBakedNodes(INode* start, std::vector<INode*>& out, ULONG owner) {
  Walk(start, out, [owner](INode* n) { return FlagSet(n, kBaked) && OwnedBy(n, owner); });
}

void RestoreBakedNodes(ULONG owner) {
  std::vector<INode*> nodes;
  // The list is complete before any node is changed, so the walk never meets a half-restored
  // scene.
  CollectBakedNodes(GetCOREInterface()->GetRootNode(), nodes, owner);
  // Restoring is not an edit of the user's animation: no key, whatever Auto Key says.
  AnimateSuspend noKeys;
  for (INode* node : nodes) {
    Matrix3 rest;
    if (ReadNodeRestTM(node, rest)) {
      // The new controller drops the flight keys. SetNodeTM takes a world transform, so the parent
      // must already be back in place: moving it afterwards would carry the child along.
      node->SetTMController(NewDefaultMatrix3Controller());
      node->SetNodeTM(0, rest);
    }
    // A node whose rest transform cannot be read keeps its present one, and its mark is cleared
    // all the same.
    node->SetUserPropInt(MSTR(kBaked), 0);
  }
}

void UnhideNodes(ULONG owner) {
  std::vector<INode*> nodes;
  CollectHiddenNodes(GetCOREInterface()->GetRootNode(), nodes, owner);
  for (INode* node : nodes) {
    MSTR before;
    const bool known = node->GetUserPropString(MSTR(kUserVis), before) && !before.isNull();
    // Without a usable stored text the node gets a fresh controller at full visibility, so it does
    // not stay hidden.
    if (!known || !RestoreVisibility(node, before.wstr())) {
      node->SetVisController(NewDefaultFloatController());
      AnimateSuspend noKeys;
      node->SetVisibility(0, 1.0f);
    }
    node->SetUserPropInt(MSTR(kHidden), 0);
  }
}

std::wstring DescribeNodeVisibility(INode* node) { return DescribeVisibility(node); }

bool RestoreNodeVisibility(INode* node, const std::wstring& text) {
  return RestoreVisibility(node, text);
}

}  // namespace tn
