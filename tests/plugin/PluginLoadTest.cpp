// The plug-in module as the host loads it: its exports, its four classes, its script functions
// and a tornado saved and loaded through the loaded classes.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "host/ClassDirectory.h"
#include "host/Max.h"
#include "host/PluginLoader.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

namespace {

// The path comes from the build as UTF-8. The loader takes it as wide text, while dlopen in the
// first test takes the macro itself, so both refer to the same module file.
const std::wstring kModule = platform::FromUtf8(TN_PLUGIN_MODULE);
constexpr Class_ID kTornado(0x5e2c1c01, 0x2b8e41d7);

// Loads the module for each test and unloads it afterwards, with an empty scene on both sides, so
// a test can't see nodes or class registrations left by the one before.
class PluginLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCOREInterface()->FileReset(TRUE);
    std::wstring report;
    lib_ = host::PluginLoader::Instance().Load(kModule, report);
    // A failed load stops here and the test body is not run, but TearDown still is, with lib_
    // null. That is why the unload there is guarded.
    ASSERT_NE(lib_, nullptr) << platform::ToUtf8(report);
  }
  void TearDown() override {
    // The scene has to be emptied before the module goes. Objects made by its classes run the
    // module's code, destructors included, and deleting them after the unload would call into
    // memory that is no longer mapped.
    GetCOREInterface()->FileReset(TRUE);
    if (lib_) {
      EXPECT_TRUE(host::PluginLoader::Instance().Unload(lib_));
    }
  }
  const host::PluginLibrary* lib_ = nullptr;
};

TEST_F(PluginLoad, ExportsAndClassTable) {
  EXPECT_EQ(lib_->Version(), 0x65904000u);
  EXPECT_EQ(lib_->Description(), L"QuorvaneTornado - GPU tornado by QuorvaneFX");
  EXPECT_EQ(lib_->ReportedClassCount(), 4);
  ASSERT_EQ(lib_->Classes().size(), 4u);
  // One expected descriptor per row, in the order the module hands them out by index. A null
  // internal name means that column is not compared for the row.
  struct Row {
    const wchar_t* name;
    const wchar_t* internal;
    SClass_ID super;
    Class_ID id;
    const wchar_t* category;
    bool isPublic;
  };
  const Row rows[] = {
      {L"QuorvaneTornado", L"QuorvaneTornado", 0x10, Class_ID(0x5e2c1c01, 0x2b8e41d7),
       L"QuorvaneFX", true},
      {L"QuorvaneTornado Wet", L"QuorvaneTornadoWet", 0xC10, Class_ID(0x5e2c1c02, 0x2b8e41d8),
       L"3D Maps", true},
      {L"QuorvaneTornado Wind", L"QuorvaneTornadoWind", 0x830, Class_ID(0x5e2c1c03, 0x2b8e41d9),
       L"QuorvaneFX", true},
      {L"QuorvaneTornadoWindBinding", nullptr, 0x820, Class_ID(0x5e2c1c04, 0x2b8e41da), L"", false},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ClassDesc* cd = lib_->ClassDescAt(i);
    ASSERT_NE(cd, nullptr);
    // The indexed getter and the list must give the same pointer, not just equal contents.
    EXPECT_EQ(cd, lib_->Classes()[static_cast<size_t>(i)]);
    EXPECT_STREQ(cd->ClassName(), rows[i].name);
    EXPECT_STREQ(cd->NonLocalizedClassName(), rows[i].name);
    if (rows[i].internal) {
      EXPECT_STREQ(cd->InternalName(), rows[i].internal);
    }
    EXPECT_EQ(cd->SuperClassID(), rows[i].super);
    EXPECT_EQ(cd->ClassID(), rows[i].id);
    EXPECT_STREQ(cd->Category(), rows[i].category);
    EXPECT_EQ(cd->IsPublic() != 0, rows[i].isPublic);
    // Finding the descriptor by superclass and class id shows that loading also registered it with
    // the host, which is how CreateInstance in the later tests can reach it.
    EXPECT_EQ(host::ClassDirectory::Instance().Find(rows[i].super, rows[i].id), cd);
  }
  // Valid indices are 0 to 3. One past the end and a negative index must both give null.
  EXPECT_EQ(lib_->ClassDescAt(4), nullptr);
  EXPECT_EQ(lib_->ClassDescAt(-1), nullptr);
  // The descriptors share the module handle, which is the module's own.
  EXPECT_NE(lib_->ClassDescAt(0)->HInstance(), nullptr);
  EXPECT_EQ(lib_->ClassDescAt(1)->HInstance(), lib_->ClassDescAt(0)->HInstance());
  EXPECT_EQ(lib_->ClassDescAt(2)->HInstance(), lib_->ClassDescAt(0)->HInstance());

  // RTLD_NOLOAD returns a handle only when the module is already in the process, so this inspects
  // the image the loader opened and doesn't map a second one. It still adds a reference, which the
  // dlclose below gives back; otherwise the unload in TearDown would not be the last release.
  void* handle = dlopen(TN_PLUGIN_MODULE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  // The export is a variable, so dlsym gives its address and the value is read through the
  // pointer.
  const auto* optimus = static_cast<const int*>(dlsym(handle, "NvOptimusEnablementCuda"));
  ASSERT_NE(optimus, nullptr);
  EXPECT_EQ(*optimus, 1);
  auto init = reinterpret_cast<int (*)()>(dlsym(handle, "LibInitialize"));
  auto shut = reinterpret_cast<int (*)()>(dlsym(handle, "LibShutdown"));
  ASSERT_TRUE(init && shut);
  // Both names must resolve to one address: a single function serves as start-up and shutdown
  // entry. Calling it again on the loaded module must still return 1.
  EXPECT_EQ(reinterpret_cast<void*>(init), reinterpret_cast<void*>(shut));
  EXPECT_EQ(init(), 1);
  dlclose(handle);
}

TEST_F(PluginLoad, ScriptFunctionsAndClasses) {
  EXPECT_TRUE(host::HasScriptFunction(L"tornadoInfo"));
  EXPECT_TRUE(host::HasScriptFunction(L"tornadoCommand"));
  auto* obj = static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, kTornado));
  ASSERT_NE(obj, nullptr);
  INode* node = GetCOREInterface()->CreateObjectNode(obj, L"tornado");
  host::ScriptCall info =
      host::CallScriptFunction(L"tornadoInfo", {host::ScriptValue::OfNode(node)});
  ASSERT_TRUE(info.ok) << platform::ToUtf8(info.error);
  ASSERT_TRUE(info.result.IsString());
  EXPECT_EQ(info.result.s.rfind(L"version=", 0), 0u);
  // The frame is the lowest 32-bit integer, the value reported before anything has been simulated.
  // The spaces around the keys are part of the match, so capacity=0 can't be satisfied by a longer
  // number. The text after gpu= further on is left open.
  EXPECT_NE(info.result.s.find(L" frame=-2147483648 dust=0 debris=0 cloud=0 capacity=0 "),
            std::wstring::npos)
      << platform::ToUtf8(info.result.s);
  EXPECT_NE(info.result.s.find(L" cacheFrames=0 cacheMB=0 collider=0x0 bursts=0 gpu="),
            std::wstring::npos)
      << platform::ToUtf8(info.result.s);
  EXPECT_NE(info.result.s.find(L" instCalls=0 instLast=0 instBy="), std::wstring::npos);

  // A node without an object is a valid argument: the call succeeds and answers with a sentence.
  // Leaving the argument out is a failed call, and its error must name the function.
  INode* plain = GetCOREInterface()->CreateObjectNode(nullptr, L"plain");
  info = host::CallScriptFunction(L"tornadoInfo", {host::ScriptValue::OfNode(plain)});
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.result.s, L"not a QuorvaneTornado");
  info = host::CallScriptFunction(L"tornadoInfo", {});
  EXPECT_FALSE(info.ok);
  EXPECT_NE(info.error.find(L"tornadoInfo"), std::wstring::npos);
  host::ScriptCall cmd = host::CallScriptFunction(
      L"tornadoCommand", {host::ScriptValue::OfNode(node), host::ScriptValue::Text(L"status")});
  EXPECT_TRUE(cmd.ok) << platform::ToUtf8(cmd.error);
  // The command text is required; the node alone makes the call fail.
  cmd = host::CallScriptFunction(L"tornadoCommand", {host::ScriptValue::OfNode(node)});
  EXPECT_FALSE(cmd.ok);

  // The space warp by its script name, with its block's properties.
  Animatable* wind = host::CreateScriptObject(L"QuorvaneTornadoWind");
  ASSERT_NE(wind, nullptr);
  INode* windNode = GetCOREInterface()->CreateObjectNode(static_cast<Object*>(wind), L"wind");
  ASSERT_NE(windNode, nullptr);
  // 2.5 has an exact binary form, so it can be read back with plain equality.
  EXPECT_TRUE(host::SetScriptProperty(wind, L"strength", host::ScriptValue::Real(2.5f)));
  EXPECT_TRUE(host::SetScriptProperty(wind, L"tornado", host::ScriptValue::OfNode(node)));
  host::ScriptValue v;
  EXPECT_TRUE(host::GetScriptProperty(wind, L"strength", &v));
  EXPECT_EQ(v.f, 2.5f);
  EXPECT_NE(host::FindScriptClass(L"QuorvaneTornadoWet"), nullptr);
}

TEST_F(PluginLoad, ATornadoSavedAndLoadedThroughTheModule) {
  tn::test::TempDir dir;
  Interface* ip = GetCOREInterface();
  auto* obj = static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, kTornado));
  ASSERT_NE(obj, nullptr);
  INode* node = ip->CreateObjectNode(obj, L"storm");
  IParamBlock2* pb = obj->GetParamBlock(0);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->NumParams(), 174);
  // Parameters are addressed by number here. The value is a marker to look for after the reload.
  pb->SetValue(50, 0, 99.0f);  // maxWind
  // With animation on, each SetNodeTM sets a key at its own time. With it off, the second call
  // would move the whole node instead of adding a position at tick 4800, which is one second. The
  // mode is global, so it is switched off again straight after.
  AnimateOn();
  node->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
  node->SetNodeTM(4800, TransMatrix(Point3(400, 100, 0)));
  AnimateOff();
  const std::wstring file = dir.Wide("storm.qscene");
  ASSERT_TRUE(ip->SaveToFile(file.c_str())) << platform::ToUtf8(ip->LastFileReport());
  // Emptying the scene first means the node found below can only have come from the file.
  ip->FileReset(TRUE);
  ASSERT_TRUE(ip->LoadFromFile(file.c_str())) << platform::ToUtf8(ip->LastFileReport());
  INode* back = ip->GetINodeByName(L"storm");
  ASSERT_NE(back, nullptr);
  Object* loaded = back->GetObjectRef();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ClassID(), kTornado);
  EXPECT_EQ(loaded->GetParamBlock(0)->GetFloat(50, 0), 99.0f);
  // The parameter above must come back exactly, while the position is rebuilt through a matrix and
  // gets a small tolerance.
  EXPECT_NEAR(back->GetNodeTM(4800).GetTrans().x, 400.0f, 1e-3f);
}

}  // namespace
