// The bridge as a sister plug-in sees it: a C unit reads the loaded module's table by offset.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "host/ClassDirectory.h"
#include "host/IParamBlock2.h"
#include "host/Max.h"
#include "host/PluginLoader.h"
#include "platform/Text.h"

extern "C" int BridgeReadInC(const char* module, void* node, int32_t t);

namespace {

TEST(BridgeTableC, SisterPluginReadsTheFrameByOffset) {
  GetCOREInterface()->FileReset(TRUE);
  std::wstring report;
  const host::PluginLibrary* lib =
      host::PluginLoader::Instance().Load(platform::FromUtf8(TN_PLUGIN_MODULE), report);
  ASSERT_NE(lib, nullptr) << platform::ToUtf8(report);
  auto* obj =
      static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, Class_ID(0x5e2c1c01, 0x2b8e41d7)));
  ASSERT_NE(obj, nullptr);
  IParamBlock2* pb = obj->GetParamBlock(0);
  pb->SetValue(23, 0, 0.1f);   // particlesM: the smallest pool
  pb->SetValue(200, 0, 64);    // volumeCells
  pb->SetValue(120, 0, 48);    // volumeRes
  pb->SetValue(199, 0, 1);     // inkStyle: the particle layer and render particles
  pb->SetValue(130, 0, 0);     // stormCloud off: its bake takes seconds
  pb->SetValue(31, 0, 60.0f);  // cloudBase
  pb->SetValue(32, 0, 4.0f);   // coreRadius
  INode* node = GetCOREInterface()->CreateObjectNode(obj, L"tornado");
  EXPECT_EQ(BridgeReadInC(TN_PLUGIN_MODULE, node, 0), 0);
  GetCOREInterface()->FileReset(TRUE);
  EXPECT_TRUE(host::PluginLoader::Instance().Unload(lib));
}

}  // namespace
