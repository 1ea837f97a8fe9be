#pragma once
// Host side of the headless viewport graphics: what was made, and failures to inject. Tests
// make vertex buffers or the vertex-colour material fail to see how display code copes; the
// counters tell how many buffers were made and are still alive. Main thread only, like the
// viewport itself.
#include <cstdint>

namespace host {

struct GraphicsCounters {
  uint64_t vertexBufferInits = 0;     // Initialize calls on vertex buffers
  uint64_t vertexBufferFailures = 0;  // of those, the ones that failed
  int64_t liveVertexBuffers = 0;      // vertex buffers holding storage now
  uint64_t vertexBytes = 0;           // bytes of the live buffers
  uint64_t materialInits = 0;         // Initialize calls on vertex-colour materials
  uint64_t materialFailures = 0;
  uint64_t draws = 0;  // Draw calls on recording devices
};

/// The counters since the last ResetGraphicsHooks.
GraphicsCounters& GraphicsStats();
/// After `successes` more successful vertex buffer initialisations, the next `failures` fail
/// (a negative count: all of them). SetVertexBufferFailure(0, 1) fails the very next one.
void SetVertexBufferFailure(int successes, int failures);
/// The next `failures` material initialisations fail (negative: all).
void SetMaterialFailure(int failures);
/// No failures planned, counters at zero (live counts too: call it with no buffer alive).
void ResetGraphicsHooks();

/// Used by the graphics classes: true when this vertex buffer / material initialisation is to
/// fail (and counts it).
bool TakeVertexBufferFailure();
bool TakeMaterialFailure();

}  // namespace host
