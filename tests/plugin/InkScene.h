#pragma once
// Scene pieces for the ink render's tests: box meshes and a camera, placed in scene units.
#include "host/CameraObject.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Matrix3.h"
#include "host/TriObject.h"

namespace tn::test {

/// A box of `size` scene units (12 triangles) with its low corner at `at`, shown by a new node.
template <typename T = TriObject>
INode* NewBoxNode(const wchar_t* name, const Point3& at, const Point3& size) {
  auto* tri = new T;
  Mesh& m = tri->GetMesh();
  m.setNumVerts(8);
  for (int k = 0; k < 8; ++k)
    m.setVert(k, Point3(k & 1 ? size.x : 0.0f, k & 2 ? size.y : 0.0f, k & 4 ? size.z : 0.0f));
  const int f[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                        {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
  m.setNumFaces(12);
  for (int i = 0; i < 12; ++i) m.faces[i].setVerts(DWORD(f[i][0]), DWORD(f[i][1]), DWORD(f[i][2]));
  INode* node = GetCOREInterface()->CreateObjectNode(tri, name);
  Matrix3 tm;
  tm.SetTrans(at);
  node->SetNodeTM(0, tm);
  return node;
}

/// A free camera at `at` looking along +y (image right +x, image up +z).
inline INode* NewCameraNode(const wchar_t* name, const Point3& at) {
  auto* camera = new host::FreeCamera;
  INode* node = GetCOREInterface()->CreateObjectNode(camera, name);
  node->SetNodeTM(0, Matrix3(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), at));
  return node;
}

}  // namespace tn::test
