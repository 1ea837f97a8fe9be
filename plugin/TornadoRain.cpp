// The storm's rain as the tornado's parameters set it at a time.
#include <vector>

#include "host/IParamBlock2.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "sim/storm/RainStreaks.h"

namespace {

// A parameter that cannot be read keeps the record's default.
void Read(IParamBlock2* pb, ParamID id, TimeValue t, float& v) {
  float r = v;
  Interval valid = FOREVER;
  if (pb->GetValue(id, t, r, valid, 0)) v = tn::BoundFloatParam(pb->GetParamDef(id), r);
}

// The integer twin of the reader above. The value passes through a plain int, and a failed read
// leaves v alone.
void Read(IParamBlock2* pb, ParamID id, TimeValue t, int32_t& v) {
  int r = v;
  Interval valid = FOREVER;
  if (pb->GetValue(id, t, r, valid, 0)) v = tn::BoundIntParam(pb->GetParamDef(id), r);
}

}  // namespace

// Appends to both vectors and keeps what the caller had in them; a streak's head and tail share
// one index.
void TornadoObj::RainStreaks(TimeValue t, INode* node, std::vector<Point3>& heads,
                             std::vector<Point3>& tails) {
  if (!node || !pblock2) return;
  TnRainSettings rain;
  Read(pblock2, tp::rain, t, rain.on);
  // The switch is read first, so that dry weather costs one parameter read and not a full read of
  // the simulation settings.
  if (!rain.on) return;
  Read(pblock2, tp::rainDropsK, t, rain.dropsK);
  Read(pblock2, tp::rainSpeed, t, rain.speed);
  Read(pblock2, tp::rainAngle, t, rain.angle);
  Read(pblock2, tp::rainDirection, t, rain.direction);
  Read(pblock2, tp::rainGusts, t, rain.gusts);
  Read(pblock2, tp::rainStreak, t, rain.streak);
  Read(pblock2, tp::stormRadius, t, rain.stormRadius);
  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  // Only the vortex is used below; the other three records are there because the reader fills all
  // four together.
  ReadSimSettings(t, node, vortex, particles, grid, view);
  std::vector<tn::V3f> h, e;
  ::RainStreaks(vortex, rain, t, UnitsPerMetre(t), h, e);
  try {
    // With room for both lists made first, the loop cannot run out of memory halfway and leave
    // heads without tails.
    heads.reserve(heads.size() + h.size());
    tails.reserve(tails.size() + e.size());
  } catch (const std::bad_alloc&) {
    return;
  }
  for (size_t i = 0; i < h.size() && i < e.size(); ++i) {
    heads.emplace_back(h[i].x, h[i].y, h[i].z);
    tails.emplace_back(e[i].x, e[i].y, e[i].z);
  }
}
