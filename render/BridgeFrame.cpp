/*
 * Turns a tornado at one frame into the density layers, bolts, flashes and render particles handed
 * to a renderer. The solver is first brought to exactly that frame, then settings are read into a
 * Build that the stages share. A particle volume is tried first when the ink style asks for it;
 * otherwise a funnel box and a dust grid take its place, and cloud and lightning follow. Stages
 * fill the shared arrays, and layers point into them, so the arrays are finally moved into a keep
 * object that travels with the frame.
 */
#include "render/BridgeFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "gpu/Lowbias32.h"
#include "host/INode.h"
#include "host/Units.h"
#include "plugin/DestructionLog.h"
#include "plugin/ParamRead.h"
#include "plugin/ParticleColour.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "plugin/TornadoSimulate.h"
#include "render/BridgeGrid.h"
#include "render/ParticleSampling.h"
#include "render/RenderParticleFetch.h"
#include "render/TnVolume.h"
#include "sim/display/ParticleColour.h"
#include "sim/storm/StormBake.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kParticleLayer = 0x501D;
constexpr uint64_t kFunnelBoxLayer = 0xF1E0;
constexpr uint64_t kDustLayer = 0x7A11;
constexpr uint64_t kCloudLayer = 0xC10D;
// Slots in the shared density arrays. The particle volume and the funnel box both use
// kFunnelArray, since the box is the particle volume's fallback.
constexpr int kDustArray = 0, kCloudArray = 1, kFunnelArray = 2;
// Render particles are thinned to about this many visits.
constexpr int64_t kRenderVisits = 400000;
// Grids beyond this many cells are not made (a NaN or runaway extent would ask for any size).
constexpr int64_t kMaxBridgeCells = int64_t(1) << 27;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Layer lengths are multiplied by k, so densities are divided by it to keep density times distance
// unchanged: at k = 2 a cell is twice as wide and half as dense. The floor keeps a zero or
// negative k from dividing by zero and limits the result to about 1,000,000.
float InvScale(float k) {
  return 1.0f / std::max(k, 0.000001f);
}

// The working state of one call. Settings and arrays stay in the solver's own lengths until a
// value is written out, when k is applied; frame is the caller's and is filled in place.
struct Build {
  TornadoObj& object;
  INode* node;
  TimeValue t;
  int32_t frameNumber;
  float k;
  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  TnStormSettings storm;
  TnLookSettings look;
  TnBridgeArrays arrays;
  QTNFrame& frame;
};

// Mixes frame, object address and layer type into one identifier. The frame goes through uint32_t
// first so that a negative frame is not sign-extended over the upper bits; frame 2 contributes
// 0x2000000 before the other parts are mixed in.
uint64_t LayerId(const Build& b, uint64_t type) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(b.frameNumber)) << 24) ^
         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&b.object)) ^ type;
}

// The first-cell index of a corner: on the lattice for the particle and funnel box layers,
// within half a cell for the dust and cloud, whose corners lie off it.
int32_t CellIndex(float corner, float cell) {
  const double v = std::lround(double(corner) / double(cell));
  return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// Takes the next free layer slot and fills it. The density array must already hold its final
// cells, because the layer keeps a raw pointer into it and a later resize could leave that pointer
// dangling. The first-cell indices are ratios of corner to cell, so they need no k, while the
// voxel size does.
QTNLayer& AppendLayer(Build& b, int nx, int ny, int nz, const float corner[3], float cell,
                      int array, uint64_t id, const float colour[3], float densityScale,
                      const float shading[5]) {
  QTNLayer& l = b.frame.layers[b.frame.layerCount++];
  l = QTNLayer{};
  l.nx = nx;
  l.ny = ny;
  l.nz = nz;
  l.ix = CellIndex(corner[0], cell);
  l.iy = CellIndex(corner[1], cell);
  l.iz = CellIndex(corner[2], cell);
  l.voxel = cell * b.k;
  l.density = b.arrays.density[array].data();
  l.id = id;
  std::memcpy(l.colour, colour, sizeof l.colour);
  l.densityScale = densityScale;
  std::memcpy(l.shading, shading, sizeof l.shading);
  return l;
}

// Testing nx * ny first also bounds the full product: with int extents it is at most 2^27 * 2^31,
// which fits in 64 bits.
bool CellsFit(int64_t nx, int64_t ny, int64_t nz) {
  return nx >= 1 && ny >= 1 && nz >= 1 && nx * ny <= kMaxBridgeCells &&
         nx * ny * nz <= kMaxBridgeCells;
}

bool FetchAll(Build& b, TnRenderFetch& f) {
  return FetchRenderParticles(b.object, true, f) && f.count > 0;
}

// Thinned by the particle's own key rather than its slot, so that a particle stays chosen (and
// keeps its size) while others die around it.
void RenderParticles(Build& b, const TnRenderFetch& f, int mode, const float rgb[3],
                     float velocityMax) {
  // Rounds up: 1,000,000 particles give a stride of 3, so about a third are kept. Sizes then grow
  // by the square root of the stride, here about 1.73, which makes up for the lost area.
  const int64_t s = std::max<int64_t>(1, (int64_t(f.count) + kRenderVisits - 1) / kRenderVisits);
  const float root = std::sqrt(static_cast<float>(s));
  const float heightSpan = std::max(0.35f * b.vortex.cloudBase, 1.0f);
  const uint64_t stride = static_cast<uint64_t>(s);
  for (int i = 0; i < f.count; ++i) {
    const uint64_t key = f.keys[size_t(i)];
    if (key % stride != 0) continue;
    const int c = std::min<int>(f.kinds[size_t(i)], 2);
    // Kind 1 is thinned threefold again. The key is divided by the stride first because a kept key
    // is a multiple of it: at stride 3, key % 3 would always be 0. Key 9 stays (9 / 3 = 3) and key
    // 6 goes (6 / 3 = 2).
    if (c == 1 && (key / stride) % 3 != 0) continue;
    const uint32_t h = tn::ParticleHash(key);
    const float* p = &f.positions[size_t(i) * 3];
    const float hz = std::clamp((p[2] - b.vortex.z) / heightSpan, 0.0f, 1.0f);
    QTNParticle q{};
    float size = 0.75f * root;
    if (c == 1) {
      // Draws below 0.04 get a size factor that starts at 3, the others 1. Both draws come from
      // the key's hash, so a particle keeps its factor from frame to frame.
      const float big = tn::Lowbias32Unit(h ^ 0x27D4EB2Fu) < 0.04f
                            ? tn::Lowbias32Unit(h + 6u) * 5.0f + 3.0f
                            : 1.0f;
      size = tn::ParticleSizeJitter(h) * big * 0.08f * root;
      q.colour[0] = 0.1f;
      q.colour[1] = 0.09f;
      q.colour[2] = 0.08f;
    } else if (c == 2) {
      size = 3.0f * root;
      q.colour[0] = q.colour[1] = 0.55f;
      q.colour[2] = 0.57f;
    } else {
      q.colour[0] = 0.12f * hz + 0.40f;
      q.colour[1] = 0.18f * hz + 0.29f;
      q.colour[2] = 0.24f * hz + 0.18f;
    }
    // The natural colour was written first because the result is ignored here: it stands unless
    // this call replaces it.
    ParticleColour(mode, rgb, velocityMax, &f.velocities[size_t(i) * 3], q.colour);
    for (int a = 0; a < 3; ++a) q.position[a] = p[a] * b.k;
    q.size = size * b.k;
    q.kind = static_cast<float>(c);
    b.arrays.particles.push_back(q);
  }
}

// The particle layer; false when it could not be made (the funnel box and dust stand in).
bool ParticleLayer(Build& b, bool extended, double& particlesMs) {
  const Clock::time_point start = Clock::now();
  TnRenderFetch f;
  if (!FetchAll(b, f)) return false;
  int mode = kParticleColourNatural;
  float rgb[3] = {0, 0, 0};
  float velocityMax = 80.0f;
  ReadParticleColour(b.object.pblock2, b.t, mode, rgb, velocityMax);

  const tn::VortexParams& v = b.vortex;
  // Half the edge of the cube. A core radius of 50 and a cloud base of 1000 give max(500, 620) =
  // 620, and with 128 cells an edge of 1240 / 128 = 9.6875 per cell.
  const float he = std::max(10.0f * v.coreRadius, 0.62f * v.cloudBase);
  const int n = std::clamp(tn::ParamInt(b.object.pblock2, tp::volumeCells, b.t), 64, 512);
  const float cell = 2.0f * he / static_cast<float>(n);
  // Rounding down to whole cells puts the corner on a fixed lattice, so a moving tornado shifts
  // the grid by whole cells. The centre below is taken from the rounded corner, which keeps
  // particle offsets and cells aligned.
  const float corner[3] = {std::floor((v.x + 0.5f * v.leanX - he) / cell) * cell,
                           std::floor((v.y + 0.5f * v.leanY - he) / cell) * cell,
                           std::floor((v.z + 0.45f * v.cloudBase - he) / cell) * cell};
  const float centre[3] = {corner[0] + he, corner[1] + he, corner[2] + he};
  std::vector<float> positions, colours, weights, velocities;
  const float heightSpan = std::max(0.35f * v.cloudBase, 1.0f);
  for (int i = 0; i < f.count; ++i) {
    const float* p = &f.positions[size_t(i) * 3];
    const float d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    // Written as a negated test so that a particle with a NaN coordinate is dropped too.
    if (!(std::fabs(d[0]) <= he && std::fabs(d[1]) <= he && std::fabs(d[2]) <= he)) continue;
    positions.insert(positions.end(), d, d + 3);
    float c[3];
    if (!ParticleColour(mode, rgb, velocityMax, &f.velocities[size_t(i) * 3], c)) {
      const float h = std::clamp((p[2] - v.z) / heightSpan, 0.0f, 1.0f);
      c[0] = 0.16f * h + 0.42f;
      c[1] = 0.21f * h + 0.33f;
      c[2] = 0.27f * h + 0.24f;
    }
    colours.insert(colours.end(), c, c + 3);
    const uint8_t kind = f.kinds[size_t(i)];
    weights.push_back(kind == 0 ? 1.0f : kind == 1 ? 0.35f : 1.8f);
    for (int a = 0; a < 3; ++a) velocities.push_back(f.velocities[size_t(i) * 3 + a] * b.k);
  }
  // Runs before the inside count is tested, so the render particles are kept even when the volume
  // fails and the fallback layers are made. It uses the fetched arrays, which are released right
  // after to free memory before the grids are built.
  RenderParticles(b, f, mode, rgb, velocityMax);
  f = TnRenderFetch();
  particlesMs = Ms(start, Clock::now());
  const int64_t inside = int64_t(weights.size());
  if (inside == 0) return false;

  TnVolumeSettings vs;
  vs.positions = positions.data();
  vs.colours = colours.data();
  vs.weights = weights.data();
  vs.count = inside;
  vs.halfExtent = he;
  vs.cells = n;
  vs.blurRadius = 1;
  const float volumeDensity = tn::ParamFloat(b.object.pblock2, tp::volumeDensity, b.t);
  const float inkDensity = tn::ParamFloat(b.object.pblock2, tp::inkDensity, b.t);
  // Dividing by the number of particles inside lowers each one's share as more arrive. With a half
  // extent of 100, both densities 1 and 1,000,000 particles this is about 0.063; twice the
  // particles halve it.
  vs.density = static_cast<float>(2.0 * M_PI * double(he) * double(he) * volumeDensity *
                                  inkDensity / double(std::max<int64_t>(inside, 1)));
  std::vector<float> density, colourGrid, velocityGrid;
  std::string error;
  if (!TnVolumeGrid(vs, density, extended ? &colourGrid : nullptr, error)) return false;
  if (extended) {
    TnVolumeSettings vv = vs;
    // A second pass sends velocities through the colour channels. Its density is dropped, and a
    // failure costs only the velocity grid, not the layer.
    vv.colours = velocities.data();
    std::vector<float> dropped;
    if (!TnVolumeGrid(vv, dropped, &velocityGrid, error)) velocityGrid.clear();
  }
  const int64_t cells = int64_t(n) * n * n;
  if (density.size() < size_t(cells)) return false;
  float p = 1.0f;
  NormaliseDensityGrid(density.data(), n, n, n, b.arrays.density[kFunnelArray], true, &p);
  p = std::max(p, 0.000001f);
  density = std::vector<float>();
  const float shading[5] = {0.36f, 0.27f, 0.18f, 0.45f, 0.12f};
  const float funnel[3] = {b.look.funnelR, b.look.funnelG, b.look.funnelB};
  // Taken before AppendLayer raises the count, so colour, velocity and extras land at the same
  // index as their layer.
  const int index = b.frame.layerCount;
  AppendLayer(b, n, n, n, corner, cell, kFunnelArray, LayerId(b, kParticleLayer), funnel,
              p * InvScale(b.k), shading);
  if (colourGrid.size() == size_t(cells) * 3)
    ReorderGrid3(colourGrid.data(), n, n, n, b.arrays.colour[index]);
  if (velocityGrid.size() == size_t(cells) * 3)
    ReorderGrid3(velocityGrid.data(), n, n, n, b.arrays.velocity[index]);
  QTNLayerExtra& e = b.arrays.extras[index];
  e.value0 = 0.6f;
  e.value1 = std::max(0.5f * cell, 0.5f);
  e.flag = 0;
  return true;
}

struct Box {
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool valid = false;
};

// Encloses the funnel by walking 17 heights from ground to cloud base, following lean, rope sway
// and flare, and splats the particles into that box. The returned box has the grid's bounds in
// unscaled lengths; every early return leaves valid false, which tells DustLayer to cut nothing
// out.
Box FunnelBoxLayer(Build& b) {
  Box box;
  const tn::VortexParams& v = b.vortex;
  double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
  for (int j = 0; j <= 16; ++j) {
    const float height = float(j) * v.cloudBase / 16.0f;
    const float q = std::clamp(height / std::max(v.cloudBase, 1.0f), 0.0f, 1.0f);
    const float lean = std::pow(q, v.leanPower);
    float ax = v.x + v.leanX * lean;
    float ay = v.y + v.leanY * lean;
    if (v.ropeAmount > 0.0f) {
      const float phi = (v.time * v.ropeSpeed - 1.3f * q) * 2.0f * float(M_PI);
      const float a = std::sin(float(M_PI) * q) * v.ropeAmount;
      ax += std::cos(phi) * a;
      ay += std::sin(1.13f * phi + 0.7f) * a;
    }
    const float r = v.coreRadius * (1.0f + v.flare * q * std::sqrt(q));
    const float e = j == 0 ? b.particles.pickupRadius * v.coreRadius * 0.8f : 0.0f;
    const float margin = std::max(e, b.particles.funnelWidth * r * 1.5f) + 6.0f;
    lo[0] = std::min(lo[0], double(ax - margin));
    hi[0] = std::max(hi[0], double(ax + margin));
    lo[1] = std::min(lo[1], double(ay - margin));
    hi[1] = std::max(hi[1], double(ay + margin));
  }
  const double zlo = v.z, zhi = double(v.z) + 1.04 * double(v.cloudBase);
  const double volume = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (zhi - zlo);
  // Aims at about 90 million cells, below the CellsFit limit, with 0.5 as the finest cell. A
  // volume of 1.04e9 gives cbrt(11.56), about 2.26; below 11,250,000 the floor applies.
  const float cell = static_cast<float>(std::max(std::cbrt(volume / 90000000.0), 0.5));
  // Must precede the cell counts, since casting a non-finite value to an integer is undefined.
  if (!std::isfinite(cell) || !std::isfinite(volume) || volume <= 0.0) return box;
  const float corner[3] = {std::floor(float(lo[0]) / cell) * cell,
                           std::floor(float(lo[1]) / cell) * cell,
                           std::floor(float(zlo) / cell) * cell};
  const double top[3] = {hi[0], hi[1], zhi};
  int64_t n[3];
  // Measured from the rounded-down corner rather than the original low edge, so the grid still
  // reaches the top edge.
  for (int a = 0; a < 3; ++a) n[a] = int64_t(std::ceil((top[a] - corner[a]) / cell));
  if (!CellsFit(n[0], n[1], n[2])) return box;
  const int nx = int(n[0]), ny = int(n[1]), nz = int(n[2]);
  std::vector<float> grid(size_t(n[0] * n[1] * n[2]), 0.0f);
  std::string error;
  if (!tn::ActiveSolver().SplatDensityBox(b.object.sim, corner[0], corner[1], corner[2], nx, ny, nz,
                                          cell, grid.data(), &error))
    return box;
  for (int axis = 0; axis < 3; ++axis) BlurGridAxis(grid, nx, ny, nz, axis);
  NormaliseDensityGrid(grid.data(), nx, ny, nz, b.arrays.density[kFunnelArray], true);
  const float shading[5] = {0.3f, 0.25f, 0.2f, 0.35f, 0.15f};
  const float funnel[3] = {b.look.funnelR, b.look.funnelG, b.look.funnelB};
  AppendLayer(b, nx, ny, nz, corner, cell, kFunnelArray, LayerId(b, kFunnelBoxLayer), funnel,
              b.look.funnelDensity * InvScale(b.k), shading);
  for (int a = 0; a < 3; ++a) {
    box.lo[a] = corner[a];
    box.hi[a] = corner[a] + float(n[a]) * cell;
  }
  box.valid = true;
  return box;
}

void DustLayer(Build& b, const Box& funnelBox, int res) {
  tn::SolverSeam& solver = tn::ActiveSolver();
  int nx = 0, ny = 0, nz = 0;
  float corner[3] = {0, 0, 0}, cell = 0.0f;
  std::string error;
  // The first call passes no buffer and only asks for the grid's size and place; the second fills
  // a buffer of that size. The second may report dimensions again, hence the repeated size check
  // after it.
  if (!solver.SplatDensity(b.object.sim, b.vortex, res, nullptr, &nx, &ny, &nz, &corner[0],
                           &corner[1], &corner[2], &cell, &error))
    return;
  if (!CellsFit(nx, ny, nz) || !(cell > 0.0f)) return;
  std::vector<float> grid(size_t(int64_t(nx) * ny * nz), 0.0f);
  if (!solver.SplatDensity(b.object.sim, b.vortex, res, grid.data(), &nx, &ny, &nz, &corner[0],
                           &corner[1], &corner[2], &cell, &error))
    return;
  if (grid.size() < size_t(int64_t(nx) * ny * nz)) return;
  if (funnelBox.valid) {
    auto inside = [&](int a, int i) {
      // A cell belongs to the funnel box when its centre does, with the upper bound excluded:
      // corner 0 and cell 2 put cell 3 at 7, outside a box ending at 7. Those cells are zeroed so
      // that the same dust is not drawn in both layers.
      const float c = corner[a] + (float(i) + 0.5f) * cell;
      return c >= funnelBox.lo[a] && c < funnelBox.hi[a];
    };
    for (int z = 0; z < nz; ++z) {
      if (!inside(2, z)) continue;
      for (int y = 0; y < ny; ++y) {
        if (!inside(1, y)) continue;
        for (int x = 0; x < nx; ++x)
          if (inside(0, x)) grid[size_t((int64_t(z) * ny + y) * nx + x)] = 0.0f;
      }
    }
  }
  NormaliseDensityGrid(grid.data(), nx, ny, nz, b.arrays.density[kDustArray], true);
  const float shading[5] = {0.3f, 0.25f, 0.2f, 0.35f, 0.15f};
  const float dust[3] = {b.look.dustR, b.look.dustG, b.look.dustB};
  AppendLayer(b, nx, ny, nz, corner, cell, kDustArray, LayerId(b, kDustLayer), dust,
              b.look.dustDensity * InvScale(b.k), shading);
}

void CloudLayer(Build& b, int res) {
  BuildStormCloud(b.vortex, b.storm, b.object.cloudCache);
  std::vector<float> grid;
  int nx = 0, ny = 0, nz = 0;
  float corner[3] = {0, 0, 0}, cell = 0.0f;
  // The cloud grid has a lower ceiling than the dust: a res of 320 bakes at 256. The bake reads
  // the object's cloudCache, so BuildStormCloud has to run first.
  BakeStormDensity(b.vortex, b.storm, b.object.cloudCache, std::clamp(res, 96, 256), grid, nx, ny,
                   nz, corner[0], corner[1], corner[2], cell);
  // A bake that gave nothing is no layer: a peer would read cells that are not there.
  if (!CellsFit(nx, ny, nz) || !(cell > 0.0f) || grid.size() < size_t(int64_t(nx) * ny * nz))
    return;
  NormaliseDensityGrid(grid.data(), nx, ny, nz, b.arrays.density[kCloudArray], false);
  const float d = std::clamp(b.storm.darkness, 0.0f, 1.0f);
  // Darkness dims the cloud: 0.5 gives a tint of 0.56, and the fourth shading value becomes 0.875.
  const float tint = 0.62f - 0.12f * d;
  const float colour[3] = {b.look.cloudR * tint, b.look.cloudG * tint, b.look.cloudB * tint};
  const float shading[5] = {0.1f, 0.12f, 0.13f, 0.25f * d + 0.75f, 0.7f};
  // The cache key is mixed into the id so that a changed cloud key changes the id within the same
  // frame and object.
  QTNLayer& l = AppendLayer(b, nx, ny, nz, corner, cell, kCloudArray,
                            LayerId(b, kCloudLayer) ^ b.object.cloudCache.key, colour,
                            b.look.cloudDensity * InvScale(b.k), shading);
  l.kind = 1;
}

void Lightning(Build& b) {
  std::vector<TnBoltSegment> segments;
  std::vector<TnFlashLight> lights;
  StormBoltsAt(b.vortex, b.storm, b.vortex.z, segments, lights);
  // Shares the bolt list and runs before the loop, so segments it adds get the same brightness cut
  // and scaling. That cut also drops NaN brightness.
  b.object.DrawSparkArcs(b.t, segments);
  for (const TnBoltSegment& s : segments) {
    if (!(s.brightness >= 0.01f)) continue;
    b.arrays.segments.push_back(QTNBoltSegment{{s.a.x * b.k, s.a.y * b.k, s.a.z * b.k},
                                               s.width * b.k,
                                               {s.b.x * b.k, s.b.y * b.k, s.b.z * b.k},
                                               s.brightness});
  }
  for (const TnFlashLight& l : lights)
    b.arrays.flashes.push_back(QTNFlash{{l.x * b.k, l.y * b.k, l.z * b.k}, l.intensity * 0.35f});
}

// Each stage drops only its own layer when memory runs out.
template <class Stage>
void Guarded(Stage&& stage) {
  // Only bad_alloc ends here; other exceptions pass on to the caller.
  try {
    stage();
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

// Factor from solver lengths to the frame's lengths. Where a system unit is 0.01 m, 100 units per
// metre give 1 and 50 give 0.5.
float BridgeLengthScale(TornadoObj& object, TimeValue t) {
  return object.UnitsPerMetre(t) * static_cast<float>(GetSystemUnitScale(UNITS_METERS));
}

// Returns 1 when the frame holds a layer or a bolt; flashes alone give 0. The frame is cleared
// first, so the early returns leave it empty. Past those, frame.keep carries the arrays to the
// caller whatever the result, or is null when memory ran out.
int32_t BuildBridgeFrame(INode* node, TimeValue t, QTNFrame& frame, bool extended) {
  std::memset(&frame, 0, kQtnFrameBasic);
  TornadoObj* object = TornadoOfNode(node);
  if (!object) return 0;
  // Held to the end so that no other thread taking this lock steps the solver between the
  // simulation and the reads. SimulateSolverToFrame takes it again, which a recursive mutex allows
  // on the same thread.
  std::lock_guard<std::recursive_mutex> simulation(object->simLock);
  const int32_t frameNumber = t / GetTicksPerFrame();
  const Clock::time_point start = Clock::now();
  if (!SimulateSolverToFrame(*object, t, node) || !object->sim) {
    LogLine("render frame %d: no simulation (busy %d, sim frame %d, status %S)", frameNumber,
            object->busy ? 1 : 0, object->lastSimFrame, object->statusText.c_str());
    return 0;
  }
  const Clock::time_point ensured = Clock::now();

  Build b{*object, node, t,  frameNumber, BridgeLengthScale(*object, t), {},
          {},      {},   {}, {},          object->ReadLookSettings(t),   {},
          frame};
  object->ReadSimSettings(t, node, b.vortex, b.particles, b.grid, b.view);
  object->ReadStormSettings(t, b.storm);
  IParamBlock2* pb = object->pblock2;
  int volumeRes = 160;
  Interval valid = FOREVER;
  if (pb) pb->GetValue(tp::volumeRes, t, volumeRes, valid, 0);
  // The default of 160 gives 320; a setting of 30 gives 60 and is raised to 96.
  const int res = std::clamp(2 * volumeRes, 96, 512);

  double particlesMs = 0.0;
  bool particleLayer = false;
  const Clock::time_point gridStart = Clock::now();
  if (pb && tn::ParamInt(pb, tp::inkStyle, t) >= 1)
    Guarded([&] { particleLayer = ParticleLayer(b, extended, particlesMs); });
  if (!particleLayer) {
    Box box;
    Guarded([&] { box = FunnelBoxLayer(b); });
    Guarded([&] { DustLayer(b, box, res); });
  }
  // The timed span includes the particle fetch, which is logged separately and so taken out here.
  const double gridMs = std::max(0.0, Ms(gridStart, Clock::now()) - particlesMs);
  const Clock::time_point cloudStart = Clock::now();
  if (b.storm.cloudOn) Guarded([&] { CloudLayer(b, res); });
  if (tn::ParamInt(pb, tp::lightning, t) != 0) Guarded([&] { Lightning(b); });
  const double cloudMs = Ms(cloudStart, Clock::now());

  QTNKeep* keep = new (std::nothrow) QTNKeep;
  try {
    if (keep) keep->arrays = std::make_shared<const TnBridgeArrays>(std::move(b.arrays));
  } catch (const std::bad_alloc&) {
    delete keep;
    keep = nullptr;
  }
  const TnBridgeArrays* kept = keep ? keep->arrays.get() : nullptr;
  if (!kept) {
    // Nothing would hold the cells the layers point to.
    frame.layerCount = 0;
    // The layers point into b.arrays, which is destroyed on return, so without a keep their
    // pointers must go.
    std::memset(frame.layers, 0, sizeof frame.layers);
  }
  // An empty vector's data() need not be null, so the empty case is set to null explicitly.
  frame.bolts = kept && !kept->segments.empty() ? kept->segments.data() : nullptr;
  frame.boltCount = kept ? int32_t(kept->segments.size()) : 0;
  frame.flashes = kept && !kept->flashes.empty() ? kept->flashes.data() : nullptr;
  frame.flashCount = kept ? int32_t(kept->flashes.size()) : 0;
  // Moving the arrays kept their buffers: the layers' pointers still hold.
  frame.boltColour[0] = 0.85f;
  frame.boltColour[1] = 0.9f;
  frame.boltColour[2] = 1.0f;
  frame.keep = keep;
  LogLine("render frame %d: ensure %.0f ms, particles %.0f ms, grid %.0f ms, cloud+bolts %.0f ms",
          frameNumber, Ms(start, ensured), particlesMs, gridMs, cloudMs);
  return frame.layerCount > 0 || frame.boltCount > 0 ? 1 : 0;
}
