#pragma once
// A fresh headless host for each test with the plug-in's classes known to the class directory,
// and a tornado node in a line.
#include <gtest/gtest.h>

#include "host/Max.h"
#include "plugin/TornadoObj.h"

namespace tn::test {

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static Interface* Ip() { return GetCOREInterface(); }
  /// A tornado made through its descriptor, shown by a new node named name.
  static TornadoObj* NewTornado(INode** node = nullptr, const wchar_t* name = L"tornado");
  /// Keys node's position at frame f (animate on for the call).
  static void KeyPosition(INode* node, int frame, const Point3& p);
  static TimeValue Frame(int f) { return f * GetTicksPerFrame(); }
};

/// Reads a float / int parameter of obj at t.
float ParamFloat(TornadoObj* obj, ParamID id, TimeValue t = 0);
int ParamInt(TornadoObj* obj, ParamID id, TimeValue t = 0);

}  // namespace tn::test
