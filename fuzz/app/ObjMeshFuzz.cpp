// Arbitrary text as an OBJ file: the reader makes a mesh whose every face names one of its
// vertices and whose every vertex is finite, or refuses the text with a message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/ObjMesh.h"
#include "host/Mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Mesh mesh;
  std::string error;
  if (!app::ReadObjText(text, "fuzz.obj", mesh, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const int verts = mesh.getNumVerts();
  for (int i = 0; i < verts; ++i) {
    const Point3 p = mesh.getVert(i);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) __builtin_trap();
  }
  for (int f = 0; f < mesh.getNumFaces(); ++f)
    for (int k = 0; k < 3; ++k)
      if (mesh.faces[f].v[k] >= static_cast<DWORD>(verts)) __builtin_trap();
  return 0;
}
