/*
 * Records draws instead of rendering them. The setters keep the current format, streams and index
 * state, and Draw copies that state into a new DrawCall, so later bindings do not alter earlier
 * records. Draw accepts what it is given; DrawCall::Valid judges a record when asked.
 */
#include "host/DrawContext.h"

#include "host/ViewportHooks.h"

namespace MaxSDK::Graphics {

size_t PrimitiveVertexCount(PrimitiveType type, size_t n) {
  // Without this, a strip of no primitives would still ask for 1 or 2 vertices.
  if (n == 0) return 0;
  switch (type) {
    case PrimitivePointList:
      return n;
    case PrimitiveLineList:
      return 2 * n;
    case PrimitiveLineStrip:
      return n + 1;
    case PrimitiveTriangleList:
      return 3 * n;
    case PrimitiveTriangleStrip:
      return n + 2;
  }
  return 0;
}

bool IVirtualDevice::DrawCall::Valid() const {
  if (!materialActive || start < 0 || primitiveCount < 0) return false;
  if (streams.empty() || streams.size() != formatStreams) return false;
  // The sign test above keeps these casts from wrapping. From start 4, two triangles of a list
  // need 4 + 6 = 10 vertices in each stream.
  const size_t need =
      static_cast<size_t>(start) + PrimitiveVertexCount(type, static_cast<size_t>(primitiveCount));
  for (const VertexBufferHandle& s : streams)
    if (!s.IsValid() || s.GetNumberOfVertices() < need) return false;
  return true;
}

void IVirtualDevice::SetStreamFormat(const MaterialRequiredStreams& format) {
  formatStreams_ = format.GetNumberOfStreams();
}

void IVirtualDevice::SetVertexStreams(const VertexBufferHandleArray& buffers) {
  streams_.assign(buffers.begin(), buffers.end());
}

void IVirtualDevice::SetIndexBuffer(const IndexBufferHandle& indices) {
  indexed_ = indices.IsValid();
}

void IVirtualDevice::Draw(PrimitiveType type, int start, int primitiveCount) {
  DrawCall call;
  call.type = type;
  call.start = start;
  call.primitiveCount = primitiveCount;
  call.streams = streams_;
  call.formatStreams = formatStreams_;
  call.indexed = indexed_;
  call.materialActive = materialActive_;
  call.pass = pass_;
  calls_.push_back(std::move(call));
  ++host::GraphicsStats().draws;
}

}  // namespace MaxSDK::Graphics
