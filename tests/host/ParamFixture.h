#pragma once
// A plug-in class in miniature for the parameter block tests: a procedural object whose block
// declares one parameter of each kind, a recording accessor, its descriptor (registered with the
// class directory while a test runs) and its resources.
#include <string>
#include <vector>

#include "host/Max.h"
#include "tests/host/HostFixture.h"

namespace tn::test {

enum : ParamID {
  kTargets = 0,
  kShape = 1,
  kWidth = 10,    // animatable float
  kCount = 11,    // int
  kOn = 12,       // bool
  kMode = 13,     // int combo box
  kSize = 14,     // world, not animatable
  kTint = 15,     // RGBA
  kOffset = 16,   // point3
  kWeights = 17,  // animatable float table
  kRadio = 18,    // int with radio buttons
};

enum : int {
  kMainDialog = 101,
  kMoreDialog = 102,
  kTargetList = 1001,
  kTargetAdd = 1002,
  kTargetRemove = 1003,
  kShapePick = 1005,
  kWidthEdit = 2001,
  kWidthSpin = 2002,
  kCountEdit = 2003,
  kCountSpin = 2004,
  kOnCheck = 2005,
  kModeCombo = 2006,
  kGoButton = 2009,
  kStatusText = 2010,
  kRadio0 = 2020,
  kRadio1 = 2021,
  kRadio2 = 2022,
};

/// One call the accessor heard.
struct AccessorCall {
  enum Kind { Set, TabChanged } kind;
  ParamID id;
  int tabIndex;
  TimeValue t;
  tab_changes code;
  int count;
  ReferenceMaker* owner;
  PB2Value value;
};

class RecordingAccessor : public PBAccessor {
 public:
  void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override {
    calls.push_back({AccessorCall::Set, id, tabIndex, t, tab_setcount, 0, owner, v});
    if (doubleWidth && id == kWidth) v.f *= 2.0f;
  }
  void TabChanged(tab_changes code, Tab<PB2Value>*, ReferenceMaker* owner, ParamID id, int tabIndex,
                  int count) override {
    calls.push_back({AccessorCall::TabChanged, id, tabIndex, 0, code, count, owner, PB2Value()});
  }
  int SetCalls(ParamID id) const;
  int TabCalls(ParamID id) const;

  std::vector<AccessorCall> calls;
  bool doubleWidth = false;
};

RecordingAccessor& Accessor();

inline constexpr Class_ID kThingClassID(0x7e570c01, 0x00000042);

class ParamThing : public SimpleObject2 {
 public:
  ParamThing();
  void BuildMesh(TimeValue t) override;
  void GetClassName(MSTR& s, bool) const override { s = L"ParamThing"; }
  Class_ID ClassID() override { return kThingClassID; }
  const MCHAR* GetObjectName(bool) const override { return L"ParamThing"; }
  CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
  ReferenceTarget* Clone(RemapDir& remap) override;
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
};

ClassDesc2& ThingDesc();
ParamBlockDesc2& ThingBlockDesc();
/// The module token the thing's resources are registered under.
HINSTANCE ThingModule();

/// Registers the thing's class for a test and forgets the accessor's calls.
class ParamTest : public HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static RecordingAccessor& Acc() { return Accessor(); }
};

}  // namespace tn::test
