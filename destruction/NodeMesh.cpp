/*
 * Evaluates a node at one time, turns the result into a triangle mesh and copies it out as plain
 * arrays in world space. The vertices go first and grow the box; each kept face then adds three
 * indices, three UVWs and one material id, so the face arrays stay in step even when a face is
 * skipped.
 */
#include "destruction/NodeMesh.h"

#include "host/INode.h"
#include "host/Object.h"
#include "host/TriObject.h"

namespace {

// Texture coordinates count only where channel 1 carries map faces and vertices.
bool HasTextureMap(const Mesh& mesh) {
  return mesh.mapSupport(1) && mesh.getNumMapFaces(1) > 0 && mesh.getNumMapVerts(1) > 0;
}

}  // namespace

bool ReadNodeMesh(INode* node, TimeValue t, TnNodeMesh& out) {
  out = TnNodeMesh();
  if (!node) return false;
  Object* evaluated = node->EvalWorldState(t, TRUE).obj;
  if (!evaluated || !evaluated->CanConvertToType(triObjectClassID)) return false;
  Object* converted = evaluated->ConvertToType(t, triObjectClassID);
  auto* tri = dynamic_cast<TriObject*>(converted);
  if (!tri) {
    // ConvertToType may hand back the evaluated object itself, which the node's pipeline owns, so
    // only a different object is ours to delete.
    if (converted && converted != evaluated) converted->DeleteThis();
    return false;
  }
  Mesh& mesh = tri->GetMesh();
  const Matrix3 tm = node->GetObjectTM(t);
  const int nv = mesh.getNumVerts();
  out.verts.resize(static_cast<size_t>(nv));
  for (int i = 0; i < nv; ++i) {
    out.verts[static_cast<size_t>(i)] = mesh.getVert(i) * tm;
    out.box += out.verts[static_cast<size_t>(i)];
  }
  const bool mapped = HasTextureMap(mesh);
  const TVFace* mapFaces = mapped ? mesh.mapFaces(1) : nullptr;
  const UVVert* mapVerts = mapped ? mesh.mapVerts(1) : nullptr;
  const int mapFaceCount = mapped ? mesh.getNumMapFaces(1) : 0;
  const DWORD mapVertCount = mapped ? static_cast<DWORD>(mesh.getNumMapVerts(1)) : 0;
  for (int f = 0; f < mesh.getNumFaces(); ++f) {
    const Face& face = mesh.faces[f];
    if (face.v[0] >= static_cast<DWORD>(nv) || face.v[1] >= static_cast<DWORD>(nv) ||
        face.v[2] >= static_cast<DWORD>(nv))
      continue;
    for (int k = 0; k < 3; ++k) {
      out.faceVerts.push_back(static_cast<int32_t>(face.v[k]));
      // The corner keeps these zeros when its map face or map vertex index lies past the end of
      // channel 1.
      Point3 uv(0, 0, 0);
      if (mapped && f < mapFaceCount && mapFaces[f].t[k] < mapVertCount)
        uv = mapVerts[mapFaces[f].t[k]];
      out.uvw.push_back(uv);
    }
    out.faceMat.push_back(static_cast<uint16_t>(mesh.getFaceMtlIndex(f)));
  }
  // mesh, mapFaces and mapVerts point into the converted object and must not be used after this.
  if (converted != evaluated) converted->DeleteThis();
  return true;
}
