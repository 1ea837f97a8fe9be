#pragma once
// The render side's read of the tornado's particles: the solver at exactly the frame asked for
// (not the viewport's subsample), the render parameters at that time, and the fetch with the
// particles' serials. Callers hold the object's simulation lock across both.
#include <cstdint>
#include <vector>

#include "host/TimeValue.h"
#include "render/ParticleSampling.h"

class INode;
class TornadoObj;

/// The particle arrays of one fetch, sized for the solver's capacity.
struct TnRenderFetch {
  std::vector<float> positions, velocities;
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> colours;
  std::vector<uint64_t> keys;
  int count = 0;

  TnFetchedParticles Particles() const;
};

/// renderDebris, debrisSize, renderDust, dustPercent and dustSize at t in scene units, and the
/// node's inverse transform. False when both switches are off.
bool ReadParticleLook(TornadoObj& object, TimeValue t, INode* node, TnParticleLook& out);

/// Fetches the solver's living particles (positions, kinds and serials; velocities and colours
/// too when withColours) into out. The solver must stand at the frame already. False when the
/// fetch fails; std::bad_alloc when the arrays do not fit.
bool FetchRenderParticles(TornadoObj& object, bool withColours, TnRenderFetch& out);
