#pragma once
// Box nodes for destruction tests: a closed mesh between two corners, in world space; and the
// sister city's object, found by its class name.
#include "host/GeomObject.h"
#include "host/Max.h"
#include "host/TriObject.h"

namespace tn::test {

/// A new node showing a closed box mesh from lo to hi (scene units), named name.
inline INode* NewBoxNode(const wchar_t* name, const Point3& lo, const Point3& hi) {
  auto* tri = new TriObject;
  Mesh& m = tri->GetMesh();
  m.setNumVerts(8);
  for (int i = 0; i < 8; ++i)
    m.setVert(i, (i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
  const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                            {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  m.setNumFaces(12);
  for (int f = 0; f < 12; ++f) m.faces[f].setVerts(faces[f][0], faces[f][1], faces[f][2]);
  return GetCOREInterface()->CreateObjectNode(tri, name);
}

/// Stands for the sister city plug-in's object.
class CityObject : public GeomObject {
 public:
  void GetClassName(MSTR& name, bool) const override { name = L"QuorvaneCity"; }
  Class_ID ClassID() override { return Class_ID(0x71c1, 0x71c2); }
};

}  // namespace tn::test
