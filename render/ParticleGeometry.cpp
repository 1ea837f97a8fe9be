/*
 * Turns the selected particles of one frame into plain triangles appended to the caller's three
 * lists. The work takes two passes: a parallel count per fixed chunk finds where the face budget
 * ends and where each chunk's faces begin, then the lists are grown once and the chunks fill their
 * own ranges in parallel. Both passes select particles through the same hash test on the same
 * inputs, which keeps the counted ranges and the written faces in agreement. Rain ribbons are
 * appended separately, outside the budget.
 */
#include "render/ParticleGeometry.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <new>

#include "render/RenderInstancing.h"

namespace {

// Fixed chunks, so that every particle's triangles land at the same place at any thread count.
constexpr size_t kChunk = 16384;
// The budget stops adding particles once what is left is this or less.
constexpr int64_t kBudgetFloor = 8;

const Point3 kTetra[4] = {Point3(0.0f, 0.0f, 1.0f), Point3(0.94f, 0.0f, -0.33f),
                          Point3(-0.47f, 0.82f, -0.33f), Point3(-0.47f, -0.82f, -0.33f)};
const int kTetraFaces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};

struct Selection {
  bool keep = false;
  uint8_t kind = 0;
  uint32_t h = 0;
};

Selection Select(const TnFetchedParticles& p, const TnParticleLook& look, size_t i) {
  Selection s;
  s.kind = p.kinds[i];
  s.h = tn::ParticleHash(p.keys[i]);
  s.keep = tn::ParticleSelected(look, s.kind, s.h);
  return s;
}

// An unselected particle counts as 0 faces, so it is walked without using up any budget.
int64_t FacesOf(const Selection& s, int debrisFaces) {
  return s.keep ? (s.kind == 1 ? debrisFaces : 4) : 0;
}

// The salts 5 to 7 added to h here differ from the 1 to 4 that ParticleTransform adds, so shape
// and orientation come from separate hash words.
Matrix3 GeometryTransform(const Selection& s, const float* position, const TnParticleLook& look) {
  using tn::HashUnit;
  using tn::Lowbias32;
  const bool debris = s.kind == 1;
  const float w = HashUnit(Lowbias32(s.h ^ 0x27D4EB2Fu));
  // Planks are the lower half of the oversized range: w = 0.01 gives a plank and w = 0.03 an
  // oversized piece, both enlarged 3 to 8 times, while w = 0.5 is ordinary debris.
  const bool big = debris && w < 0.04f;
  const bool plank = debris && w < 0.02f;
  const float size = debris ? look.debrisScale : look.dustScale;
  const float factor = big ? HashUnit(Lowbias32(s.h + 6u)) * 5.0f + 3.0f : 1.0f;
  const float r = tn::ParticleSizeJitter(s.h) * size * factor;
  Point3 scale(r, r, r);
  if (plank)
    scale = Point3(r, (HashUnit(Lowbias32(s.h + 7u)) * 0.5f + 0.5f) * r, 0.06f * r);
  else if (debris)
    scale = Point3(r, r, (HashUnit(Lowbias32(s.h + 5u)) * 0.6f + 0.35f) * r);
  return tn::ParticleTransform(s.h, scale, position, look);
}

Point3 ColourOf(uint32_t x) {
  return Point3(static_cast<float>((x >> 16) & 0xFFu) / 255.0f,
                static_cast<float>((x >> 8) & 0xFFu) / 255.0f, static_cast<float>(x & 0xFFu) / 255.0f);
}

// Where the budget ends: the particles [0, end) are walked, faces of them added.
struct BudgetCut {
  size_t end = 0;
  int64_t faces = 0;
  std::vector<int64_t> chunkFaces;  // faces before each chunk, up to the cut
};

BudgetCut CutAtBudget(const TnFetchedParticles& p, const TnParticleLook& look, int debrisFaces,
                      int64_t budget) {
  const size_t n = static_cast<size_t>(std::max(p.count, 0));
  const size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<int64_t> perChunk(chunks, 0);
  tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
    int64_t faces = 0;
    for (size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i)
      faces += FacesOf(Select(p, look, i), debrisFaces);
    perChunk[c] = faces;
  });
  BudgetCut cut;
  cut.chunkFaces.reserve(chunks + 1);
  int64_t left = budget;
  for (size_t c = 0; c < chunks; ++c) {
    // Pushed for the chunk holding the cut as well, so the fill pass has a start for every chunk
    // it visits.
    cut.chunkFaces.push_back(cut.faces);
    // The budget left only shrinks, so if more than the floor remains after the whole chunk, it
    // also did before each particle in it, and the chunk can be taken without a walk.
    if (left - perChunk[c] > kBudgetFloor) {
      left -= perChunk[c];
      cut.faces += perChunk[c];
      cut.end = std::min(n, (c + 1) * kChunk);
      continue;
    }
    // The budget ends inside this chunk: walk it as the budget is defined, one by one.
    for (size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end && left > kBudgetFloor;
         ++i) {
      const int64_t faces = FacesOf(Select(p, look, i), debrisFaces);
      // The test comes before the particle, so the last one may overrun the budget: with 9 left, a
      // 12-face debris shape is still taken whole. With a budget of 20 and tetrahedra only,
      // particles are taken at 20, 16 and 12 left, and the walk stops at 8.
      left -= faces;
      cut.faces += faces;
      cut.end = i + 1;
    }
    break;
  }
  return cut;
}

}  // namespace

bool DebrisShapeCorners(const Mesh* shape, std::vector<Point3>& out) {
  out.clear();
  const int faces = shape ? shape->getNumFaces() : 0;
  if (faces > 0 && faces < kDebrisShapeMaxFaces && shape->IsValid()) {
    const Box3 box = shape->getBoundingBox();
    const Point3 centre = (box.pmin + box.pmax) * 0.5f;
    const Point3 side = box.pmax - box.pmin;
    // The lower limit avoids a division by zero when all vertices coincide. A 4 x 2 x 1 box gives
    // half = 2, so its long side spans -1 to 1.
    const float half = std::max(0.5f * std::max({side.x, side.y, side.z}), 0.0001f);
    out.reserve(static_cast<size_t>(faces) * 3);
    for (int f = 0; f < faces; ++f)
      for (int k = 0; k < 3; ++k)
        out.push_back((shape->getVert(static_cast<int>(shape->faces[f].v[k])) - centre) / half);
    return true;
  }
  Mesh shard;
  MakeShardMesh(shard, 1.0f);
  for (int f = 0; f < shard.getNumFaces(); ++f)
    for (int k = 0; k < 3; ++k) out.push_back(shard.getVert(static_cast<int>(shard.faces[f].v[k])));
  return false;
}

void AppendParticleGeometry(const TnFetchedParticles& p, const TnParticleLook& look,
                            const std::vector<Point3>& debrisCorners, TnParticleGeometryLists out,
                            int64_t* counted, int64_t budget) {
  const int debrisFaces = static_cast<int>(debrisCorners.size() / 3);
  const BudgetCut cut = CutAtBudget(p, look, debrisFaces, budget);
  if (counted) *counted = cut.faces;
  if (cut.faces <= 0) return;
  const size_t faces = static_cast<size_t>(cut.faces);
  const size_t baseFace = out.ids.size(), baseCorner = out.corners.size();
  const size_t baseColour = out.colours.size();
  try {
    out.corners.resize(baseCorner + 3 * faces);
    out.ids.resize(baseFace + faces);
    out.colours.resize(baseColour + faces);
  } catch (const std::bad_alloc&) {
    // Shrinking allocates nothing, so this cannot fail in turn; without it a list that did grow
    // would keep blank entries the others lack.
    out.corners.resize(baseCorner);
    out.ids.resize(baseFace);
    out.colours.resize(baseColour);
    throw;
  }
  const size_t chunks = cut.chunkFaces.size();
  tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
    // Each chunk starts at its own running total and writes only the faces counted for it, so no
    // two tasks touch the same element and no lock is needed.
    size_t face = static_cast<size_t>(cut.chunkFaces[c]);
    for (size_t i = c * kChunk, end = std::min(cut.end, i + kChunk); i < end; ++i) {
      const Selection s = Select(p, look, i);
      if (!s.keep) continue;
      const Matrix3 tm = GeometryTransform(s, p.positions + 3 * i, look);
      const MtlID id = s.kind == 0 ? 0 : s.kind == 1 ? 1 : 2;
      const Point3 colour = ColourOf(p.colours ? p.colours[i] : 0u);
      const int shapeFaces = s.kind == 1 ? debrisFaces : 4;
      for (int f = 0; f < shapeFaces; ++f, ++face) {
        Point3* corner = out.corners.data() + baseCorner + 3 * face;
        for (int k = 0; k < 3; ++k)
          corner[k] = (s.kind == 1 ? debrisCorners[3 * static_cast<size_t>(f) + k]
                                   : kTetra[kTetraFaces[f][k]]) *
                      tm;
        out.ids[baseFace + face] = id;
        out.colours[baseColour + face] = colour;
      }
    }
  });
}

void AppendRainRibbons(const std::vector<Point3>& heads, const std::vector<Point3>& tails,
                       const TnParticleLook& look, TnParticleGeometryLists out) {
  const float s = look.unitsPerMetre;
  // Added after the inverse transform, so the offset lies along the object's axes and does not
  // turn with the node.
  const Point3 d(0.012f * s, -0.012f * s, 0.0f);
  const Point3 rain(0.75f, 0.8f, 0.85f);
  const size_t n = std::min(heads.size(), tails.size());
  // With room reserved in all three lists first, a failed allocation comes before anything is
  // appended and the lists stay in step.
  out.corners.reserve(out.corners.size() + 6 * n);
  out.ids.reserve(out.ids.size() + 2 * n);
  out.colours.reserve(out.colours.size() + 2 * n);
  for (size_t j = 0; j < n; ++j) {
    const Point3 p0 = heads[j] * look.inverse, p1 = tails[j] * look.inverse;
    for (const Point3& c : {p0 - d, p0 + d, p1 + d, p0 - d, p1 + d, p1 - d}) out.corners.push_back(c);
    for (int k = 0; k < 2; ++k) {
      out.ids.push_back(3);
      out.colours.push_back(rain);
    }
  }
}
