// Debris where bonds break: chunks that stay and dust that fades, moved by a light integrator of
// their own (they do not touch the bodies).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/Lowbias32.h"
#include "shc/SolverMath.h"
#include "shc/World.h"

namespace shc {
namespace {

using tn::Lowbias32;

// Maps a hash to [0, 1). The 24 bits left after the shift fit a float exactly, so the largest
// result is 16777215 / 16777216 and never rounds up to 1. Different salts give separate numbers
// from one h.
float Unit(std::uint32_t h, std::uint32_t salt) {
  return static_cast<float>(Lowbias32(h ^ salt) >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

// Scatters pieces around the bond's anchor. Bodies and velocities are in metres, while a
// fragment's position is stored in scene units, hence the division by s.
void World::SpawnFragments(const BondC& bond) {
  const float s = unitScale;
  const BodyS& A = bodies[bond.a];
  const BodyS& B = bodies[bond.b];
  const V3 p = V3::Rotate(A.rotation, bond.anchorA) + A.position;
  const V3 v = (A.velocity + B.velocity) * 0.5f;
  const float spread = std::sqrt(bond.area);
  // Scales the counts with the broken area: an area of 0.04 and a largest radius of 0.05 give 0.2
  // / 0.2 = 1. The clamp keeps between 0.3 and 3 times the set counts, and the 1e-6 guards against
  // a zero radius.
  const float D = std::clamp(spread / std::fmax(4.0f * largestRadius, 1e-6f), 0.3f, 3.0f);
  const int chunks = static_cast<int>(std::floor(fragmentSettings.chunksPerBreak * D + 0.5f));
  const int dust = static_cast<int>(std::floor(fragmentSettings.dustPerBreak * D + 0.5f));
  for (int l = 0; l < chunks + dust; ++l) {
    // Chunks come first in the loop, so at the limit the dust is dropped before them.
    if (static_cast<int>(fragments.size()) >= fragmentSettings.limit) return;
    const bool isDust = l >= chunks;
    Fragment f;
    f.id = fragmentSerial++;
    // The scatter depends only on the serial number, so the same sequence of breaks gives the same
    // debris.
    const std::uint32_t h = static_cast<std::uint32_t>(f.id) * 0x9e3779b9u;
    const V3 o(Unit(h, 0x7239fe19u) - 0.5f, Unit(h, 0xf8f4941au) - 0.5f,
               Unit(h, 0xa4dd7d38u) - 0.5f);
    const V3 at = p + o * spread;
    f.position = V3(at.x / s, at.y / s, at.z / s);
    const float speed = (0.3f + 0.7f * Unit(h, 0xe6e3f922u)) * fragmentSettings.spreadSpeed *
                        (isDust ? 0.5f : 1.0f);
    f.velocity = v + V3::Normalized(o) * speed;
    f.size = (0.35f + 0.65f * Unit(h, 0xf2d332dfu)) *
             (isDust ? fragmentSettings.dustSize : fragmentSettings.chunkSize);
    f.age = 0.0f;
    f.life = isDust ? (0.6f + 0.8f * Unit(h, 0x557fb5c2u)) * fragmentSettings.dustLife : 1e30f;
    f.dust = isDust;
    fragments.push_back(f);
  }
}

// Splits the frame into four equal passes; a frame of 1/60 s moves in steps of 1/240 s. Velocities
// stay in metres per second, so each move is divided by s.
void World::MoveFragments(const FrameIn& in) {
  if (fragments.empty()) return;
  const float s = unitScale;
  const float h = in.frameTime / 4.0f;
  const float ground = settings.groundHeight;
  for (int pass = 0; pass < 4; ++pass) {
    for (Fragment& f : fragments) {
      if (f.dust) {
        // Dividing by 1 + h * drag instead of subtracting keeps the factor between 0 and 1 for any
        // drag from zero up, so a long step cannot reverse the dust.
        const V3 damped = f.velocity * (1.0f / (1.0f + h * fragmentSettings.dustDrag));
        f.velocity = damped + in.gravity * (0.35f * h);
      } else {
        f.velocity += in.gravity * h;
      }
      f.position += f.velocity * (h / s);
      if (settings.groundPlane && f.position.z < ground + f.size * 0.5f) {
        f.position.z = ground + f.size * 0.5f;
        if (f.velocity.z < 0.0f) f.velocity.z = -0.25f * f.velocity.z;
        f.velocity.x *= 0.6f;
        f.velocity.y *= 0.6f;
      }
      for (const CollC& c : colliders) {
        const V3 q = TransformPoint(c.endInv, f.position * s);
        V3 g;
        // The local distance is scaled to metres by the length of one axis of the transform, which
        // holds only for uniformly scaled colliders.
        const float dist =
            SdfSample(colliderSdf.data(), c, q, &g) * V3::Length(V3(c.end[0], c.end[1], c.end[2]));
        const float r = s * f.size * 0.5f;
        if (!(r > dist)) continue;
        const V3 n = V3::Normalized(TransformVector(c.end, g));
        f.position += n * ((r - dist) / s);
        const float vn = V3::Dot(n, f.velocity);
        // Removes the approach speed and gives back 30 percent of it: vn = -2 becomes 0.6, before
        // the damping below.
        if (vn < 0.0f) f.velocity -= n * (1.3f * vn);
        f.velocity = f.velocity * 0.8f;
      }
      f.age += h;
    }
  }
  // In practice only dust goes here, since chunks carry a life of 1e30 s.
  std::erase_if(fragments, [](const Fragment& f) { return f.age > f.life; });
}

}  // namespace shc
