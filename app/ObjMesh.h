#pragma once
// Triangle meshes from Wavefront OBJ files for the runner's scene files.
#include <filesystem>
#include <string>

class Mesh;

namespace app {

/// Reads the vertices and faces of the OBJ file at path into mesh (polygons fanned into
/// triangles; materials, normals and texture coordinates are not read). False with a reason on a
/// file that cannot be read, has no faces, a face index out of range or a coordinate that is no
/// finite number (see app/ObjNumbers.h).
bool ReadObjMesh(const std::filesystem::path& path, Mesh& mesh, std::string& error);
/// The same for the text of an OBJ file, named name in messages.
bool ReadObjText(const std::string& text, const std::string& name, Mesh& mesh, std::string& error);

}  // namespace app
