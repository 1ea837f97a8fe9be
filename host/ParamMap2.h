#pragma once
// Parameter maps: the rollout of one map of a block. Its dialog holds the template's controls
// and the controls of the map's parameters; the map keeps them showing the block's values and
// turns input into writes (clamped to the parameter's range, at the host's current time, through
// the accessor). Every message then goes on to the map's user procedure, if any.
//
// Input, host side: PressButton (host/Dialog.h) clicks a check box, radio button or other button;
// EnterSpinnerValue, SelectComboItem, PickNode and SelectListItem stand for the other controls.
// A node list's remove button removes the selected entry.
#include <vector>

#include "host/Dialog.h"
#include "host/ParamBlockDesc2.h"
#include "host/ParamType2.h"
#include "host/TimeValue.h"

class IParamBlock2;
class IParamMap2;
class INode;
class Interface;
class ReferenceTarget;

/// A plug-in's procedure for the messages of a map's dialog.
class ParamMap2UserDlgProc {
 public:
  virtual ~ParamMap2UserDlgProc() = default;
  /// t is the host's current time. TRUE when the message was handled.
  virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                          LPARAM lParam) = 0;
  /// Called when the map lets go of the procedure (it is replaced or the map is destroyed);
  /// a shared static procedure does nothing here.
  virtual void DeleteThis() = 0;
  virtual void Update(TimeValue) {}
  virtual void SetThing(ReferenceTarget*) {}
};

class IParamMap2 {
 public:
  virtual ~IParamMap2() = default;
  virtual HWND GetHWnd() = 0;
  virtual IParamBlock2* GetParamBlock() = 0;
  virtual MapID GetMapID() = 0;
  virtual ParamBlockDesc2* GetDesc() = 0;
  /// Shows another block of the same description (null: none).
  virtual void SetParamBlock(IParamBlock2* pb) = 0;
  /// Installs the user procedure (the old one hears DeleteThis); an open dialog sends it
  /// WM_INITDIALOG so that it can fill its controls.
  virtual void SetUserDlgProc(ParamMap2UserDlgProc* proc = nullptr) = 0;
  virtual ParamMap2UserDlgProc* GetUserDlgProc() = 0;
  /// Refreshes the controls of one parameter, or all (-1).
  virtual void Invalidate(ParamID id = -1) = 0;
  /// Enables or disables the controls of a parameter.
  virtual void Enable(ParamID id, BOOL onOff) = 0;
};

/// Opens a rollout for map mapId of pb in ip's command panel: dialog template dialogTemplate
/// of module hInst (missing: only the parameters' controls), titled title.
IParamMap2* CreateCPParamMap2(MapID mapId, IParamBlock2* pb, Interface* ip, HINSTANCE hInst,
                              int dialogTemplate, const MCHAR* title, DWORD rollupFlags,
                              ParamMap2UserDlgProc* dlgProc = nullptr, HWND oldRollup = nullptr,
                              int category = ROLLUP_CAT_STANDARD);
/// Closes the rollout (WM_DESTROY to the user procedure, then its DeleteThis) and deletes the map.
void DestroyCPParamMap2(IParamMap2* map);

namespace host {

/// Every open map, oldest first.
std::vector<IParamMap2*> OpenParamMaps();
/// The open map whose dialog is dialog, or nullptr.
IParamMap2* ParamMapOfWindow(HWND dialog);

/// Types a value into a spinner's edit (or spinner) control: clamped to the range, rounded for
/// integer spinners, written at the current time. False when the dialog has no such spinner.
bool EnterSpinnerValue(HWND dialog, int controlId, float value);
/// Chooses item index of a combo box; false for an unknown box or an index out of its items.
bool SelectComboItem(HWND dialog, int controlId, int index);
/// Picks a node with a pick button (sets the parameter) or a node list's add or replace button
/// (appends, or replaces the selected entry). False when the control is none of these or the
/// block refuses the node.
bool PickNode(HWND dialog, int controlId, INode* node);
/// Selects an entry of a node list box (-1: none).
bool SelectListItem(HWND dialog, int controlId, int index);

}  // namespace host
