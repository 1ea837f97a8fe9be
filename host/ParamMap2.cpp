/*
 * Ties an open dialog to a parameter block in both directions. Opening a map builds the dialog,
 * hooks the map to the block and enters it in a shared list, through which the functions at the
 * end find a map by its window. Input reaches the block either as WM_COMMAND through Handle or
 * directly from EnterSpinnerValue and PickNode. These writes do not redraw anything themselves:
 * controls change when Invalidate reads the block again. A map must be closed before it is
 * deleted, because the dialog, the block and the list all refer to it.
 */
#include "host/ParamMap2.h"

#include <algorithm>
#include <cmath>

#include "host/ClassDesc2.h"
#include "host/INode.h"
#include "host/IParamBlock2.h"
#include "host/Interface.h"
#include "host/Resources.h"
#include "platform/Text.h"

namespace {

// One open rollout. The block is borrowed, while the user procedure is let go with DeleteThis. The
// constructor only stores its arguments; Open does the work and Close undoes it.
class ParamMap2 : public IParamMap2 {
 public:
  ParamMap2(MapID mapId, IParamBlock2* pb, Interface* ip, HINSTANCE hInst)
      : mapId_(mapId), block_(pb), ip_(ip), hinst_(hInst) {}

  HWND GetHWnd() override { return dialog_; }
  IParamBlock2* GetParamBlock() override { return block_; }
  MapID GetMapID() override { return mapId_; }
  ParamBlockDesc2* GetDesc() override { return block_ ? block_->GetDesc() : nullptr; }
  void SetParamBlock(IParamBlock2* pb) override;
  void SetUserDlgProc(ParamMap2UserDlgProc* proc) override;
  ParamMap2UserDlgProc* GetUserDlgProc() override { return proc_; }
  void Invalidate(ParamID id) override;
  void Enable(ParamID id, BOOL onOff) override;

  void Open(const std::wstring& title, int dialogTemplate, DWORD flags, int category,
            ParamMap2UserDlgProc* proc);
  void Close();
  INT_PTR Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
  /// The parameter of this map with a control of this id (nullptr when none).
  const ParamDef* ParamOfControl(int controlId);
  // A map made without an interface takes its time from the core interface.
  TimeValue Now() { return (ip_ ? ip_ : GetCOREInterface())->GetTime(); }

 private:
  std::vector<host::ControlTemplate> ParamControls();
  void Show(const ParamDef& def);
  INT_PTR Forward(HWND h, UINT msg, WPARAM w, LPARAM l);

  MapID mapId_;
  IParamBlock2* block_;
  Interface* ip_;
  HINSTANCE hinst_;
  HWND dialog_ = nullptr;
  ParamMap2UserDlgProc* proc_ = nullptr;
};

// The vector is never destroyed, so it can still be used while static objects are being torn down.
std::vector<ParamMap2*>& Maps() {
  static auto* maps = new std::vector<ParamMap2*>;
  return *maps;
}

HINSTANCE ModuleOf(ParamBlockDesc2* desc) {
  return desc && desc->cd ? desc->cd->HInstance() : nullptr;
}

// Id 0 and a string that is not found both give an empty string.
std::wstring Str(HINSTANCE module, StringResID id) {
  const wchar_t* s = id ? host::FindStringResource(module, id) : nullptr;
  return s ? s : L"";
}

// Lists the controls this map's parameters need, in parameter order. Absent ones are skipped: a
// node list with the ids 1001, 1002, 0, 1003 gives list box 1001 and buttons 1002 and 1003.
std::vector<host::ControlTemplate> ParamMap2::ParamControls() {
  std::vector<host::ControlTemplate> out;
  ParamBlockDesc2* desc = GetDesc();
  if (!desc) return out;
  using host::ControlKind;
  for (int i = 0; i < desc->Count(); ++i) {
    const ParamDef& d = *desc->GetParamDefByIndex(i);
    if (d.ui.map != mapId_ || d.ui.kind == TYPE_NO_UI) continue;
    const std::vector<int>& c = d.ui.controls;
    auto add = [&](ControlKind kind, size_t k) {
      if (k < c.size() && c[k] != 0) out.push_back({kind, c[k], L""});
    };
    switch (d.ui.kind) {
      case TYPE_SPINNER:
        add(ControlKind::Edit, 0);
        add(ControlKind::Spinner, 1);
        break;
      case TYPE_SINGLECHECKBOX:
        add(ControlKind::CheckBox, 0);
        break;
      case TYPE_INT_COMBOBOX:
        add(ControlKind::ComboBox, 0);
        break;
      case TYPE_RADIO:
        for (size_t k = 0; k < c.size(); ++k) add(ControlKind::RadioButton, k);
        break;
      case TYPE_PICKNODEBUTTON:
        add(ControlKind::Button, 0);
        break;
      case TYPE_NODELISTBOX:
        add(ControlKind::ListBox, 0);
        for (size_t k = 1; k < c.size(); ++k) add(ControlKind::Button, k);
        break;
      default:
        break;
    }
  }
  return out;
}

void ParamMap2::Open(const std::wstring& title, int dialogTemplate, DWORD flags, int category,
                     ParamMap2UserDlgProc* proc) {
  host::DialogTemplate tpl;
  host::FindDialogResource(hinst_, dialogTemplate, &tpl);
  // Template controls keep their captions; the parameters' controls the template lacks are added.
  std::vector<host::ControlTemplate> controls = tpl.controls;
  for (const host::ControlTemplate& c : ParamControls()) {
    const bool present = std::any_of(controls.begin(), controls.end(),
                                     [&](const host::ControlTemplate& t) { return t.id == c.id; });
    if (!present) controls.push_back(c);
  }
  // The handler captures this map, so the map must outlive the dialog window.
  dialog_ = host::CreateDialogWindow(
      title, controls, [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Handle(h, m, w, l); }, 0,
      false);
  host::AddRollup({dialog_, title, flags, category, this});
  if (block_) block_->SetMap(this, mapId_);
  Maps().push_back(this);
  proc_ = proc;
  // Combo boxes are filled before the first refresh, because Show selects a value only if the box
  // has an item for it; with no items yet, every value would show as no selection.
  if (ParamBlockDesc2* desc = GetDesc()) {
    HINSTANCE module = ModuleOf(desc);
    for (int i = 0; i < desc->Count(); ++i) {
      const ParamDef& d = *desc->GetParamDefByIndex(i);
      if (d.ui.map != mapId_ || d.ui.kind != TYPE_INT_COMBOBOX || d.ui.controls.empty()) continue;
      if (host::DialogControl* box = host::FindControl(dialog_, d.ui.controls[0])) {
        box->items.clear();
        for (StringResID item : d.ui.items) box->items.push_back(Str(module, item));
      }
    }
  }
  // Values go in before WM_INITDIALOG is sent, so the user procedure finds the controls filled and
  // can adjust them.
  Invalidate(-1);
  host::SendDialogMessage(dialog_, WM_INITDIALOG, 0, 0);
}

// The dialog goes down while the block and the procedure are still set, so the procedure can read
// values in the messages this causes. The map leaves the list and clears its procedure before
// DeleteThis, so a call from there to destroy the same map finds nothing to do.
void ParamMap2::Close() {
  const HWND dialog = dialog_;
  host::RemoveRollup(dialog);
  host::DestroyDialogWindow(dialog);
  if (block_) block_->SetMap(nullptr, mapId_);
  block_ = nullptr;
  auto& maps = Maps();
  maps.erase(std::remove(maps.begin(), maps.end(), this), maps.end());
  ParamMap2UserDlgProc* proc = proc_;
  proc_ = nullptr;
  if (proc) proc->DeleteThis();
  dialog_ = nullptr;
}

// The old block is unhooked before the new one is hooked. With a null block there is no
// description to walk, so Invalidate leaves the controls as they were.
void ParamMap2::SetParamBlock(IParamBlock2* pb) {
  if (pb == block_) return;
  if (block_) block_->SetMap(nullptr, mapId_);
  block_ = pb;
  if (block_) block_->SetMap(this, mapId_);
  Invalidate(-1);
}

void ParamMap2::SetUserDlgProc(ParamMap2UserDlgProc* proc) {
  // Without this test, installing the current procedure again would send it DeleteThis and then go
  // on using it.
  if (proc == proc_) return;
  ParamMap2UserDlgProc* old = proc_;
  proc_ = proc;
  if (old) old->DeleteThis();
  if (proc_ && dialog_) proc_->DlgProc(Now(), this, dialog_, WM_INITDIALOG, 0, 0);
}

// Copies one parameter's value at the current time into its controls. Controls the dialog lacks
// are skipped.
void ParamMap2::Show(const ParamDef& d) {
  const std::vector<int>& c = d.ui.controls;
  if (c.empty() || !block_) return;
  const TimeValue t = Now();
  Interval iv = FOREVER;
  auto control = [&](size_t k) {
    return k < c.size() ? host::FindControl(dialog_, c[k]) : nullptr;
  };
  switch (d.ui.kind) {
    case TYPE_SPINNER: {
      std::wstring text;
      if (is_float_type(d.type)) {
        float v = 0.0f;
        block_->GetValue(d.id, t, v, iv);
        text = platform::FormatW(L"%.3f", static_cast<double>(v));
      } else {
        int v = 0;
        block_->GetValue(d.id, t, v, iv);
        text = std::to_wstring(v);
      }
      // The edit and the spinner get the same text, so either can be read for the value.
      for (size_t k = 0; k < 2; ++k)
        if (host::DialogControl* ctl = control(k)) ctl->text = text;
      break;
    }
    case TYPE_SINGLECHECKBOX:
      if (host::DialogControl* ctl = control(0)) ctl->check = block_->GetInt(d.id, t) ? 1 : 0;
      break;
    case TYPE_INT_COMBOBOX:
      if (host::DialogControl* ctl = control(0)) {
        const int v = block_->GetInt(d.id, t);
        // A value without an item shows as no selection: with three items, 2 selects the last and
        // 3 gives -1.
        ctl->selection = v >= 0 && v < static_cast<int>(ctl->items.size()) ? v : -1;
      }
      break;
    case TYPE_RADIO: {
      const int v = block_->GetInt(d.id, t);
      // The button's position is its value, so 1 checks the second button and clears the rest; a
      // value beyond the buttons clears them all.
      for (size_t k = 0; k < c.size(); ++k)
        if (host::DialogControl* ctl = control(k))
          ctl->check = static_cast<int>(k) == v ? BST_CHECKED : BST_UNCHECKED;
      break;
    }
    case TYPE_PICKNODEBUTTON:
      if (host::DialogControl* ctl = control(0)) {
        INode* n = block_->GetINode(d.id, t);
        ctl->text = n ? std::wstring(n->GetName()) : Str(ModuleOf(GetDesc()), d.ui.caption);
      }
      break;
    case TYPE_NODELISTBOX:
      if (host::DialogControl* ctl = control(0)) {
        ctl->items.clear();
        // An empty entry still gets a blank row. Row numbers therefore equal table indexes, which
        // the remove and replace buttons rely on.
        for (int e = 0; e < block_->Count(d.id); ++e) {
          INode* n = block_->GetINode(d.id, t, e);
          ctl->items.push_back(n ? std::wstring(n->GetName()) : std::wstring());
        }
        // The selection survives a refresh while its row exists. If row 2 is selected and the
        // table shrinks from three entries to two, it becomes -1.
        if (ctl->selection >= static_cast<int>(ctl->items.size())) ctl->selection = -1;
      }
      break;
    default:
      break;
  }
}

// A negative id refreshes every parameter of this map; parameters of other maps are passed over.
void ParamMap2::Invalidate(ParamID id) {
  ParamBlockDesc2* desc = GetDesc();
  if (!desc || !dialog_) return;
  for (int i = 0; i < desc->Count(); ++i) {
    const ParamDef& d = *desc->GetParamDefByIndex(i);
    if (d.ui.map == mapId_ && (id < 0 || d.id == id)) Show(d);
  }
}

void ParamMap2::Enable(ParamID id, BOOL onOff) {
  ParamBlockDesc2* desc = GetDesc();
  const ParamDef* d = desc ? desc->GetParamDefByID(id) : nullptr;
  if (!d || d->ui.map != mapId_) return;
  for (int c : d->ui.controls)
    if (HWND w = GetDlgItem(dialog_, c)) EnableWindow(w, onOff);
}

const ParamDef* ParamMap2::ParamOfControl(int controlId) {
  ParamBlockDesc2* desc = GetDesc();
  // Id 0 marks an absent control in a parameter's list, so it must not be looked up: it would
  // match a node list without a replace button.
  if (!desc || controlId == 0) return nullptr;
  for (int i = 0; i < desc->Count(); ++i) {
    const ParamDef& d = *desc->GetParamDefByIndex(i);
    if (d.ui.map != mapId_) continue;
    if (std::find(d.ui.controls.begin(), d.ui.controls.end(), controlId) != d.ui.controls.end())
      return &d;
  }
  return nullptr;
}

// With no procedure, WM_INITDIALOG is answered TRUE and other messages count as not handled.
INT_PTR ParamMap2::Forward(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (proc_) return proc_->DlgProc(Now(), this, h, msg, w, l);
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Writes the input to the block first and forwards the message afterwards, so the user procedure
// already reads the new value. Messages are forwarded whether or not a parameter took them.
INT_PTR ParamMap2::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_COMMAND && block_) {
    const int id = LOWORD(w);
    const WORD code = HIWORD(w);
    if (const ParamDef* d = ParamOfControl(id)) {
      const std::vector<int>& c = d->ui.controls;
      const TimeValue t = Now();
      if (d->ui.kind == TYPE_SINGLECHECKBOX && code == BN_CLICKED) {
        // The new state is the opposite of the block's value, not of the mark in the control.
        block_->SetValue(d->id, t, block_->GetInt(d->id, t) ? 0 : 1);
      } else if (d->ui.kind == TYPE_RADIO && code == BN_CLICKED) {
        // The clicked button's position becomes the value: with buttons 10, 11, 12, a click on 11
        // writes 1.
        const auto k = std::find(c.begin(), c.end(), id) - c.begin();
        block_->SetValue(d->id, t, static_cast<int>(k));
      } else if (d->ui.kind == TYPE_INT_COMBOBOX && code == CBN_SELCHANGE) {
        const host::DialogControl* box = host::FindControl(dialog_, id);
        if (box && box->selection >= 0) block_->SetValue(d->id, t, box->selection);
      } else if (d->ui.kind == TYPE_NODELISTBOX && code == BN_CLICKED && c.size() > 3 &&
                 id == c[3]) {
        const host::DialogControl* list = host::FindControl(dialog_, c[0]);
        if (list && list->selection >= 0) block_->Delete(d->id, list->selection, 1);
      }
    }
  }
  return Forward(h, msg, w, l);
}

}  // namespace

IParamMap2* CreateCPParamMap2(MapID mapId, IParamBlock2* pb, Interface* ip, HINSTANCE hInst,
                              int dialogTemplate, const MCHAR* title, DWORD rollupFlags,
                              ParamMap2UserDlgProc* dlgProc, HWND, int category) {
  if (!pb) return nullptr;
  auto* map = new ParamMap2(mapId, pb, ip, hInst);
  map->Open(title ? title : L"", dialogTemplate, rollupFlags, category, dlgProc);
  return map;
}

// The pointer is compared with the open maps before it is used, so null or a map already closed is
// ignored.
void DestroyCPParamMap2(IParamMap2* map) {
  auto& maps = Maps();
  auto it = std::find(maps.begin(), maps.end(), map);
  if (it == maps.end()) return;
  ParamMap2* m = *it;
  m->Close();
  delete m;
}

namespace host {

// Returns a copy, so a caller may destroy maps while walking the result.
std::vector<IParamMap2*> OpenParamMaps() {
  return std::vector<IParamMap2*>(Maps().begin(), Maps().end());
}

IParamMap2* ParamMapOfWindow(HWND dialog) {
  for (ParamMap2* m : Maps())
    if (m->GetHWnd() == dialog) return m;
  return nullptr;
}

namespace {

// The downcast holds because the list contains only ParamMap2 objects.
ParamMap2* MapOf(HWND dialog) {
  return static_cast<ParamMap2*>(ParamMapOfWindow(dialog));
}

}  // namespace

// Limits the value in steps: positive spinners raise negatives to 0, then the declared range
// applies. With a range of 1 to 150, an input of 200 is written as 150. NaN and infinities are
// refused at the start, since they could not be rounded to an int.
bool EnterSpinnerValue(HWND dialog, int controlId, float value) {
  ParamMap2* map = MapOf(dialog);
  const ParamDef* d = map ? map->ParamOfControl(controlId) : nullptr;
  IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
  if (!d || !pb || d->ui.kind != TYPE_SPINNER || !std::isfinite(value)) return false;
  double v = value;
  const EditSpinnerType et = d->ui.editType;
  if (et == EDITTYPE_POS_FLOAT || et == EDITTYPE_POS_INT || et == EDITTYPE_POS_UNIVERSE)
    v = std::max(v, 0.0);
  if (d->hasRange) v = std::clamp(v, d->rangeLo, d->rangeHi);
  const TimeValue t = map->Now();
  if (is_int_type(d->type)) {
    // Limits to the int range before the cast, because converting a double outside it is
    // undefined: 3e9 becomes 2147483647. Halves round away from zero, so 2.5 gives 3.
    const double r = std::clamp(std::round(v), -2147483648.0, 2147483647.0);
    return pb->SetValue(d->id, t, static_cast<int>(r)) != FALSE;
  }
  // A float parameter can have an integer spinner; it then stores whole numbers, still as a float.
  if (et == EDITTYPE_INT || et == EDITTYPE_POS_INT) v = std::round(v);
  return pb->SetValue(d->id, t, static_cast<float>(v)) != FALSE;
}

bool SelectComboItem(HWND dialog, int controlId, int index) {
  DialogControl* box = FindControl(dialog, controlId);
  if (!box || box->kind != ControlKind::ComboBox) return false;
  if (index < 0 || index >= static_cast<int>(box->items.size())) return false;
  // Set before the message goes out, because Handle takes the value from the box's selection. The
  // result true means the item was chosen, not that the block accepted it.
  box->selection = index;
  SendDialogMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(controlId), CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(box->window));
  return true;
}

// Handle writes nothing for this message; the selection stays in the control for a later replace
// or remove, and the user procedure hears of the change.
bool SelectListItem(HWND dialog, int controlId, int index) {
  DialogControl* list = FindControl(dialog, controlId);
  if (!list || list->kind != ControlKind::ListBox) return false;
  if (index < -1 || index >= static_cast<int>(list->items.size())) return false;
  list->selection = index;
  SendDialogMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(controlId), LBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(list->window));
  return true;
}

// A pick button sets the parameter at once. For a node list the id decides: the second control
// appends, the third replaces, and others return false.
bool PickNode(HWND dialog, int controlId, INode* node) {
  ParamMap2* map = MapOf(dialog);
  const ParamDef* d = map ? map->ParamOfControl(controlId) : nullptr;
  IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
  if (!d || !pb || !node) return false;
  const std::vector<int>& c = d->ui.controls;
  const TimeValue t = map->Now();
  if (d->ui.kind == TYPE_PICKNODEBUTTON) return pb->SetValue(d->id, t, node) != FALSE;
  if (d->ui.kind != TYPE_NODELISTBOX) return false;
  if (c.size() > 1 && controlId == c[1]) {
    // The list holds each node once.
    for (int e = 0; e < pb->Count(d->id); ++e)
      if (pb->GetINode(d->id, t, e) == node) return false;
    INode* one[1] = {node};
    return pb->Append(d->id, 1, one) >= 0;
  }
  // Replacing needs a selected row. With row 2 selected, table entry 2 gets the node.
  if (c.size() > 2 && controlId == c[2]) {
    const DialogControl* list = FindControl(dialog, c[0]);
    if (!list || list->selection < 0) return false;
    return pb->SetValue(d->id, t, node, list->selection) != FALSE;
  }
  return false;
}

}  // namespace host
