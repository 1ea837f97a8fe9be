/*
 * Cuts building parts into fracture pieces while steering their number towards a budget. Each
 * attempt in CutNodesOnEngineRoad empties the piece, material and scratch records, classifies the
 * nodes afresh, turns the parts to be cut into jobs and has CutFractureJobs size and cut them.
 * When too many pieces come out, the next attempt repeats all of this with larger piece edges. Job
 * geometry is in scene units, volumes and searched edges are in metres, and u converts between
 * them. The cutter is reached through a file-wide pointer that a test can replace.
 */
#include "destruction/EngineCut.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "destruction/CutBudget.h"
#include "destruction/MaterialRanges.h"
#include "destruction/OwnRoadJobs.h"
#include "fracture/FractureObject.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "platform/Text.h"
#include "plugin/DestructionLog.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoParamIds.h"

namespace {

constexpr size_t kLeastMeasuredBudget = 2000;
constexpr size_t kMostMeasuredBudget = 300000;
constexpr size_t kLeastFixedBudget = 1000;
constexpr int kMostJobPieces = 20000;
constexpr double kLargestEdge = 200.0;  // m

// Null selects shc::FractureObject; a cutter set here serves every later cut until it is set
// again.
TnFractureCutter gCutter = nullptr;

// Level 1 cuts every part. Other levels cut glass, interior and furniture, plus parts without a
// kind text when breakOnly is 1.
bool CutsPart(const TnBuildingPart& part, const TnClassifySettings& c) {
  const std::wstring& k = part.kindText;
  return c.destructLevel == 1 || k == L"glass" || k == L"interior" || k == L"furniture" ||
         (k.empty() && c.breakOnly == 1);
}

// The factor multiplies the common piece edge: at 3 m, glass is cut at 1.5 m and frames at 6 m.
// Halving the edge gives about eight times the pieces.
float SizeFactorOf(const std::wstring& kind) {
  if (kind == L"glass") return 0.5f;
  if (kind == L"interior" || kind == L"frame") return 2.0f;
  return 1.0f;
}

}  // namespace

TnEngineRoadSettings ReadEngineRoadSettings(IParamBlock2* pb, TimeValue t) {
  TnEngineRoadSettings s;
  s.debrisSize = tn::ParamFloat(pb, tp::destructDebrisSize, t);
  s.maxPieces = tn::ParamInt(pb, tp::maxPieces, t);
  s.secondsPerFrame = tn::ParamFloat(pb, tp::secondsPerFrame, t);
  s.rampSeconds = tn::ParamFloat(pb, tp::rampSeconds, t);
  s.structureGlue = tn::ParamFloat(pb, tp::structureGlue, t);
  return s;
}

size_t BudgetFromCalibration(float ms, float secondsPerFrame) {
  // Pieces may use 60% of the frame time: 2.5 s a frame at 0.05 ms a piece gives 2500 / 0.05 * 0.6
  // = 30000. A cost of zero makes the quotient infinite or not a number, which the next line turns
  // into 0.
  const double b = static_cast<double>(secondsPerFrame) * 1000.0 / ms * 0.6;
  if (!std::isfinite(b)) return 0;
  return static_cast<size_t>(
      std::max<double>(kLeastMeasuredBudget, std::min<double>(kMostMeasuredBudget, b)));
}

size_t FixedEngineBudget(int maxPieces) {
  // Negative limits become 0 before the cast, which would otherwise wrap them to a huge unsigned
  // number.
  return std::max<size_t>(static_cast<size_t>(std::max(0, maxPieces)), kLeastFixedBudget);
}

bool MakeFractureJob(const TnBuildingPart& part, const TnDestructSettings& settings, float u,
                     TnMaterialRanges& materials, TnDestruct& d, std::vector<TnFractureJob>& jobs,
                     std::wstring& report) {
  const TnClassifySettings& c = settings.classify;
  if (!CutsPart(part, c)) return true;
  const TnNodeMesh& mesh = part.mesh;
  const size_t faces = mesh.FaceCount();
  std::vector<char> mask(faces, 1);
  if (c.breakOnly == 1 && part.kindText.empty())
    for (size_t f = 0; f < faces; ++f) mask[f] = c.FaceMatches(mesh.faceMat[f]) ? 1 : 0;
  // With no face to cut, the part leaves before a material range is asked for and before a stay
  // piece is appended.
  if (std::find(mask.begin(), mask.end(), 1) == mask.end()) return true;

  TnMaterialRange range;
  // The range comes first because the stay piece and the cut job both use it.
  if (!materials.NodeMaterialRange(part.node, d, range, report)) return false;
  const uint32_t handle = part.node->GetHandle();
  AppendStayPiece(mesh, mask, handle, range, d);

  TnFractureJob job;
  job.node = handle;
  job.strengthFactor = part.part.strengthFactor;
  job.kind = part.part.kind;
  job.materialBase = range.base;
  job.materialCount = range.count;
  // Maps mesh vertices to job vertices, so the job holds only those its faces use and neighbouring
  // faces keep sharing them. Faces (40,41,42) and (42,41,50) become (0,1,2) and (2,1,3).
  std::unordered_map<int32_t, int32_t> index;
  Box3 box;
  for (size_t f = 0; f < faces; ++f) {
    if (!mask[f]) continue;
    for (int k = 0; k < 3; ++k) {
      const int32_t v = mesh.faceVerts[3 * f + static_cast<size_t>(k)];
      // The proposed index is the position count before the append, so it is the slot a new vertex
      // gets; for a known vertex emplace changes nothing.
      auto [it, made] = index.emplace(v, static_cast<int32_t>(job.mesh.positions.size()));
      if (made) {
        const Point3& p = mesh.verts[static_cast<size_t>(v)];
        job.mesh.positions.emplace_back(p.x, p.y, p.z);
        box += p;
      }
      job.mesh.triangles.push_back(it->second);
      const Point3& w = mesh.uvw[3 * f + static_cast<size_t>(k)];
      job.mesh.cornerUvw.emplace_back(w.x, w.y, w.z);
    }
    job.mesh.faceMaterial.push_back(mesh.faceMat[f]);
  }
  if (job.mesh.triangles.empty()) return true;
  const Point3 w = box.Width() / u;
  // The floor gives flat parts, whose box has no volume, a positive value.
  job.volume = std::max(0.01, static_cast<double>(w.x) * w.y * w.z);

  shc::FractureSettings& s = job.settings;
  s.mode = 0;
  // The seed depends on the handle alone, so a node keeps its seed across attempts; unsigned
  // arithmetic makes large handles wrap.
  s.seed = static_cast<int32_t>(handle * 7u + 1u);
  s.interiorMaterial = 0;
  s.interiorUvScale = 1.0f / u;
  s.splitIslands = 0;
  s.metresPerUnit = 1.0f / u;
  const bool glass = part.kindText == L"glass";
  // Glass is 2 cm thick; other parts take the panel's thickness, or 25 cm when that is not
  // positive. The factor u turns metres into scene units.
  s.wallThickness =
      u * (glass ? 0.02f : (settings.pieceThickness > 0.0f ? settings.pieceThickness : 0.25f));
  s.wallPieceSize = SizeFactorOf(part.kindText);
  jobs.push_back(std::move(job));
  return true;
}

double EstimatePieceCount(const std::vector<TnFractureJob>& jobs, double x) {
  double sum = 0.0;
  for (const TnFractureJob& job : jobs) {
    const double edge = job.settings.wallPieceSize * x;
    // A 1000 m^3 job at a 2.5 m edge counts 1000 / 15.625 = 64 pieces. Each job counts at least
    // one, so the estimate cannot fall below the number of jobs.
    sum += std::max(1.0, job.volume / (edge * edge * edge));
  }
  return sum;
}

double SearchPieceSize(const std::vector<TnFractureJob>& jobs, float debrisSize, size_t budget,
                       int attempt) {
  // The edge limit ends the search when there are more jobs than the budget allows, which no edge
  // could satisfy. The attempt factor comes on top: attempt 2 multiplies the edge by 1.96.
  double x = std::max(0.3, static_cast<double>(debrisSize));
  while (EstimatePieceCount(jobs, x) > static_cast<double>(budget) && x < kLargestEdge) x *= 1.08;
  return x * std::pow(1.4, attempt);
}

TnFractureCutter FractureCutter() {
  return gCutter ? gCutter : &shc::FractureObject;
}

void SetFractureCutterForTesting(TnFractureCutter cutter) {
  gCutter = cutter;
}

bool CutFractureJobs(std::vector<TnFractureJob>& jobs, float u, float debrisSize, size_t budget,
                     int attempt, TnDestruct& d, TnPhysXScratch& scratch, std::wstring& report) {
  if (jobs.empty()) return true;
  const double x = SearchPieceSize(jobs, debrisSize, budget, attempt);
  const double estimate = EstimatePieceCount(jobs, x);
  for (TnFractureJob& job : jobs) {
    const double edge = job.settings.wallPieceSize * x;
    // From here wallPieceSize is a length in scene units and no longer a factor, so both estimates
    // above must come first and a job cannot be sized twice.
    job.settings.wallPieceSize = static_cast<float>(u * edge);
    job.settings.pieceCount = static_cast<int32_t>(
        std::max(1.0, std::min<double>(kMostJobPieces, job.volume / (edge * edge * edge))));
  }
  LogLine("physx budget: piece %.2f m (asked %.2f), about %.0f pieces, attempt %d", x,
          static_cast<double>(debrisSize), estimate, attempt);
  Interface* ip = GetCOREInterface();
  const TnFractureCutter cut = FractureCutter();
  const int count = static_cast<int>(jobs.size());
  for (int i = 0; i < count; ++i) {
    const TnFractureJob& job = jobs[static_cast<size_t>(i)];
    LogLine("fracture %d/%d node %lu: %d tris", i, count, static_cast<unsigned long>(job.node),
            static_cast<int>(job.mesh.triangles.size() / 3));
    shc::FractureResult result;
    std::string error;
    const bool ok = cut(job.mesh, job.settings, result, error);
    if (i < 12 || i % 40 == 0)
      LogLine("  node %lu: mode %d count %d piece %.1f -> %d pieces, closed %d",
              static_cast<unsigned long>(job.node), job.settings.mode, job.settings.pieceCount,
              static_cast<double>(job.settings.wallPieceSize / u),
              static_cast<int>(result.pieces.size()), result.closed ? 1 : 0);
    // A failed cut is logged and costs only this job's pieces; a material overflow ends the whole
    // run.
    if (ok) {
      if (!AppendFracturePieces(result, job.node, job.strengthFactor, job.kind, job.materialBase,
                                job.materialCount, d, scratch, report))
        return false;
    } else {
      LogLine("fracture %lu: %s", static_cast<unsigned long>(job.node), error.c_str());
    }
    if (i % 8 == 0)
      ip->ReplacePrompt(platform::FormatW(L"QuorvaneTornado: fracturing %d / %d objects (%d "
                                          L"pieces)",
                                          i + 1, count, static_cast<int>(d.pieces.size()))
                            .c_str());
  }
  jobs.clear();
  return true;
}

bool EngineAttemptFits(size_t n, size_t budget) {
  // Integer division rounds down: a budget of 2001 accepts 3001 pieces and refuses 3002.
  return n <= budget || n <= (3 * budget) / 2;
}

bool CutNodesOnEngineRoad(const std::vector<INode*>& nodes, TimeValue t, float u,
                          const TnDestructSettings& settings, const TnEngineRoadSettings& engine,
                          size_t budget, TnMaterialRanges& materials, TnDestruct& d,
                          TnPhysXScratch& scratch, std::wstring& report) {
  Interface* ip = GetCOREInterface();
  for (int a = 0; a < kTnCutAttempts; ++a) {
    // Scratch entries are keyed by index into d.pieces, so both must be emptied together, or old
    // hulls would attach to new pieces.
    d.pieces.clear();
    d.triangles = 0;
    d.materials.clear();
    d.materialNodes.clear();
    materials.NewAttempt();
    scratch.Clear();
    std::vector<TnFractureJob> jobs;
    for (INode* node : nodes) {
      TnBuildingPart part;
      if (!ClassifyNode(node, t, u, settings.classify, materials, d, part, report)) return false;
      // A part whose node is still null after ClassifyNode gets no job.
      if (part.node && !MakeFractureJob(part, settings, u, materials, d, jobs, report))
        return false;
    }
    ip->PushPrompt(L"QuorvaneTornado: fracturing (all cores)...");
    const bool cut = CutFractureJobs(jobs, u, engine.debrisSize, budget, a, d, scratch, report);
    // Popped before the result is tested, so that a failed cut does not leave the prompt behind.
    ip->PopPrompt();
    if (!cut) return false;
    const size_t n = d.pieces.size();
    if (EngineAttemptFits(n, budget)) break;
    LogLine("attempt %d: %d chunks, %zu tris", a, static_cast<int>(n),
            static_cast<size_t>(d.triangles));
  }
  // If no attempt fits, the last one's pieces remain in d and are judged here.
  return CutPiecesUsable(d, report);
}
