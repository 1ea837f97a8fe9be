/*
 * Supplies the object class the parameter block tests work on, with its descriptor, dialog
 * resources, block description and shared accessor. The pieces are tied together while the program
 * starts: the descriptor and resources are globals, the accessor and description are built on
 * first use, and gDescReady forces that use before a test can run. From then on, constructing a
 * ParamThing asks the descriptor for a block made from that description. ParamTest registers the
 * class around each test and resets the accessor, which outlives the tests.
 */
#include "tests/host/ParamFixture.h"

#include <algorithm>

namespace tn::test {

namespace {

// Just its address matters: it is unique in the program and so can stand for a module handle.
char gModuleToken;

class ThingClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return TRUE; }
  // The pointer travels as void*, so the cast fixes which base it points to; whoever receives it
  // has to convert back to Animatable* first.
  void* Create(BOOL) override { return static_cast<Animatable*>(new ParamThing); }
  const MCHAR* ClassName() override { return L"ParamThing"; }
  const MCHAR* NonLocalizedClassName() override { return L"ParamThing"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return kThingClassID; }
  const MCHAR* Category() override { return L"Tests"; }
  const MCHAR* InternalName() override { return L"ParamThing"; }
  // Must be the handle gResources is built with, or the string and dialog numbers in the
  // description would not resolve.
  HINSTANCE HInstance() override { return ThingModule(); }
};

// Defined above gDescReady on purpose: globals in one source file are built in order, and the
// description attaches itself to this object.
ThingClassDesc gThingDesc;

// ThingBlockDesc refers to these strings by number: 201 and 202 for its maps, 301 to 303 for the
// combo box, 401 for the pick button and 501 for the name of kWidth.
host::ResourceTable gResources(ThingModule(),
                               {{201, L"Main"},
                                {202, L"More"},
                                {301, L"Box"},
                                {302, L"Sphere"},
                                {303, L"Cone"},
                                {401, L"None picked"},
                                {501, L"Width"}},
                               {{kMainDialog,
                                 {{host::ControlKind::Static, 0, L"Targets"},
                                  {host::ControlKind::ListBox, kTargetList, L""},
                                  {host::ControlKind::Button, kTargetAdd, L"ADD"},
                                  {host::ControlKind::Button, kTargetRemove, L"REMOVE"},
                                  {host::ControlKind::Button, kShapePick, L""},
                                  {host::ControlKind::Button, kGoButton, L"GO"},
                                  {host::ControlKind::Static, kStatusText, L"idle"}}}});

}  // namespace

// Counts since the log was last cleared, not since the object was made.
int RecordingAccessor::SetCalls(ParamID id) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const AccessorCall& c) {
    return c.kind == AccessorCall::Set && c.id == id;
  }));
}

int RecordingAccessor::TabCalls(ParamID id) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const AccessorCall& c) {
    return c.kind == AccessorCall::TabChanged && c.id == id;
  }));
}

// Built on first call, so the description can take its address during program start whatever the
// order of globals.
RecordingAccessor& Accessor() {
  static RecordingAccessor a;
  return a;
}

HINSTANCE ThingModule() {
  return reinterpret_cast<HINSTANCE>(&gModuleToken);
}

ClassDesc2& ThingDesc() {
  return gThingDesc;
}

// Declaration order fixes the parameter indexes the tests check. The block is number 0 and sits at
// the owner's reference 0, which Clone relies on. kShape, kSize, kTint, kOffset and kRadio carry
// no accessor, so writes to them leave no trace in the log.
ParamBlockDesc2& ThingBlockDesc() {
  static ParamBlockDesc2 desc(
      0, L"ThingParams", 0, &gThingDesc, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0,
      {MapDef(0, kMainDialog, 201), MapDef(1, kMoreDialog, 202)},
      {ParamDef(kTargets, L"targets", TYPE_INODE_TAB, P_VARIABLE_SIZE)
           .Accessor(&Accessor())
           .NodeList(0, kTargetList, kTargetAdd, 0, kTargetRemove),
       ParamDef(kShape, L"shape", TYPE_INODE).PickNode(0, kShapePick, 401),
       ParamDef(kWidth, L"width", TYPE_FLOAT, P_ANIMATABLE)
           .Default(2.5f)
           .Range(0.5, 10.0)
           .Accessor(&Accessor())
           .LocalName(501)
           .Spinner(1, EDITTYPE_FLOAT, kWidthEdit, kWidthSpin, 0.1f),
       ParamDef(kCount, L"count", TYPE_INT)
           .Default(7)
           .Range(1, 20)
           .Accessor(&Accessor())
           .Spinner(1, EDITTYPE_INT, kCountEdit, kCountSpin, 1.0f),
       ParamDef(kOn, L"on", TYPE_BOOL).Default(1).Accessor(&Accessor()).CheckBox(1, kOnCheck),
       ParamDef(kMode, L"mode", TYPE_INT)
           .Default(1)
           .Range(0, 2)
           .Accessor(&Accessor())
           .ComboBox(1, kModeCombo, {301, 302, 303}),
       ParamDef(kSize, L"size", TYPE_WORLD).Default(10.0).Range(0.01, 1000.0),
       ParamDef(kTint, L"tint", TYPE_RGBA).Default(Color(0.25f, 0.5f, 1.0f)),
       ParamDef(kOffset, L"offset", TYPE_POINT3).Default(Point3(1, 2, 3)),
       ParamDef(kWeights, L"weights", TYPE_FLOAT_TAB, P_ANIMATABLE, 2)
           .Default(0.5)
           .Accessor(&Accessor()),
       ParamDef(kRadio, L"radio", TYPE_INT).Default(2).Radio(1, {kRadio0, kRadio1, kRadio2})});
  return desc;
}

// The description must exist before the first object asks its descriptor for blocks.
const bool gDescReady = (ThingBlockDesc(), true);

// Fills pblock2, which BuildMesh uses without a null check.
ParamThing::ParamThing() {
  gThingDesc.MakeAutoParamBlocks(this);
}

// Makes one right triangle whose two legs are as long as kWidth; a width of 5.5 puts vertex 1 at
// (5.5, 0, 0). The read narrows the interval from FOREVER, so a constant width keeps the mesh
// valid for good, while a keyed one forces a rebuild at other times.
void ParamThing::BuildMesh(TimeValue t) {
  Interval valid = FOREVER;
  float w = 0.0f;
  pblock2->GetValue(kWidth, t, w, valid);
  mesh.setNumVerts(3);
  mesh.setVert(0, Point3(0, 0, 0));
  mesh.setVert(1, Point3(w, 0, 0));
  mesh.setVert(2, Point3(0, w, 0));
  mesh.setNumFaces(1);
  mesh.faces[0].setVerts(0, 1, 2);
  ivalid = valid;
}

// The constructor has already given the copy a block of defaults; replacing reference 0 swaps it
// for a clone of this thing's block, keys included.
ReferenceTarget* ParamThing::Clone(RemapDir& remap) {
  auto* copy = new ParamThing;
  copy->ReplaceReference(0, remap.CloneRef(pblock2));
  BaseClone(this, copy, remap);
  return copy;
}

void ParamThing::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
  gThingDesc.BeginEditParams(ip, this, flags, prev);
}

void ParamThing::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
  gThingDesc.EndEditParams(ip, this, flags, next);
}

void ParamTest::SetUp() {
  HostTest::SetUp();
  // The class must be in the directory for a scene file to be able to create the thing again on
  // load.
  host::ClassDirectory::Instance().Register(&gThingDesc, L"param-tests");
  Acc().calls.clear();
  // A test may leave the flag set, and the accessor is shared.
  Acc().doubleWidth = false;
}

void ParamTest::TearDown() {
  // The scene goes first, while its class is still registered. The log is emptied last because its
  // entries hold raw pointers to owners.
  HostTest::TearDown();
  host::ClassDirectory::Instance().UnregisterOwner(L"param-tests");
  Acc().calls.clear();
}

}  // namespace tn::test
