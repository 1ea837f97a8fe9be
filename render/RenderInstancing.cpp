/*
 * Turns fetched particles into render instance targets and builds the two unit meshes those
 * instances place. The targets are filled in two parallel passes over the same fixed chunks: the
 * first counts the selected particles, a serial running sum turns the counts into start offsets,
 * and the second writes each target into its slot. Both passes ask Select, so its answer for a
 * particle must not change between them.
 */
#include "render/RenderInstancing.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <new>

namespace {

// Fixed chunks, not the scheduler's ranges: the prefix of each chunk's counts places every
// particle's target, so the order does not depend on how the work was split.
constexpr size_t kChunk = 16384;

void FillMesh(Mesh& mesh, const float (*verts)[3], int numVerts, const int (*faces)[3],
              int numFaces, float x, DWORD smoothing, MtlID material) {
  mesh.setNumVerts(numVerts);
  mesh.setNumFaces(numFaces);
  for (int i = 0; i < numVerts; ++i)
    mesh.setVert(i, verts[i][0] * x, verts[i][1] * x, verts[i][2] * x);
  for (int f = 0; f < numFaces; ++f) {
    Face& face = mesh.faces[f];
    face.setVerts(faces[f][0], faces[f][1], faces[f][2]);
    face.setEdgeVisFlags(1, 1, 1);
    face.setSmGroup(smoothing);
    face.setMatID(material);
  }
  // The mesh may have been filled before, so cached bounds, normals and edges of the old shape
  // have to be dropped.
  mesh.InvalidateGeomCache();
  mesh.InvalidateTopologyCache();
}

struct Selection {
  bool keep = false;
  bool debris = false;
  uint32_t h = 0;
};

// Depends only on the particle's key and kind and on the look, so the second pass repeats the
// first pass's choice; a differing answer would write outside the chunk's slots.
Selection Select(const TnFetchedParticles& p, const TnParticleLook& look, size_t i) {
  Selection s;
  s.h = tn::ParticleHash(p.keys[i]);
  s.debris = p.kinds[i] == 1;
  s.keep = tn::ParticleSelected(look, p.kinds[i], s.h);
  return s;
}

Matrix3 InstanceTransform(const Selection& s, const float* position, const TnParticleLook& look) {
  const float scale = tn::ParticleSizeJitter(s.h) * (s.debris ? look.debrisScale : look.dustScale);
  // Debris is squashed along z by a second hash: a unit value of 0.5 gives 0.65 times the scale.
  // Dust stays uniform.
  const float sz =
      s.debris ? scale * (tn::HashUnit(tn::Lowbias32(s.h + 5u)) * 0.6f + 0.35f) : scale;
  return tn::ParticleTransform(s.h, Point3(scale, scale, sz), position, look);
}

}  // namespace

void MakeShardMesh(Mesh& mesh, float x) {
  static const float verts[6][3] = {{1.0f, 0.1f, 0.05f},  {-0.8f, -0.1f, 0.1f},
                                    {0.05f, 0.7f, -0.1f}, {-0.1f, -0.9f, 0.05f},
                                    {0.1f, 0.05f, 0.45f}, {-0.05f, 0.1f, -0.55f}};
  static const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                  {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  FillMesh(mesh, verts, 6, faces, 8, x, 0, 1);
}

void MakeIcosaMesh(Mesh& mesh, float x) {
  // a and b squared add up to 1, so the vertices lie on the unit sphere and x becomes the
  // circumradius.
  constexpr float a = 0.525731f, b = 0.850651f;
  static const float verts[12][3] = {{-a, 0, b}, {a, 0, b},  {-a, 0, -b}, {a, 0, -b},
                                     {0, b, a},  {0, b, -a}, {0, -b, a},  {0, -b, -a},
                                     {b, a, 0},  {-b, a, 0}, {b, -a, 0},  {-b, -a, 0}};
  // The classic table's faces wind clockwise seen from outside; each is turned around so that
  // every normal points out, as the shard's do.
  static const int faces[20][3] = {{0, 1, 4}, {0, 4, 9}, {9, 4, 5}, {4, 8, 5}, {4, 1, 8},
                                   {8, 1, 10}, {8, 10, 3}, {5, 8, 3}, {5, 3, 2}, {2, 3, 7},
                                   {7, 3, 10}, {7, 10, 6}, {7, 6, 11}, {11, 6, 0}, {0, 6, 1},
                                   {6, 10, 1}, {9, 11, 0}, {9, 2, 11}, {9, 5, 2}, {7, 11, 2}};
  FillMesh(mesh, verts, 12, faces, 20, x, 1, 0);
}

void FillInstanceTargets(const TnFetchedParticles& p, const TnParticleLook& look,
                         SimpleRenderTimeInstanceSource& shards,
                         SimpleRenderTimeInstanceSource& dust) {
  const size_t n = static_cast<size_t>(std::max(p.count, 0));
  // Rounded up: 40000 particles make 3 chunks, the last with 7232.
  const size_t chunks = (n + kChunk - 1) / kChunk;
  // Chunk c stores its count at c + 1, so no two tasks write one element and entry 0 stays 0.
  std::vector<size_t> debrisAt(chunks + 1, 0), dustAt(chunks + 1, 0);
  tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
    size_t nDebris = 0, nDust = 0;
    for (size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
      const Selection s = Select(p, look, i);
      if (s.keep) ++(s.debris ? nDebris : nDust);
    }
    debrisAt[c + 1] = nDebris;
    dustAt[c + 1] = nDust;
  });
  // Counts 5, 3, 7 become offsets 0, 5, 8, 15; the last entry is the total.
  for (size_t c = 0; c < chunks; ++c) {
    debrisAt[c + 1] += debrisAt[c];
    dustAt[c + 1] += dustAt[c];
  }
  // Targets already in the sources are kept, and the new ones go behind them.
  const size_t shardBase = shards.targets.size(), dustBase = dust.targets.size();
  try {
    shards.targets.resize(shardBase + debrisAt[chunks]);
    dust.targets.resize(dustBase + dustAt[chunks]);
    tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
      SimpleRenderTimeInstanceTarget* a = shards.targets.data() + shardBase + debrisAt[c];
      SimpleRenderTimeInstanceTarget* b = dust.targets.data() + dustBase + dustAt[c];
      for (size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
        const Selection s = Select(p, look, i);
        if (!s.keep) continue;
        // Only the pointer of the particle's own kind moves on, which keeps fetch order within the
        // chunk.
        SimpleRenderTimeInstanceTarget& target = *(s.debris ? a++ : b++);
        target.id = tn::ParticleInstanceId(p.keys[i]);
        target.transforms.setLengthUsed(1, InstanceTransform(s, p.positions + 3 * i, look));
      }
    });
  } catch (...) {
    // Clears the earlier targets too, so no half-written slots remain; whatever was thrown leaves
    // as bad_alloc.
    shards.targets.clear();
    dust.targets.clear();
    throw std::bad_alloc();
  }
}
