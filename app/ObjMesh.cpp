/*
 * Turns OBJ text into a triangle Mesh with tinyobjloader and refuses input that breaks a limit or
 * refers to vertices that do not exist. ReadObjMesh loads a file into memory and hands it to
 * ReadObjText, which checks the written numbers, runs the loader, checks the counts and values it
 * delivered and then fills the mesh. A failure returns false with a message in error. Since faces
 * are checked while they are being written, the mesh may be partly filled after a failure and is
 * to be used only on true.
 */
#include "app/ObjMesh.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <tiny_obj_loader.h>

#include "app/ObjNumbers.h"
#include "host/Mesh.h"

namespace app {
namespace {

// The shift gives 268435456, which still fits the 32 bits it is computed in.
constexpr std::uintmax_t kMaxObjBytes = 256u << 20;
constexpr size_t kMaxTriangles = 5000000;

}  // namespace

bool ReadObjMesh(const std::filesystem::path& path, Mesh& mesh, std::string& error) {
  std::error_code ec;
  // Turns away folders as well as missing files; with ec given, a failed query does not throw.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "the OBJ file " + path.string() + " cannot be read";
    return false;
  }
  const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (ec || bytes > kMaxObjBytes) {
    error = "the OBJ file " + path.string() + " is larger than 256 MB";
    return false;
  }
  // Binary mode keeps the bytes read equal to the size taken above; text mode on Windows would
  // shorten the line ends and make the read fall short.
  std::ifstream file(path, std::ios::binary);
  std::string text(static_cast<size_t>(bytes), '\0');
  if (!file || !file.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    error = "the OBJ file " + path.string() + " cannot be read";
    return false;
  }
  return ReadObjText(text, path.string(), mesh, error);
}

bool ReadObjText(const std::string& text, const std::string& name, Mesh& mesh, std::string& error) {
  const std::string file = "the OBJ file " + name;
  std::string why;
  // Runs before the loader because the words are still as written here and can be quoted with
  // their line; the loader's arrays hold neither.
  if (!CheckObjNumbers(text, why)) {
    error = file + " " + why;
    return false;
  }
  std::istringstream in(text);
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  // No material reader: an OBJ file never makes the runner open another file.
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, true, false)) {
    error = file + " cannot be read" + (err.empty() ? "" : ": " + err);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    return false;
  }
  const size_t verts = attrib.vertices.size() / 3;
  size_t triangles = 0;
  // The loader was asked to triangulate, so a quad counts as two.
  for (const tinyobj::shape_t& s : shapes) triangles += s.mesh.num_face_vertices.size();
  if (triangles == 0) {
    error = file + " has no faces";
    return false;
  }
  // Allows three vertices for each of the most faces permitted, 15000000 in all. Both bounds also
  // keep the casts to int below within range.
  if (triangles > kMaxTriangles || verts > 3 * kMaxTriangles) {
    error = file + " has more than 5000000 faces";
    return false;
  }
  for (float v : attrib.vertices)
    if (!std::isfinite(v)) {
      error = file + " has a vertex that is not a finite number";
      return false;
    }
  if (!mesh.setNumVerts(static_cast<int>(verts)) ||
      !mesh.setNumFaces(static_cast<int>(triangles))) {
    error = file + " is too large to hold";
    return false;
  }
  for (size_t i = 0; i < verts; ++i)
    mesh.setVert(static_cast<int>(i), attrib.vertices[3 * i], attrib.vertices[3 * i + 1],
                 attrib.vertices[3 * i + 2]);
  // face runs on over all shapes, while at restarts in each one: every shape has its own index
  // list, but all of them share one list of vertices.
  int face = 0;
  for (const tinyobj::shape_t& s : shapes) {
    size_t at = 0;
    for (unsigned char n : s.mesh.num_face_vertices) {
      // at + 3 may equal the size, as it does for the last triangle, but not exceed it.
      if (n != 3 || at + 3 > s.mesh.indices.size()) {
        error = file + " has a face that is not a triangle";
        return false;
      }
      int v[3];
      for (int k = 0; k < 3; ++k) {
        v[k] = s.mesh.indices[at + static_cast<size_t>(k)].vertex_index;
        // The loader's indices count from 0, so verts itself is already out of range.
        if (v[k] < 0 || static_cast<size_t>(v[k]) >= verts) {
          error = file + " has a face index out of range";
          return false;
        }
      }
      mesh.faces[face++].setVerts(v[0], v[1], v[2]);
      at += 3;
    }
  }
  return true;
}

}  // namespace app
