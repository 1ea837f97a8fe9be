#pragma once
// The material editor's side of materials and maps: the parameter dialog an editor opens for a
// material or map, and the editor's services handed to it.
#include "host/ClassID.h"
#include "host/HostTypes.h"
#include "host/TimeValue.h"

class ReferenceTarget;

/// The editor's services for the dialogs it opens.
class IMtlParams {
 public:
  virtual ~IMtlParams() = default;
  /// The editor's current time.
  virtual TimeValue GetTime() { return 0; }
  /// The editor's window.
  virtual HWND GetMtlEditorHWnd() { return nullptr; }
};

/// The dialog of one material or map in the editor; the editor frees it with DeleteThis.
class ParamDlg {
 public:
  virtual ~ParamDlg() = default;
  virtual Class_ID ClassID() = 0;
  /// Shows the parameters of another object of the same class.
  virtual void SetThing(ReferenceTarget* m) = 0;
  virtual ReferenceTarget* GetThing() = 0;
  virtual void SetTime(TimeValue) {}
  virtual void ReloadDialog() = 0;
  virtual void DeleteThis() = 0;
  virtual void ActivateDlg(BOOL) {}
};
