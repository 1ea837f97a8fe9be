#pragma once
// The user procedure of the tornado's rollouts that carry buttons and report texts
// ("Simulation", "City and Collision", "Export", "Storm and Lightning", "Render Look"), and the
// About / Help rollout's procedure.
#include "host/ParamMap2.h"

class TornadoObj;

class TornadoDlgProc : public ParamMap2UserDlgProc {
 public:
  /// ParamMap2UserDlgProc: shows the report texts when a rollout opens. Buttons reach the
  /// operations of the subsystems that own them.
  INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                  LPARAM lParam) override;
  /// A shared static procedure: nothing to free.
  void DeleteThis() override {}

  /// The object whose rollouts are open, or nullptr.
  TornadoObj* object = nullptr;
};

/// The one procedure of every tornado object's rollouts (made on first use, at load).
TornadoDlgProc& TheTornadoDlgProc();

/// The About / Help rollout (dialog 106): remembers its window while it is open.
INT_PTR AboutDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
/// The open About / Help rollout's window, or nullptr.
HWND AboutRollupWindow();
