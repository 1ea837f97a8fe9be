/*
 * Formats the display counters of a tornado object into one line, reading its two point items,
 * frame cache and mesh without changing them, and appends the destruction status text.
 */
#include "plugin/TornadoViewportStat.h"

#include "platform/Text.h"
#include "plugin/TornadoObj.h"
#include "sim/display/PointItem.h"

std::wstring ViewportStatText(const TornadoObj& o) {
  const PointItem* p = o.particleItem;
  const PointItem* c = o.cloudItem;
  std::wstring text = platform::FormatW(
      L"pts %llu shown %d sim %d cache %d busy %d gpuCount %llu fails %u displays %u stormDisp %u "
      L"meshF %d dest ",
      static_cast<unsigned long long>(p ? p->points.size() : 0), o.lastDisplayFrame, o.lastSimFrame,
      o.frameCache.Count(), o.busy ? 1 : 0,
      static_cast<unsigned long long>(p ? p->realisedVertexCount : 0), p ? p->failureCount : 0u,
      p ? p->displayCount : 0u, c ? c->displayCount : 0u, o.mesh.getNumFaces());
  text += o.destructSource;
  return text;
}
