#pragma once
// The engine back end of a rigid world: one engine scene holding every piece of a run, grouped
// into actors (one per cluster of pieces still bonded together), with the bookkeeping that the
// frame step, contact hits, stress breaking, reinforcing joints and the wind share. All lengths
// inside are metres.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fracture/FractureRecords.h"
#include "fracture/V3.h"
#include "shc/SolverRecords.h"
#include "shc/WorldRecords.h"
#include "shc/engine/EngineApi.h"

struct TnWindTimeline;

namespace shc {

class World;
struct FlowGrid;

/// A reinforcing joint that replaces a broken rebar bond.
struct RebarJoint {
  engine::JointId joint = engine::kNone;
  engine::ActorId actor0 = engine::kNone;  ///< the actors it was made for
  engine::ActorId actor1 = engine::kNone;
  bool snapped = false;  ///< broken for good
};

struct PxWorld {
  PxWorld();
  /// Prints the SHC_PROF and SHC_REBARSTAT lines, then releases every joint, actor, hull and
  /// the scene.
  ~PxWorld();
  PxWorld(const PxWorld&) = delete;
  PxWorld& operator=(const PxWorld&) = delete;

  /// One animation frame in n substeps; writes the world's bodies and the broken flags.
  void Step(const FrameIn& in, float s, int n, const std::vector<CollC>& colliders, World& world,
            std::vector<int>& broken, float strengthFactor, const std::vector<BondC>& bonds);
  /// Turns one reported contact pair into hits.
  void onContact(const engine::ContactPair& pair, const engine::ContactPoint* points);

  /// The groups of list's pieces joined by kept, unbroken bonds, each in the order reached.
  /// position is scratch of one entry per piece, all -1, and is left so.
  std::vector<std::vector<int>> ConnectedClusters(const std::vector<int>& list,
                                                  const std::vector<BondC>& bonds,
                                                  const std::vector<int>& broken,
                                                  std::vector<int>& position) const;
  /// A configured actor for the pieces, added to the scene. The caller has set pieceActor and
  /// pieceLocalPose of the pieces and registers the actor.
  engine::ActorId CreateActor(const engine::Pose& pose, const std::vector<int>& pieces,
                              bool anchored);
  /// Breaks bonds around each hit, then rebuilds the actors that fell apart.
  void BreakAtHits(const std::vector<BondC>& bonds, std::vector<int>& broken, float strengthFactor,
                   const std::vector<Hit>& hitList);
  /// Rebuilds the listed actors from their clusters, then updates the reinforcing joints.
  void SplitIslands(const std::vector<BondC>& bonds, const std::vector<int>& broken,
                    std::vector<int> list);
  /// Breaks bonds of anchored actors that cannot carry their load (gravity G in N/kg, or the
  /// drag loads when pieceDragLoad has one entry per piece).
  void StressBreak(const std::vector<BondC>& bonds, std::vector<int>& broken, float strengthFactor,
                   float G);
  /// Keeps a joint between the actors of every broken rebar bond.
  void UpdateRebarJoints(const std::vector<BondC>& bonds, const std::vector<int>& broken);
  /// Tears loose the pieces whose wind reaches their threshold.
  void WindBreak(const TnWindTimeline& wind, const FrameIn& in, float s,
                 const std::vector<BondC>& bonds, std::vector<int>& broken);
  /// The wind at every piece of the dynamic actors at frame time f.
  void SampleWind(const TnWindTimeline& wind, float f, float s);
  /// Drag of the sampled wind on the dynamic actors for one substep of dt seconds.
  void WindDrag(float k, float dt);
  /// Drag and buoyancy of a flow grid; with hitsOut it only records hits and drag loads.
  void FlowDrag(const FlowGrid& grid, float k, std::vector<Hit>* hitsOut);

  /// Records that engine actor handle is actors[index].
  void RegisterActor(engine::ActorId handle, int index);

  /// The wind at world point p (m) at frame time f; zero without frames.
  static V3 WindAt(const TnWindTimeline& wind, const V3& p, float f, float s);

  std::unique_ptr<engine::Scene> scene;
  bool gpuScene = false;
  float density = 2400.0f;
  float substep = 1.0f / 240.0f;
  std::vector<engine::HullId> pieceHull;
  std::vector<int> pieceActor;
  std::vector<engine::Pose> pieceLocalPose;
  std::vector<float> pieceSize;
  std::vector<float> pieceMass;
  std::vector<std::uint8_t> pieceFixed;
  std::vector<engine::ActorId> actors;  ///< kNone once replaced
  std::vector<std::vector<int>> actorPieces;
  std::vector<std::uint8_t> actorAnchored;
  std::vector<std::vector<int>> pieceBonds;
  std::vector<std::uint8_t> bondKept;
  std::vector<engine::ActorId> colliderActors;
  std::vector<V3> colliderVelocity;
  std::vector<Hit> hits;
  bool collidersPlaced = false;
  const TnWindTimeline* windThresholdSource = nullptr;
  std::vector<float> windThreshold;
  std::vector<float> pieceDensity;
  std::vector<float> pieceStrength;
  std::vector<float> pieceWindThreshold;
  std::vector<float> pieceWeakestBond;
  float weakestBond = 1e30f;
  std::vector<std::uint8_t> actorCcd;
  std::vector<V3> pieceBoxHalf;
  bool ccdFixed = false;
  bool stopped = false;
  int jumpCount = 0;
  float stepTimeLimit = 60.0f;
  std::vector<V3> pieceHalfExtents;
  std::vector<V3> pieceBoxCentre;
  std::vector<V3> pieceWind;
  std::vector<int> pieceGroup;
  std::vector<std::vector<int>> groupPieces;
  std::vector<std::uint8_t> groupBroken;
  float stressMax = 0.0f;
  float stressMaxReach = 0.0f;
  float stressMaxDown = 0.0f;
  V3 stressMaxAt;
  std::vector<float> pieceDragLoad;
  std::unordered_map<int, RebarJoint> rebarJoints;
  std::vector<std::uint8_t> bondRebar;
  float rebarStrengthPerArea = 0.0f;
  float rebarAngle = 0.44f;
  float rebarAngularDamping = 1.0f;
  double windBreakMs = 0.0;
  double windDragMs = 0.0;
  double simulateMs = 0.0;
  double damageMs = 0.0;
  double readbackMs = 0.0;
  long hitCount = 0;

  // What the own mass integrals and the bookkeeping need besides.
  std::vector<float> pieceVolume;   ///< m^3
  std::vector<V3> pieceInertia;     ///< principal moments per unit density, m^5
  std::vector<int> colliderRecord;  ///< per collider actor: its CollC index, -1 without one
  std::vector<int> actorOfHandle;   ///< engine actor -> index in actors, -1 once released
  /// Seconds on a steady clock; tests may replace it.
  double (*clock)() = nullptr;

 private:
  engine::Pose ActorPose(int actor) const;
  V3 CentreOfMass(int actor, const engine::Pose& pose) const;
  void SwitchCcd();
  void MoveColliders(const std::vector<CollC>& colliders, float t0, float t1);
  void JumpGuard(const std::vector<engine::Pose>& saved, bool log);
  void ReadBack(World& world);

  std::vector<int> clusterScratch_;
  std::vector<int> stressDist_;
  std::vector<V3> stressOrigin_;
  std::vector<float> stressReach_;
  std::vector<float> stressLoad_;
  std::vector<V3> stressPos_;
  std::vector<engine::ContactPair> contactPairs_;
  std::vector<engine::ContactPoint> contactPoints_;
};

/// The world as CreatePxWorld makes it, on the scene that factory makes (the Bullet scene for
/// CreatePxWorld itself; tests pass a fake).
PxWorld* CreatePxWorldWith(engine::SceneFactory factory, const std::vector<Piece>& pieces,
                           const WorldSettings& settings,
                           const std::vector<ColliderMesh>& colliders, float s, const World& world,
                           const std::vector<BodyC>& bodyConsts, const std::vector<BondC>& bonds,
                           float friction, float restitution, bool& gpuScene, std::string& error);

/// True when the world runs on the engine and its step watchdog has stopped it: the later
/// frames move nothing, and a caller's report should say so.
bool EngineStopped(const World& world);

/// The hash fraction in [0, 1) of a 32-bit word.
float HashFraction(std::uint32_t x);

/// Whether a build with this scene mode and piece count asks for a GPU scene (SHATTER_FORCE_GPU
/// and SHATTER_FORCE_CPU_SCENE are read here).
bool GpuSceneWanted(int sceneMode, int pieceCount);

/// The half extents of a piece's box shape (extents in m), or zero when it gets another shape.
V3 PieceBoxHalf(const V3& extents, const WorldSettings& settings);

}  // namespace shc
