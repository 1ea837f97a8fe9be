/*
 * Follows the wind from its scene object to the force a particle gets: a field finds a tornado,
 * reads its vortex for the asked time and turns the wind at the particle into a force in scene
 * units. Lookup and caching are checked against a force computed from settings read afresh, and
 * the centimetre test against the vortex wind itself. Since a field holds its vortex per time,
 * tests that change a parameter ask again at a new time to see the change. Other tests cover the
 * binding that hands a field to particle systems, the icon and its mouse creation, and cloning.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "host/CreateSession.h"
#include "host/ParticleObject.h"
#include "host/RemapDir.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/PluginFixture.h"
#include "wind/TornadoWindDesc.h"
#include "wind/TornadoWindField.h"
#include "wind/TornadoWindMod.h"
#include "wind/TornadoWindObj.h"
#include "wind/WindForce.h"

namespace {

using tn::test::PluginTest;

// A particle system that keeps the fields it was given.
class Particles : public ParticleObject {
 public:
  // Stores the bare pointer without owning it, so a test can compare it with the address of the
  // binding's own field.
  void ApplyForceField(ForceField* ff) override { fields.push_back(ff); }
  // Answering to I_PARTICLEOBJ identifies this object as a particle system; other ids go to the
  // base class.
  void* GetInterface(ULONG id) override {
    return id == I_PARTICLEOBJ ? this : ParticleObject::GetInterface(id);
  }
  std::vector<ForceField*> fields;
};

class TornadoWind : public PluginTest {
 protected:
  TornadoWindObj* NewWind(INode** node = nullptr) {
    // Create returns an untyped pointer, so it is first read as Animatable and only then cast down
    // to the concrete class.
    auto* obj =
        static_cast<TornadoWindObj*>(static_cast<Animatable*>(TheTornadoWindDesc().Create()));
    INode* n = Ip()->CreateObjectNode(obj, L"wind");
    if (node) *node = n;
    return obj;
  }
  // The force the wind of `tornado` (at its node) gives a particle at rest at p (metres).
  static Point3 Expected(TornadoObj* tornado, INode* node, TimeValue t, const Point3& p,
                         float strength) {
    // ReadSimSettings fills all four records, but the force needs only the vortex.
    tn::VortexParams v;
    TnParticleSettings ps;
    TnGridSettings gs;
    TnViewSettings vs;
    tornado->ReadSimSettings(t, node, v, ps, gs, vs);
    // k is metres per scene unit, so p / k is the point in scene units: with 100 units to a metre,
    // k is 0.01 and 40 m becomes 4000 units.
    const float k = 1.0f / tornado->UnitsPerMetre(t);
    return tn::WindFieldForce(v, strength, k, p / k, Point3());
  }
};

TEST_F(TornadoWind, ClassesAndNames) {
  TornadoWindObj* wind = NewWind();
  MSTR name;
  wind->GetClassName(name);
  EXPECT_EQ(name, L"QuorvaneTornadoWind");
  EXPECT_STREQ(wind->GetObjectName(), L"QuorvaneTornado Wind");
  EXPECT_EQ(wind->SuperClassID(), WSM_OBJECT_CLASS_ID);
  EXPECT_EQ(wind->ClassID(), Class_ID(0x5e2c1c03, 0x2b8e41d9));
  ASSERT_NE(wind->pblock2, nullptr);
  EXPECT_EQ(wind->GetParamBlock(5), wind->pblock2) << "the block whatever the index";
  EXPECT_EQ(WindParamsDesc().ref_no, 2);
  EXPECT_EQ(wind->GetReference(0), wind->pblock2) << "set through 2, kept as its one block";
  float strength = 0, icon = 0;
  Interval valid = FOREVER;
  wind->pblock2->GetValue(windp::strength, 0, strength, valid);
  wind->pblock2->GetValue(windp::iconSize, 0, icon, valid);
  // Later tests pass 1.5 to Expected and rely on this default strength.
  EXPECT_EQ(strength, 1.5f);
  EXPECT_EQ(icon, 10.0f);
  // With no tornado picked, a field falls back to the first one found in the scene.
  EXPECT_EQ(wind->pblock2->GetINode(windp::tornado), nullptr);

  TornadoWindDesc& d = TheTornadoWindDesc();
  EXPECT_TRUE(d.IsPublic());
  EXPECT_STREQ(d.ClassName(), L"QuorvaneTornado Wind");
  EXPECT_STREQ(d.InternalName(), L"QuorvaneTornadoWind");
  EXPECT_STREQ(d.Category(), L"QuorvaneFX");
  EXPECT_EQ(d.HInstance(), TheTornadoObjClassDesc().HInstance());
  TornadoWindModDesc& m = TheTornadoWindModDesc();
  // The binding is hidden from the user because it is made through the wind's CreateWSMMod.
  EXPECT_FALSE(m.IsPublic());
  EXPECT_STREQ(m.ClassName(), L"QuorvaneTornadoWindBinding");
  EXPECT_STREQ(m.Category(), L"");
  EXPECT_EQ(m.SuperClassID(), WSM_CLASS_ID);
  EXPECT_EQ(m.ClassID(), Class_ID(0x5e2c1c04, 0x2b8e41da));
  auto* mod = static_cast<TornadoWindMod*>(static_cast<Animatable*>(m.Create()));
  EXPECT_EQ(mod->obRef, nullptr);
  EXPECT_EQ(mod->nodeRef, nullptr);
  mod->GetClassName(name);
  EXPECT_EQ(name, L"QuorvaneTornadoWindBinding");
  EXPECT_STREQ(mod->GetObjectName(), L"QuorvaneTornado Wind Binding");
  mod->DeleteThis();
}

TEST_F(TornadoWind, NoTornadoNoForce) {
  INode* node = nullptr;
  TornadoWindObj* wind = NewWind(&node);
  ForceField* ff = wind->GetForceField(node);
  ASSERT_NE(ff, nullptr);
  const Point3 f = ff->Force(0, Point3(40, 0, 5), Point3(), 0);
  EXPECT_EQ(f, Point3(0, 0, 0));
  // A field from GetForceField belongs to the caller, unlike the one a binding keeps inside
  // itself.
  ff->DeleteThis();
  // This field has no wind object at all, a different case from a wind that finds no tornado, yet
  // it must also give zero.
  TornadoWindField orphan;
  EXPECT_EQ(orphan.Force(0, Point3(40, 0, 5), Point3(), 0), Point3(0, 0, 0));
}

TEST_F(TornadoWind, FindsThePickedOrElseTheFirstTornado) {
  // The scene: a group node holding tornado B, then tornado A at the root; depth first finds B.
  INode* group = nullptr;
  INode* aNode = nullptr;
  INode* bNode = nullptr;
  TornadoWindObj* wind = NewWind(&group);  // a node without a tornado
  TornadoObj* b = NewTornado(&bNode, L"B");
  TornadoObj* a = NewTornado(&aNode, L"A");
  // This puts B one level deeper than A, so a breadth-first search would return A and fail the
  // check below.
  group->AttachChild(bNode);
  // B gets its own wind speed and position so that its force differs from A's; otherwise a wrong
  // pick would go unnoticed.
  b->pblock2->SetValue(tp::maxWind, 0, 120.0f);
  bNode->SetNodeTM(0, TransMatrix(Point3(30, 0, 0)));
  INode* found = nullptr;
  EXPECT_EQ(WindTornado(Ip()->GetRootNode(), found), b);
  EXPECT_EQ(found, bNode);

  const Point3 p(70, 10, 3);
  TornadoWindField field(wind, false);
  EXPECT_EQ(field.Force(0, p, Point3(), 0), Expected(b, bNode, 0, p, 1.5f)) << "none picked";
  wind->pblock2->SetValue(windp::tornado, 0, group);  // not a tornado
  // Time moves on with each parameter change because a second call at time 0 could answer from the
  // cached vortex.
  EXPECT_EQ(field.Force(1, p, Point3(), 0), Expected(b, bNode, 1, p, 1.5f));
  wind->pblock2->SetValue(windp::tornado, 0, aNode);
  wind->pblock2->SetValue(windp::strength, 0, 0.5f);
  const Point3 fa = field.Force(2, p, Point3(), 0);
  EXPECT_EQ(fa, Expected(a, aNode, 2, p, 0.5f));
  EXPECT_NE(fa, Expected(b, bNode, 2, p, 0.5f));
  EXPECT_TRUE(field.ready);
}

// The time is the cache key: a parameter edit shows up only when the field is asked for another
// time.
TEST_F(TornadoWind, AFieldKeepsItsVortexForOneTime) {
  INode* node = nullptr;
  TornadoObj* tornado = NewTornado(&node);
  TornadoWindObj* wind = NewWind();
  ForceField* ff = wind->GetForceField(nullptr);
  const Point3 p(45, 0, 4);
  const Point3 first = ff->Force(160, p, Point3(), 0);
  // The edit comes after the field has loaded time 160, so the next call tells a cached vortex
  // from a fresh one.
  tornado->pblock2->SetValue(tp::maxWind, 0, 140.0f);
  EXPECT_EQ(ff->Force(160, p, Point3(), 1), first) << "same time: the cached vortex";
  EXPECT_EQ(ff->Force(320, p, Point3(), 1), Expected(tornado, node, 320, p, 1.5f));
  EXPECT_NE(ff->Force(320, p, Point3(), 1), first);
  ff->DeleteThis();
}

TEST_F(TornadoWind, CentimetreScenesConvertBothWays) {
  // The unit is set before any force is asked for, since the field derives its scale from it.
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  INode* node = nullptr;
  TornadoObj* tornado = NewTornado(&node);
  TornadoWindObj* wind = NewWind();
  TornadoWindField field(wind, false);
  const Point3 metres(40, 0, 2);
  const Point3 f = field.Force(0, metres * 100.0f, Point3(), 0);
  EXPECT_NEAR(field.metresPerUnit, 0.01f, 1e-7f);
  float w[3];
  tn::VortexParams v;
  TnParticleSettings ps;
  TnGridSettings gs;
  TnViewSettings vs;
  tornado->ReadSimSettings(0, node, v, ps, gs, vs);
  // Taking the wind straight from the vortex keeps WindFieldForce out of the expected value, so a
  // unit error there cannot cancel out.
  v.WindAt(metres.x, metres.y, metres.z, w);
  // m/s^2 = force x 4800^2 / UnitsPerMetre.
  const double toSI = tn::WindForceToMetresPerSecond2(100.0);
  // A particle at rest accelerates at strength times wind. Here toSI is 4800 x 4800 / 100 =
  // 230400.
  EXPECT_NEAR(f.x * toSI, 1.5 * w[0], 1e-3);
  EXPECT_NEAR(f.y * toSI, 1.5 * w[1], 1e-3);
  EXPECT_NEAR(f.z * toSI, 1.5 * w[2], 1e-3);
}

TEST_F(TornadoWind, BindingHandsItsFieldToParticleSystems) {
  INode* warpNode = nullptr;
  TornadoWindObj* wind = NewWind(&warpNode);
  NewTornado();
  Modifier* m = wind->CreateWSMMod(warpNode);
  auto* mod = dynamic_cast<TornadoWindMod*>(m);
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->obRef, wind);
  EXPECT_EQ(mod->nodeRef, warpNode);
  EXPECT_EQ(mod->SuperClassID(), WSM_CLASS_ID);

  Particles particles;
  ObjectState os(&particles);
  ModContext mc;
  // The cache is made to look loaded for the very time about to be evaluated; without a reset, the
  // binding would reuse an old vortex.
  mod->field.cachedTime = 480;
  mod->ModifyObject(480, mc, &os, nullptr);
  ASSERT_EQ(particles.fields.size(), 1u);
  EXPECT_EQ(particles.fields[0], &mod->field);
  EXPECT_EQ(mod->field.owner, wind);
  EXPECT_EQ(mod->field.cachedTime, TIME_NegInfinity) << "reset at every binding";
  // The binding's own field is not freed by the particle system.
  particles.fields[0]->DeleteThis();
  EXPECT_EQ(mod->field.owner, wind);

  // An object that is no particle system gets nothing.
  TornadoObj* other = NewTornado(nullptr, L"other");
  ObjectState notParticles(other);
  mod->ModifyObject(0, mc, &notParticles, nullptr);
  EXPECT_EQ(particles.fields.size(), 1u);

  // The validity is a single instant, so the binding is evaluated again at each new time.
  EXPECT_EQ(mod->GetValidity(960), Interval(960, 960));
  Matrix3 tm, inv;
  // The deformer leaves points where they are, as the binding acts through the force field and not
  // by moving geometry.
  EXPECT_EQ(mod->GetDeformer(0, mc, tm, inv).Map(3, Point3(1, 2, 3)), Point3(1, 2, 3));

  DefaultRemapDir remap;
  auto* copy = dynamic_cast<TornadoWindMod*>(mod->Clone(remap));
  ASSERT_NE(copy, nullptr);
  // The clone refers to the same wind and node as the source; neither is duplicated.
  EXPECT_EQ(copy->obRef, wind);
  EXPECT_EQ(copy->nodeRef, warpNode);
  copy->DeleteMe();
  mod->DeleteMe();
}

TEST_F(TornadoWind, IconMesh) {
  TornadoWindObj* wind = NewWind();
  wind->pblock2->SetValue(windp::iconSize, 0, 30.0f);
  wind->UpdateMesh(0);
  const Mesh& mesh = wind->mesh;
  // Four rings of 12 vertices make 48, and three bands of 12 quads, two triangles each, make 72
  // faces.
  ASSERT_EQ(mesh.getNumVerts(), 48);
  ASSERT_EQ(mesh.getNumFaces(), 72);
  for (int j = 0; j < 4; ++j) {
    // The radius grows evenly from 0.12 to 0.5 of the icon size: 3.6 at the bottom ring and 15 at
    // the top for size 30. The height equals the icon size.
    const float r = (0.12f + j * 0.38f / 3.0f) * 30.0f;
    for (int k = 0; k < 12; ++k) {
      const Point3 v = mesh.getVert(12 * j + k);
      EXPECT_NEAR(std::hypot(v.x, v.y), r, 1e-4f);
      EXPECT_NEAR(v.z, j * 10.0f, 1e-4f);
    }
  }
  EXPECT_NEAR(mesh.getVert(3).x, 0.0f, 1e-5f);  // k = 3 is a quarter turn
  // Band 1, vertex 23 wraps to 12: faces (23, 12, 24) and (23, 24, 35).
  const Face& f0 = mesh.faces[2 * 23];
  const Face& f1 = mesh.faces[2 * 23 + 1];
  EXPECT_EQ(f0.v[0], 23u);
  EXPECT_EQ(f0.v[1], 12u);
  EXPECT_EQ(f0.v[2], 24u);
  EXPECT_EQ(f1.v[0], 23u);
  EXPECT_EQ(f1.v[1], 24u);
  EXPECT_EQ(f1.v[2], 35u);
  // Each triangle shows one edge: A runs along the ring from 23 to 12, C joins 35 to 23 between
  // rings. The diagonal from 23 to 24 stays hidden.
  EXPECT_EQ(f0.flags & EDGE_ALL, EDGE_A);
  EXPECT_EQ(f1.flags & EDGE_ALL, EDGE_C);
  EXPECT_TRUE(wind->ivalid.InInterval(4800)) << "the icon size is not animated";
}

TEST_F(TornadoWind, CreatingTheIconByDragging) {
  ViewExp& view = Ip()->GetActiveViewExp();
  std::wstring report;
  // A drag of 40 pixels gives an icon of 40 units (one unit a pixel on the plane).
  INode* node = host::CreateInteractively(&TheTornadoWindDesc(), view,
                                          {{MOUSE_POINT, IPoint2(10, 10)},
                                           {MOUSE_MOVE, IPoint2(30, 10)},
                                           {MOUSE_POINT, IPoint2(50, 10)}},
                                          report);
  ASSERT_NE(node, nullptr);
  auto* wind = dynamic_cast<TornadoWindObj*>(node->GetObjectRef());
  ASSERT_NE(wind, nullptr);
  float icon = 0;
  Interval valid = FOREVER;
  wind->pblock2->GetValue(windp::iconSize, 0, icon, valid);
  EXPECT_NEAR(icon, 40.0f, 1e-4f);
  // Less than 3 pixels of drag: no icon.
  EXPECT_EQ(host::CreateInteractively(
                &TheTornadoWindDesc(), view,
                {{MOUSE_POINT, IPoint2(10, 10)}, {MOUSE_POINT, IPoint2(11, 11)}}, report),
            nullptr);
  // The callback on its own: a short move still gives at least 0.01.
  TornadoWindObj* w =
      static_cast<TornadoWindObj*>(static_cast<Animatable*>(TheTornadoWindDesc().Create()));
  // Asking the object for its callback also points the callback at that object, so proc resizes w.
  auto* cb = static_cast<TornadoWindCreateCB*>(w->GetCreateMouseCallBack());
  EXPECT_EQ(cb->object, w);
  Matrix3 m;
  EXPECT_EQ(cb->proc(&view, MOUSE_POINT, 0, 0, IPoint2(5, 5), m), CREATE_CONTINUE);
  // The cursor has not moved, so the drag is zero and the size stops at its lower limit.
  EXPECT_EQ(cb->proc(&view, MOUSE_MOVE, 1, 0, IPoint2(5, 5), m), CREATE_CONTINUE);
  w->pblock2->GetValue(windp::iconSize, 0, icon, valid);
  EXPECT_EQ(icon, 0.01f);
  EXPECT_EQ(cb->proc(&view, MOUSE_ABORT, 1, 0, IPoint2(5, 5), m), CREATE_ABORT);
  // Without a view the drag cannot be measured, and creation ends.
  EXPECT_EQ(cb->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(5, 5), m), CREATE_STOP);
  w->DeleteMe();
}

TEST_F(TornadoWind, CloneCopiesTheBlock) {
  TornadoWindObj* wind = NewWind();
  wind->pblock2->SetValue(windp::strength, 0, 3.0f);
  DefaultRemapDir remap;
  auto* copy = dynamic_cast<TornadoWindObj*>(wind->Clone(remap));
  ASSERT_NE(copy, nullptr);
  // The copy needs a block of its own, or editing one wind would change the other.
  ASSERT_NE(copy->pblock2, wind->pblock2);
  float s = 0;
  Interval valid = FOREVER;
  copy->pblock2->GetValue(windp::strength, 0, s, valid);
  EXPECT_EQ(s, 3.0f);
  copy->DeleteMe();
}

}  // namespace
