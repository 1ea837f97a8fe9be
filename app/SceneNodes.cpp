#include "app/SceneNodes.h"

namespace app {

Mesh BoxMesh(float x0, float y0, float x1, float y1, float height) {
  Mesh m;
  m.setNumVerts(8);
  for (int i = 0; i < 8; ++i)
    m.setVert(i, (i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? height : 0.0f);
  static const int kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                    {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                    {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  m.setNumFaces(12);
  for (int f = 0; f < 12; ++f) m.faces[f].setVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
  return m;
}

Mesh PlaneMesh(float x0, float y0, float x1, float y1) {
  Mesh m;
  m.setNumVerts(4);
  m.setVert(0, x0, y0, 0);
  m.setVert(1, x1, y0, 0);
  m.setVert(2, x1, y1, 0);
  m.setVert(3, x0, y1, 0);
  m.setNumFaces(2);
  m.faces[0].setVerts(0, 1, 2);
  m.faces[1].setVerts(0, 2, 3);
  return m;
}

INode* MeshNode(Interface* ip, const Mesh& mesh, const wchar_t* name) {
  TriObject* tri = CreateNewTriObject();
  tri->GetMesh() = mesh;
  return ip->CreateObjectNode(tri, name);
}

void PlaceNode(INode* node, const Matrix3& local, const Point3& position,
               const std::vector<std::pair<int, Point3>>& keys) {
  if (keys.empty()) {
    node->SetNodeTM(0, local * TransMatrix(position));
    return;
  }
  const int tpf = GetTicksPerFrame();
  AnimateOn();
  for (const auto& [frame, at] : keys) node->SetNodeTM(frame * tpf, local * TransMatrix(at));
  AnimateOff();
}

}  // namespace app

namespace app {

INode* AddTornadoNode(Interface* ip, const wchar_t* name) {
  constexpr Class_ID kTornado(0x5e2c1c01, 0x2b8e41d7);
  auto* obj = static_cast<Object*>(ip->CreateInstance(GEOMOBJECT_CLASS_ID, kTornado));
  return obj ? ip->CreateObjectNode(obj, name) : nullptr;
}

}  // namespace app
