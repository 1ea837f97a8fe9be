/*
 * Reads the particle look from the parameter block and copies the solver's particles into the
 * arrays of a TnRenderFetch. Particles() then lends those arrays out as raw pointers, so the fetch
 * object must outlive the view and must not be refilled while the view is in use.
 */
#include "render/RenderParticleFetch.h"

#include <algorithm>
#include <string>

#include "host/INode.h"
#include "plugin/ParamRead.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

TnFetchedParticles TnRenderFetch::Particles() const {
  TnFetchedParticles p;
  p.positions = positions.data();
  p.kinds = kinds.data();
  p.keys = keys.data();
  p.colours = colours.empty() ? nullptr : colours.data();
  p.count = count;
  return p;
}

bool ReadParticleLook(TornadoObj& object, TimeValue t, INode* node, TnParticleLook& out) {
  IParamBlock2* pb = object.pblock2;
  out.renderDebris = tn::ParamInt(pb, tp::renderDebris, t) != 0;
  out.renderDust = tn::ParamInt(pb, tp::renderDust, t) != 0;
  // With both switches off the rest of out is left as it was, so callers must not use it.
  if (!out.renderDebris && !out.renderDust) return false;
  const float s = object.UnitsPerMetre(t);
  out.unitsPerMetre = s;
  // The sizes are in metres: 0.35 at 100 units per metre gives 35 scene units.
  out.debrisScale = tn::ParamFloat(pb, tp::renderDebrisSize, t) * s;
  out.dustScale = tn::ParamFloat(pb, tp::dustSize, t) * s;
  out.share = tn::ParamFloat(pb, tp::dustPercent, t) * 0.01f;
  out.inverse = node ? Inverse(node->GetObjectTM(t)) : Matrix3();
  return true;
}

bool FetchRenderParticles(TornadoObj& object, bool withColours, TnRenderFetch& out) {
  tn::SolverSeam& solver = tn::ActiveSolver();
  TnSimStats stats;
  solver.GetStats(&stats, object.sim);
  const size_t capacity = static_cast<size_t>(std::max(stats.capacity, 0));
  out.count = 0;
  out.positions.assign(capacity * 3, 0.0f);
  out.kinds.assign(capacity, 0);
  out.keys.assign(capacity, 0);
  if (withColours) {
    out.velocities.assign(capacity * 3, 0.0f);
    out.colours.assign(capacity, 0u);
  }
  int n = 0;
  std::string error;
  // A solver without room for particles counts as a success with none.
  if (capacity == 0) return true;
  if (!solver.FetchParticles(object.sim, out.positions.data(),
                             withColours ? out.velocities.data() : nullptr, out.kinds.data(),
                             nullptr, withColours ? out.colours.data() : nullptr,
                             out.keys.data(), &n, &error))
    return false;
  // Keeps the count within the arrays, whatever the solver reported.
  out.count = std::clamp(n, 0, static_cast<int>(std::min<size_t>(capacity, INT32_MAX)));
  return true;
}
