#pragma once
// The particles as plain triangles of the render mesh, for renderers without render-time
// instancing: debris as shards or the user's debris shape (a few in a hundred oversized, some of
// those flat planks), dust and condensation as small tetrahedra, rain streaks as thin ribbons.
#include <cstdint>
#include <vector>

#include "host/Mesh.h"
#include "host/MeshFace.h"
#include "host/Point3.h"
#include "render/ParticleSampling.h"

/// Most particle triangles one render mesh takes; rain ribbons are not counted.
constexpr int64_t kParticleFaceBudget = 30000000;
/// A debris shape with this many faces or more is not used.
constexpr int kDebrisShapeMaxFaces = 5000;

/// The lists the geometry is appended to: three corners a triangle (object space, scene units),
/// a material id a triangle (0 dust, 1 debris, 2 condensation, 3 rain) and a colour a triangle.
struct TnParticleGeometryLists {
  std::vector<Point3>& corners;
  std::vector<MtlID>& ids;
  std::vector<Point3>& colours;
};

/// The debris shape's triangle corners, three a face: the unit shard, or shape re-centred on its
/// box's middle and divided by half its largest side, when shape has 1 to 4999 faces. False
/// (the shard in out) when shape is not used.
bool DebrisShapeCorners(const Mesh* shape, std::vector<Point3>& out);

/// Appends the particles' triangles, in fetch order, the same at any thread count, while the
/// budget left before a particle is above 8. The lists are grown once from the counted faces
/// (*counted, set before they grow); std::bad_alloc leaves them as they were.
void AppendParticleGeometry(const TnFetchedParticles& particles, const TnParticleLook& look,
                            const std::vector<Point3>& debrisCorners, TnParticleGeometryLists out,
                            int64_t* counted = nullptr, int64_t budget = kParticleFaceBudget);

/// Appends two triangles a rain streak (heads and tails in world scene units): a ribbon 0.024 m
/// wide across x and y, material id 3, colour (0.75, 0.8, 0.85).
void AppendRainRibbons(const std::vector<Point3>& heads, const std::vector<Point3>& tails,
                       const TnParticleLook& look, TnParticleGeometryLists out);
