#pragma once
// The authoring layer's fracture tool: holds one closed source mesh as chunk 0 and cuts it into
// first-level chunks, by Voronoi cells around given points or by noisy slicing.
#include <cstdint>
#include <memory>
#include <vector>

#include "fracture/InsideGrid.h"
#include "fracture/PreparedMesh.h"
#include "fracture/blast/AuthoringMesh.h"
#include "fracture/blast/AuthoringTypes.h"
#include "fracture/blast/CellCut.h"

namespace shc::blast {

/// Codes of the fracturing operations; 0 is success.
enum FractureCode : std::int32_t {
  kFractureOk = 0,
  kNoSuchChunk = -1,
  kBadArguments = -2,
  kUnsupportedTransform = -3,
};

class FractureTool {
 public:
  static std::unique_ptr<FractureTool> Create();
  FractureTool(const FractureTool&) = delete;
  FractureTool& operator=(const FractureTool&) = delete;

  /// Material id of the faces the cuts make.
  void SetInteriorMaterialId(std::int32_t id) { interiorId_ = id; }
  /// Whether the disconnected parts of a cell become chunks of their own.
  void SetRemoveIslands(bool remove) { removeIslands_ = remove; }
  /// Takes the meshes (only the first is used) as chunk 0, dropping earlier chunks. False when
  /// it is not a closed volume.
  bool SetSourceMeshes(const AuthoringMesh* const* meshes, std::uint32_t count,
                       const std::int32_t* ids);

  /// Cuts the chunk into Voronoi cells around the points, points within the cutter's tolerance
  /// of an earlier one counting once. Only unit scale and no rotation are supported.
  std::int32_t VoronoiFracturing(std::uint32_t chunkId, std::uint32_t cellCount,
                                 const Vec3* cellPoints, const Vec3& scale, const Quat& rotation,
                                 bool replaceChunk);
  /// Cuts the chunk by the configuration's slices, drawing every variation from rng.
  std::int32_t Slicing(std::uint32_t chunkId, const SlicingConfiguration& config, bool replaceChunk,
                       RandomGeneratorBase* rng);
  /// Makes the chunks' triangle lists.
  void FinalizeFracturing();

  std::uint32_t GetChunkCount() const { return static_cast<std::uint32_t>(chunks_.size()); }
  /// The id of the chunk at index; -1 past the end.
  std::int32_t GetChunkId(std::uint32_t index) const;
  /// 0 for the source chunk, 1 for its pieces, -1 for an unknown id.
  std::int32_t GetChunkDepth(std::int32_t chunkId) const;
  /// The chunk's finalized triangles into out; returns their count (0 before finalizing).
  std::uint32_t GetBaseMesh(std::int32_t chunkIndex, std::vector<Triangle>& out) const;
  /// The cell a chunk was cut from; interior triangles name the cell across in userData.
  std::int32_t GetChunkCell(std::uint32_t index) const;
  std::int32_t GetChunkParent(std::uint32_t index) const;
  /// Diagonal of the source mesh's box.
  float SourceDiagonal() const { return source_.diagonal; }

 private:
  struct Chunk {
    std::int32_t id = 0;
    std::int32_t parent = -1;
    std::int32_t depth = 0;
    CutPiece piece;
    std::vector<Triangle> triangles;
  };

  FractureTool() = default;
  std::int32_t CheckChunk(std::uint32_t chunkId, bool replaceChunk);
  void AddPieces(std::vector<CutPiece>& cells);

  std::int32_t interiorId_ = 0;
  bool removeIslands_ = false;
  bool hasSource_ = false;
  PreparedMesh source_;
  InsideGrid inside_;
  std::vector<Chunk> chunks_;
  std::int32_t nextId_ = 0;
};

}  // namespace shc::blast
