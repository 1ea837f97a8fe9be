#pragma once
// The automatic material-editor dialog of a material or map whose blocks carry P_AUTO_UI: one
// parameter map per declared map of each such block, opened as rollouts of the editor (the
// command panel's page list, host/Rollup.h). ClassDesc2::CreateParamDlgs makes it; the editor
// frees it with DeleteThis, which closes the rollouts.
#include <vector>

#include "host/ParamDlg.h"

class ClassDesc2;
class IParamMap2;
class ReferenceTarget;

class IAutoMParamDlg : public ParamDlg {
 public:
  /// The maps it opened, in declared order.
  virtual int NumDlgs() = 0;
  virtual IParamMap2* GetDlg(int i) = 0;
};

/// The automatic dialog of obj (maps for every P_AUTO_UI block of cd found on obj).
IAutoMParamDlg* CreateAutoMParamDlg(ClassDesc2* cd, HWND editor, IMtlParams* imp,
                                    ReferenceTarget* obj);
