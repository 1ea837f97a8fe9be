/*
 * Cuts the nodes into pieces and tries again with a larger piece size while the count is over the
 * budget and attempts remain. An attempt classifies the nodes and queues jobs one after another,
 * cuts the jobs on all cores, then merges them in queue order, so thread timing does not affect
 * the order of the pieces. A last attempt still over the budget is accepted unless CutPiecesUsable
 * rejects it.
 */
#include "destruction/CutBudget.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include <tbb/parallel_for.h>

#include "destruction/MaterialRanges.h"
#include "destruction/NodeClassify.h"
#include "destruction/NodeCutter.h"
#include "destruction/OwnRoadJobs.h"
#include "host/Interface.h"
#include "plugin/DestructionLog.h"

namespace {

constexpr float kCapRoughness = 0.06f;  // of the piece size

}  // namespace

float GrowPieceSize(float pieceSize, size_t n, size_t budget) {
  // The growth is the square root of the overshoot, held between 1.3 and 2.5. For a budget of
  // 1000, 4000 pieces double the size, 1100 give 1.3 rather than 1.05, and 10000 give 2.5 rather
  // than 3.16. A budget of 0 counts as 1.
  const float ratio =
      std::sqrt(static_cast<float>(n) / static_cast<float>(std::max<size_t>(1, budget)));
  return pieceSize * std::max(1.3f, std::min(2.5f, ratio));
}

void CutJobsInParallel(std::vector<TnCutJob>& jobs) {
  // A task writes only to the pieces and triangles of its own job, so the tasks need no lock.
  tbb::parallel_for(size_t{0}, jobs.size(), [&jobs](size_t i) {
    TnCutJob& job = jobs[i];
    CutNodeIntoPieces(job.corners, job.materialIds, job.cornerUvw, job.pieceSize, job.largestPiece,
                      kCapRoughness * job.pieceSize, job.seed, job.node, job.strengthFactor,
                      job.pieces, job.triangles);
  });
}

// Maps each job's own material ids into the shared range before its pieces join d. The pieces are
// moved out, so the jobs are spent and the list is emptied.
void MergeCutJobs(std::vector<TnCutJob>& jobs, TnDestruct& d) {
  for (TnCutJob& job : jobs) {
    const TnMaterialRange range{job.materialBase, std::max(1, job.materialCount)};
    for (TnPiece& piece : job.pieces) {
      piece.kind = job.kind;
      for (uint16_t& id : piece.materialIds) id = range.Map(id);
      d.pieces.push_back(std::move(piece));
    }
    d.triangles += job.triangles;
  }
  jobs.clear();
}

bool RunCutAttempt(const std::vector<INode*>& nodes, TimeValue t, float u,
                   const TnDestructSettings& settings, float pieceSize, TnMaterialRanges& materials,
                   TnDestruct& d, std::wstring& report) {
  // An earlier attempt's pieces and materials must go before the nodes are classified again, or
  // they would be counted twice.
  d.pieces.clear();
  d.triangles = 0;
  d.materials.clear();
  d.materialNodes.clear();
  materials.NewAttempt();
  std::vector<TnCutJob> jobs;
  // Only the first size changes between attempts; the other two stay as set, converted from metres
  // to scene units.
  const TnCutSizes sizes{pieceSize, settings.chunkSize * u, settings.maxPiece * u};
  for (INode* node : nodes) {
    TnBuildingPart part;
    if (!ClassifyNode(node, t, u, settings.classify, materials, d, part, report)) return false;
    // A part left without a node needs no jobs here and is passed over without failing the
    // attempt.
    if (part.node && !MakeOwnRoadJobs(part, settings.classify, sizes, materials, d, jobs, report))
      return false;
  }
  Interface* ip = GetCOREInterface();
  // Pushed after the last early return above, so the prompt is popped again on the normal path.
  ip->PushPrompt(L"QuorvaneTornado: fracturing (all cores)...");
  CutJobsInParallel(jobs);
  ip->PopPrompt();
  MergeCutJobs(jobs, d);
  return true;
}

bool CutNodesWithinBudget(const std::vector<INode*>& nodes, TimeValue t, float u,
                          const TnDestructSettings& settings, size_t budget,
                          TnMaterialRanges& materials, TnDestruct& d, TnCutOutcome& outcome,
                          std::wstring& report) {
  float e = settings.chunkSize * u;
  outcome = TnCutOutcome();
  for (int a = 0; a < kTnCutAttempts; ++a) {
    // Recorded before the cut, so after a failure the outcome still names the attempt and size
    // that failed.
    outcome.attempts = a + 1;
    outcome.pieceSize = e;
    if (!RunCutAttempt(nodes, t, u, settings, e, materials, d, report)) return false;
    const size_t n = d.pieces.size();
    if (n <= budget) break;
    LogLine("attempt %d: %d chunks, %zu tris", a, static_cast<int>(n),
            static_cast<size_t>(d.triangles));
    if (a + 1 < kTnCutAttempts) e = GrowPieceSize(e, n, budget);
  }
  return CutPiecesUsable(d, report);
}

// This limit is separate from the budget: being over the budget leads to another attempt, being
// over kTnMostPieces ends the build with advice to the user.
bool CutPiecesUsable(const TnDestruct& d, std::wstring& report) {
  if (d.pieces.empty()) {
    report = L"The objects in the path have no faces.";
    return false;
  }
  if (d.pieces.size() > kTnMostPieces) {
    wchar_t text[200];
    std::swprintf(text, 200,
                  L"%d pieces is too many to solve in reasonable time. Raise Piece size or "
                  L"Largest piece, or lower Reach, and build again.",
                  static_cast<int>(d.pieces.size()));
    report = text;
    return false;
  }
  return true;
}
