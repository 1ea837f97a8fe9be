#pragma once
// Which simulated particles the renderers are handed and how each is placed: one hash word per
// particle from its emission serial, a share of the dust kept, a size jitter and a random
// orientation. Render-time instancing and the render mesh's particle geometry draw from the same
// words, so that both show the same particle at the same place and turn.
#include <cstdint>

#include "gpu/Lowbias32.h"
#include "host/Matrix3.h"
#include "host/Point3.h"

/// The fetched particles of one frame (caller arrays, count entries each; optional ones may be
/// null where a caller does not read them).
struct TnFetchedParticles {
  const float* positions = nullptr;  // 3 floats a particle, world metres
  const uint8_t* kinds = nullptr;    // 0 dust, 1 debris, 2 condensation
  const uint64_t* keys = nullptr;    // emission serials: stable while the particle lives
  const uint32_t* colours = nullptr; // 0xRRGGBB (render geometry only)
  int count = 0;
};

/// What the render parameters say at a time, in scene units.
struct TnParticleLook {
  bool renderDebris = false;
  bool renderDust = false;
  float debrisScale = 0.0f;  // debrisSize x units per metre
  float dustScale = 0.0f;    // dustSize x units per metre
  float share = 0.0f;        // dustPercent x 0.01
  float unitsPerMetre = 1.0f;
  Matrix3 inverse;           // world to the tornado node's object space
};

namespace tn {

/// u(x): the top 24 bits of a hash word as a value in [0, 1).
inline float HashUnit(uint32_t x) {
  return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

/// The particle's hash word. The serial, not the particle's place in the fetch, feeds it: a
/// particle that dies must not change the size, turn and selection of every later one.
inline uint32_t ParticleHash(uint64_t key) {
  return Lowbias32(17u + static_cast<uint32_t>(key) * 0x9E3779B1u);
}

/// The instance id of a particle: its serial + 1 (0 is the object's own mesh).
inline uint64_t ParticleInstanceId(uint64_t key) {
  return key + 1u;
}

/// True when the look hands a particle of this kind and hash to the renderer: debris under the
/// debris switch, every other kind under the dust switch and only while u(h) <= share.
inline bool ParticleSelected(const TnParticleLook& look, uint8_t kind, uint32_t h) {
  if (kind == 1) return look.renderDebris;
  return look.renderDust && !(HashUnit(h) > look.share);
}

/// The size factor 0.45 .. 1.55 of a particle.
inline float ParticleSizeJitter(uint32_t h) {
  return HashUnit(Lowbias32(h ^ 0x5BD1E995u)) * 1.1f + 0.45f;
}

/// The particle's transform: its random rotation, then the per-axis scale, then the fetched
/// position (metres) in the node's object space. A vertex v lands at (v rotated) * scale + p.
Matrix3 ParticleTransform(uint32_t h, const Point3& scale, const float* position,
                          const TnParticleLook& look);

}  // namespace tn
