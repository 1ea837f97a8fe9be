#pragma once
// The records the host passes by value to the solver's kernels. Their layouts are shared by the
// host compiler and nvcc and pinned here; a byte offset stands beside every field.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "gpu/Cuda.h"
#include "sim/kernels/Burst.h"

namespace tn {

/// Particle kinds, the top byte of a tag.
enum ParticleKind : uint32_t { kDust = 0, kDebris = 1, kCondensation = 2 };
constexpr int kParticleKinds = 3;

/// The particle pool: three arrays of `capacity` slots. Position w is the age in seconds (< 0:
/// dead), velocity w the lifetime fixed at birth; a tag is kind << 24 | natural colour 0xRRGGBB.
struct PartD {
  float4* pos;       // 0
  float4* vel;       // 8
  uint32_t* tag;     // 16
  int32_t capacity;  // 24
  int32_t unused;    // 28
};

/// The collider height field. Ground H(x, y) is the texel of cell (floor u, floor v) inside the
/// field, u = (x - originX) * invCell, and -1e30 outside it or when disabled.
struct HFD {
  int32_t width;                // 0  columns, along world x
  int32_t height;               // 4  rows, along world y
  float originX;                // 8  world x of the minimum corner, m
  float originY;                // 12
  float invCell;                // 16 1 / cell size, 1/m
  int32_t unused0;              // 20
  cudaTextureObject_t texture;  // 24 heights: clamp, point sampling, unnormalised
  int32_t enabled;              // 32 1 when a field is loaded
  int32_t unused1;              // 36
};

/// The fluid grid's domain: nx * ny * nz cubic cells, x fastest.
struct DomD {
  int32_t nx;     // 0
  int32_t ny;     // 4  always nx
  int32_t nz;     // 8
  float cell;     // 12 edge of a cell, m
  float originX;  // 16 world position of the minimum corner, m
  float originY;  // 20
  float originZ;  // 24
  float invCell;  // 28
};

/// The fluid grid as particle motion reads it.
struct GridRef {
  DomD dom;             // 0
  const float* u;       // 32 velocity x at the cell centres, m/s
  const float* v;       // 40
  const float* w;       // 48
  int32_t on;           // 56 1 when the grid is blended in
  float analyticShare;  // 60 share of the analytic wind kept where the grid acts
};

/// Motion settings of one substep.
struct MoveD {
  float dt;            // 0  substep, s
  float lag[3];        // 4  response time to the wind per kind, s
  float debrisWeight;  // 16 share of gravity on debris
  float groundZ;       // 20 ground plane, m
  float bounce;        // 24 share of the normal speed kept at a bounce
  float friction;      // 28 share of the tangential speed lost at a bounce
  float killRadius;    // 32 horizontal distance from the base beyond which particles die, m
  float ceiling;       // 36 height above which particles die, m
};

/// Births of one substep, written as a ring from ringStart.
struct EmitD {
  int32_t ringStart;   // 0
  int32_t capacity;    // 4
  int32_t count[3];    // 8  births per kind
  int32_t unused;      // 20
  uint64_t emitted;    // 24 particles emitted before this launch (seeds the random streams)
  float life[3];       // 32 lifetime per kind, s
  float pickupRadius;  // 44 dust source radius, in core radii
  float funnelWidth;   // 48 condensation funnel width, in core radii
  float groundZ;       // 52 ground plane, m
};

/// The view subsample and its colours.
struct ViewD {
  float share[3];       // 0  share of each kind shown, 0..1
  uint32_t colour[3];   // 12 kind colours, red in the lowest byte
  int32_t maxPoints;    // 24 point budget
  int32_t heightShade;  // 28 1: darken toward the ground
  float groundZ;        // 32 m
  float cloudBase;      // 36 m above groundZ
  int32_t colourMode;   // 40 0 natural, 1 custom, 2 velocity
  float custom[3];      // 44 custom colour, 0..1
  float velocityMax;    // 56 speed of the hottest colour, m/s (at least 1)
};

static_assert(sizeof(float4) == 16 && alignof(float4) == 16);
static_assert(sizeof(cudaTextureObject_t) == 8);

static_assert(sizeof(PartD) == 32 && std::is_trivially_copyable_v<PartD>);
static_assert(offsetof(PartD, pos) == 0);
static_assert(offsetof(PartD, vel) == 8);
static_assert(offsetof(PartD, tag) == 16);
static_assert(offsetof(PartD, capacity) == 24);

static_assert(sizeof(HFD) == 40 && std::is_trivially_copyable_v<HFD>);
static_assert(offsetof(HFD, width) == 0);
static_assert(offsetof(HFD, height) == 4);
static_assert(offsetof(HFD, originX) == 8);
static_assert(offsetof(HFD, originY) == 12);
static_assert(offsetof(HFD, invCell) == 16);
static_assert(offsetof(HFD, texture) == 24);
static_assert(offsetof(HFD, enabled) == 32);

static_assert(sizeof(DomD) == 32 && std::is_trivially_copyable_v<DomD>);
static_assert(offsetof(DomD, nx) == 0);
static_assert(offsetof(DomD, ny) == 4);
static_assert(offsetof(DomD, nz) == 8);
static_assert(offsetof(DomD, cell) == 12);
static_assert(offsetof(DomD, originX) == 16);
static_assert(offsetof(DomD, originY) == 20);
static_assert(offsetof(DomD, originZ) == 24);
static_assert(offsetof(DomD, invCell) == 28);

static_assert(sizeof(GridRef) == 64 && std::is_trivially_copyable_v<GridRef>);
static_assert(offsetof(GridRef, dom) == 0);
static_assert(offsetof(GridRef, u) == 32);
static_assert(offsetof(GridRef, v) == 40);
static_assert(offsetof(GridRef, w) == 48);
static_assert(offsetof(GridRef, on) == 56);
static_assert(offsetof(GridRef, analyticShare) == 60);

static_assert(sizeof(MoveD) == 40 && std::is_trivially_copyable_v<MoveD>);
static_assert(offsetof(MoveD, dt) == 0);
static_assert(offsetof(MoveD, lag) == 4);
static_assert(offsetof(MoveD, debrisWeight) == 16);
static_assert(offsetof(MoveD, groundZ) == 20);
static_assert(offsetof(MoveD, bounce) == 24);
static_assert(offsetof(MoveD, friction) == 28);
static_assert(offsetof(MoveD, killRadius) == 32);
static_assert(offsetof(MoveD, ceiling) == 36);

static_assert(sizeof(EmitD) == 56 && std::is_trivially_copyable_v<EmitD>);
static_assert(offsetof(EmitD, ringStart) == 0);
static_assert(offsetof(EmitD, capacity) == 4);
static_assert(offsetof(EmitD, count) == 8);
static_assert(offsetof(EmitD, emitted) == 24);
static_assert(offsetof(EmitD, life) == 32);
static_assert(offsetof(EmitD, pickupRadius) == 44);
static_assert(offsetof(EmitD, funnelWidth) == 48);
static_assert(offsetof(EmitD, groundZ) == 52);

static_assert(sizeof(ViewD) == 60 && std::is_trivially_copyable_v<ViewD>);
static_assert(offsetof(ViewD, share) == 0);
static_assert(offsetof(ViewD, colour) == 12);
static_assert(offsetof(ViewD, maxPoints) == 24);
static_assert(offsetof(ViewD, heightShade) == 28);
static_assert(offsetof(ViewD, groundZ) == 32);
static_assert(offsetof(ViewD, cloudBase) == 36);
static_assert(offsetof(ViewD, colourMode) == 40);
static_assert(offsetof(ViewD, custom) == 44);
static_assert(offsetof(ViewD, velocityMax) == 56);

}  // namespace tn
