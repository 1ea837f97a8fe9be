/*
 * Computes the lightning visible at a given time from the strike index and the seed, so a frame
 * needs nothing from the frame before it. StormBoltsAt picks the strikes that may still glow,
 * derives start and flash from each strike's hash, and fetches the channel through BuildBolt and
 * the cache. Cached bolts are centred on the funnel axis with a root brightness of 1; position and
 * flash are applied to copies. The order of random draws is part of a bolt's shape, so adding or
 * moving a draw changes what follows it.
 */
#include "sim/storm/Lightning.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/storm/StormCloud.h"
#include "sim/storm/StormMath.h"

using tn::V3f;
using tn::storm::Fmix32;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr int kBranchBudget = 2600;
constexpr int kMainNodes = 3999;
constexpr size_t kMaxLights = 10;
constexpr float kRoughness = 0.22f;
// More candidate strikes than this per call only happen with absurd rates; the window keeps
// the newest of them.
constexpr int64_t kMaxCandidates = 4096;

// The bolt's linear congruential generator; a draw steps first.
struct BoltRandom {
  uint32_t s;
  // The upper 24 bits fit a float exactly, so the result stays below 1.
  float Peek() const { return static_cast<float>(s >> 8) * (1.0f / 16777216.0f); }
  float Next() {
    s = s * 1664525u + 1013904223u;
    return Peek();
  }
};

// Nodes form a tree: parent is an index into the same vector, lower than the node's own, and -1 at
// the root. The length runs along the channel back to the root.
struct BoltNode {
  V3f p;
  int32_t parent;
  float brightness;
  float width;
  float length;
  int32_t pad;
};

// A vector no longer than eps becomes straight down, which avoids dividing by zero; an eps of 0
// catches only the exact zero vector.
V3f NormalisedOrDown(V3f v, float eps) {
  const float len = Length(v);
  return len <= eps ? V3f{0.0f, 0.0f, -1.0f} : v / len;
}

// State shared by a bolt's whole recursion. The budget counts branch nodes only, so branches
// compete with each other but cannot shorten the main channel.
struct WalkShared {
  std::vector<BoltNode>& nodes;
  BoltRandom& rng;
  V3f target;
  bool ground;
  float groundZ;
  float rootZ;
  float branching;
  int budget;
};

// Grows one channel from node a; returns the index of its last node.
int Walk(WalkShared& w, int a, V3f d0, float step, float maxLen, int depth, float bright,
         float width, bool main) {
  // Indexed by depth. The main channel is depth 0 and forks stop after depth 2, so the deepest
  // branches are at depth 3.
  static constexpr float kBranchChance[3] = {0.16f, 0.07f, 0.03f};
  V3f dir = NormalisedOrDown(d0, 1e-8f);
  float travelled = 0.0f;
  int drift = 0;
  V3f driftV{0.0f, 0.0f, 0.0f};
  int appended = 0;
  const float lambda = main ? 0.62f : 0.7f;
  for (;;) {
    if (!main && w.budget <= 0) return a;
    // The main channel is not stopped by maxLen; this cap ends it if it never reaches its target.
    if (main && appended >= kMainNodes) return a;
    // Copied, and nodes are addressed by index throughout, because appending can move the vector's
    // storage.
    const V3f q = w.nodes[size_t(a)].p;
    V3f aim;
    if (!main) {
      // A branch keeps part of its first direction and sags: a level start (1, 0, 0) aims along
      // (0.4, 0, -0.6), about 56 degrees below the horizon.
      aim = V3f{0.4f * d0.x, 0.4f * d0.y, 0.4f * d0.z - 0.6f};
    } else if (!w.ground) {
      aim = w.target - q;
    } else {
      // The sideways pull is weak, so the channel heads mainly down and may land away from the
      // target.
      aim = V3f{0.15f * (w.target.x - q.x), 0.15f * (w.target.y - q.y), w.groundZ - q.z};
    }
    // One sideways drift is held for 10 to 24 nodes, which bends the channel in long sweeps
    // beneath the per-node jitter.
    if (drift <= 0) {
      const float angle = kTwoPi * w.rng.Next();
      const float u = w.rng.Next();
      const float strength = 0.25f + 0.85f * u * w.rng.Next();
      driftV = V3f{std::cos(angle) * strength, std::sin(angle) * strength, 0.0f};
      drift = 10 + static_cast<int>(15.0f * w.rng.Next());
    }
    --drift;
    const V3f wanted = NormalisedOrDown(NormalisedOrDown(aim, 0.0f) + driftV, 0.0f);
    // Separate declarators fix the order of the draws; operands within one expression would have
    // no fixed order.
    const float u1 = w.rng.Next(), u2 = w.rng.Next(), u3 = w.rng.Next();
    const V3f jitter =
        NormalisedOrDown(V3f{2.0f * u1 - 1.0f, 2.0f * u2 - 1.0f, 0.7f * (2.0f * u3 - 1.0f)}, 0.0f);
    const float u4 = w.rng.Next();
    // The jitter outweighs the wanted direction, which gives the zigzag; the wanted direction
    // still wins over many steps because the jitter has no preferred side.
    dir = NormalisedOrDown(0.3f * dir + 0.55f * wanted + lambda * jitter, 0.0f);

    const float l = (0.6f + 0.8f * u4) * step;
    travelled += l;
    V3f p = q + l * dir;
    BoltNode node{p, a, bright, width, w.nodes[size_t(a)].length + l, 0};
    bool stop = false;
    float e = 1.0f;
    if (!main) {
      // Strength left in the branch. Halfway along, e is 0.525, so brightness is about 0.64 and
      // width about 0.42 of the values passed in.
      e = std::fmax(0.0f, 1.0f - 0.95f * travelled / maxLen);
      node.brightness = (0.25f + 0.75f * e) * bright;
      node.width = (0.06f + 0.94f * e * std::sqrt(e)) * width;
      if (travelled >= maxLen) stop = true;
      // Written as a negation so that a NaN height also ends the walk.
      if (!(p.z > w.groundZ)) {
        node.p.z = w.groundZ;
        stop = true;
      }
    } else if (!w.ground) {
      const V3f gap = p - w.target;
      // Within about 1.41 steps the end snaps onto the target; a single step is at most 1.4 steps
      // long.
      if (Dot(gap, gap) < 2.0f * step * step) {
        node.p = w.target;
        stop = true;
      }
    } else if (!(p.z > w.groundZ)) {
      node.p.z = w.groundZ;
      stop = true;
    }
    w.nodes.push_back(node);
    ++appended;
    if (!main) --w.budget;
    a = int(w.nodes.size()) - 1;
    if (stop) return a;

    if (depth <= 2) {
      float progress;
      if (!main || !w.ground) {
        progress = travelled / (maxLen + 1.0f);
      } else {
        progress = 1.0f - (node.p.z - w.groundZ) / (w.rootZ - w.groundZ + 1.0f);
      }
      // Forks thin out towards the end: halfway to the ground, with branching 1, the main
      // channel's chance is about 0.065 a node. Capping progress at 1 keeps the base of the power
      // from going negative.
      const float chance =
          std::pow(1.0f - std::fmin(progress, 1.0f), 1.3f) * kBranchChance[depth] * w.branching;
      if (w.rng.Next() < chance) {
        const float s1 = w.rng.Next(), s2 = w.rng.Next(), s3 = w.rng.Next();
        V3f side{2.0f * s1 - 1.0f, 2.0f * s2 - 1.0f, 0.3f * (2.0f * s3 - 1.0f)};
        // Removing the part along dir leaves a perpendicular, so the fork leaves at the angle
        // gamma, 20 to 60 degrees.
        side = NormalisedOrDown(side - dir * Dot(dir, side), 0.0f);
        const float gamma = (20.0f + 40.0f * w.rng.Next()) * (std::numbers::pi_v<float> / 180.0f);
        const V3f bdir = std::cos(gamma) * dir + std::sin(gamma) * side;
        const float remaining = (!main || !w.ground) ? maxLen - travelled : node.p.z - w.groundZ;
        // With 600 m remaining, a branch gets 150 to 480 m. The minimum of three steps keeps late
        // forks from vanishing.
        const float lb = std::fmax(remaining, 3.0f * step) * (0.25f + 0.55f * w.rng.Next());
        const float bb = (depth > 0 ? 0.55f : 0.42f) * bright * (main ? 1.0f : e);
        // The branch is grown completely before this channel goes on, so its nodes lie between
        // this channel's nodes, and only the parent index links a channel together.
        Walk(w, a, bdir, 0.85f * step, lb, depth + 1, bb, 0.55f * width, false);
      }
    }
  }
}

// The midpoint of the span A-B pushed sideways by up to 0.22 of its length.
V3f JaggedPoint(V3f A, V3f B, BoltRandom& rng) {
  const V3f d = B - A;
  const float n = Length(d);
  // A span of almost no length skips the division; the offset scales with n, so the result stays
  // at the midpoint.
  const V3f e = n > 1e-6f ? d / n : d;
  const float r1 = rng.Next(), r2 = rng.Next(), r3 = rng.Next();
  const V3f r{2.0f * r1 - 1.0f, 2.0f * r2 - 1.0f, 2.0f * r3 - 1.0f};
  const V3f side = r - e * Dot(e, r);
  const float size = (0.5f + 0.5f * rng.Next()) * n * kRoughness;
  return 0.5f * (A + B) + side * size;
}

TnBolt MakeBolt(uint32_t sh, const tn::VortexParams& v, const TnStormSettings& storm,
                float groundZ) {
  TnBolt bolt;
  const float base = v.z + v.cloudBase;
  // Seeding from the strike hash alone makes the same strike and settings rebuild the same bolt.
  BoltRandom rng{0x4E61D2D2u - sh * 0x787641A7u};
  const float alpha = kTwoPi * rng.Peek();
  // The square root spreads origins evenly over the disc; without it they would crowd around the
  // axis.
  const float rho = std::sqrt(rng.Next()) * 0.7f * storm.radius;
  const V3f origin{rho * std::cos(alpha), rho * std::sin(alpha),
                   base + 40.0f + rng.Next() * 0.15f * storm.depth};
  const bool ground = rng.Next() < storm.toGround;
  // Drawn before the cases split, because both use them: as ground offsets, or as bearing and
  // distance.
  const float d1 = rng.Next(), d2 = rng.Next();
  V3f target;
  if (ground) {
    target = V3f{origin.x + (2.0f * d1 - 1.0f) * 400.0f, origin.y + (2.0f * d2 - 1.0f) * 400.0f,
                 groundZ};
  } else {
    const float beta = kTwoPi * d1, D = 600.0f + 1600.0f * d2;
    target = V3f{origin.x + D * std::cos(beta), origin.y + D * std::sin(beta),
                 base + (0.25f + 0.5f * rng.Next()) * storm.depth};
  }

  const float L0 = ground ? origin.z - groundZ : Length(target - origin);
  if (L0 >= 20.0f) {  // also false for NaN inputs: no channel, only the origin light
    // About 90 steps along the span within limits: 1800 m gives 20 m, while 900 m gives the
    // minimum of 12 m.
    const float step = std::fmax(12.0f, std::fmin(120.0f, L0 / 90.0f));
    std::vector<BoltNode> nodes;
    nodes.reserve(512);
    nodes.push_back(BoltNode{origin, -1, 1.0f, storm.boltWidth, 0.0f, 0});
    V3f d0;
    if (ground) {
      const float jx = rng.Next(), jy = rng.Next();
      d0 = V3f{(2.0f * jx - 1.0f) * 0.3f, (2.0f * jy - 1.0f) * 0.3f, -1.0f};
    } else {
      d0 = target - origin;
    }
    WalkShared shared{nodes,   rng,      target,          ground,
                      groundZ, origin.z, storm.branching, kBranchBudget};
    const int end = Walk(shared, 0, d0, step, 3.0f * L0, 0, 1.0f, storm.boltWidth, true);

    std::vector<int> mainPath;
    // Following parents from the last node leaves the side branches out and lists the path from
    // its tip to the root.
    for (int i = end; i >= 0; i = nodes[size_t(i)].parent) mainPath.push_back(i);

    bolt.segments.reserve(4 * (nodes.size() - 1));
    for (size_t i = 1; i < nodes.size(); ++i) {
      const BoltNode& node = nodes[i];
      V3f pts[5];
      pts[0] = nodes[size_t(node.parent)].p;
      pts[4] = node.p;
      // The middle comes first because both quarter points are displaced from its halves. Each
      // node thus yields four segments.
      pts[2] = JaggedPoint(pts[0], pts[4], rng);
      pts[1] = JaggedPoint(pts[0], pts[2], rng);
      pts[3] = JaggedPoint(pts[2], pts[4], rng);
      const float wdt = std::fmax(node.width, 0.05f);
      for (int k = 0; k < 4; ++k) {
        bolt.segments.push_back(TnBoltSegment{pts[k], pts[k + 1], wdt, node.brightness});
      }
    }

    const size_t every = std::max<size_t>(1, mainPath.size() / 10);
    // A path of 95 nodes is sampled every 9, which would give 11 lights; the cap drops the one
    // nearest the root, where the origin light is added anyway.
    for (size_t i = 0; i < mainPath.size() && bolt.lights.size() < kMaxLights; i += every) {
      const V3f p = nodes[size_t(mainPath[i])].p;
      bolt.lights.push_back(TnFlashLight{p.x, p.y, p.z, p.z > base - 50.0f ? 1.0f : 0.35f});
    }
  }
  bolt.lights.push_back(TnFlashLight{origin.x, origin.y, origin.z, 1.5f});
  return bolt;
}

inline uint32_t Trunc32(float v) {
  return uint32_t(tn::storm::TruncInt(v));
}

}  // namespace

TnBoltCache& TnBoltCache::Instance() {
  static TnBoltCache cache;
  return cache;
}

size_t TnBoltCache::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bolts_.size();
}

uint64_t TnBoltCache::Builds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return builds_;
}

// Only the bolts are dropped; the build counter keeps its value.
void TnBoltCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  bolts_.clear();
}

// Depends only on index and seed, so a strike can be computed without its predecessors. Unsigned
// wrap-around is part of the mixing.
uint32_t StormStrikeHash(uint32_t i, int32_t lightningSeed) {
  return Fmix32((i * 0x9E3779B1u) ^
                ((i << 6) + uint32_t(lightningSeed) * 7919u + (i >> 2) + 0x7F4A7C22u));
}

float StormStrikeStart(uint32_t sh, uint32_t i, float interval) {
  const uint32_t m = sh * 0x9E3779B1u, o = (sh << 6) + (sh >> 2);
  const float u =
      static_cast<float>((0x4E61D2D2u - Fmix32(m ^ (o + 0x7F4ACDBCu)) * 0x787641A7u) >> 8) *
      (1.0f / 16777216.0f);
  // Each interval holds one start, in its first 80 %: with 6 s, strike 3 and u of 0.5 it is 20.4
  // s.
  return static_cast<float>(i) * interval + 0.8f * interval * u;
}

float StormStrikeFlash(uint32_t sh, float age) {
  if (!(age >= 0.0f)) return 0.0f;
  const uint32_t m = sh * 0x9E3779B1u, o = (sh << 6) + (sh >> 2);
  BoltRandom strokes{0x4E61D2D2u - Fmix32(m ^ (o + 0x7F557D8Au)) * 0x787641A7u};
  // Gives 2 to 5 strokes.
  const int count = 2 + static_cast<int>(3.99f * strokes.Peek());
  float flash = 0.0f, strokeStart = 0.0f, lastStart = 0.0f;
  for (int j = 0; j < count; ++j) {
    const float amp = j == 0 ? 1.0f : 0.45f + 0.45f * strokes.Next();
    if (strokeStart <= age) flash += amp * std::exp(-(age - strokeStart) / 0.06f);
    // Kept because strokeStart has already moved past the final stroke when the loop ends.
    lastStart = strokeStart;
    strokeStart += 0.035f + 0.11f * strokes.Next();
  }
  if (age < lastStart + 0.18f) flash += 0.12f;  // the channel's afterglow
  return flash;
}

TnBolt BuildBolt(uint32_t sh, const tn::VortexParams& vortex, const TnStormSettings& storm,
                 float groundZ) {
  // Width, branching and ground share enter the key as scaled integers, so very small differences
  // can share a bolt.
  const uint64_t W = Trunc32(storm.boltWidth * 100.0f);
  const uint64_t Br = Trunc32(storm.branching * 1000.0f);
  const uint64_t Tg = Trunc32(storm.toGround * 1000.0f);
  const uint64_t key =
      StormSettingsHash(vortex, storm) ^ ((((W ^ (uint64_t(sh) << 8)) << 12) ^ Br) << 12) ^ Tg;
  try {
    return TnBoltCache::Instance().Get(key, [&] { return MakeBolt(sh, vortex, storm, groundZ); });
  } catch (...) {
    return TnBolt{};  // out of memory: no bolt
  }
}

void StormBoltsAt(const tn::VortexParams& vortex, const TnStormSettings& storm, float groundZ,
                  std::vector<TnBoltSegment>& segments, std::vector<TnFlashLight>& lights) {
  segments.clear();
  lights.clear();
  if (storm.lightningOn == 0 || !(storm.strikesPerMinute > 0.0f)) return;

  const float c = 60.0f / storm.strikesPerMinute;
  float ax, ay;
  // Added to the copies below, so a moving funnel carries its bolts along without rebuilding them.
  vortex.FunnelAxisAt(vortex.cloudBase, &ax, &ay);
  const float t = vortex.time;
  const int64_t last = tn::storm::FloorCell(t / c);
  // Two seconds back is enough: the last stroke starts by 0.58 s and fades with a time constant of
  // 0.06 s. A negative time leaves last below 0 and returns.
  int64_t first = std::max<int64_t>(0, tn::storm::FloorCell((t - 2.0f) / c));
  if (last < first) return;
  first = std::max(first, last - kMaxCandidates + 1);

  try {
    for (int64_t i64 = first; i64 <= last; ++i64) {
      const uint32_t i = uint32_t(i64);
      const uint32_t sh = StormStrikeHash(i, storm.lightningSeed);
      const float age = t - StormStrikeStart(sh, i, c);
      // The newest interval's strike may not have started yet.
      if (age < 0.0f) continue;
      const float flash = StormStrikeFlash(sh, age);

      const float b = flash * storm.brightness;
      // Tested before BuildBolt, so strikes too faint to see cost no geometry; NaN is skipped as
      // well.
      if (!(b >= 0.01f)) continue;

      const TnBolt bolt = BuildBolt(sh, vortex, storm, groundZ);
      for (TnBoltSegment s : bolt.segments) {
        s.a.x += ax;
        s.a.y += ay;
        s.b.x += ax;
        s.b.y += ay;
        s.brightness *= b;
        segments.push_back(s);
      }
      for (TnFlashLight l : bolt.lights) {
        l.x += ax;
        l.y += ay;
        l.intensity *= b;
        lights.push_back(l);
      }
    }
  } catch (...) {
    // Out of memory: no lightning rather than half a strike.
    segments.clear();
    lights.clear();
  }
}
