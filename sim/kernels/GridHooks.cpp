#include "sim/kernels/GridHooks.h"

#include "sim/kernels/SimContext.h"

// The grid itself is not part of the solver yet: ensuring it allocates nothing, so motion never
// blends it in, and a substep does nothing.
bool TnEnsureGrid(TnSimContext* context, const tn::VortexParams& vortex, const TnGridSettings& grid,
                  std::string* error) {
  (void)context;
  (void)vortex;
  (void)grid;
  (void)error;
  return true;
}

void TnGridStep(TnSimContext* context, const tn::VortexParams& vortex, const TnGridSettings& grid,
                float dt) {
  (void)context;
  (void)vortex;
  (void)grid;
  (void)dt;
}

void TnFreeGrid(TnSimContext* context) {
  if (context == nullptr) return;
  tn::GridState& g = context->fluid;
  for (float*& array : g.arrays) {
    if (array != nullptr) cudaFree(array);
    array = nullptr;
  }
  g.allocated = false;
  g.originValid = false;
  context->stats.gridCells = 0;
}
