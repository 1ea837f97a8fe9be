#pragma once
// A node's triangle mesh at one time in world space, as classification and the job rules read
// it: world vertices, each face's vertex indices, material id and corner UVWs. Main thread only.
#include <cstdint>
#include <vector>

#include "host/Box3.h"
#include "host/Point3.h"
#include "host/TimeValue.h"

class INode;

struct TnNodeMesh {
  std::vector<Point3> verts;       // world, scene units (object transform applied)
  std::vector<int32_t> faceVerts;  // three vertex indices per face
  std::vector<uint16_t> faceMat;   // the face's own material id
  std::vector<Point3> uvw;         // channel-1 UVW of each face corner, zeros without a map
  Box3 box;                        // world box of the vertices

  size_t FaceCount() const { return faceMat.size(); }
  const Point3& Corner(size_t face, int k) const {
    return verts[static_cast<size_t>(faceVerts[3 * face + static_cast<size_t>(k)])];
  }
};

/// The mesh of node's object at t; false when the object cannot become a triangle mesh. Faces
/// that name a missing vertex are left out.
bool ReadNodeMesh(INode* node, TimeValue t, TnNodeMesh& out);
