#pragma once
// The records of the bridge through which sister plug-ins in the same process (a renderer, a
// fire effect) read the tornado: plain data of fixed offsets, little-endian, 4-byte floats and
// 8-byte pointers, shared with separately built modules. Every offset is pinned below.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "host/TimeValue.h"

class INode;
struct QTNKeep;

/// One 3-D density layer (104 bytes).
struct QTNLayer {
  int32_t nx, ny, nz;    // 0  cells per axis
  int32_t ix, iy, iz;    // 12 index of the first cell: lround(lower corner / cell)
  float voxel;           // 24 cell size, metres x k
  int32_t pad0;          // 28
  const float* density;  // 32 nx ny nz values 0..4, cell (x, y, z) at (x ny + y) nz + z
  uint64_t id;           // 40 (frame << 24) ^ object address ^ type constant
  float colour[3];       // 48
  float densityScale;    // 60
  float shading[5];      // 64 the layer type's shading values
  int32_t pad1[4];       // 84
  int32_t kind;          // 100 0, or 1 for the storm cloud
};

/// What an extended request adds per layer (32 bytes).
struct QTNLayerExtra {
  const float* velocity;  // 0  3 floats a cell, the density's cell order; null when none
  const float* colour;    // 8  likewise
  float value0;           // 16 particle layer 0.6, storm cloud 0.4, others 0
  float value1;           // 20 particle layer max(0.5 cell m, 0.5), storm cloud 40, others 0
  int32_t flag;           // 24 1 for a layer of kind 1
  int32_t pad;            // 28
};

/// A lightning or spark-arc segment (32 bytes), metres x k.
struct QTNBoltSegment {
  float start[3];    // 0
  float width;       // 12
  float end[3];      // 16
  float brightness;  // 28
};

/// A flash light (16 bytes).
struct QTNFlash {
  float position[3];  // 0  metres x k
  float intensity;    // 12 the flash's intensity x 0.35
};

/// A render particle (32 bytes).
struct QTNParticle {
  float position[3];  // 0  metres x k
  float size;         // 12 metres x k
  float kind;         // 16 0 dust, 1 debris, 2 condensation
  float colour[3];    // 20
};

/// The caller-owned frame (1440 bytes); each slot fills a prefix of it.
struct QTNFrame {
  int32_t layerCount;            // 0    0 to 4
  int32_t pad0;                  // 4
  QTNLayer layers[4];            // 8
  const QTNBoltSegment* bolts;   // 424  null when none
  int32_t boltCount;             // 432
  int32_t pad1;                  // 436
  const QTNFlash* flashes;       // 440  null when none
  int32_t flashCount;            // 448
  float boltColour[3];           // 452  (0.85, 0.9, 1.0)
  QTNKeep* keep;                 // 464  the caller's copy; release with BridgeFreeFrame
  QTNLayerExtra extras[4];       // 472  slot 4 and later
  int32_t procOn;                // 600  slot 5 and later
  float k;                       // 604  the frame's length scale
  float boxMin[3];               // 608  funnel box, metres x k
  float boxMax[3];               // 620
  float extinction;              // 632
  float ambient[3];              // 636  (0.55, 0.55, 0.57)
  unsigned char vortex[512];     // 648  the frame's tn::VortexParams, 140 bytes used
  int32_t vortexBytes;           // 1160 140
  float look[64];                // 1164 the look block, 19 floats used
  int32_t lookBytes;             // 1420 76
  const QTNParticle* particles;  // 1424 slot 6
  int32_t particleCount;         // 1432
  float particleExtinction;      // 1436
};

/// The bytes of QTNFrame each slot fills.
constexpr int32_t kQtnFrameBasic = 472;
constexpr int32_t kQtnFrameExtended = 600;
constexpr int32_t kQtnFrameRender = 1424;
constexpr int32_t kQtnFrameParticles = 1440;
/// Floats of the look block that are used.
constexpr int kQtnLookFloats = 19;

/// The arrays one built frame points to. Immutable once built: the kept frame and every copy
/// handed out share them, so that a call with an unchanged key copies no grid.
struct TnBridgeArrays {
  std::vector<float> density[4];  // dust, storm cloud, particle or funnel box, unused
  std::vector<QTNBoltSegment> segments;
  std::vector<QTNFlash> flashes;
  std::vector<QTNParticle> particles;
  std::vector<float> velocity[4];  // per layer index, 3 floats a cell
  std::vector<float> colour[4];    // per layer index, 3 floats a cell
  QTNLayerExtra extras[4] = {};    // per layer index; their pointers are not used
};

/// The caller's handle on a frame's arrays, opaque to sister plug-ins. Copies share the arrays.
struct QTNKeep {
  std::shared_ptr<const TnBridgeArrays> arrays;
};

/// The exported table (64 bytes); static, never changes.
struct QTNBridge {
  uint64_t version;                                                                  // 0  4
  int32_t (*isTornadoNode)(INode* node);                                             // 8
  int32_t (*getFrame)(INode* node, TimeValue t, QTNFrame* out);                      // 16
  void (*freeFrame)(QTNKeep* keep);                                                  // 24
  void* reserved;                                                                    // 32 null
  int32_t (*getFrameEx)(INode* node, TimeValue t, QTNFrame* out, int32_t size);      // 40
  int32_t (*getRenderFrame)(INode* node, TimeValue t, QTNFrame* out, int32_t size);  // 48
  int32_t (*getRenderFrameParticles)(INode* node, TimeValue t, QTNFrame* out,
                                     int32_t size);  // 56
};

static_assert(std::is_standard_layout_v<QTNFrame> && std::is_trivially_copyable_v<QTNFrame>);
static_assert(sizeof(void*) == 8, "the frame's pointers are 8 bytes");
static_assert(sizeof(QTNLayer) == 104);
static_assert(offsetof(QTNLayer, nx) == 0 && offsetof(QTNLayer, ny) == 4);
static_assert(offsetof(QTNLayer, nz) == 8 && offsetof(QTNLayer, ix) == 12);
static_assert(offsetof(QTNLayer, iy) == 16 && offsetof(QTNLayer, iz) == 20);
static_assert(offsetof(QTNLayer, voxel) == 24 && offsetof(QTNLayer, density) == 32);
static_assert(offsetof(QTNLayer, id) == 40 && offsetof(QTNLayer, colour) == 48);
static_assert(offsetof(QTNLayer, densityScale) == 60 && offsetof(QTNLayer, shading) == 64);
static_assert(offsetof(QTNLayer, kind) == 100);
static_assert(sizeof(QTNLayerExtra) == 32);
static_assert(offsetof(QTNLayerExtra, velocity) == 0 && offsetof(QTNLayerExtra, colour) == 8);
static_assert(offsetof(QTNLayerExtra, value0) == 16 && offsetof(QTNLayerExtra, value1) == 20);
static_assert(offsetof(QTNLayerExtra, flag) == 24);
static_assert(sizeof(QTNBoltSegment) == 32);
static_assert(offsetof(QTNBoltSegment, start) == 0 && offsetof(QTNBoltSegment, width) == 12);
static_assert(offsetof(QTNBoltSegment, end) == 16 && offsetof(QTNBoltSegment, brightness) == 28);
static_assert(sizeof(QTNFlash) == 16 && offsetof(QTNFlash, intensity) == 12);
static_assert(sizeof(QTNParticle) == 32);
static_assert(offsetof(QTNParticle, size) == 12 && offsetof(QTNParticle, kind) == 16);
static_assert(offsetof(QTNParticle, colour) == 20);
static_assert(sizeof(QTNFrame) == 1440);
static_assert(offsetof(QTNFrame, layerCount) == 0 && offsetof(QTNFrame, layers) == 8);
static_assert(offsetof(QTNFrame, bolts) == 424 && offsetof(QTNFrame, boltCount) == 432);
static_assert(offsetof(QTNFrame, flashes) == 440 && offsetof(QTNFrame, flashCount) == 448);
static_assert(offsetof(QTNFrame, boltColour) == 452 && offsetof(QTNFrame, keep) == 464);
static_assert(offsetof(QTNFrame, extras) == 472 && offsetof(QTNFrame, procOn) == 600);
static_assert(offsetof(QTNFrame, k) == 604 && offsetof(QTNFrame, boxMin) == 608);
static_assert(offsetof(QTNFrame, boxMax) == 620 && offsetof(QTNFrame, extinction) == 632);
static_assert(offsetof(QTNFrame, ambient) == 636 && offsetof(QTNFrame, vortex) == 648);
static_assert(offsetof(QTNFrame, vortexBytes) == 1160 && offsetof(QTNFrame, look) == 1164);
static_assert(offsetof(QTNFrame, lookBytes) == 1420 && offsetof(QTNFrame, particles) == 1424);
static_assert(offsetof(QTNFrame, particleCount) == 1432);
static_assert(offsetof(QTNFrame, particleExtinction) == 1436);
static_assert(sizeof(QTNBridge) == 64);
static_assert(offsetof(QTNBridge, version) == 0 && offsetof(QTNBridge, isTornadoNode) == 8);
static_assert(offsetof(QTNBridge, getFrame) == 16 && offsetof(QTNBridge, freeFrame) == 24);
static_assert(offsetof(QTNBridge, reserved) == 32 && offsetof(QTNBridge, getFrameEx) == 40);
static_assert(offsetof(QTNBridge, getRenderFrame) == 48);
static_assert(offsetof(QTNBridge, getRenderFrameParticles) == 56);
