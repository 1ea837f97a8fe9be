/*
 * Maintains a scene node's place in the tree, its transforms, display state and user properties,
 * and saves and loads its own values. Tree links are raw pointers held on both sides, so parent_
 * and children_ have to change together. World transforms are not cached: GetNodeTM recurses
 * through GetParentTM up to the root on each call. Controllers, object, material and target sit in
 * numbered reference slots, and SetReference checks their kind. Tree links and references are not
 * among the chunks Save writes.
 */
#include "host/INode.h"

#include <algorithm>
#include <cstring>

#include "host/Animate.h"
#include "host/Control.h"
#include "host/ILoad.h"
#include "host/ISave.h"
#include "host/KeyTrack.h"
#include "host/Mtl.h"
#include "host/Scene.h"
#include "host/UserProps.h"
#include "platform/Text.h"

namespace {

// Save and Load share these ids. Changing one makes Load skip that chunk in files already written,
// because unknown ids fall through to its default case.
constexpr USHORT kNameChunk = 0x0100;
constexpr USHORT kHandleChunk = 0x0110;
constexpr USHORT kWireColourChunk = 0x0120;
constexpr USHORT kFlagsChunk = 0x0130;
constexpr USHORT kUserPropsChunk = 0x0140;
constexpr USHORT kOffsetChunk = 0x0150;
constexpr USHORT kVisibilityChunk = 0x0160;

// Bits of the flags chunk. The second is stored inverted, so a value of 0 means shown and
// renderable, as in a new node.
constexpr DWORD kFlagHidden = 1;
constexpr DWORD kFlagNotRenderable = 2;

// The chunk is ended even when the write fails, so BeginChunk and EndChunk stay paired.
IOResult WriteChunk(ISave* isave, USHORT id, const void* data, ULONG bytes) {
  isave->BeginChunk(id);
  ULONG nb = 0;
  const IOResult r = isave->Write(data, bytes, &nb);
  isave->EndChunk();
  return r;
}

// Reads the open chunk into a value of exactly its size.
template <class T>
bool ReadExact(ILoad* iload, T* out) {
  ULONG nb = 0;
  // The size is compared first, so a chunk that is too short or too long is refused without
  // reading.
  return iload->CurChunkLengthLL() == sizeof(T) &&
         iload->Read(out, static_cast<ULONG>(sizeof(T)), &nb) == IO_OK;
}

}  // namespace

INode::INode() {
  // SetNodeTM does nothing without a transform controller, so a node gets one from the start.
  ReplaceReference(0, NewDefaultMatrix3Controller());
}

INode::~INode() {
  // Normally the scene has detached the node already; this keeps a stray delete safe.
  if (parent_) {
    auto& s = parent_->children_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  // Children are not deleted with their parent; they stay behind as parentless nodes.
  for (INode* c : children_) c->parent_ = nullptr;
  if (scene_) scene_->Unregister(this);
}

void INode::SetName(const MCHAR* s) {
  name_ = s ? s : L"";
  NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_NAMECHANGE);
}

INode* INode::GetChildNode(int i) const {
  return i >= 0 && i < NumberOfChildren() ? children_[static_cast<size_t>(i)] : nullptr;
}

void INode::AttachChild(INode* node, int keepTM) {
  if (!node || node == this || node->isRoot_) return;
  // Finding node among the ancestors means the link would close a loop, and GetNodeTM would then
  // recurse up the parents without end.
  for (INode* a = this; a; a = a->parent_)
    if (a == node) return;
  const TimeValue t = scene_ ? scene_->Settings().time : 0;
  Matrix3 world;
  // Has to be read before the links change, since the result depends on the old parent.
  if (keepTM) world = node->GetNodeTM(t);
  // This also runs when the node is already a child here, so attaching it again moves it to the
  // end of the list.
  if (INode* old = node->parent_) {
    auto& s = old->children_;
    s.erase(std::remove(s.begin(), s.end(), node), s.end());
  }
  children_.push_back(node);
  node->parent_ = this;
  if (node->scene_ != scene_) {
    if (node->scene_) {
      host::Scene* from = node->scene_;
      // The whole subtree leaves the old scene before SetSceneRecursive registers it with the new
      // one; an explicit stack keeps deep trees off the call stack.
      std::vector<INode*> stack{node};
      while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        from->Unregister(n);
        for (INode* c : n->children_) stack.push_back(c);
      }
    }
    node->SetSceneRecursive(scene_);
  }
  if (keepTM) {
    // SetNodeTM can create keys while animating; the guard lives until the end of this block so
    // that relinking adds none.
    AnimateSuspend noKeys;
    node->SetNodeTM(t, world);
  }
  node->NotifyDependents(FOREVER, PART_TM, REFMSG_NODE_LINK);
}

void INode::Detach(TimeValue t, int keepTM) {
  if (isRoot_ || !scene_) return;
  INode* root = scene_->Root();
  // A node already under the root keeps its position among its siblings.
  if (parent_ == root) return;
  Matrix3 world;
  if (keepTM) world = GetNodeTM(t);
  // AttachChild would preserve the world transform at the scene's current time. Passing 0 turns
  // that off, and the code below restores it at t instead.
  root->AttachChild(this, 0);
  if (keepTM) {
    AnimateSuspend noKeys;
    SetNodeTM(t, world);
  }
}

// Sets the scene on this node and all its descendants. A null scene only clears the pointers;
// taking the nodes off the old scene's register is left to the caller.
void INode::SetSceneRecursive(host::Scene* scene) {
  std::vector<INode*> stack{this};
  while (!stack.empty()) {
    INode* n = stack.back();
    stack.pop_back();
    n->scene_ = scene;
    if (scene) scene->Register(n);
    for (INode* c : n->children_) stack.push_back(c);
  }
}

void INode::SetObjectRef(Object* o) {
  ReplaceReference(1, o);
  // The last evaluated state belongs to the previous object, so it is dropped before dependents
  // are told.
  os_ = ObjectState();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// The flag is ignored: hidden nodes are evaluated as well. The returned reference is to os_, which
// SetObjectRef also resets.
const ObjectState& INode::EvalWorldState(TimeValue t, BOOL) {
  os_ = object_ ? object_->Eval(t) : ObjectState();
  return os_;
}

Matrix3 INode::GetParentTM(TimeValue t, Interval* valid) {
  // The identity holds for all times, so valid is left as it was.
  if (!parent_) return Matrix3();
  return parent_->GetNodeTM(t, valid);
}

// The matrix passed to the controller already holds the parent's world transform, and
// CTRL_RELATIVE has the controller apply its local value on top of it. valid is intersected, not
// assigned, so the caller must initialise it, for example to FOREVER. Each level up the tree can
// narrow it further.
Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
  if (isRoot_) return Matrix3();
  Interval iv = FOREVER;
  Matrix3 m = GetParentTM(t, &iv);
  if (tm_) tm_->GetValue(t, &m, iv, CTRL_RELATIVE);
  if (valid) *valid &= iv;
  return m;
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
  if (isRoot_ || !tm_) return;
  // World is local * parent, so local is world * inverse(parent). With translations only, world x
  // 15 under a parent at x 10 gives local x 5.
  Matrix3 local = tm * Inverse(GetParentTM(t));
  tm_->SetValue(t, &local);
  NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

// Scale comes first, then rotation, then translation, so the offset position is itself neither
// scaled nor turned: with scale 2 and offset x 5, a point at x 1 goes to 1 * 2 + 5 = 7.
Matrix3 INode::ObjectOffsetTM() const {
  Matrix3 m = host::ScaleValueMatrix(offsetScale_);
  m.Rotate(offsetRot_);
  m.Translate(offsetPos_);
  return m;
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) {
  return ObjectOffsetTM() * GetNodeTM(t, valid);
}

Matrix3 INode::GetObjTMBeforeWSM(TimeValue t, Interval* valid) {
  return GetObjectTM(t, valid);
}

Matrix3 INode::GetObjTMAfterWSM(TimeValue t, Interval* valid) {
  return GetObjectTM(t, valid);
}

BOOL INode::SetTMController(Control* m3cont) {
  // SetReference keeps the old controller without reporting a wrong kind, so the check is made
  // here for the caller to get FALSE. Null is refused as well.
  if (!m3cont || m3cont->SuperClassID() != CTRL_MATRIX3_CLASS_ID) return FALSE;
  if (ReplaceReference(0, m3cont) != REF_SUCCEED) return FALSE;
  NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
  return TRUE;
}

void INode::SetObjOffsetPos(const Point3& p) {
  offsetPos_ = p;
  NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

void INode::SetObjOffsetRot(const Quat& q) {
  offsetRot_ = q;
  NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

void INode::SetObjOffsetScale(const ScaleValue& s) {
  offsetScale_ = s;
  NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

void INode::SetVisController(Control* cont) {
  if (cont && cont->SuperClassID() != CTRL_FLOAT_CLASS_ID) return;
  ReplaceReference(3, cont);
  NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_CHANGE);
}

float INode::GetVisibility(TimeValue t, Interval* valid) {
  // The node's own value does not vary with time, so valid needs no narrowing.
  if (!vis_) return visibility_;
  Interval iv = FOREVER;
  float v = visibility_;
  vis_->GetValue(t, &v, iv);
  if (valid) *valid &= iv;
  return v;
}

// With a controller present visibility_ is not updated; it keeps its earlier value, which counts
// again once the controller is removed.
void INode::SetVisibility(TimeValue t, float vis) {
  if (vis_)
    vis_->SetValue(t, &vis);
  else
    visibility_ = vis;
  NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_CHANGE);
}

void INode::Hide(BOOL onOff) {
  hidden_ = onOff != 0;
  NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_CHANGE);
}

// Both arguments are ignored; the answer is the node's own flag, whatever its parents' state.
int INode::IsHidden(DWORD, BOOL) {
  return hidden_ ? TRUE : FALSE;
}

BOOL INode::IsNodeHidden(BOOL) {
  return hidden_ ? TRUE : FALSE;
}

void INode::SetWireColor(DWORD newcol) {
  // Clears the top byte to keep the packed form: 0xFF102030 is stored as 0x00102030.
  wireColor_ = newcol & 0x00FFFFFFu;
  NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_NODE_WIRECOLOR_CHANGED);
}

void INode::SetMtl(Mtl* matl) {
  ReplaceReference(2, matl);
  NotifyDependents(FOREVER, PART_MTL, REFMSG_NODE_MATERIAL_CHANGED);
}

BOOL INode::SetTarget(INode* target) {
  return ReplaceReference(4, target) == REF_SUCCEED ? TRUE : FALSE;
}

// A target holds no link back, so the dependents are searched. A node may depend on this one for
// another reason, hence the comparison with its GetTarget.
BOOL INode::IsTarget() {
  for (int i = 0; i < NumDependents(); ++i) {
    auto* n = dynamic_cast<INode*>(GetDependent(i));
    if (n && n->GetTarget() == this) return TRUE;
  }
  return FALSE;
}

BOOL INode::GetUserPropString(const MSTR& key, MSTR& string) {
  std::wstring v;
  if (!host::FindUserProp(userProps_, key.wstr(), &v)) return FALSE;
  string = v;
  return TRUE;
}

BOOL INode::GetUserPropInt(const MSTR& key, int& val) {
  std::wstring v;
  // A missing key and a text that does not parse both give FALSE, so callers cannot tell them
  // apart here.
  return host::FindUserProp(userProps_, key.wstr(), &v) && host::ParseUserPropInt(v, &val) ? TRUE
                                                                                           : FALSE;
}

BOOL INode::GetUserPropFloat(const MSTR& key, float& val) {
  std::wstring v;
  return host::FindUserProp(userProps_, key.wstr(), &v) && host::ParseUserPropFloat(v, &val)
             ? TRUE
             : FALSE;
}

BOOL INode::GetUserPropBool(const MSTR& key, BOOL& b) {
  std::wstring v;
  bool out = false;
  if (!host::FindUserProp(userProps_, key.wstr(), &v) || !host::ParseUserPropBool(v, &out))
    return FALSE;
  b = out ? TRUE : FALSE;
  return TRUE;
}

// The user property setters edit the text buffer in place and, unlike SetName or SetWireColor,
// notify no dependents.
void INode::SetUserPropString(const MSTR& key, const MSTR& string) {
  host::SetUserProp(userProps_, key.wstr(), string.wstr());
}

void INode::SetUserPropInt(const MSTR& key, int val) {
  host::SetUserProp(userProps_, key.wstr(), std::to_wstring(val));
}

void INode::SetUserPropFloat(const MSTR& key, float val) {
  host::SetUserProp(userProps_, key.wstr(), host::FormatUserPropFloat(val));
}

void INode::SetUserPropBool(const MSTR& key, BOOL b) {
  host::SetUserProp(userProps_, key.wstr(), b ? L"true" : L"false");
}

BOOL INode::UserPropExists(const MSTR& key) {
  return host::FindUserProp(userProps_, key.wstr(), nullptr) ? TRUE : FALSE;
}

void INode::GetClassName(MSTR& name, bool) const {
  name = L"Node";
}

// The slot numbers must agree with SetReference and with the literals passed to ReplaceReference
// in the setters.
RefTargetHandle INode::GetReference(int i) {
  switch (i) {
    case 0:
      return tm_;
    case 1:
      return object_;
    case 2:
      return mtl_;
    case 3:
      return vis_;
    case 4:
      return target_;
    default:
      return nullptr;
  }
}

void INode::SetReference(int i, RefTargetHandle rtarg) {
  // A target of the wrong kind is refused and the slot keeps what it held.
  auto control = [rtarg](SClass_ID sclass, Control** slot) {
    auto* c = dynamic_cast<Control*>(rtarg);
    // When rtarg is null, c is null too, so this same assignment clears the slot.
    if (!rtarg || (c && c->SuperClassID() == sclass)) *slot = c;
  };
  switch (i) {
    case 0:
      control(CTRL_MATRIX3_CLASS_ID, &tm_);
      break;
    case 1:
      if (!rtarg || dynamic_cast<Object*>(rtarg)) {
        object_ = dynamic_cast<Object*>(rtarg);
        os_ = ObjectState();
      }
      break;
    case 2:
      if (!rtarg || dynamic_cast<Mtl*>(rtarg)) mtl_ = dynamic_cast<Mtl*>(rtarg);
      break;
    case 3:
      control(CTRL_FLOAT_CLASS_ID, &vis_);
      break;
    case 4:
      if (!rtarg || dynamic_cast<INode*>(rtarg)) target_ = dynamic_cast<INode*>(rtarg);
      break;
    default:
      break;
  }
}

// This order differs from the reference slots: visibility is 0 here but reference 3. SubAnimName's
// table must follow the order used here.
Animatable* INode::SubAnim(int i) {
  switch (i) {
    case 0:
      return vis_;
    case 1:
      return tm_;
    case 2:
      return object_;
    default:
      return nullptr;
  }
}

MSTR INode::SubAnimName(int i, bool) {
  static const wchar_t* kNames[3] = {L"Visibility", L"Transform", L"Object"};
  return i >= 0 && i < 3 ? MSTR(kNames[i]) : MSTR();
}

// Accepts every message without acting on it; the evaluated object and transforms are recomputed
// on request.
RefResult INode::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) {
  return REF_SUCCEED;
}

// r holds the first failure; later chunks are then skipped and that result is returned.
IOResult INode::Save(ISave* isave) {
  isave->BeginChunk(kNameChunk);
  IOResult r = isave->WriteWString(name_.c_str());
  isave->EndChunk();
  // Copied into 32-bit locals so that each chunk is exactly 4 bytes, the size ReadExact demands in
  // Load.
  const std::uint32_t handle = handle_;
  const std::uint32_t colour = wireColor_;
  const std::uint32_t flags =
      (hidden_ ? kFlagHidden : 0u) | (renderable_ ? 0u : kFlagNotRenderable);
  // Order is position (3), rotation (4), scale (3) and scale axes rotation (4): 14 floats, 56
  // bytes. Load picks them out by the same indexes.
  const float offset[14] = {offsetPos_.x,     offsetPos_.y,     offsetPos_.z,     offsetRot_.x,
                            offsetRot_.y,     offsetRot_.z,     offsetRot_.w,     offsetScale_.s.x,
                            offsetScale_.s.y, offsetScale_.s.z, offsetScale_.q.x, offsetScale_.q.y,
                            offsetScale_.q.z, offsetScale_.q.w};
  if (r == IO_OK) r = WriteChunk(isave, kHandleChunk, &handle, 4);
  if (r == IO_OK) r = WriteChunk(isave, kWireColourChunk, &colour, 4);
  if (r == IO_OK) r = WriteChunk(isave, kFlagsChunk, &flags, 4);
  if (r == IO_OK) {
    isave->BeginChunk(kUserPropsChunk);
    r = isave->WriteWString(userProps_.c_str());
    isave->EndChunk();
  }
  if (r == IO_OK) r = WriteChunk(isave, kOffsetChunk, offset, sizeof(offset));
  if (r == IO_OK) r = WriteChunk(isave, kVisibilityChunk, &visibility_, 4);
  return r;
}

// Chunks may come in any order, and a value whose chunk is absent keeps what the node already had.
IOResult INode::Load(ILoad* iload) {
  IOResult res;
  while ((res = iload->OpenChunk()) == IO_OK) {
    bool ok = true;
    switch (iload->CurChunkID()) {
      case kNameChunk: {
        MSTR s;
        ok = iload->ReadWStringChunk(s) == IO_OK;
        name_ = s.wstr();
        break;
      }
      case kHandleChunk: {
        std::uint32_t h = 0;
        ok = ReadExact(iload, &h);
        if (ok) handle_ = h;
        break;
      }
      case kWireColourChunk: {
        std::uint32_t c = 0;
        ok = ReadExact(iload, &c);
        if (ok) wireColor_ = c & 0x00FFFFFFu;
        break;
      }
      case kFlagsChunk: {
        std::uint32_t f = 0;
        ok = ReadExact(iload, &f);
        if (ok) {
          hidden_ = (f & kFlagHidden) != 0;
          renderable_ = (f & kFlagNotRenderable) == 0;
        }
        break;
      }
      case kUserPropsChunk: {
        MSTR s;
        ok = iload->ReadWStringChunk(s) == IO_OK;
        userProps_ = s.wstr();
        break;
      }
      case kOffsetChunk: {
        float o[14];
        ok = ReadExact(iload, &o);
        if (ok) {
          offsetPos_ = Point3(o[0], o[1], o[2]);
          offsetRot_ = Quat(o[3], o[4], o[5], o[6]);
          offsetScale_ = ScaleValue(Point3(o[7], o[8], o[9]), Quat(o[10], o[11], o[12], o[13]));
        }
        break;
      }
      case kVisibilityChunk:
        ok = ReadExact(iload, &visibility_);
        break;
      default:
        break;
    }
    // Closing skips whatever was not read, including the content of unknown chunks, and it comes
    // before the error return so the chunk is not left open.
    iload->CloseChunk();
    if (!ok) return IO_ERROR;
  }
  // Running out of chunks ends the loop with IO_END, which counts as success.
  return res == IO_ERROR ? IO_ERROR : IO_OK;
}
