/*
 * Sorts the faces of one building part into pieces that are finished here and jobs that are still
 * to be cut. MakeOwnRoadJobs masks the breakable faces, gathers the others in a stay piece and
 * joins the breakable ones into elements through shared vertex indices. The box of each element
 * then decides its way: small ones are merged by grid cell into d, large ones become jobs.
 * Elements are handled in the order of their first face, which keeps piece order and job seeds
 * independent of the map's key order.
 */
#include "destruction/OwnRoadJobs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "destruction/MaterialRanges.h"
#include "host/INode.h"

namespace {

// Elements smaller than this many piece sizes are merged per grid cell instead of cut.
constexpr float kSmallElement = 1.3f;

// Root of v's set in a union-find forest. Each step points v at its grandparent, which shortens
// later searches: with the chain 3, 2, 1, 0, Find(3) links 3 to 1 and returns 0.
int32_t Find(std::vector<int32_t>& parent, int32_t v) {
  while (parent[static_cast<size_t>(v)] != v) {
    parent[static_cast<size_t>(v)] = parent[static_cast<size_t>(parent[static_cast<size_t>(v)])];
    v = parent[static_cast<size_t>(v)];
  }
  return v;
}

// Floor keeps cells equally wide across zero: with cell 1, -0.5 gives -1 and 0.5 gives 0, where
// truncation would put both in 0. The clamp keeps the cast to int64_t within range.
int64_t CellIndex(float v, float cell) {
  const double f = std::floor(static_cast<double>(v) / cell);
  return static_cast<int64_t>(std::clamp(f, -9.0e15, 9.0e15));
}

void AppendFace(const TnNodeMesh& mesh, size_t f, TnPiece& to, bool mapped,
                const TnMaterialRange& range) {
  to.corners.insert(to.corners.end(), {mesh.Corner(f, 0), mesh.Corner(f, 1), mesh.Corner(f, 2)});
  to.cornerUvw.insert(to.cornerUvw.end(), mesh.uvw.begin() + static_cast<std::ptrdiff_t>(3 * f),
                      mesh.uvw.begin() + static_cast<std::ptrdiff_t>(3 * f + 3));
  to.materialIds.push_back(mapped ? range.Map(mesh.faceMat[f]) : mesh.faceMat[f]);
}

}  // namespace

void AppendStayPiece(const TnNodeMesh& mesh, const std::vector<char>& mask, uint32_t handle,
                     const TnMaterialRange& range, TnDestruct& d) {
  TnPiece stay;
  stay.node = handle;
  stay.strengthFactor = kTnUnbreakableFactor;
  for (size_t f = 0; f < mesh.FaceCount(); ++f)
    if (!mask[f]) AppendFace(mesh, f, stay, true, range);
  if (!stay.materialIds.empty()) {
    stay.surfaceTriangles = static_cast<int32_t>(stay.materialIds.size());
    // Counted before the move, which may leave stay's vectors empty.
    d.triangles += stay.materialIds.size();
    d.pieces.push_back(std::move(stay));
  }
}

bool MakeOwnRoadJobs(const TnBuildingPart& part, const TnClassifySettings& settings,
                     const TnCutSizes& sizes, TnMaterialRanges& materials, TnDestruct& d,
                     std::vector<TnCutJob>& jobs, std::wstring& report) {
  const TnNodeMesh& mesh = part.mesh;
  const size_t faces = mesh.FaceCount();
  // A zero piece size would put every element into one cell of infinite index.
  const float p = std::max(1e-4f, part.part.sizeFactor * sizes.pieceSize);
  // 1 marks a face that may break. All faces start that way; the material filter applies only when
  // breakOnly is 1 and the part has no kindText.
  std::vector<char> mask(faces, 1);
  if (settings.breakOnly == 1 && part.kindText.empty())
    for (size_t f = 0; f < faces; ++f) mask[f] = settings.FaceMatches(mesh.faceMat[f]) ? 1 : 0;
  // With no breakable face, or no face at all, nothing is appended, not even a stay piece, and no
  // material range is requested.
  if (std::find(mask.begin(), mask.end(), 1) == mask.end()) return true;

  TnMaterialRange range;
  if (!materials.NodeMaterialRange(part.node, d, range, report)) return false;
  const uint32_t handle = part.node->GetHandle();

  AppendStayPiece(mesh, mask, handle, range, d);

  std::vector<int32_t> parent(mesh.verts.size());
  for (size_t v = 0; v < parent.size(); ++v) parent[v] = static_cast<int32_t>(v);
  for (size_t f = 0; f < faces; ++f) {
    if (!mask[f]) continue;
    // Joins the sets of the face's three corners. Faces connect through equal vertex indices, not
    // equal positions, so coincident but unwelded vertices keep elements apart.
    const int32_t r = Find(parent, mesh.faceVerts[3 * f]);
    parent[static_cast<size_t>(Find(parent, mesh.faceVerts[3 * f + 1]))] = r;
    parent[static_cast<size_t>(Find(parent, mesh.faceVerts[3 * f + 2]))] = r;
  }
  // Elements in the order of their first face, faces in face order within each.
  std::map<int32_t, size_t> elementOfRoot;
  std::vector<std::vector<size_t>> elements;
  for (size_t f = 0; f < faces; ++f) {
    if (!mask[f]) continue;
    const int32_t root = Find(parent, mesh.faceVerts[3 * f]);
    auto [it, made] = elementOfRoot.emplace(root, elements.size());
    if (made) elements.emplace_back();
    elements[it->second].push_back(f);
  }

  // Cells are keyed by the whole index triple, so that far cells never share a piece.
  std::map<std::array<int64_t, 3>, size_t> cellPiece;
  int32_t jobIndex = 0;
  // The size limit grows in step with the piece size: pieceSize 2, chunkSize 1 and largest 3 give
  // 6.
  const float largest = sizes.pieceSize / std::max(0.000001f, sizes.chunkSize) * sizes.largest;
  for (const std::vector<size_t>& element : elements) {
    Box3 box;
    for (size_t f : element)
      for (int k = 0; k < 3; ++k) box += mesh.Corner(f, k);
    const Point3 w = box.Width();
    // The widest side decides: with p = 2, an element under 2.6 on every axis is merged. It goes
    // whole into the cell of its box centre, even where it reaches over the cell's edge.
    if (std::max({w.x, w.y, w.z}) < kSmallElement * p) {
      const Point3 c = box.Center();
      const std::array<int64_t, 3> key = {CellIndex(c.x, p), CellIndex(c.y, p), CellIndex(c.z, p)};
      // The map holds indices into d.pieces rather than pointers, because push_back may move the
      // pieces. The index taken here is the one a new piece gets just below.
      auto [it, made] = cellPiece.emplace(key, d.pieces.size());
      if (made) {
        TnPiece cell;
        cell.node = handle;
        cell.strengthFactor = part.part.strengthFactor;
        cell.kind = part.part.kind;
        d.pieces.push_back(std::move(cell));
      }
      TnPiece& piece = d.pieces[it->second];
      for (size_t f : element) AppendFace(mesh, f, piece, true, range);
      piece.surfaceTriangles = static_cast<int32_t>(piece.materialIds.size());
      d.triangles += element.size();
      continue;
    }
    TnCutJob job;
    for (size_t f : element) {
      job.corners.insert(job.corners.end(),
                         {mesh.Corner(f, 0), mesh.Corner(f, 1), mesh.Corner(f, 2)});
      job.cornerUvw.insert(job.cornerUvw.end(),
                           mesh.uvw.begin() + static_cast<std::ptrdiff_t>(3 * f),
                           mesh.uvw.begin() + static_cast<std::ptrdiff_t>(3 * f + 3));
      // Jobs carry the face's own ids together with the range, unlike the pieces above, whose ids
      // are already mapped.
      job.materialIds.push_back(mesh.faceMat[f]);
    }
    job.pieceSize = p;
    job.largestPiece = largest;
    // Only cut elements advance jobIndex. Handle 5 gives seeds 36 and 7955 for its first two jobs;
    // overflow wraps, as the arithmetic is unsigned.
    job.seed = handle * 7u + 1u + 7919u * static_cast<uint32_t>(jobIndex++);
    job.node = handle;
    job.strengthFactor = part.part.strengthFactor;
    job.kind = part.part.kind;
    job.materialBase = range.base;
    job.materialCount = range.count;
    jobs.push_back(std::move(job));
  }
  return true;
}
