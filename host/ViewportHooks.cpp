/*
 * Counts graphics initialisations and spends planned failures, all in file-level state without
 * locks. The setters lay a plan, each Take call counts one attempt and uses up one step of it, and
 * the reset clears plan and counters together.
 */
#include "host/ViewportHooks.h"

namespace host {
namespace {

struct Plan {
  int successes = 0;
  int failures = 0;
};

GraphicsCounters g_counters;
Plan g_buffers;
int g_materialFailures = 0;

}  // namespace

GraphicsCounters& GraphicsStats() {
  return g_counters;
}

void SetVertexBufferFailure(int successes, int failures) {
  g_buffers.successes = successes < 0 ? 0 : successes;
  g_buffers.failures = failures;
}

void SetMaterialFailure(int failures) {
  g_materialFailures = failures;
}

void ResetGraphicsHooks() {
  g_counters = GraphicsCounters();
  g_buffers = Plan();
  g_materialFailures = 0;
}

bool TakeVertexBufferFailure() {
  ++g_counters.vertexBufferInits;
  if (g_buffers.failures == 0) return false;
  // Successes are spent before failures: with (2, 1) three calls answer false, false, true, and
  // later ones false. A negative failure count is not decremented, so it never runs out.
  if (g_buffers.successes > 0) {
    --g_buffers.successes;
    return false;
  }
  if (g_buffers.failures > 0) --g_buffers.failures;
  ++g_counters.vertexBufferFailures;
  return true;
}

bool TakeMaterialFailure() {
  ++g_counters.materialInits;
  if (g_materialFailures == 0) return false;
  if (g_materialFailures > 0) --g_materialFailures;
  ++g_counters.materialFailures;
  return true;
}

}  // namespace host
