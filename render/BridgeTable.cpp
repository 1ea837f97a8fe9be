/*
 * Answers the calls of the exported bridge table and keeps the last built frame, so that repeated
 * requests with the same key share its arrays. The larger requests build on the smaller: particles
 * call the render frame, which calls the extended frame, which calls GetFrame, and each then fills
 * its own part of the caller's record. GetFrame alone builds frames, under the mutex that guards
 * the kept state. The pointers in a returned frame stay valid until its QTNKeep goes to
 * BridgeFreeFrame.
 */
#include "render/BridgeTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "host/INode.h"
#include "host/Matrix3.h"
#include "host/Object.h"
#include "plugin/DestructionLog.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "render/BridgeFrame.h"

namespace {

constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// Gives basic and extended requests different keys, since only the extended build carries colour
// and velocity grids. One frame is kept, so alternating the two kinds rebuilds each time.
constexpr uint64_t kExtendedKey = 0x5EC0;

uint64_t MixBytes(uint64_t h, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

uint64_t MixDouble(uint64_t h, double v) {
  unsigned char bytes[8];
  std::memcpy(bytes, &v, 8);
  return MixBytes(h, bytes, 8);  // little-endian: lowest byte first
}

// The mutex guards all other fields. time, counter, hash and handle form the key, which counts
// only while arrays is set; null arrays mean nothing is kept.
struct KeptState {
  std::mutex mutex;
  int32_t time = 0;
  uint64_t counter = 0;
  uint64_t hash = 0;
  uint32_t handle = 0;
  QTNFrame frame{};
  std::shared_ptr<const TnBridgeArrays> arrays;
  int32_t result = 0;
  uint64_t builds = 0;
};

KeptState& Kept() {
  static KeptState state;
  return state;
}

void Refuse(QTNFrame* out) {
  std::memset(out, 0, kQtnFrameBasic);
  LogLine("render frame: refused (object %d)", 0);
}

// The whole transform's bit patterns: a move along any axis, by any amount, is a new key.
uint64_t NodeKey(INode* node, TimeValue t, uint64_t h) {
  const Matrix3 tm = node->GetNodeTM(t);
  for (int r = 0; r < 4; ++r) {
    const Point3 row = tm.GetRow(r);
    // The bits are hashed, so 0.0 and -0.0 give different keys.
    const float v[3] = {row.x, row.y, row.z};
    h = MixBytes(h, v, sizeof v);
  }
  return h;
}

// The lock is held through the build, so a second caller waits and can then reuse the result. A
// failed build still hands out a keep, so the caller must free a non-null keep even when 0 is
// returned.
int32_t GetFrame(INode* node, TimeValue t, QTNFrame* out, bool extended) {
  if (!out) return 0;
  TornadoObj* object = TornadoOfNode(node);
  if (!object) {
    Refuse(out);
    return 0;
  }
  std::memset(out, 0, kQtnFrameBasic);
  const uint64_t hash = NodeKey(node, t, ParamBlockHash(object, t) ^ (extended ? kExtendedKey : 0));
  const uint32_t handle = static_cast<uint32_t>(node->GetHandle());
  QTNKeep* copy = new (std::nothrow) QTNKeep;
  if (!copy) return 0;
  KeptState& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  const bool reuse = k.arrays && k.time == t && k.counter == object->changeCounter &&
                     k.hash == hash && k.handle == handle;
  if (!reuse) {
    QTNFrame built;
    const int32_t result = BuildBridgeFrame(node, t, built, extended);
    ++k.builds;
    // Frees the builder's handle at the end of this block; the arrays live on through the shared
    // pointer taken from it below.
    std::unique_ptr<QTNKeep> made(built.keep);
    built.keep = nullptr;
    k.arrays.reset();
    std::memset(&k.frame, 0, sizeof k.frame);
    k.time = t;
    // Read after the build, so a count raised by the build itself does not force another one.
    k.counter = object->changeCounter;
    k.hash = hash;
    k.handle = handle;
    k.result = result;
    // Only this prefix is filled by the builder; the rest of built is uninitialised.
    std::memcpy(&k.frame, &built, kQtnFrameBasic);
    if (made) k.arrays = made->arrays;
  }
  // The arrays are shared and never change: the copy points where the kept frame points.
  try {
    // After a failed build the keep gets empty arrays, so FillExtras and the particle call can
    // follow keep->arrays without a null test.
    copy->arrays = k.arrays ? k.arrays : std::make_shared<const TnBridgeArrays>();
  } catch (const std::bad_alloc&) {
    delete copy;
    return 0;
  }
  std::memcpy(out, &k.frame, kQtnFrameBasic);
  out->keep = copy;
  return k.result;
}

// Relies on GetFrame having set keep and layerCount; a refused frame has no keep and stays zeroed.
// The pointers are taken from the shared arrays, not from the stored extras.
void FillExtras(QTNFrame* out) {
  if (!out->keep) return;
  const TnBridgeArrays& a = *out->keep->arrays;
  const int count = std::min(out->layerCount, 4);
  for (int l = 0; l < count; ++l) {
    QTNLayerExtra& e = out->extras[l];
    e = a.extras[l];
    e.velocity = a.velocity[l].empty() ? nullptr : a.velocity[l].data();
    e.colour = a.colour[l].empty() ? nullptr : a.colour[l].data();
    if (out->layers[l].kind == 1) {
      e.flag = 1;
      if (e.value0 == 0.0f) {
        e.value0 = 0.4f;
        e.value1 = 40.0f;
      }
    }
  }
}

// Peers that take their funnel from a fire effect keep only the layers flagged as cloud.
void KeepCloudLayers(QTNFrame* out) {
  int kept = 0;
  const int count = std::min(out->layerCount, 4);
  for (int l = 0; l < count; ++l) {
    if (out->extras[l].flag == 0) continue;
    // Layer and extra move together because they are paired by index. With only layer 1 flagged
    // out of three, it moves to slot 0 and slots 1 to 3 are cleared. From then on slots no longer
    // match the indices in TnBridgeArrays.
    if (kept != l) {
      out->layers[kept] = out->layers[l];
      out->extras[kept] = out->extras[l];
    }
    ++kept;
  }
  for (int l = kept; l < 4; ++l) {
    out->layers[l] = QTNLayer{};
    out->extras[l] = QTNLayerExtra{};
  }
  out->layerCount = kept;
}

void FillRenderValues(TornadoObj& object, INode* node, TimeValue t, QTNFrame* out) {
  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  object.ReadSimSettings(t, node, vortex, particles, grid, view);
  float look[kQtnLookFloats];
  object.FillBridgeLook(t, look);
  // t = 9600 gives 2.
  look[17] = static_cast<float>(t) / 4800.0f;
  const float k = BridgeLengthScale(object, t);
  out->vortexBytes = static_cast<int32_t>(sizeof vortex);
  out->lookBytes = static_cast<int32_t>(sizeof look);
  std::memcpy(out->vortex, &vortex, sizeof vortex);
  std::memcpy(out->look, look, sizeof look);
  out->k = k;
  const float r0 = vortex.coreRadius;
  // Half width before lean and rope. The default look gives max(7.5, 4.51) core radii, so the
  // first term decides.
  const float m = std::max(1.5f * r0 * look[5], 2.2f * r0 * look[0] * (1.6f * look[3] + 1.25f));
  const float w = m + std::fabs(vortex.leanX) + std::fabs(vortex.leanY) + vortex.ropeAmount;
  out->boxMin[0] = (vortex.x - w) * k;
  out->boxMin[1] = (vortex.y - w) * k;
  out->boxMin[2] = (vortex.z - 2.0f) * k;
  out->boxMax[0] = (vortex.x + w) * k;
  out->boxMax[1] = (vortex.y + w) * k;
  out->boxMax[2] = (vortex.z + 1.05f * vortex.cloudBase) * k;
  out->ambient[0] = out->ambient[1] = 0.55f;
  out->ambient[2] = 0.57f;
  out->procOn = 1;
  // Lengths grow with k, so dividing by it keeps extinction times distance unchanged: at k = 100,
  // 0.0005 over 1000 units equals 0.05 over 10.
  out->extinction = 0.05f / std::max(k, 0.000001f);
  // Must follow FillExtras, whose flags decide which layers stay.
  if (tn::ParamInt(object.pblock2, tp::funnelFromFire, t) != 0) {
    out->procOn = 0;
    KeepCloudLayers(out);
  }
}

}  // namespace

int32_t BridgeIsTornadoNode(INode* node) {
  return TornadoOfNode(node) ? 1 : 0;
}

// Takes no size, so out must have room for at least 472 bytes.
int32_t BridgeGetFrame(INode* node, TimeValue t, QTNFrame* out) {
  return GetFrame(node, t, out, false);
}

// Null is allowed. The arrays go only when the last keep and the kept frame have let go of them.
void BridgeFreeFrame(QTNKeep* keep) {
  delete keep;
}

int32_t BridgeGetFrameEx(INode* node, TimeValue t, QTNFrame* out, int32_t size) {
  if (!out || size < kQtnFrameExtended) return 0;
  std::memset(out, 0, kQtnFrameExtended);
  const int32_t result = GetFrame(node, t, out, true);
  FillExtras(out);
  return result;
}

// Returns 1 for any tornado node, even when the inner call gave 0, because box, vortex and look
// need no arrays. A result of 1 therefore promises neither a layer nor a keep. Too small a size
// leaves out untouched.
int32_t BridgeGetRenderFrame(INode* node, TimeValue t, QTNFrame* out, int32_t size) {
  if (!out || size < kQtnFrameRender) return 0;
  std::memset(out, 0, kQtnFrameRender);
  const int32_t result = BridgeGetFrameEx(node, t, out, kQtnFrameExtended);
  TornadoObj* object = TornadoOfNode(node);
  if (!object) return result;
  FillRenderValues(*object, node, t, out);
  return 1;
}

int32_t BridgeGetRenderFrameParticles(INode* node, TimeValue t, QTNFrame* out, int32_t size) {
  if (!out || size < kQtnFrameParticles) return 0;
  std::memset(out, 0, kQtnFrameParticles);
  const int32_t result = BridgeGetRenderFrame(node, t, out, kQtnFrameRender);
  if (out->keep && !out->keep->arrays->particles.empty()) {
    out->particles = out->keep->arrays->particles.data();
    out->particleCount = static_cast<int32_t>(out->keep->arrays->particles.size());
  }
  // A refused node has extinction 0 and gets 0.2, the value that k = 1 would give.
  out->particleExtinction = out->extinction > 0.0f ? 4.0f * out->extinction : 0.2f;
  return result;
}

// Hashes the values at t in index order, so an animated parameter changes the key with time. Types
// not handled below are left out; a change in one reaches the frame key only through
// changeCounter.
uint64_t ParamBlockHash(TornadoObj* object, TimeValue t) {
  uint64_t h = kFnvBasis;
  IParamBlock2* pb = object ? object->pblock2 : nullptr;
  if (!pb) return h;
  const int n = pb->NumParams();
  for (int i = 0; i < n; ++i) {
    const ParamID id = pb->IndextoID(i);
    const int type = static_cast<int>(pb->GetParameterType(id));
    Interval valid = FOREVER;
    double value = 0.0;
    if (type == 0 || type == 5 || type == 6 || type == 7) {
      float f = 0.0f;
      pb->GetValue(id, t, f, valid, 0);
      value = f;
    } else if (type == 1 || type == 4 || type == 13) {
      int v = 0;
      pb->GetValue(id, t, v, valid, 0);
      value = v;
    } else if (type == 2 || type == 3) {
      Point3 p(0.0f, 0.0f, 0.0f);
      pb->GetValue(id, t, p, valid, 0);
      // Unequal weights tell the axes apart: (1, 0, 0) gives 3.1 and (0, 1, 0) gives 7.3.
      value = double(p.y) * 7.3 + double(p.x) * 3.1 + double(p.z) * 11.7;
    } else {
      continue;
    }
    h = MixDouble(h, value);
  }
  return h;
}

const QTNBridge& TheBridgeTable() {
  // Entries are matched by position. The last three share one signature, so swapping them would
  // still compile.
  static const QTNBridge table = {
      4,       BridgeIsTornadoNode, BridgeGetFrame,       BridgeFreeFrame,
      nullptr, BridgeGetFrameEx,    BridgeGetRenderFrame, BridgeGetRenderFrameParticles};
  return table;
}

void BridgeKeptStateAtLoad() {
  Kept();
}

// Frames already handed out keep their arrays; the next request builds anew. The build count is
// not reset.
void BridgeReleaseKept() {
  KeptState& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  k.arrays.reset();
  std::memset(&k.frame, 0, sizeof k.frame);
  k.time = 0;
  k.counter = k.hash = 0;
  k.handle = 0;
  k.result = 0;
}

// Counts failed builds too, but not reused frames.
uint64_t BridgeBuildCount() {
  KeptState& k = Kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.builds;
}
