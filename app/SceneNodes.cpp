/*
 * Computes simple meshes from a few dimensions, wraps them in object nodes, and places nodes at
 * one spot or along position keys. The mesh functions touch no scene; MeshNode and AddTornadoNode
 * add nodes through the Interface they are given, and PlaceNode sets the transform of a node that
 * already exists.
 */
#include "app/SceneNodes.h"

#include <algorithm>
#include <cmath>

namespace app {

Mesh BoxMesh(float x0, float y0, float x1, float y1, float height) {
  Mesh m;
  m.setNumVerts(8);
  // The bits of i pick the corner: bit 0 takes x1, bit 1 y1 and bit 2 the height, so vertex 5 is
  // (x1, y0, height). The face table relies on this numbering.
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

Mesh ConeMesh(float r0, float r1, float height, int sides) {
  const int n = std::max(3, sides);
  Mesh m;
  // Ring vertices 0..n-1 at the bottom, n..2n-1 at the top, then the two cap centres.
  m.setNumVerts(2 * n + 2);
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    m.setVert(i, r0 * std::cos(a), r0 * std::sin(a), 0.0f);
    m.setVert(n + i, r1 * std::cos(a), r1 * std::sin(a), height);
  }
  m.setVert(2 * n, 0.0f, 0.0f, 0.0f);
  m.setVert(2 * n + 1, 0.0f, 0.0f, height);
  // Two triangles per side wall and one per side in both caps, so 16 sides give 34 vertices and 64
  // faces. The modulo below joins the last side to ring vertex 0.
  m.setNumFaces(4 * n);
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    m.faces[4 * i].setVerts(i, j, n + j);
    m.faces[4 * i + 1].setVerts(i, n + j, n + i);
    m.faces[4 * i + 2].setVerts(2 * n, j, i);
    m.faces[4 * i + 3].setVerts(2 * n + 1, n + i, n + j);
  }
  return m;
}

Mesh CylinderMesh(float r, float height, int sides) {
  return ConeMesh(r, r, height, sides);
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
  // Keys are given in frames but the node takes ticks. Animate mode must be on while the
  // transforms are set, or they would not become keys; position is ignored here.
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
