#pragma once
// The own road's rules for one building part: faces outside the break set kept in one piece that
// never breaks, the rest split into connected elements; small elements merged into one piece per
// grid cell, large ones handed to the cutter as jobs. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "destruction/CutJob.h"
#include "destruction/NodeClassify.h"

class TnMaterialRanges;
struct TnMaterialRange;

/// Sizes of one attempt, scene units.
struct TnCutSizes {
  float pieceSize = 1.0f;  // the growing piece size e
  float chunkSize = 1.0f;  // chunkSize x u, the size the build started from
  float largest = 1.0f;    // maxPiece x u
};

/// Appends the stay and grid-cell pieces of part to d (materials mapped) and its cut jobs to
/// jobs. False, with report set, when the materials overflow.
bool MakeOwnRoadJobs(const TnBuildingPart& part, const TnClassifySettings& settings,
                     const TnCutSizes& sizes, TnMaterialRanges& materials, TnDestruct& d,
                     std::vector<TnCutJob>& jobs, std::wstring& report);

/// Appends to d the one piece that never breaks, of the faces of mesh whose mask is 0 (materials
/// mapped into range), when there is such a face.
void AppendStayPiece(const TnNodeMesh& mesh, const std::vector<char>& mask, uint32_t handle,
                     const TnMaterialRange& range, TnDestruct& d);
