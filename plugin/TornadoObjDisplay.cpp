// The tornado in the viewport: six point/line items filled on every viewport update (the logo,
// the funnel gizmo, the simulated particles of the cached frame, the storm cloud, the lightning
// and the rain) beside the default items of the object's mesh.
#include <climits>
#include <mutex>
#include <vector>

#include "host/INode.h"
#include "host/IParamBlock2.h"
#include "host/Interface.h"
#include "host/MeshDisplay.h"
#include "host/RenderItemHandle.h"
#include "host/TimeValue.h"
#include "host/UpdateDisplayContext.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "sim/display/GizmoLines.h"
#include "sim/display/LogoDrawing.h"
#include "sim/display/ParticleDisplay.h"
#include "sim/display/PointItem.h"
#include "sim/storm/Lightning.h"
#include "sim/storm/StormShade.h"

using namespace MaxSDK::Graphics;

namespace {

constexpr uint32_t kIconColour = 0xffb4ffe0u;
constexpr uint32_t kAxisColour = 0xffffc040u;

// A null block and a failed read both give the fallback; v is set again after a failure, so
// whatever the call left in it is dropped.
int ReadInt(IParamBlock2* pb, ParamID id, TimeValue t, int fallback) {
  int v = fallback;
  Interval valid = FOREVER;
  if (!pb || !pb->GetValue(id, t, v, valid, 0)) v = fallback;
  return v;
}

// An item made on first use; a failed allocation leaves the slot empty for the next update.
PointItem* Ensure(PointItem*& item, bool lines) {
  // The slot is a reference to the object's own pointer, so a new item is kept for later updates.
  if (!item) item = PointItem::Create(lines);
  return item;
}

// When the handle cannot be initialised, the item is left out of this update; the next update
// starts with a new handle.
void AddItem(IRenderItemContainer& container, PointItem* item, RenderItemVisibilityGroup group) {
  CustomRenderItemHandle handle;
  if (!handle.Initialize()) return;
  handle.SetVisibilityGroup(group);
  handle.SetCustomImplementation(item);
  container.AddRenderItem(handle);
}

// Gives nullptr when the mesh does not offer this interface, so the result must be tested before
// use.
IMeshDisplay2* MeshDisplayOf(Mesh& mesh) {
  return dynamic_cast<IMeshDisplay2*>(mesh.GetInterface(IMESH_DISPLAY2_INTERFACE_ID));
}

}  // namespace

void TornadoObj::ReleaseDisplayItems() {
  // The loop walks the addresses of the members, so nulling *item clears the member itself. A
  // later Ensure can then make a new item, and a second release finds nothing to do.
  for (PointItem** item :
       {&iconItem, &axisItem, &particleItem, &cloudItem, &lightningItem, &rainItem}) {
    if (*item) (*item)->Release();
    *item = nullptr;
  }
}

// Brings the mesh to the display time before its default items are prepared from it. The lock is
// recursive, so a method called from here can take simLock again on the same thread.
bool TornadoObj::PrepareDisplay(const UpdateDisplayContext& displayContext) {
  std::lock_guard<std::recursive_mutex> lock(simLock);
  UpdateMesh(displayContext.GetDisplayTime());
  GenerateMeshRenderItemsContext context;
  context.GenerateDefaultContext(displayContext);
  if (IMeshDisplay2* display = MeshDisplayOf(mesh)) display->PrepareDisplay(context);
  return true;
}

bool TornadoObj::UpdatePerNodeItems(const UpdateDisplayContext& displayContext,
                                    UpdateNodeContext& nodeContext,
                                    IRenderItemContainer& container) {
  std::lock_guard<std::recursive_mutex> lock(simLock);
  const TimeValue t = displayContext.GetDisplayTime();
  INode* node = nodeContext.GetRenderNode().GetMaxNode();
  Ensure(iconItem, true);
  Ensure(axisItem, true);
  Ensure(particleItem, false);

  const float u = UnitsPerMetre(t);
  const Matrix3 tm = node ? node->GetObjectTM(t) : Matrix3();
  // Takes world positions back into the object's space; the axis, particle, cloud, lightning and
  // rain fills all receive it.
  const Matrix3 inverse = Inverse(tm);

  if (iconItem) {
    const float s = LogoScale(LogoSize(t));
    std::vector<Point3> logo;
    DrawLogoIcon(logo, 0.0f, 0.0f, s);
    DrawLogoText(logo, 0.0f, 0.0f, s);
    // The logo's lines are rebuilt on each update but handed over only when they differ, so
    // SetUniform is skipped while the size stays the same.
    if (logo != iconItem->points) iconItem->SetUniform(logo, kIconColour);
  }

  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  ReadSimSettings(t, node, vortex, particles, grid, view);
  if (axisItem) {
    std::vector<Point3> axis;
    FunnelAxisLines(vortex, particles.pickupRadius, u, inverse, axis);
    axisItem->SetUniform(axis, kAxisColour);
  }

  if (mesh.getNumFaces() > 0) {
    GenerateMeshRenderItemsContext context;
    context.GenerateDefaultContext(displayContext);
    if (IMeshDisplay2* display = MeshDisplayOf(mesh))
      display->GetRenderItems(context, nodeContext, container);
  }
  if (iconItem) AddItem(container, iconItem, RenderItemVisible_Gizmo);
  if (axisItem) AddItem(container, axisItem, RenderItemVisible_Gizmo);

  // Integer division picks the frame that holds t: with 160 ticks per frame, t = 400 gives frame
  // 2.
  const int32_t frame = t / GetTicksPerFrame();
  const bool ok = SimulateToFrame(t, node, true);
  if (ok) {
    const TnCachedFrame* cached = frameCache.Find(frame);
    const int showDust = ReadInt(pblock2, tp::showDust, t, 1);
    const int showDebris = ReadInt(pblock2, tp::showDebris, t, 1);
    const int showCondensation = ReadInt(pblock2, tp::showCondensation, t, 1);
    const uint64_t key =
        ParticleDisplayKey(showDust, showDebris, showCondensation, frame, frameCache.bytes, tm);
    // The points are refilled only when the key changes, that is when a show flag, the frame, the
    // cache size or the transform does. A frame missing from the cache leaves the old points and
    // the old key in place.
    if (cached && particleItem && key != displayHash) {
      displayHash = key;
      FillParticlePoints(*cached, showDust != 0, showDebris != 0, showCondensation != 0, u, inverse,
                         particleItem->points, particleItem->colours);
      ++particleItem->version;
    }
    lastDisplayFrame = frame;
  } else if (lastDisplayFrame != INT_MIN) {
    // Before the start there is nothing to show; any other failure keeps the last particles.
    if (frame < ReadInt(pblock2, tp::startFrame, t, 0)) {
      // With startFrame 10, a failure at frame 9 clears the points, while one at frame 12 leaves
      // them. INT_MIN marks that nothing is shown, so further failures skip this branch. Zeroing
      // the hash forces a refill on return to the frame shown last, whose key would otherwise
      // still match.
      if (particleItem) particleItem->Clear();
      lastDisplayFrame = INT_MIN;
      displayHash = 0;
    }
  }
  if (particleItem && !particleItem->points.empty())
    AddItem(container, particleItem, RenderItemVisible_Shaded);
  displayNode = node;

  Ensure(cloudItem, false);
  Ensure(lightningItem, true);
  // Both reads start from default settings, so nothing from the first read carries over into the
  // storm.
  vortex = tn::VortexParams();
  particles = TnParticleSettings();
  grid = TnGridSettings();
  view = TnViewSettings();
  ReadSimSettings(t, node, vortex, particles, grid, view);
  TnStormSettings storm;
  ReadStormSettings(t, storm);
  if (storm.cloudOn) {
    Interface* ip = GetCOREInterface();
    ip->PushPrompt(L"QuorvaneTornado: storm cloud...");
    BuildStormCloud(vortex, storm, cloudCache);
    ip->PopPrompt();
  } else {
    // With the cloud off, the shading below works from a reset cache instead of the last cloud
    // built.
    cloudCache.Reset();
  }
  // The destruction's spark arcs join the bolts' segments.
  std::vector<TnBoltSegment> segments;
  std::vector<TnFlashLight> lights;
  // The bolts come before the cloud shading because they supply its lights. The spark arcs are
  // added to the segments alone, so they contribute no light to the cloud.
  StormBoltsAt(vortex, storm, vortex.z, segments, lights);
  DrawSparkArcs(t, segments);
  std::vector<float> cloudXyz;
  std::vector<uint32_t> cloudColours;
  ShadeStormCloud(vortex, storm, cloudCache, lights, cloudXyz, cloudColours);
  if (cloudItem) {
    FillCloudPoints(cloudXyz, cloudColours, u, inverse, cloudItem->points, cloudItem->colours);
    ++cloudItem->version;
  }
  if (lightningItem) {
    FillLightningLines(segments, u, inverse, lightningItem->points, lightningItem->colours);
    ++lightningItem->version;
  }

  // Unlike the cloud and lightning fills, the rain fill takes no unit scale, only the inverse
  // transform.
  if (Ensure(rainItem, true)) {
    std::vector<Point3> heads, tails;
    RainStreaks(t, node, heads, tails);
    FillRainLines(heads, tails, inverse, rainItem->points, rainItem->colours);
    ++rainItem->version;
  }
  for (PointItem* item : {rainItem, cloudItem, lightningItem})
    if (item && !item->points.empty()) AddItem(container, item, RenderItemVisible_Shaded);
  return true;
}
