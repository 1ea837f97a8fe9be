/*
 * Turns a caller's triangle mesh into the welded form that cutting works on, and picks the axis
 * for stretching. PrepareMesh first runs ValidateMesh, since its later loops index positions
 * without checks, then takes the box, whose diagonal sets the weld distance. Faces are rewritten
 * through the weld map, and the closed test comes last because it depends on vertices being shared
 * by index. Squeeze scales a prepared mesh together with its box, so positions, box and diagonal
 * stay in step.
 */
#include "fracture/PreparedMesh.h"

#include <cmath>

#include "fracture/EdgeMap.h"

namespace shc {

namespace {

bool Finite(const V3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The floor keeps the diagonal above zero for a single point or coincident points, so the weld
// quantum derived from it can be divided by.
float BoxDiagonal(const V3& boxMin, const V3& boxMax) {
  return std::fmax(V3::Length(boxMax - boxMin), 1e-6f);
}

}  // namespace

void PreparedMesh::Squeeze(int axis, float factor) {
  for (V3& p : positions) p[axis] *= factor;
  boxMin[axis] *= factor;
  boxMax[axis] *= factor;
  diagonal = BoxDiagonal(boxMin, boxMax);
}

void MeshBox(const std::vector<V3>& points, V3& outMin, V3& outMax) {
  outMin = V3(1e30f, 1e30f, 1e30f);
  outMax = V3(-1e30f, -1e30f, -1e30f);
  for (const V3& p : points) {
    outMin = V3::Min(outMin, p);
    outMax = V3::Max(outMax, p);
  }
}

bool ValidateMesh(const FractureMesh& mesh, std::string& error) {
  for (const V3& p : mesh.positions) {
    if (!Finite(p)) {
      error = "The object has a vertex position that is not a finite number.";
      return false;
    }
  }
  // Rounds down to whole faces: 8 indices give 6 corners to check, and the last two are not read.
  const std::size_t corners = mesh.triangles.size() / 3 * 3;
  const std::int64_t count = static_cast<std::int64_t>(mesh.positions.size());
  for (std::size_t i = 0; i < corners; ++i) {
    const std::int64_t index = mesh.triangles[i];
    if (index < 0 || index >= count) {
      error = "The object has a face whose corner index is outside its vertex list.";
      return false;
    }
  }
  return true;
}

bool PrepareMesh(const FractureMesh& mesh, PreparedMesh& out) {
  out = PreparedMesh();
  std::string ignored;
  if (!ValidateMesh(mesh, ignored)) return false;

  MeshBox(mesh.positions, out.boxMin, out.boxMax);
  out.diagonal = BoxDiagonal(out.boxMin, out.boxMax);

  // Only equal keys are compared; this keeps the weld one hash pass at the cost of leaving
  // apart the rare close pair that straddles a quantum boundary. A key met again whose vertex
  // is too far is taken over by the new vertex.
  const float q = out.diagonal * 1e-6f;
  EdgeMap cellVertex;
  cellVertex.Reset(mesh.positions.size());
  std::vector<std::int32_t> weldMap(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const V3& p = mesh.positions[i];
    const std::uint64_t kx = static_cast<std::uint64_t>(std::llroundf((p.x - out.boxMin.x) / q));
    const std::uint64_t ky = static_cast<std::uint64_t>(std::llroundf((p.y - out.boxMin.y) / q));
    const std::uint64_t kz = static_cast<std::uint64_t>(std::llroundf((p.z - out.boxMin.z) / q));
    const std::uint64_t key = (kx * 73856093ull) ^ (ky * 19349663ull) ^ (kz * 83492791ull);
    const std::int32_t index = static_cast<std::int32_t>(out.positions.size());
    bool inserted = false;
    std::int32_t& mapped = cellVertex.Insert(key, index, inserted);
    // Two vertices rounded to the same quantum differ by at most one quantum per axis, about 1.73
    // q in all, so the 2 q limit lets them weld and turns away a far vertex whose key merely
    // collides.
    if (!inserted && V3::Length(out.positions[static_cast<std::size_t>(mapped)] - p) <= 2.0f * q) {
      weldMap[i] = mapped;
      continue;
    }
    out.positions.push_back(p);
    // mapped refers to the map's own entry, so this assignment is what hands the key to the new
    // vertex.
    mapped = index;
    weldMap[i] = index;
  }

  const std::size_t faces = mesh.triangles.size() / 3;
  // Texture coordinates are used only when there is exactly one per index; otherwise zeros keep
  // three entries per face.
  const bool hasUvw = mesh.cornerUvw.size() == mesh.triangles.size();
  for (std::size_t f = 0; f < faces; ++f) {
    const std::int32_t a = weldMap[static_cast<std::size_t>(mesh.triangles[3 * f])];
    const std::int32_t b = weldMap[static_cast<std::size_t>(mesh.triangles[3 * f + 1])];
    const std::int32_t c = weldMap[static_cast<std::size_t>(mesh.triangles[3 * f + 2])];
    if (a == b || b == c || a == c) continue;
    out.triangles.push_back(a);
    out.triangles.push_back(b);
    out.triangles.push_back(c);
    // Short attribute lists are filled with material 0 and smoothing 1, so the lists keep one
    // entry per kept face.
    out.faceMaterial.push_back(f < mesh.faceMaterial.size() ? mesh.faceMaterial[f] : 0);
    out.faceSmoothing.push_back(f < mesh.faceSmoothing.size() ? mesh.faceSmoothing[f] : 1);
    for (std::size_t k = 0; k < 3; ++k) {
      out.cornerUvw.push_back(hasUvw ? mesh.cornerUvw[3 * f + k] : V3());
    }
  }

  EdgeMap edges;
  edges.Reset(out.triangles.size());
  for (std::size_t t = 0; t < out.triangles.size(); t += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      bool inserted = false;
      edges.Insert(EdgeMap::PairKey(out.triangles[t + k], out.triangles[t + (k + 1) % 3]), 0,
                   inserted);
    }
  }
  // A mesh left without faces counts as open. Otherwise one directed edge without its reverse, as
  // at the rim of a hole, settles the answer.
  out.closed = !out.triangles.empty();
  for (std::size_t t = 0; t < out.triangles.size() && out.closed; t += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (edges.Find(EdgeMap::PairKey(out.triangles[t + (k + 1) % 3], out.triangles[t + k])) ==
          nullptr) {
        out.closed = false;
        break;
      }
    }
  }
  return true;
}

int StretchAxis(const PreparedMesh& mesh, const FractureSettings& settings) {
  if (settings.stretchAxis >= 0 && settings.stretchAxis <= 2) return settings.stretchAxis;
  const V3 e = mesh.boxMax - mesh.boxMin;
  int axis = 0;
  if (e.y > e.x) axis = 1;
  if (e.z > std::fmax(e.x, e.y)) axis = 2;
  return axis;
}

}  // namespace shc
