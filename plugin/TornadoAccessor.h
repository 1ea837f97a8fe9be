#pragma once
// The one accessor of the tornado's parameters: it decides what a change invalidates. Display,
// storm, rain, destruction and look settings are read fresh wherever they are used and leave the
// simulation alone; the two preset selectors only mark their preset pending; every other change
// restarts the simulation from the start frame.
#include "host/PBAccessor.h"

class TornadoObj;

class TornadoAccessor : public PBAccessor {
 public:
  /// PBAccessor: owner is the TornadoObj; the value, table index and time are not looked at.
  void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
  /// PBAccessor: any change of the targets list rebuilds the collider and restarts.
  void TabChanged(tab_changes changeCode, Tab<PB2Value>* table, ReferenceMaker* owner, ParamID id,
                  int tabIndex, int count) override;

  /// True for the ids whose change leaves the simulation alone.
  static bool IgnoresChange(ParamID id);
};

/// The plug-in's accessor (made on first use, at load).
TornadoAccessor& TheTornadoAccessor();
