// Writes the seed files of the scene-file fuzz target: scenes the host itself saves.
// Usage: make_scene_seeds FOLDER
#include <cstdio>
#include <string>

#include "host/Max.h"
#include "host/SceneFile.h"
#include "platform/Text.h"

namespace {

// A cube from the origin to (s, s, s). Corner i of a Box3 takes the far side in x, y and z by bits
// 0, 1 and 2 of i, so corner 5 is (s, 0, s); the face table relies on that order.
Mesh Box(float s) {
  Mesh m;
  m.setNumVerts(8);
  for (int i = 0; i < 8; ++i) m.setVert(i, Box3(Point3(0, 0, 0), Point3(s, s, s))[i]);
  static const int kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                    {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                    {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  m.setNumFaces(12);
  for (int f = 0; f < 12; ++f) {
    m.faces[f].setVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
    // Two triangles in a row make one side, so each side gets its own id: faces 0 and 1 get 0,
    // faces 10 and 11 get 5.
    m.faces[f].setMatID(static_cast<MtlID>(f / 2));
  }
  m.setMapSupport(1);
  m.setNumMapVerts(1, 8);
  // Channel 1 has as many map vertices as the mesh has vertices, so its faces can reuse the mesh's
  // indices.
  for (int f = 0; f < 12; ++f) m.mapFaces(1)[f].setTVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
  return m;
}

INode* BoxNode(const wchar_t* name, float s) {
  TriObject* tri = CreateNewTriObject();
  tri->GetMesh() = Box(s);
  return GetCOREInterface()->CreateObjectNode(tri, name);
}

// Saves whatever the global scene holds at the call, so the scene must be complete before it.
bool Write(const std::string& folder, const char* name) {
  std::wstring report;
  const std::wstring path = platform::FromUtf8(folder + "/" + name);
  if (!host::SaveScene(path, report)) {
    std::fprintf(stderr, "%s\n", platform::ToUtf8(report).c_str());
    return false;
  }
  std::printf("%s\n", platform::ToUtf8(report).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_scene_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  Interface* ip = GetCOREInterface();
  bool ok = Write(folder, "empty.qscene");

  ip->FileReset(TRUE);
  INode* box = BoxNode(L"box", 2.0f);
  box->SetUserPropBuffer(L"QuorvaneCityPartKind = roof\r\nQuorvaneMass = 250\r\n");
  StdMat2* mat = NewDefaultStdMat();
  mat->SetName(L"brick");
  box->SetMtl(mat);
  // With animation on, the two matrices become keys: a move of 10 units and a turn of one radian
  // over 4800 ticks, which is one second.
  AnimateOn();
  box->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
  box->SetNodeTM(4800, RotateZMatrix(1.0f) * TransMatrix(Point3(10, 0, 0)));
  AnimateOff();
  // Write comes before && so that this scene is still written after an earlier one failed.
  ok = Write(folder, "animated_box.qscene") && ok;

  ip->FileReset(TRUE);
  SetFrameRate(24);
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  INode* parent = BoxNode(L"parent", 1.0f);
  INode* child = BoxNode(L"child", 0.5f);
  parent->AttachChild(child, 1);
  // The twin is given the parent's own object, so two nodes of this scene refer to one object.
  INode* twin = ip->CreateObjectNode(parent->GetObjectRef(), L"twin");
  MultiMtl* multi = NewDefaultMultiMtl();
  multi->SetNumSubMtls(2);
  multi->SetSubMtl(1, NewDefaultStdMat());
  twin->SetMtl(multi);
  // A link between nodes that are not parent and child, beside the hierarchy itself.
  twin->SetTarget(child);
  Control* vis = NewDefaultFloatController();
  twin->SetVisController(vis);
  ip->CreateObjectNode(
      static_cast<Object*>(CreateInstance(LIGHT_CLASS_ID, Class_ID(OMNI_LIGHT_CLASS_ID, 0))),
      L"light");
  ip->CreateObjectNode(
      static_cast<Object*>(CreateInstance(CAMERA_CLASS_ID, Class_ID(SIMPLE_CAM_CLASS_ID, 0))),
      L"camera");
  ok = Write(folder, "hierarchy.qscene") && ok;
  ip->FileReset(TRUE);
  return ok ? 0 : 1;
}
