#pragma once
// The piece budget of the own road and its attempts: every node in reach classified and cut
// again with larger pieces until the pieces fit the budget (at most seven attempts), the cut jobs
// run in a parallel loop and merged in job order, so the result is the same at any thread count.
#include <cstddef>
#include <string>
#include <vector>

#include "destruction/CutJob.h"
#include "destruction/DestructSettings.h"
#include "host/TimeValue.h"

class INode;
class TnMaterialRanges;

/// The own road's budget, pieces.
constexpr size_t kTnOwnRoadBudget = 60000;
/// Attempts of the budget, the first included.
constexpr int kTnCutAttempts = 7;
/// More pieces than this are not solved.
constexpr size_t kTnMostPieces = 400000;

/// The piece size for the next attempt after n pieces against budget.
float GrowPieceSize(float pieceSize, size_t n, size_t budget);

/// Runs CutNodeIntoPieces for every job at once on the worker threads; each writes only its own
/// job's pieces and counter.
void CutJobsInParallel(std::vector<TnCutJob>& jobs);
/// Appends the jobs' pieces to d in job order, with the job's kind and material range, and
/// counts their triangles; the jobs are emptied.
void MergeCutJobs(std::vector<TnCutJob>& jobs, TnDestruct& d);

/// One attempt at piece size pieceSize (scene units): d emptied, then every node of nodes
/// classified and its building parts cut. False, with report set, when the materials overflow.
bool RunCutAttempt(const std::vector<INode*>& nodes, TimeValue t, float unitsPerMetre,
                   const TnDestructSettings& settings, float pieceSize, TnMaterialRanges& materials,
                   TnDestruct& d, std::wstring& report);

/// What the attempts came to.
struct TnCutOutcome {
  int attempts = 0;        // attempts run
  float pieceSize = 0.0f;  // scene units, of the attempt that stands
};

/// Attempts until the pieces fit budget, logging each attempt over it. False, with report set,
/// when the materials overflow, no piece was made, or the pieces are more than kTnMostPieces.
bool CutNodesWithinBudget(const std::vector<INode*>& nodes, TimeValue t, float unitsPerMetre,
                          const TnDestructSettings& settings, size_t budget,
                          TnMaterialRanges& materials, TnDestruct& d, TnCutOutcome& outcome,
                          std::wstring& report);

/// False, with report set, when the attempts made no piece or more than kTnMostPieces.
bool CutPiecesUsable(const TnDestruct& d, std::wstring& report);
