#pragma once
// The parameter block description "QuorvaneTornadoParams": 174 parameters in eleven rollouts,
// and the module resources the rollouts are built from (titles, combo items, captions, labels
// and the dialog templates with the panel's buttons and report texts).
#include "host/ParamBlockDesc2.h"

/// The block's id within the object and its reference number.
constexpr BlockID kTornadoParamsBlockID = 0;

/// The description, made on first use (at load, in the order of the plug-in's statics).
ParamBlockDesc2& TornadoParamsDesc();

/// Map ids of the rollouts, in the order the panel shows them.
namespace tmap {
constexpr MapID main = 0;  // "QuorvaneTornado"
constexpr MapID simulation = 1;
constexpr MapID shape = 2;
constexpr MapID wind = 3;
constexpr MapID particles = 4;
constexpr MapID hybrid = 5;
constexpr MapID city = 6;
constexpr MapID display = 7;
constexpr MapID exporting = 8;  // "Export"
constexpr MapID storm = 9;
constexpr MapID look = 10;
}  // namespace tmap

/// Controls of the rollouts that are not parameters.
namespace tctl {
constexpr int statusText = 2010;    // "Simulation"
constexpr int cityReport = 2197;    // "City and Collision"
constexpr int exportReport = 2332;  // "Export"
constexpr int lookReport = 2319;    // "Render Look"
constexpr int resetSimulation = 2009;
constexpr int buildShot = 2252;  // its own id; the Shot combo box keeps 2254
}  // namespace tctl

/// The About / Help rollout's dialog.
constexpr int kAboutDialog = 106;
/// String ids: item i of the combo box with control id combo; the pick button's empty caption.
constexpr StringResID ComboItemString(int combo, int item) {
  return combo * 10 + item;
}
constexpr StringResID kStrNoDebrisShape = 5001;
/// The label of parameter id.
constexpr StringResID ParamLabelString(ParamID id) {
  return 6000 + id;
}

/// Adds the rollouts' strings and dialogs to the module's resources (once; also made by
/// TornadoParamsDesc).
void AddTornadoResources();
