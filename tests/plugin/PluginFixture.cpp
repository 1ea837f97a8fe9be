/*
 * Puts the headless host back to a known state around each test and supplies the helpers that make
 * a tornado, key its node and read its parameters. SetUp and TearDown run the same reset, so a
 * test starts from it even if something ran before outside this fixture. Class registration
 * happens in SetUp only, after the reset.
 */
#include "tests/plugin/PluginFixture.h"

#include "host/ClassDirectory.h"
#include "plugin/TornadoObjClassDesc.h"
#include "wetmap/TornadoWetDesc.h"
#include "wind/TornadoWindDesc.h"

namespace tn::test {
namespace {

void ResetHost() {
  AnimateOff();
  Interface* ip = GetCOREInterface();
  ip->FileReset(TRUE);
  ip->ClearRecords();
  ip->GetActiveViewExp().Reset();
  for (IParamMap2* m : host::OpenParamMaps()) DestroyCPParamMap2(m);
  for (const host::RollupPage& page : host::RollupPages()) ip->DeleteRollupPage(page.window);
  host::ClearScriptLog();
  host::ClearScriptHandlers();
  SetFrameRate(30);
  SetSystemUnitInfo(UNITS_METERS, 1.0f);
}

}  // namespace

void PluginTest::SetUp() {
  ResetHost();
  // The directory is a shared instance, so each class is looked up first and registered only if an
  // earlier test hasn't done so.
  host::ClassDirectory& dir = host::ClassDirectory::Instance();
  for (ClassDesc* cd : {static_cast<ClassDesc*>(&TheTornadoObjClassDesc()),
                        static_cast<ClassDesc*>(&TheTornadoWetDesc()),
                        static_cast<ClassDesc*>(&TheTornadoWindDesc()),
                        static_cast<ClassDesc*>(&TheTornadoWindModDesc())})
    if (!dir.Find(cd->SuperClassID(), cd->ClassID())) dir.Register(cd, L"plugin test");
}

void PluginTest::TearDown() {
  ResetHost();
}

TornadoObj* PluginTest::NewTornado(INode** node, const wchar_t* name) {
  auto* obj =
      static_cast<TornadoObj*>(static_cast<Animatable*>(TheTornadoObjClassDesc().Create(FALSE)));
  INode* n = Ip()->CreateObjectNode(obj, name);
  if (node) *node = n;
  return obj;
}

// Leaves animate mode off afterwards, even if it was on before the call.
void PluginTest::KeyPosition(INode* node, int frame, const Point3& p) {
  AnimateOn();
  node->SetNodeTM(Frame(frame), TransMatrix(p));
  AnimateOff();
}

// Gives 0 if GetValue writes nothing; its result and the validity interval are dropped.
float ParamFloat(TornadoObj* obj, ParamID id, TimeValue t) {
  float v = 0.0f;
  Interval valid = FOREVER;
  obj->pblock2->GetValue(id, t, v, valid);
  return v;
}

int ParamInt(TornadoObj* obj, ParamID id, TimeValue t) {
  int v = 0;
  Interval valid = FOREVER;
  obj->pblock2->GetValue(id, t, v, valid);
  return v;
}

}  // namespace tn::test
