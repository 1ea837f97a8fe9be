#pragma once
// One building part to cut on the own road: its triangles in, its pieces out. Jobs live within
// one attempt of the piece budget; a cutting iteration writes only its own job's outputs.
#include <cstdint>
#include <vector>

#include "destruction/DestructRecords.h"
#include "host/Point3.h"

struct TnCutJob {
  std::vector<Point3> corners;        // world corners of the part's triangles, scene units
  std::vector<Point3> cornerUvw;      // one per corner (zeros without texture coordinates)
  std::vector<uint16_t> materialIds;  // one per triangle, the face's own id
  float pieceSize = 1.0f;             // nominal piece edge, scene units
  float largestPiece = 1.0f;          // largest piece edge, scene units
  uint32_t seed = 0;
  uint32_t node = 0;
  float strengthFactor = 1.0f;
  int32_t kind = kTnPieceBuilding;
  int32_t materialBase = kTnFirstPieceMaterial;
  int32_t materialCount = 1;
  std::vector<TnPiece> pieces;  // output of the cut
  uint64_t triangles = 0;       // output: triangles written by the cut
};
