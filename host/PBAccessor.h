#pragma once
// A parameter's accessor: told of every write of the parameter (Set, before the value is
// stored; it may change the value) and of every change to a table's entries (TabChanged), and
// asked on every read (Get, after the value is read). One accessor may serve many parameters
// and blocks; the block never owns it.
#include "host/InterfaceServer.h"
#include "host/Interval.h"
#include "host/ParamType2.h"
#include "host/Tab.h"

class ReferenceMaker;

class PBAccessor : public InterfaceServer {
 public:
  ~PBAccessor() override = default;
  /// After a read at t: v holds the value, valid its validity (both may be changed).
  virtual void Get(PB2Value& /*v*/, ReferenceMaker* /*owner*/, ParamID /*id*/, int /*tabIndex*/,
                   TimeValue /*t*/, Interval& /*valid*/) {}
  /// Before a write at t of entry tabIndex (0 for plain parameters).
  virtual void Set(PB2Value& /*v*/, ReferenceMaker* /*owner*/, ParamID /*id*/, int /*tabIndex*/,
                   TimeValue /*t*/) {}
  /// After entries of a table were added, removed or the count set: count entries from
  /// tabIndex (for tab_setcount the new count). table is the block's table of the parameter.
  virtual void TabChanged(tab_changes /*changeCode*/, Tab<PB2Value>* /*table*/,
                          ReferenceMaker* /*owner*/, ParamID /*id*/, int /*tabIndex*/,
                          int /*count*/) {}
  virtual void DeleteThis() {}
};
