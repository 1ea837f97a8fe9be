/*
 * Takes a mesh and its settings through one whole cut and turns exceptions into a false return
 * with a sentence in error. The input is converted first, CutOnRoad then picks the walls mode, the
 * Blast road or the own road, and the result is converted back. The own road keeps its state in
 * OwnRoad while it prepares the mesh, places seeds, cuts one cell per seed on the workers and
 * joins the pieces with bonds. Its last steps depend on their order, because bond strengths are
 * first set and later multiplied.
 */
#include "fracture/FractureObject.h"

#include <chrono>
#include <cmath>
#include <new>
#include <vector>

#include "fracture/BlastRoad.h"
#include "fracture/BondBuild.h"
#include "fracture/CellJob.h"
#include "fracture/CutInput.h"
#include "fracture/CutStop.h"
#include "fracture/Grouping.h"
#include "fracture/ImpactCracking.h"
#include "fracture/InsideGrid.h"
#include "fracture/PreparedMesh.h"
#include "fracture/Rebar.h"
#include "fracture/Roughening.h"
#include "fracture/SeedCell.h"
#include "fracture/SeedGrid.h"
#include "fracture/SeedPlacement.h"
#include "fracture/TriangleGrid.h"
#include "fracture/WallsMode.h"
#include "fracture/WorkerTeam.h"

namespace shc {

namespace {

using Clock = std::chrono::steady_clock;

// The roughening's noise seed: seed * 977 + 13 in wrapping 32-bit arithmetic.
std::int32_t RougheningSeed(std::int32_t seed) {
  // Unsigned arithmetic makes the wrap well defined where a signed product could overflow; seed 1
  // gives 977 + 13 = 990.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) * 977u + 13u);
}

bool Finite(const V3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// What the own road holds from preparation to the end, for the steps after the cells.
struct OwnRoad {
  FractureSettings settings;
  PreparedMesh mesh;
  InsideGrid inside;
  std::vector<V3> seeds;
  bool stretched = false;
  int axis = 0;
  // Factor applied along axis before the cut, at most 1; multiplying by 1 / squeeze undoes it.
  float squeeze = 1.0f;
  float eps = 0.0f;
  // Indexed by seed, while faceSeeds and contacts are indexed by piece and must stay parallel to
  // result.pieces.
  std::vector<std::vector<std::int32_t>> piecesOfSeed;
  std::vector<std::vector<std::int32_t>> faceSeeds;
  std::vector<std::vector<SeedContact>> contacts;
  int threads = 1;
};

// Must run after the mesh is squeezed and, for a closed mesh, after the inside grid is built,
// because the scattering reads both.
bool PlaceSeeds(OwnRoad& road, std::string& error) {
  const std::vector<V3>& given = road.settings.seedPoints;
  if (!given.empty()) {
    for (const V3& p : given) {
      if (!Finite(p)) {
        error = "A seed point is not a finite number.";
        return false;
      }
    }
    road.seeds = given;
    // Given points live in the mesh's coordinates, so they are squeezed along with it.
    if (road.stretched) {
      for (V3& p : road.seeds) p[road.axis] *= road.squeeze;
    }
  } else {
    // The inside grid exists only for a closed mesh, so an open one scatters with a null grid.
    ScatterSeeds(road.mesh, road.settings, road.seeds, road.mesh.closed ? &road.inside : nullptr);
  }
  // Merging comes before the empty test, so the test sees the seeds that will really be cut.
  MergeCloseSeeds(road.seeds, road.eps);
  if (road.seeds.empty()) {
    error = "No seed landed inside the object. Is it a closed mesh?";
    return false;
  }
  return true;
}

bool CutCells(OwnRoad& road, FractureResult& result, std::string& error) {
  SeedGrid seedGrid;
  SeedGrid::Build(seedGrid, road.seeds, road.mesh.boxMin, road.mesh.boxMax);
  TriangleGrid triangleGrid;
  TriangleGrid::Build(triangleGrid, road.mesh);

  // One output slot per seed lets the pieces be gathered in seed order below, whatever order the
  // workers finish in.
  std::vector<SeedCellOutput> outputs(road.seeds.size());
  CellJob job;
  job.mesh = &road.mesh;
  job.seeds = &road.seeds;
  job.seedGrid = &seedGrid;
  job.triangleGrid = &triangleGrid;
  job.settings = &road.settings;
  job.inside = &road.inside;
  job.eps = road.eps;
  job.outputs = &outputs;
  job.stretched = road.stretched;
  job.stretchAxis = road.axis;
  job.unsqueeze = 1.0f / road.squeeze;
  job.shellThickness = road.mesh.diagonal * 0.002f;
  if (!job.RunAll(road.threads, error)) return false;

  std::size_t total = 0;
  for (const SeedCellOutput& output : outputs) total += output.pieces.size();
  result.pieces.reserve(total);
  road.faceSeeds.reserve(total);
  road.contacts.reserve(total);
  road.piecesOfSeed.assign(road.seeds.size(), {});
  for (std::size_t s = 0; s < outputs.size(); ++s) {
    SeedCellOutput& output = outputs[s];
    for (std::size_t p = 0; p < output.pieces.size(); ++p) {
      // The index is taken before the push, so it is the place the piece is about to get; a seed
      // may own several pieces or none.
      road.piecesOfSeed[s].push_back(static_cast<std::int32_t>(result.pieces.size()));
      result.pieces.push_back(std::move(output.pieces[p]));
      road.faceSeeds.push_back(std::move(output.faceSeed[p]));
      road.contacts.push_back(std::move(output.contacts[p]));
    }
    // Frees each cell's leftovers at once, so the outputs and the gathered result are not both
    // held in full.
    output = SeedCellOutput();
  }
  return true;
}

bool OwnRoadCut(const FractureMesh& mesh, const FractureSettings& settings, FractureResult& result,
                std::string& error) {
  const Clock::time_point start = Clock::now();
  result = FractureResult();
  OwnRoad road;
  road.settings = settings;
  road.threads = settings.threads > 0 ? settings.threads : HardwareThreads();
  if (!ValidateMesh(mesh, error)) return false;
  PrepareMesh(mesh, road.mesh);
  if (road.mesh.FaceCount() == 0) {
    error = "The object has no faces to break.";
    return false;
  }
  result.closed = road.mesh.closed;

  // A stretched cut is a uniform cut of a squeezed mesh. With stretchFactor 6, a point at 12 on
  // the axis moves to 2, is cut there and returns to 12, so cells come out six times longer.
  // Factors below 1 count as 1. The mode becomes 0 so that the seeds scatter uniformly.
  road.stretched = road.settings.mode == 4;
  if (road.stretched) {
    road.axis = StretchAxis(road.mesh, road.settings);
    road.squeeze = 1.0f / std::fmax(road.settings.stretchFactor, 1.0f);
    road.mesh.Squeeze(road.axis, road.squeeze);
    road.settings.mode = 0;
  }
  if (road.mesh.closed) InsideGrid::Build(road.inside, road.mesh);
  // The merge and cutting tolerance follows the object's size: a diagonal of 500 gives 0.001.
  road.eps = road.mesh.diagonal * 2e-6f;
  if (!PlaceSeeds(road, error)) return false;

  if (!CutCells(road, result, error)) {
    // The reset drops a half-filled result but keeps the one fact already known, whether the mesh
    // is closed.
    const bool closed = result.closed;
    result = FractureResult();
    result.closed = closed;
    return false;
  }
  BuildBonds(result, road.contacts, road.piecesOfSeed, road.faceSeeds, road.threads);
  // CrackBonds overwrites bond strengths and GroupPieces multiplies them, so cracking has to come
  // before grouping or the group factor would be lost.
  if (!road.stretched) CrackBonds(road.mesh, road.inside, road.settings, road.seeds, result);
  if (road.settings.roughness > 0.0f) {
    RoughenPieces(result, road.settings.roughness, RougheningSeed(road.settings.seed));
  }

  result.seeds = road.seeds;
  if (road.stretched) {
    const float unsqueeze = 1.0f / road.squeeze;
    for (V3& p : result.seeds) p[road.axis] *= unsqueeze;
  }
  if (road.settings.rebar != 0 && !road.stretched) AddRebar(mesh, road.settings, result);
  GroupPieces(result, road.settings);

  result.elapsedMs =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
      1e6;
  if (result.pieces.empty()) {
    error = "The cut produced no pieces.";
    return false;
  }
  return true;
}

bool CutOnRoad(const FractureMesh& mesh, const FractureSettings& settings, FractureResult& result,
               std::string& error) {
  // The walls mode is tested first and so wins over the cutter setting. It takes rebar only along
  // an explicit path and gets no grouping here.
  if (settings.mode == 5) {
    if (!FractureWalls(mesh, settings, result, error)) return false;
    if (settings.rebar != 0 && !settings.rebarPath.empty()) AddRebar(mesh, settings, result);
    return true;
  }
  if (settings.cutter != 0) {
    if (!FractureWithBlast(mesh, settings, result, error)) return false;
    if (settings.cutter == 1 && settings.roughness > 0.0f) {
      RoughenPieces(result, settings.roughness, RougheningSeed(settings.seed));
    }
    if (settings.rebar != 0) AddRebar(mesh, settings, result);
    GroupPieces(result, settings);
    return true;
  }
  return OwnRoadCut(mesh, settings, result, error);
}

}  // namespace

bool FractureObject(const FractureMesh& mesh, const FractureSettings& settings,
                    FractureResult& result, std::string& error) noexcept {
  try {
    if (!CheckCounts(settings, error)) {
      result = FractureResult();
      return false;
    }
    CutInput input;
    MakeCutInput(mesh, settings, input);
    const bool ok = CutOnRoad(input.mesh, input.settings, result, error);
    // Runs for a failed cut too, so whatever the road left in the result is also converted.
    ResultToMeshCoordinates(input, result);
    CountOpenPieces(result);
    return ok;
  } catch (const CutStopped&) {
    error = kCutStoppedSentence;
  } catch (const std::bad_alloc&) {
    error = "The cut ran out of memory.";
  } catch (...) {
    error = "The cut stopped on an internal error.";
  }
  return false;
}

}  // namespace shc
