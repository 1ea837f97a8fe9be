/*
 * Checks how plug-in libraries are loaded, refused, used and unloaded, with real libraries whose
 * paths the build supplies. Loading puts a library's classes into the class directory, from where
 * the tests create objects, save and reload them, and place one with simulated mouse clicks.
 * PluginExports reaches into the same library for functions that reveal the plug-in's inner state.
 * Order matters throughout: objects have to be gone before the code behind them is unloaded, which
 * TearDown and the unloading test both observe.
 */
#include <gtest/gtest.h>

#include "host/CreateSession.h"
#include "host/PluginLoader.h"
#include "host/SceneFile.h"
#include "platform/SharedLibrary.h"
#include "tests/host/HostFixture.h"

using tn::test::ExpectNear;
using tn::test::HostTest;

namespace {

// Has to equal the id the test plug-in declares for its box; the first test compares the two.
constexpr Class_ID kBoxClassID(0x7e570b01, 0x1a2b3c4d);

// The build passes these paths as narrow strings, while the loader takes wide ones.
const std::wstring kPlugin = platform::FromUtf8(TN_TEST_PLUGIN);
const std::wstring kOtherApiPlugin = platform::FromUtf8(TN_TEST_PLUGIN_OTHER_API);
const std::wstring kNotAPlugin = platform::FromUtf8(TN_TEST_NOT_A_PLUGIN);

// The test exports of the plug-in, found the way the loader finds its entry points.
class PluginExports {
 public:
  // Opens the library a second time. A process shares one copy of a loaded library, so the exports
  // see the same globals as the loader's handle. Used as a local, it closes its handle before
  // TearDown unloads the plug-ins.
  PluginExports() : lib_(platform::OpenSharedLibrary(kPlugin, nullptr)) {}
  ~PluginExports() { platform::CloseSharedLibrary(lib_); }
  template <class Fn>
  Fn Get(const char* name) {
    // Nothing checks that Fn matches the real signature, so the caller must state it exactly. The
    // result is usable only while the library stays open.
    return reinterpret_cast<Fn>(platform::SharedLibrarySymbol(lib_, name));
  }

 private:
  platform::SharedLibrary* lib_;
};

class PluginLoaderTest : public HostTest {
 protected:
  void TearDown() override {
    HostTest::TearDown();  // no object of a plug-in class may outlive its library
    host::PluginLoader::Instance().UnloadAll();
  }
  static const host::PluginLibrary* LoadTestPlugin() {
    std::wstring report;
    const host::PluginLibrary* lib = host::PluginLoader::Instance().Load(kPlugin, report);
    // ASSERT works only in functions returning void, so this merely records the failure and
    // callers assert on the returned pointer.
    EXPECT_NE(lib, nullptr) << platform::ToUtf8(report);
    return lib;
  }
};

TEST_F(PluginLoaderTest, LoadsALibraryAndListsItsClasses) {
  std::wstring report;
  const host::PluginLibrary* lib = host::PluginLoader::Instance().Load(kPlugin, report);
  ASSERT_NE(lib, nullptr) << platform::ToUtf8(report);
  EXPECT_NE(report.find(L"2 of 2 classes"), std::wstring::npos) << platform::ToUtf8(report);
  EXPECT_EQ(lib->Version(), 0x65904000u);
  EXPECT_EQ(lib->Description(), L"Host test plug-in");
  EXPECT_EQ(lib->ReportedClassCount(), 2);
  ASSERT_EQ(lib->Classes().size(), 2u);
  EXPECT_STREQ(lib->Classes()[0]->ClassName(), L"TestBox");
  EXPECT_EQ(lib->Classes()[0]->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_EQ(lib->Classes()[0]->ClassID(), kBoxClassID);
  EXPECT_STREQ(lib->Classes()[0]->Category(), L"Host Tests");
  EXPECT_NE(lib->Classes()[0]->HInstance(), nullptr);
  EXPECT_STREQ(lib->Classes()[1]->ClassName(), L"TestTag");
  // With two classes the valid indexes are 0 and 1; both neighbours of that range give null.
  EXPECT_EQ(lib->ClassDescAt(2), nullptr);
  EXPECT_EQ(lib->ClassDescAt(-1), nullptr);
  // The directory holds the library's own descriptor, not a copy.
  EXPECT_EQ(host::ClassDirectory::Instance().Find(GEOMOBJECT_CLASS_ID, kBoxClassID),
            lib->Classes()[0]);

  // Loading again gives the same library without initialising it twice.
  EXPECT_EQ(host::PluginLoader::Instance().Load(kPlugin, report), lib);
  PluginExports exports;
  auto initCount = exports.Get<int (*)()>("TestPluginInitCount");
  ASSERT_NE(initCount, nullptr);
  // Still 1 after two loads, so the second did not run the plug-in's start-up again.
  EXPECT_EQ(initCount(), 1);
}

TEST_F(PluginLoaderTest, RefusesOtherVersionsAndLibrariesThatAreNoPlugins) {
  std::wstring report;
  // Each refusal has its own message, so the report tells a wrong version from a library without
  // plug-in entry points and from a file that cannot be opened.
  EXPECT_EQ(host::PluginLoader::Instance().Load(kOtherApiPlugin, report), nullptr);
  EXPECT_NE(report.find(L"API 65"), std::wstring::npos) << platform::ToUtf8(report);
  EXPECT_EQ(host::PluginLoader::Instance().Load(kNotAPlugin, report), nullptr);
  EXPECT_NE(report.find(L"is not a plug-in"), std::wstring::npos) << platform::ToUtf8(report);
  EXPECT_EQ(host::PluginLoader::Instance().Load(L"/nonexistent/plugin.so", report), nullptr);
  EXPECT_NE(report.find(L"Cannot load"), std::wstring::npos);
  // A refused library must leave nothing behind, neither in the loader nor in the class directory.
  EXPECT_TRUE(host::PluginLoader::Instance().Libraries().empty());
  EXPECT_EQ(host::ClassDirectory::Instance().Find(GEOMOBJECT_CLASS_ID, kBoxClassID), nullptr);
}

TEST_F(PluginLoaderTest, PluginObjectsAreCreatedSavedLoadedAndCloned) {
  ASSERT_NE(LoadTestPlugin(), nullptr);
  PluginExports exports;
  auto setData = exports.Get<void (*)(void*, const wchar_t*, int)>("TestBoxSetData");
  auto label = exports.Get<const wchar_t* (*)(void*)>("TestBoxLabel");
  auto markCount = exports.Get<int (*)(void*)>("TestBoxMarkCount");
  ASSERT_TRUE(setData && label && markCount);

  auto* box = static_cast<GeomObject*>(CreateInstance(GEOMOBJECT_CLASS_ID, kBoxClassID));
  ASSERT_NE(box, nullptr);
  setData(box, L"hello", 3);
  // The box keeps its size controller as reference 1.
  auto* size = dynamic_cast<Control*>(box->GetReference(1));
  ASSERT_NE(size, nullptr);
  AnimateOn();
  float v = 10.0f;
  size->SetValue(0, &v);
  v = 30.0f;
  // The keys are 10 at tick 0 and 30 at tick 4800, so tick 2400 lies halfway and gives 20.
  size->SetValue(4800, &v);
  AnimateOff();
  INode* node = Ip()->CreateObjectNode(box);
  Box3 bounds;
  box->GetDeformBBox(2400, bounds);
  EXPECT_FLOAT_EQ(bounds.pmax.z, 20.0f);  // the keyed size, interpolated

  // A clone copies the controller too: changing the original leaves it alone.
  auto* copy = static_cast<GeomObject*>(CloneRefHierarchy(box));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetReference(1), box->GetReference(1));
  EXPECT_STREQ(label(copy), L"hello");
  v = 100.0f;
  // The keys become 100 and 120, since a write outside animate mode shifts them all by the same
  // amount. The copy must still read 10 at tick 0.
  size->SetValue(0, &v);  // moves every key by +90
  copy->GetDeformBBox(0, bounds);
  EXPECT_FLOAT_EQ(bounds.pmax.z, 10.0f);
  // The copy was never put on a node, so the test has to delete it.
  copy->DeleteThis();

  // Taken now because the reset destroys the node; the handle is stored with the scene and finds
  // the loaded one.
  const ULONG handle = node->GetHandle();
  std::vector<std::uint8_t> bytes;
  std::wstring report;
  ASSERT_TRUE(host::SaveSceneToMemory(bytes, report)) << platform::ToUtf8(report);
  // Empties the scene, so whatever is found below came from the saved bytes.
  Ip()->FileReset(TRUE);
  ASSERT_TRUE(host::LoadSceneFromMemory(bytes.data(), bytes.size(), report))
      << platform::ToUtf8(report);
  INode* loaded = Ip()->GetINodeByHandle(handle);
  ASSERT_NE(loaded, nullptr);
  Object* obj = loaded->GetObjectRef();
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->ClassID(), kBoxClassID);
  EXPECT_STREQ(label(obj), L"hello");
  EXPECT_EQ(markCount(obj), 3);
  obj->GetDeformBBox(2400, bounds);
  // Halfway between the shifted keys: (100 + 120) / 2 = 110.
  EXPECT_FLOAT_EQ(bounds.pmax.z, 110.0f);
  EXPECT_EQ(GetKeyControlInterface(obj->GetReference(1))->GetNumKeys(), 2);
}

TEST_F(PluginLoaderTest, PluginObjectsAreCreatedWithTheMouse) {
  const host::PluginLibrary* lib = LoadTestPlugin();
  ASSERT_NE(lib, nullptr);
  std::wstring report;
  // Two clicks on the same spot finish the creation. Screen y grows downwards and world y upwards,
  // so (5, 6) lands at (5, -6, 0).
  INode* node =
      host::CreateInteractively(lib->Classes()[0], Ip()->GetActiveViewExp(),
                                {{MOUSE_POINT, {5, 6}, 0}, {MOUSE_POINT, {5, 6}, 0}}, report);
  ASSERT_NE(node, nullptr) << platform::ToUtf8(report);
  ExpectNear(node->GetNodeTM(0).GetTrans(), Point3(5, -6, 0));
  EXPECT_STREQ(node->GetName(), L"TestBox");
}

TEST_F(PluginLoaderTest, UnloadingRemovesTheClasses) {
  const host::PluginLibrary* lib = LoadTestPlugin();
  ASSERT_NE(lib, nullptr);
  // On a node, the box belongs to the scene, so the reset below removes it.
  Ip()->CreateObjectNode(static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, kBoxClassID)));
  std::vector<std::uint8_t> bytes;
  std::wstring report;
  ASSERT_TRUE(host::SaveSceneToMemory(bytes, report));
  // Has to come before Unload, as a remaining box would run code that is no longer there.
  Ip()->FileReset(TRUE);
  ASSERT_TRUE(host::PluginLoader::Instance().Unload(lib));
  EXPECT_EQ(host::ClassDirectory::Instance().Find(GEOMOBJECT_CLASS_ID, kBoxClassID), nullptr);
  EXPECT_EQ(CreateInstance(GEOMOBJECT_CLASS_ID, kBoxClassID), nullptr);
  // The bytes still name the box class, which nothing provides any more, so loading fails with a
  // report and not with an incomplete scene.
  EXPECT_FALSE(host::LoadSceneFromMemory(bytes.data(), bytes.size(), report));
  EXPECT_NE(report.find(L"no loaded plug-in provides"), std::wstring::npos);
}

}  // namespace
