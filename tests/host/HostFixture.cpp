/*
 * Builds the box geometry and scene nodes that the host tests share; MakeBoxNode wraps the mesh
 * from BoxMesh in an object and places its node.
 */
#include "tests/host/HostFixture.h"

namespace tn::test {

Mesh BoxMesh(const Point3& lo, const Point3& hi) {
  Mesh m;
  m.setNumVerts(8);
  for (int i = 0; i < 8; ++i) m.setVert(i, Box3(lo, hi)[i]);
  // Two triangles per side, wound counter-clockwise seen from outside.
  static const int kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                    {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                    {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  m.setNumFaces(12);
  for (int f = 0; f < 12; ++f) {
    m.faces[f].setVerts(kFaces[f][0], kFaces[f][1], kFaces[f][2]);
    m.faces[f].setEdgeVisFlags(1, 1, 0);
    // Faces come in pairs per side: 6 and 7 both give side 3, so smoothing bit 8 and material 3.
    m.faces[f].setSmGroup(1u << (f / 2));
    m.faces[f].setMatID(static_cast<MtlID>(f / 2));
  }
  return m;
}

INode* MakeBoxNode(const wchar_t* name, const Point3& lo, const Point3& hi, const Point3& pos) {
  TriObject* tri = CreateNewTriObject();
  tri->GetMesh() = BoxMesh(lo, hi);
  INode* node = GetCOREInterface()->CreateObjectNode(tri, name);
  // Keeps the placement from setting keys if animate is on.
  AnimateSuspend noKeys;
  node->SetNodeTM(0, TransMatrix(pos));
  return node;
}

}  // namespace tn::test
