// The readers: the parameters at one scene time as the settings records of the simulation, the
// display, the storm and the renderers, in metres and seconds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/INode.h"
#include "host/IParamBlock2.h"
#include "host/TimeValue.h"
#include "host/Units.h"
#include "plugin/ParamRead.h"
#include "plugin/ParticleColour.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

namespace {

float ReadFloat(IParamBlock2* pb, ParamID id, TimeValue t) {
  return tn::ParamFloat(pb, id, t);
}

int ReadInt(IParamBlock2* pb, ParamID id, TimeValue t) {
  return tn::ParamInt(pb, id, t);
}

// A float truncated toward zero into int32; values beyond the range hold at its ends and NaN
// gives 0 instead of an undefined conversion.
int32_t TruncToInt32(float v) {
  // NaN is the only value that differs from itself.
  if (!(v == v)) return 0;
  // The bound is 2^31, which a float holds exactly, while the largest int32 has no exact float.
  // The next float below it is 2147483520, which converts without trouble.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// t + d held inside the range of times.
TimeValue OffsetTime(TimeValue t, int d) {
  // Added in 64 bits, so that a time near either end cannot overflow before it is clamped.
  const long long v = static_cast<long long>(t) + d;
  return static_cast<TimeValue>(std::clamp<long long>(v, TIME_NegInfinity, TIME_PosInfinity));
}

constexpr float kMaxGroundSpeed = 35.0f;  // m/s

}  // namespace

// Scene units in one metre; callers divide scene lengths by it to get metres. With centimetres as
// the system unit the scale is 0.01, the result 100, and a node at x = 500 stands at 5 m.
float TornadoObj::UnitsPerMetre(TimeValue t) {
  if (pblock2 && ReadInt(pblock2, tp::units, t) == 1) return 1.0f;
  const double metresPerUnit = GetSystemUnitScale(UNITS_METERS);
  // The host refuses scales that are not positive; a unit scale of zero would only divide.
  if (!(metresPerUnit > 0.0)) return 1.0f;
  return static_cast<float>(1.0 / metresPerUnit);
}

// Fills the four records for time t. Without a node the vortex stands still at the origin. Without
// a parameter block only position and velocity are written, and the other fields stay as the
// caller passed them.
void TornadoObj::ReadSimSettings(TimeValue t, INode* node, tn::VortexParams& vortex,
                                 TnParticleSettings& particles, TnGridSettings& grid,
                                 TnViewSettings& view) {
  IParamBlock2* pb = pblock2;
  const float u = UnitsPerMetre(t);
  // Both are divisors further down, or scale the velocity, so they are kept at 1 or more.
  const int tpf = std::max(GetTicksPerFrame(), 1);
  const int fps = std::max(GetFrameRate(), 1);

  Point3 p(0.0f, 0.0f, 0.0f);
  float velX = 0.0f, velY = 0.0f;  // scene units per second
  if (node) {
    p = node->GetNodeTM(t).GetTrans();
    // The velocity is taken from one frame before to one frame after t. That span is two frames,
    // hence the factor 0.5: at 30 frames per second, 2 units of travel give 2 * 30 * 0.5 = 30
    // units per second.
    const Point3 pm = node->GetNodeTM(OffsetTime(t, -tpf)).GetTrans();
    const Point3 pp = node->GetNodeTM(OffsetTime(t, tpf)).GetTrans();
    velX = (pp.x - pm.x) * static_cast<float>(fps) * 0.5f;
    velY = (pp.y - pm.y) * static_cast<float>(fps) * 0.5f;
  }
  vortex.x = p.x / u;
  vortex.y = p.y / u;
  vortex.z = p.z / u;
  velX /= u;
  velY /= u;
  // Ground speed only: the node's vertical movement enters neither the limit nor the vortex.
  const float speed = std::sqrt(velX * velX + velY * velY);
  // A faster node keeps its direction and loses only speed. A velocity of (42, 56) has speed 70,
  // so both parts are halved to (21, 28), which is 35 m/s.
  if (speed > kMaxGroundSpeed) {
    velX *= kMaxGroundSpeed / speed;
    velY *= kMaxGroundSpeed / speed;
  }
  vortex.vx = velX;
  vortex.vy = velY;
  if (!pb) return;

  vortex.cloudBase = ReadFloat(pb, tp::cloudBase, t);
  vortex.coreRadius = ReadFloat(pb, tp::coreRadius, t);
  vortex.flare = ReadFloat(pb, tp::flare, t);
  vortex.leanX = ReadFloat(pb, tp::leanX, t);
  vortex.leanY = ReadFloat(pb, tp::leanY, t);
  vortex.leanPower = ReadFloat(pb, tp::leanPower, t);
  vortex.ropeAmount = ReadFloat(pb, tp::ropeAmount, t);
  vortex.ropeSpeed = ReadFloat(pb, tp::ropeSpeed, t);
  vortex.spin = ReadInt(pb, tp::spin, t) == 0 ? 1 : -1;
  vortex.maxWind = ReadFloat(pb, tp::maxWind, t);
  vortex.profileRise = ReadFloat(pb, tp::profileRise, t);
  vortex.profileFall = ReadFloat(pb, tp::profileFall, t);
  vortex.mesoWind = ReadFloat(pb, tp::mesoWind, t);
  vortex.mesoRadius = ReadFloat(pb, tp::mesoRadius, t);
  vortex.inflow = ReadFloat(pb, tp::inflow, t);
  vortex.inflowDepth = ReadFloat(pb, tp::inflowDepth, t);
  vortex.updraft = ReadFloat(pb, tp::updraft, t);
  vortex.updraftWidth = ReadFloat(pb, tp::updraftWidth, t);
  vortex.eyeDowndraft = ReadFloat(pb, tp::eyeDowndraft, t);
  vortex.suctionCount = ReadInt(pb, tp::suctionCount, t);
  vortex.suctionWind = ReadFloat(pb, tp::suctionWind, t);
  vortex.suctionSize = ReadFloat(pb, tp::suctionSize, t);
  vortex.suctionOrbit = ReadFloat(pb, tp::suctionOrbit, t);
  vortex.turbLarge = ReadFloat(pb, tp::turbLarge, t);
  vortex.turbMedium = ReadFloat(pb, tp::turbMedium, t);
  vortex.turbSmall = ReadFloat(pb, tp::turbSmall, t);
  vortex.turbScale = ReadFloat(pb, tp::turbScale, t);
  vortex.turbSpeed = ReadFloat(pb, tp::turbSpeed, t);

  // Whole frames since the start frame (the frame is a truncating division), in seconds.
  const long long frame = t / tpf;
  // Signed and 64 bits wide, so frames before the start come out negative. With 160 ticks per
  // frame, t = 4000 is frame 25; a start at 5 leaves 20 frames, or 0.8 s at 25 frames per second.
  const long long sinceStart = frame - ReadInt(pb, tp::startFrame, t);
  vortex.time = static_cast<float>(sinceStart) / static_cast<float>(fps);
  vortex.seed = ReadInt(pb, tp::seed, t);

  // The product is taken in float, the parameter's type: 0.7 gives 700,000.
  particles.capacity = TruncToInt32(ReadFloat(pb, tp::particlesM, t) * 1000000.0f);
  particles.dustRate = ReadFloat(pb, tp::dustRate, t) * 1000.0f;
  particles.debrisRate = ReadFloat(pb, tp::debrisRate, t) * 1000.0f;
  particles.cloudRate = ReadFloat(pb, tp::cloudRate, t) * 1000.0f;
  particles.dustLife = ReadFloat(pb, tp::dustLife, t);
  particles.debrisLife = ReadFloat(pb, tp::debrisLife, t);
  particles.cloudLife = ReadFloat(pb, tp::cloudLife, t);
  particles.pickupRadius = ReadFloat(pb, tp::pickupRadius, t);
  particles.dustLag = ReadFloat(pb, tp::dustLag, t);
  particles.debrisLag = ReadFloat(pb, tp::debrisLag, t);
  particles.debrisWeight = ReadFloat(pb, tp::debrisWeight, t);
  particles.funnelWidth = ReadFloat(pb, tp::funnelWidth, t);
  particles.bounce = ReadFloat(pb, tp::bounce, t);
  particles.friction = ReadFloat(pb, tp::friction, t);
  // The particles' ground lies at the node's own height, so raising the node raises the ground
  // with it.
  particles.groundZ = vortex.z;

  grid.enabled = ReadInt(pb, tp::solverMode, t) == 1 ? 1 : 0;
  grid.resolution = ReadInt(pb, tp::gridRes, t);
  grid.analyticShare = ReadFloat(pb, tp::analyticShare, t);
  grid.forcing = ReadFloat(pb, tp::forcing, t);
  grid.vorticity = ReadFloat(pb, tp::vorticity, t);
  grid.buoyancy = ReadFloat(pb, tp::buoyancy, t);
  grid.dissipation = ReadFloat(pb, tp::dissipation, t);
  grid.pressureIters = ReadInt(pb, tp::pressureIters, t);
  // Needs the cloud base and core radius read above. A base of 600 m with a core of 30 m gives
  // max(540, 420) = 540 m; a core of 50 m makes it 700 m.
  grid.domainSize = std::max(vortex.cloudBase * 0.9f, vortex.coreRadius * 14.0f);

  view.pointBudget = TruncToInt32(ReadFloat(pb, tp::viewportPointsM, t) * 1000000.0f);
  // The three kinds are passed on in full; no parameter thins them here.
  view.dustFraction = 1.0f;
  view.debrisFraction = 1.0f;
  view.cloudFraction = 1.0f;
  // Starts from the record's own colour, so a channel that the call leaves untouched keeps its
  // default.
  float rgb[3] = {view.customR, view.customG, view.customB};
  int mode = 0;
  ReadParticleColour(pb, t, mode, rgb, view.velocityMax);
  view.colourMode = mode;
  view.customR = rgb[0];
  view.customG = rgb[1];
  view.customB = rgb[2];
}

// Without a parameter block the record stays as the caller passed it. Switches are brought to 0 or
// 1; the other values are copied, apart from the point count, which is given in millions.
void TornadoObj::ReadStormSettings(TimeValue t, TnStormSettings& out) {
  IParamBlock2* pb = pblock2;
  if (!pb) return;
  out.cloudOn = ReadInt(pb, tp::stormCloud, t) != 0 ? 1 : 0;
  out.radius = ReadFloat(pb, tp::stormRadius, t);
  out.depth = ReadFloat(pb, tp::stormDepth, t);
  out.coverage = ReadFloat(pb, tp::stormCoverage, t);
  out.detail = ReadFloat(pb, tp::stormDetail, t);
  out.darkness = ReadFloat(pb, tp::stormDarkness, t);
  out.pointCount = TruncToInt32(ReadFloat(pb, tp::stormPointsM, t) * 1000000.0f);
  out.spin = ReadFloat(pb, tp::stormSpin, t);
  out.seed = ReadInt(pb, tp::stormSeed, t);
  out.lightningOn = ReadInt(pb, tp::lightning, t) != 0 ? 1 : 0;
  out.strikesPerMinute = ReadFloat(pb, tp::strikesPerMinute, t);
  out.toGround = ReadFloat(pb, tp::toGround, t);
  out.branching = ReadFloat(pb, tp::branching, t);
  out.brightness = ReadFloat(pb, tp::lightningBrightness, t);
  out.boltWidth = ReadFloat(pb, tp::lightningWidth, t);
  out.lightningSeed = ReadInt(pb, tp::lightningSeed, t);
}

// Turns the panel's look values into densities and colours. Without a parameter block the record's
// defaults are returned.
TnLookSettings TornadoObj::ReadLookSettings(TimeValue t) {
  TnLookSettings look;
  IParamBlock2* pb = pblock2;
  if (!pb) return look;
  const float funnel = ReadFloat(pb, tp::funnelDensity, t);
  const float dust = ReadFloat(pb, tp::dustDensity, t);
  // A NaN darkness counts as 0: std::clamp would pass it on into the look.
  const float darkness = ReadFloat(pb, tp::funnelDarkness, t);
  const float d = darkness == darkness ? std::clamp(darkness, 0.0f, 1.0f) : 0.0f;
  const float w = ReadFloat(pb, tp::dustWarmth, t);
  const float cloud = ReadFloat(pb, tp::cloudDensity, t);
  // The panel's densities are multiples of these base values: 1 gives 0.012 for the funnel, 0.009
  // for the dust and 0.05 for the cloud.
  look.funnelDensity = funnel * 0.012f;
  look.dustDensity = dust * 0.009f;
  look.cloudDensity = cloud * 0.05f;
  // The funnel's grey falls from 0.62 at darkness 0 to 0.20 at darkness 1. Green and blue lie 1%
  // and 3% above red, a faint cold tint.
  const float u = 0.62f - 0.42f * d;
  look.funnelR = u;
  look.funnelG = 1.01f * u;
  look.funnelB = 1.03f * u;
  // The dust starts from the funnel's grey and moves toward brown with warmth. At darkness 0 and
  // warmth 1 it is 0.76, 0.67, 0.56; at warmth 0 it is a plain grey.
  look.dustR = u + 0.14f * w;
  look.dustG = u + 0.05f * w;
  look.dustB = u - 0.06f * w;
  // The cloud stays lighter than the funnel at the same darkness: 0.92 against 0.62 at 0, and 0.47
  // against 0.20 at 1.
  const float v = 0.92f - 0.45f * d;
  look.cloudR = v;
  look.cloudG = 1.01f * v;
  look.cloudB = 1.03f * v;
  return look;
}
