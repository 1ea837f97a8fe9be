#pragma once
// The rigid-body world: one body per cut piece, breakable bonds between them, anchors, moving
// colliders and fragments, stepped frame by frame on one back end (the engine back end when it can
// be made, else the own GPU solver, else the own CPU solver).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fracture/FractureRecords.h"
#include "fracture/V3.h"
#include "shc/SolverRecords.h"
#include "shc/SphereFill.h"
#include "shc/WorldRecords.h"

namespace shc {

class ContactGrid;
struct GpuWorld;
struct PxWorld;
class ThreadPool;
namespace engine {
class Scene;
struct SceneDesc;
using SceneFactory = std::unique_ptr<Scene> (*)(const SceneDesc& desc, std::string& error);
}  // namespace engine

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  /// Builds the world from the pieces and bonds of a cut. False, with report set, when there is
  /// nothing to simulate or the input is not usable; the back end falls back in silence. With
  /// cpuOnly neither the engine back end nor the GPU is tried. Runs on the caller's thread with
  /// the worker pool.
  bool Build(const FractureResult& fracture, const WorldSettings& settings,
             const std::vector<ColliderMesh>& colliders, const FragmentSettings& fragmentSettings,
             std::string& report, bool cpuOnly);

  /// Advances one frame: impulses, colliders, substeps, support, fragments, counters. False,
  /// with report set and nothing moved, when the frame time, gravity or strength factor is not
  /// usable. Impulses that are not finite are skipped, and a piece whose numbers stop being
  /// finite is frozen; report (when given) says so, else it is left empty.
  bool StepFrame(const FrameIn& in, std::string* report = nullptr);

  /// Body poses: positions in scene units (world frame), rotations w, x, y, z.
  void GetTransforms(std::vector<V3>& positions,
                     std::vector<std::array<float, 4>>& rotations) const;

  /// Wakes every body that no asleep anchor or fixed body holds through unbroken bonds.
  void WakeUnsupported();

  /// One substep of the own CPU solver.
  void CpuSubstep(const SimP& p, float cell, std::uint32_t mask);

  /// Moves the fragments through the frame (four passes).
  void MoveFragments(const FrameIn& in);

  /// The pool the world's parallel loops run on; null (the default) is the process-wide pool.
  /// The pool must outlive the calls that use it.
  void SetThreadPool(ThreadPool* pool) { this->pool = pool; }

  /// Tests only: the engine back end's scene comes from factory (null, the default: the
  /// engine's own). Set before Build.
  void SetSceneFactory(engine::SceneFactory factory) { sceneFactory = factory; }

  std::vector<BodyS> bodies;
  std::vector<BodyC> bodyConsts;
  std::vector<SphereC> spheres;
  std::vector<BondC> bonds;
  std::vector<int> bodyBondList;
  std::vector<int> bondSource;
  std::uint64_t pieceBondCount = 0;
  std::vector<int> broken;
  std::vector<int> brokenBefore;
  std::vector<float> colliderSdf;
  std::vector<CollC> colliders;
  std::vector<V3> bondAnchors;
  std::vector<Fragment> fragments;
  std::vector<V3> spherePos;
  std::vector<V3> sphereForce;
  std::vector<V3> sphereTorque;
  std::vector<float> sphereLoad;
  std::vector<std::uint32_t> sphereCell;
  std::vector<int> cellOrder;
  std::vector<int> cellStart;
  std::vector<int> cellEnd;
  WorldSettings settings;
  FragmentSettings fragmentSettings;
  float unitScale = 0.01f;
  float largestRadius = 0.01f;
  float smallestRadius = 0.01f;
  float commonRadius = 0.0f;  ///< metres; 95 % of the searched spheres are no larger
  int fragmentSerial = 0;
  float fragmentStrength = 1.0f;
  int frameCount = 0;
  int bodyCount = 0;
  int awakeCount = 0;
  int sphereCount = 0;
  int bondCount = 0;
  int brokenCount = 0;
  int fragmentCount = 0;
  int frozenCount = 0;  ///< pieces frozen because their numbers stopped being finite
  int lastSubsteps = 0;
  double lastStepMs = 0.0;
  std::uint64_t gpuBytes = 0;
  GpuWorld* gpu = nullptr;
  PxWorld* px = nullptr;
  bool pxGpuScene = false;

 private:
  ThreadPool& Pool() const;
  void ReleaseBackEnd();
  void Clear();
  void FillSpheresTask(const FractureResult& fracture, int begin, int end);
  void SpheresPhase(float inv, std::uint32_t mask, int begin, int end);
  void ContactsPhase(const SimP& p, float inv, std::uint32_t mask, int begin, int end);
  void GridContactsPhase(const SimP& p, float inv, std::uint32_t mask, int begin, int end);
  void BondsPhase(const SimP& p, int begin, int end);
  void BodiesPhase(const SimP& p, int begin, int end);
  void ApplyImpulses(const FrameIn& in);
  void PlaceColliders(const FrameIn& in);
  int OwnSubstepCount(const FrameIn& in, float* vmaxOut, float* dtRestOut) const;
  void RunOwnSolver(const FrameIn& in);
  void SpawnFragments(const BondC& bond);
  bool UploadBodiesOrDropGpu();

  ThreadPool* pool = nullptr;
  engine::SceneFactory sceneFactory = nullptr;
  std::vector<BodyS> bodiesNext;  // phase 4 writes here, then swaps with bodies
  std::vector<std::vector<PieceSphere>> pieceSpheres;  // build scratch, one per piece
  std::vector<int> pieceLattice;
  std::unique_ptr<ContactGrid> contactGrid;  // made when a few spheres are far larger
};

/// True when every number of the impulse is finite.
bool ImpulseIsFinite(const Impulse& impulse);

/// The message refusing a frame whose frame time, gravity or strength factor is not usable; null
/// when the frame can be stepped.
const char* FrameInputFault(const FrameIn& in);

}  // namespace shc
