#pragma once
// The tornado: a procedural scene object whose parameters live in the block
// "QuorvaneTornadoParams" and whose node the user animates to steer it. Beyond its parameters it
// holds the tornado's run-time state: the GPU solver and its frame cache, the collider, the
// debris bursts, the storm cloud, the destruction built along its path, the render-time
// instances, the viewport items and the four report texts of the panel.
//
// The members are public plain data: the frame driver, the display, the destruction pipeline and
// the renderers are member functions or friends of their own units that read and write them.
// Everything runs on the host's main thread unless a member says otherwise.
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "destruction/DestructRecords.h"
#include "host/IObjectDisplay2.h"
#include "host/Mesh.h"
#include "host/RenderTimeInstancing.h"
#include "host/SimpleObject.h"
#include "plugin/BurstEvent.h"
#include "plugin/FrameCache.h"
#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "sim/storm/Lightning.h"
#include "sim/storm/StormCloud.h"

class INode;
class PointItem;
struct TnSimContext;

/// The tornado object's class id.
inline constexpr Class_ID TORNADO_CLASS_ID(0x5e2c1c01, 0x2b8e41d7);

/// A frame number that stands for "no frame" in every member that remembers one.
constexpr int32_t kTnNoFrame = INT_MIN;

class TornadoObj : public SimpleObject2,
                   public MaxSDK::Graphics::IObjectDisplay2,
                   public MaxSDK::RenderTimeInstancing::RenderTimeInstancingInterface {
 public:
  /// A new object with its parameter block at the defaults (reference 0).
  TornadoObj();
  ~TornadoObj() override;

  // The class descriptor makes objects zero-filled before construction, so that any member
  // without an initialiser starts at zero; a failed allocation gives null, not an exception.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Animatable / ReferenceTarget / BaseObject.
  using SimpleObject2::GetInterface;
  BaseInterface* GetInterface(Interface_ID id) override;
  void DeleteThis() override { delete this; }
  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return TORNADO_CLASS_ID; }
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
  CreateMouseCallBack* GetCreateMouseCallBack() override;
  const MCHAR* GetObjectName(bool localized = true) const override;
  void BuildMesh(TimeValue t) override;
  BOOL OKtoDisplay(TimeValue) override { return TRUE; }
  void InvalidateUI() override;
  /// The mesh as the renderer sees it (with the render-only geometry), a new copy the caller
  /// deletes; the object's own mesh is the viewport version again afterwards.
  Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
  /// TRUE when the logo's pick triangles meet the pick region (flags unused).
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
              ViewExp* vpt) override;
  /// The logo, the funnel's reach and the storm's extent, in scene units.
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
  /// The local box's corners in world space; empty without a node.
  void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;

  // IObjectDisplay2: the viewport's items (icon, funnel, particles, cloud, lightning, rain).
  bool PrepareDisplay(const MaxSDK::Graphics::UpdateDisplayContext& displayContext) override;
  bool UpdatePerNodeItems(
      const MaxSDK::Graphics::UpdateDisplayContext& displayContext,
      MaxSDK::Graphics::UpdateNodeContext& nodeContext,
      MaxSDK::Graphics::IRenderItemContainer& targetRenderItemContainer) override;

  // RenderTimeInstancingInterface (the sources are built by the render-time instancing unit).
  bool UpdateRenderInstances(TimeValue t, Interval& valid, View* view, void* reserved,
                             const MSTR& pluginName) override;
  void ReleaseRenderInstances() override;
  size_t RenderInstanceSourceCount() override { return instanceSources.size(); }
  MaxSDK::RenderTimeInstancing::RenderInstanceSource* RenderInstanceSourceAt(size_t i) override;
  /// Appends the simulated particles of the exact frame of t as triangles of the render mesh
  /// (three corners each, object space of node), one material id and one colour (faceColours)
  /// a triangle, then the rain's ribbons. Nothing when the frame cannot be reached.
  void BuildParticleGeometry(TimeValue t, INode* node, std::vector<Point3>& corners,
                             std::vector<MtlID>& ids);

  /// Scene units per metre at t: 1 when `units` says one unit is one metre, else from the
  /// system unit scale (also without a parameter block). Always positive.
  float UnitsPerMetre(TimeValue t);
  /// Fills the four records for time t from the parameters and the motion of node (the
  /// tornado's node, may be null). Callers default-construct the records first.
  void ReadSimSettings(TimeValue t, INode* node, tn::VortexParams& vortex,
                       TnParticleSettings& particles, TnGridSettings& grid, TnViewSettings& view);
  /// The storm cloud and lightning settings at t.
  void ReadStormSettings(TimeValue t, TnStormSettings& out);
  /// The render look at t.
  TnLookSettings ReadLookSettings(TimeValue t);
  /// Writes the shape preset that `preset` holds at t into the block at time 0; Custom (0)
  /// writes nothing.
  void ApplyShapePreset(TimeValue t);
  /// Writes the look preset that `renderLook` holds at t into the block at time 0.
  void ApplyLookPreset(TimeValue t);

  /// Shows the four report texts in their rollouts (those whose rollout is open).
  void ShowStatusTexts();

  /// logoSize at t; 1 without a block or when it cannot be read.
  float LogoSize(TimeValue t);
  /// Appends the rain streaks at t (world space, scene units): one head and one tail each.
  /// Nothing when rain is off or node is null.
  void RainStreaks(TimeValue t, INode* node, std::vector<Point3>& heads,
                   std::vector<Point3>& tails);

  /// Brings the simulation to the frame of t (stepping the solver from the last simulated
  /// frame, or from the start frame when it must restart) and caches a display subsample of
  /// every frame stepped. True when that frame is in the cache afterwards; the solver stands at
  /// lastSimFrame (SolverFrame). node is the tornado's node (may be null); interactive shows
  /// progress on the prompt line and lets Esc stop the run. Main thread only.
  bool SimulateToFrame(TimeValue t, INode* node, bool interactive);
  /// Stores one frame (moved from entry) in the frame cache under the `cacheMB` budget,
  /// evicting the oldest stores first; lastOfRun keeps it even over the budget.
  void StoreFrame(int frame, TnCachedFrame& entry, bool lastOfRun);
  /// Rebuilds the collider from the targets (else the city's parts, else its objects) at t;
  /// true when a grid was made. report gets a one-line result either way.
  bool BuildCollider(TimeValue t, std::wstring& report);

  /// BUILD DESTRUCTION: breaks the scene along the path from the parameters at t. tornadoNode
  /// holds this object; report gets one message; interactive (a user asked) lets the build
  /// change scene nodes and hand heroes on. True when a destruction was built and stored.
  bool BuildDestruction(TimeValue t, INode* tornadoNode, std::wstring& report, bool interactive);
  /// CLEAR DESTRUCTION: unhides and restores the nodes this tornado's destruction changed, asks
  /// the city to take its detached parts back and drops the pieces, arcs and debris bursts.
  void ClearDestruction(std::wstring& reply);
  /// Writes events.txt beside the destruction cache; the events written, or -1 (path empty when
  /// the scene was never saved, else the file that could not be written).
  int32_t WriteEvents(TimeValue t, std::wstring& path);
  /// Writes the pieces file at path; the pieces exported, or -1. reply is one line either way.
  int32_t ExportPieces(TimeValue t, const std::wstring& path, std::wstring& reply);

  /// The next simulation starts again from the start frame (the counter is part of the keys of
  /// caches derived from the parameters).
  void InvalidateSimulation() {
    ++changeCounter;
    frameCacheInvalid = true;
  }
  // The destruction's cache and playback (destruction/).
  /// Writes the destruction with the burst list and the arcs to the cache file beside the scene
  /// (complete or not at all); true when written. false without a destruction or a saved scene;
  /// *failure (may be null) gets a sentence when the file could not be written.
  bool WriteDestructionCache(uint64_t key, std::wstring* failure = nullptr);
  /// Loads the cache file made for key: true when it replaced the destruction, its arcs and its
  /// own bursts (others' bursts stay); false with the object as it was.
  bool ReadDestructionCache(uint64_t key, INode* node);
  /// Appends the triangles of the broken pieces at t (the node's object space; world without a
  /// node) and refills cornerUvw with one map coordinate a corner.
  void PiecesAtFrame(TimeValue t, INode* node, std::vector<Point3>& corners,
                     std::vector<uint16_t>& ids);
  /// Makes node's material a multi-material whose slots from 10 on are the destruction's.
  void ApplyDestructionMaterial(INode* node);
  /// Appends the segments of the spark arcs lit at t (metres, world).
  void DrawSparkArcs(TimeValue t, std::vector<TnArcSegment>& segments);
  /// RENDER INK FRAME: the frame of t as camera sees it, in the look of inkStyle, written as a
  /// 16-bit PNG to output over background (a picture file, "storm", "nomatte" or anything
  /// else for none). True when the file was written; report gets one sentence either way.
  bool RenderInk(TimeValue t, INode* tornado, INode* camera, int width, int height,
                 const std::wstring& background, const std::wstring& output,
                 std::wstring& report);

  /// The bridge's look block at t: 19 floats (76 bytes), the time at index 17 left 0.
  void FillBridgeLook(TimeValue t, float outLook[19]);

  /// The collider is built and uploaded again by the next simulation.
  void DropCollider() {
    colliderBuilt = false;
    colliderUploaded = false;
  }

  // Simulation (frame driver, solver context).
  TnSimContext* sim = nullptr;
  int32_t simCapacity = 0;  // the particle capacity the context was created with
  bool frameCacheInvalid = true;
  int32_t lastSimFrame = kTnNoFrame;
  TnFrameCache frameCache;
  std::vector<TnBurstEvent> bursts;

  // Particle collider, row-major heights in world metres.
  std::vector<float> colliderHeights;
  int32_t colliderColumns = 0;
  int32_t colliderRows = 0;
  float colliderOriginX = 0.0f;
  float colliderOriginY = 0.0f;
  float colliderCellSize = 1.0f;
  bool colliderBuilt = false;
  bool colliderUploaded = false;

  bool shapePresetPending = false;

  // The four report texts of the panel ("Simulation", "City and Collision", "Export",
  // "Render Look").
  std::wstring statusText = L"Ready.";
  std::wstring cityReport;
  std::wstring exportReport;
  std::wstring lookReport;
  bool inkWritten = false;  // the last RenderInk wrote its PNG (the button's icon)

  bool lookPresetPending = false;
  bool busy = false;  // a simulation runs; re-entrant calls return at once
  // Held by every caller across simulating and reading the solver or the frame cache (the frame
  // driver, the display, the export, the render-time instances and the render mesh): a renderer
  // may call from its own thread while the viewport plays. Recursive, so that a holder can call
  // the frame driver; busy still turns back a re-entrant run on the same thread.
  std::recursive_mutex simLock;
  uint64_t changeCounter = 0;

  TnCloudCache cloudCache;
  INode* displayNode = nullptr;  // the node the viewport display drew last

  // Render-time instancing.
  std::vector<std::unique_ptr<MaxSDK::RenderTimeInstancing::RenderInstanceSource>> instanceSources;
  int32_t instCalls = 0;  // UpdateRenderInstances calls on this object
  size_t instLast = 0;    // particle instances of the last update
  std::wstring instBy;    // the renderer of the last call
  Mesh instOwnMesh;
  Mesh instShardMesh;
  Mesh instIcosaMesh;

  // Destruction.
  std::shared_ptr<TnDestruct> destruct;
  bool destructBuilt = false;     // saved as chunk 0x7102
  bool rebuildAfterLoad = false;  // the mesh restores the destruction on its next build
  std::vector<TnSparkArc> sparkArcs;
  uint64_t destructKey = 0;     // DestructionKey of the path the destruction was built for
  std::wstring destructSource;  // "built" or "cache"

  // Automatic destruction.
  int32_t lastPathCheckFrame = kTnNoFrame;
  bool autoRebuildGuard = false;  // set while an automatic rebuild runs

  // Mesh state.
  std::vector<Point3> cornerUvw;    // one map coordinate per piece triangle corner
  bool rendering = false;           // set only while the render mesh is built
  std::vector<Point3> faceColours;  // red, green, blue 0..1 per render particle triangle

  // Viewport render items (counted references, released with the object).
  PointItem* iconItem = nullptr;
  PointItem* axisItem = nullptr;
  PointItem* particleItem = nullptr;
  PointItem* cloudItem = nullptr;
  PointItem* lightningItem = nullptr;
  PointItem* rainItem = nullptr;
  uint64_t displayHash = 0;
  int32_t lastDisplayFrame = kTnNoFrame;

 private:
  /// Releases the six viewport items (the display unit owns their type).
  void ReleaseDisplayItems();
};

/// The TornadoObj held by node as its base object, or nullptr.
TornadoObj* TornadoOfNode(INode* node);
