// BUILD DESTRUCTION, stage by stage: entry and frame range, the vortex track, the targets and
// their reach, the hero hand-off, the piece budget's attempts of classifying and cutting (the own
// cutter, or the fracture cutter within the engine road's measured budget), the thickening of
// open shells, mass and strength, the solve (the own solver, or the rigid world with its progress
// shown and rolled back on failure), and storing.
#include <memory>
#include <string>
#include <vector>

#include "destruction/CalibratePhysX.h"
#include "destruction/CityParts.h"
#include "destruction/CutBudget.h"
#include "destruction/DestructSettings.h"
#include "destruction/DestructionTargets.h"
#include "destruction/EngineCut.h"
#include "destruction/HeroHandOff.h"
#include "destruction/MaterialRanges.h"
#include "destruction/OwnRoadSolve.h"
#include "destruction/PartialDestruction.h"
#include "destruction/PhysXRun.h"
#include "destruction/PieceStrength.h"
#include "destruction/PieceThickening.h"
#include "destruction/SolverSettings.h"
#include "destruction/StoreDestruction.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "plugin/DestructionLog.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

namespace {

const wchar_t kNothingToBreak[] =
    L"Nothing to break. Add objects to the list at the top of the panel (buildings, cars, trees "
    L"- any mesh), or for QuorvaneCity press \"FLOOD THE CITY - step 1\" in City so each "
    L"building is its own object.";
const wchar_t kOutOfReach[] =
    L"The tornado's path does not reach any of the objects. Move its path over them, or raise "
    L"Reach.";

// The city's parts detached for a build go back when the build ends without a destruction;
// the report names those the city could not take back.
class CityDetachment {
 public:
  std::vector<INode*> cities;
  std::vector<INode*> parts;

  // Appends to the report only when the restore returns false and there are parts to name, so it
  // has to run after the report's main text is set.
  void GiveBack(std::wstring& report) {
    if (cities.empty()) return;
    if (RestoreDetachedCityParts(cities) || parts.empty()) return;
    report += L"\n\nThese City parts stay detached:";
    for (size_t i = 0; i < parts.size(); ++i)
      report += (i == 0 ? L" " : L", ") + std::wstring(parts[i]->GetName());
    report += L". CLEAR DESTRUCTION gives them back.";
  }
};

}  // namespace

bool TornadoObj::BuildDestruction(TimeValue t, INode* tornadoNode, std::wstring& report,
                                  bool interactive) {
  LogLine("---- BuildDestruction");
  // The stages evaluate scene nodes, the tornado's own among them: its mesh must not start a
  // build of its own inside this one.
  struct Guard {
    bool& flag;
    // The earlier value comes back on every return, rather than plain false, so a caller that set
    // the flag itself still finds it set.
    bool was;
    ~Guard() { flag = was; }
  } guard{autoRebuildGuard, autoRebuildGuard};
  autoRebuildGuard = true;
  if (!tornadoNode) {
    report = L"Select the tornado first.";
    return false;
  }
  Interface* ip = GetCOREInterface();
  const TnDestructSettings settings = ReadDestructSettings(pblock2, t);
  const int tpf = GetTicksPerFrame();
  const Interval anim = ip->GetAnimRange();
  const TnFrameRange range =
      DestructFrameRange(anim.Start(), anim.End(), tpf, settings.startFrame, settings.destructEnd);
  // At least two frames are needed, as the solve runs from the first to the last.
  if (range.first >= range.last) {
    report = L"The timeline is a single frame.";
    return false;
  }
  // Scene units in a metre, handed to the later stages to convert lengths given in metres.
  const float u = UnitsPerMetre(t);
  const TimeValue first = range.first * tpf;

  // One vortex for each frame, both ends included: frames 10 to 100 give 91 entries, and entry 0
  // belongs to range.first.
  std::vector<tn::VortexParams> track;
  track.reserve(static_cast<size_t>(range.last - range.first + 1));
  for (int f = range.first; f <= range.last; ++f) {
    tn::VortexParams vortex;
    TnParticleSettings particles;
    TnGridSettings grid;
    TnViewSettings view;
    ReadSimSettings(f * tpf, tornadoNode, vortex, particles, grid, view);
    track.push_back(vortex);
  }

  std::vector<INode*> list;
  // Counts the list's slots, including those whose node is gone, which the loop skips.
  const int entries = pblock2 ? pblock2->Count(tp::targets) : 0;
  for (int i = 0; i < entries; ++i)
    if (INode* node = pblock2->GetINode(tp::targets, t, i)) list.push_back(node);
  CityDetachment city;
  if (list.empty()) {
    DetachCityParts(track, u, settings.damageRadius, city.cities, list);
    // Copied before scene meshes join the list, so that GiveBack names only detached parts.
    city.parts = list;
  }
  // Tests the slots rather than the list: if the user's list has entries but all their nodes are
  // gone, the whole scene is not taken in their place.
  if (entries == 0) CollectSceneMeshes(ip->GetRootNode(), first, u, list);
  // From here on, failures have to return through this, or detached city parts would stay out. It
  // overwrites the report before GiveBack appends to it.
  auto fail = [&](const std::wstring& text) {
    report = text;
    city.GiveBack(report);
    return false;
  };
  if (list.empty()) return fail(kNothingToBreak);
  FilterTargets(list);
  std::vector<INode*> inReach = NodesInReach(list, first, u, track, settings.damageRadius);
  if (inReach.empty()) return fail(kOutOfReach);
  LogLine("candidates %d, in reach %d", static_cast<int>(list.size()),
          static_cast<int>(inReach.size()));

  std::wstring heroNote;
  const TnClassifySettings& classify = settings.classify;
  // Needs an interactive build with engine and level both 1 and heroWithShatter above 0; otherwise
  // the note stays empty.
  if (classify.destructEngine == 1 && classify.destructLevel == 1 && settings.heroWithShatter > 0 &&
      interactive)
    heroNote = HandHeroesToShatter(t, tornadoNode, range, inReach);
  // The stages fill a new object, so the tornado keeps its present destruction until a publish or
  // the final store replaces it.
  auto built = std::make_shared<TnDestruct>();
  built->firstFrame = range.first;
  built->lastFrame = range.last;
  std::vector<INode*> cities;
  CollectCityObjects(ip->GetRootNode(), cities);
  TnMaterialRanges materials(cities.empty() ? nullptr : cities.front());
  const bool engineRoad = classify.destructEngine == 1;
  const TnEngineRoadSettings engine = ReadEngineRoadSettings(pblock2, t);
  TnPhysXScratch scratch;
  std::wstring calibrationNote;
  std::wstring cutReport;
  if (engineRoad) {
    size_t budget = 0;
    // A maxPieces below 1 asks for an automatic budget, derived from the measured time and the
    // seconds allowed for a frame.
    if (engine.maxPieces < 1) {
      ip->PushPrompt(L"QuorvaneTornado: measuring this computer's physics speed...");
      const float ms = CalibratePhysX(calibrationNote);
      ip->PopPrompt();
      budget = BudgetFromCalibration(ms, engine.secondsPerFrame);
      if (budget > 0)
        LogLine("physx auto budget: %zu pieces for %.1f s a frame", budget,
                static_cast<double>(engine.secondsPerFrame));
    }
    // Reached with 0 when maxPieces is fixed or when the measurement gave no usable budget; a
    // maxPieces of 5000 therefore skips the calibration.
    if (budget == 0) budget = FixedEngineBudget(engine.maxPieces);
    if (!CutNodesOnEngineRoad(inReach, first, u, settings, engine, budget, materials, *built,
                              scratch, cutReport))
      return fail(cutReport + calibrationNote);
  } else {
    TnCutOutcome outcome;
    if (!CutNodesWithinBudget(inReach, first, u, settings, kTnOwnRoadBudget, materials, *built,
                              outcome, cutReport))
      return fail(cutReport);
  }
  // With 100 units to the metre, a thickness of 0.2 becomes 20 units; 0 leaves the pieces as cut.
  const float thickness = settings.pieceThickness * u;
  if (thickness > 0.0f) ThickenPieces(*built, thickness);

  // Comes after cutting and thickening, so that it works on the final pieces.
  SetMassAndStrength(*built, track, range.first, range.last, u, ReadStrengthSettings(pblock2, t));
  TnRoofGrid roofs;  // outlives the solve: the settings point at it
  LoadBuildRoofs(cities, inReach, first, u, roofs);
  if (engineRoad) {
    ip->PushPrompt(L"QuorvaneTornado: breaking the scene along the path...");
    const double clockStart = EngineClockSeconds();
    LogLine("physx solve: %d chunks, %d bonds", static_cast<int>(built->pieces.size()),
            static_cast<int>(scratch.bonds.size()));
    const ULONG owner = tornadoNode->GetHandle();
    // Receives the new and the present destruction. Its callback swaps the shown one, notifies
    // dependents and redraws; the mesh evaluations this causes are held off from building by
    // autoRebuildGuard.
    TnPartialPublisher publisher(
        built, destruct, interactive, owner, [this](std::shared_ptr<TnDestruct> d) {
          destruct = std::move(d);
          NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
          GetCOREInterface()->RedrawViews(GetCOREInterface()->GetTime(), REDRAW_NORMAL);
        });
    TnPhysXCfg cfg;
    cfg.fps = static_cast<float>(GetFrameRate());
    cfg.rampSeconds = engine.rampSeconds;
    cfg.structureGlue = engine.structureGlue;
    cfg.roofs = roofs.loaded ? &roofs : nullptr;
    cfg.destructStart = settings.destructStart;
    // Holds the publisher by reference, which works because the publisher outlives the run.
    cfg.progress = [&publisher](int frame) { publisher.Publish(frame); };
    std::wstring solverReport;
    const TnRunEnd end =
        RunPhysX(*built, scratch, track, range.first, range.last, u, cfg, solverReport);
    const double seconds = EngineClockSeconds() - clockStart;
    LogLine("solver %.1f s", seconds);
    ip->PopPrompt();
    if (end == TnRunEnd::failed) {
      // Partial results may already be on display, so the rollback comes before the failure is
      // reported.
      publisher.RollBack();
      return fail(L"The destruction run failed." + solverReport + calibrationNote);
    }
    tn::TnStoreInputs in;
    in.interactive = interactive;
    in.reach = std::move(inReach);
    in.solverReport = solverReport + (calibrationNote.empty() ? L"" : L"\n" + calibrationNote);
    in.solverSeconds = seconds;
    // This road passes zeros for the wind, one for each piece; the own road has its solver fill
    // the array. The size is read here because built is moved away below.
    in.windPerPiece.assign(built->pieces.size(), 0.0f);
    in.heroNote = heroNote;
    // A run that ended neither failed nor finished is still stored, but its result does not go
    // into the cache.
    in.writeCache = end == TnRunEnd::finished;
    // Called only once the solve has succeeded, on both roads; failure returns never get here.
    materials.KeepCreated();
    return tn::StoreDestruction(*this, t, tornadoNode, std::move(built), in, report);
  }
  const TnSolverCfg cfg = ReadSolverCfg(pblock2, t, GetFrameRate(), &roofs);
  tn::TnStoreInputs store;
  store.interactive = interactive;
  store.heroNote = heroNote;
  // The solver fills the store record's wind, report and time directly; a stop also gives the city
  // parts back through fail.
  if (!SolveOnOwnRoad(*built, track, range.first, range.last, u, cfg, store.windPerPiece,
                      store.solverReport, store.solverSeconds))
    return fail(store.solverReport);  // stopped: nothing is stored
  store.reach = std::move(inReach);
  materials.KeepCreated();
  return tn::StoreDestruction(*this, t, tornadoNode, std::move(built), store, report);
}
