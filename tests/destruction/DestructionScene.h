#pragma once
// A saved scene with a tornado crossing it for the destruction's object-level tests: its path
// keyed from (0, 0, 0) at frame 0 to (300, 0, 0) at frame 100 over an animation range of
// frames 0 to 100, lightning off (so the mesh holds only pieces and spark ribbons), the scene
// saved as shot.qscene in a fresh folder (so the cache has its place), and the destruction log
// in that folder.
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/INode.h"
#include "host/Interface.h"
#include "host/TriObject.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/DestructFixture.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace tn::test {

class DestructionScene : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    const char* old = std::getenv("QTN_LOG");
    hadLog_ = old != nullptr;
    if (old) savedLog_ = old;
    setenv("QTN_LOG", dir.File("qtn_destroy.log").string().c_str(), 1);
    Ip()->SetAnimRange(Interval(0, Frame(100)));
    obj = NewTornado(&node, L"storm");
    KeyPosition(node, 0, Point3(0, 0, 0));
    KeyPosition(node, 100, Point3(300, 0, 0));
    obj->pblock2->SetValue(tp::lightning, 0, 0);
    obj->pblock2->SetValue(tp::stormCloud, 0, 0);
    scene = dir.Wide("shot.qscene");
    ASSERT_TRUE(Ip()->SaveToFile(scene.c_str())) << Ip()->LastFileReport();
  }
  void TearDown() override {
    PluginTest::TearDown();
    if (hadLog_)
      setenv("QTN_LOG", savedLog_.c_str(), 1);
    else
      unsetenv("QTN_LOG");
  }

  /// A node of one triangle (for material and target handles).
  static INode* NewMeshNode(const wchar_t* name) {
    TriObject* tri = CreateNewTriObject();
    tri->GetMesh().setNumVerts(3);
    tri->GetMesh().setNumFaces(1);
    tri->GetMesh().faces[0].setVerts(0, 1, 2);
    return Ip()->CreateObjectNode(tri, name);
  }

  /// Puts the fixture's destruction, bursts and arcs on the object as a build would.
  void InstallFixture() {
    DestructFixture f = MakeDestructFixture();
    obj->destruct = f.destruct;
    obj->bursts = f.bursts;
    obj->sparkArcs = f.arcs;
    obj->destructBuilt = true;
    obj->destructSource = L"built";
  }

  std::string Log() const {
    std::string s, line;
    std::ifstream in(dir.File("qtn_destroy.log"));
    while (std::getline(in, line)) s += line + "\n";
    return s;
  }

  TempDir dir;
  std::wstring scene;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;

 private:
  bool hadLog_ = false;
  std::string savedLog_;
};

}  // namespace tn::test
