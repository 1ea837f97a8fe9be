/*
 * Allocates the shared storage behind a vertex buffer handle and keeps the host's counts of live
 * buffers and bytes in step with it. Initialize hands the buffer to the handle only once it is
 * complete; the destructor takes it off the counts.
 */
#include "host/VertexBufferHandle.h"

#include <cstring>
#include <limits>
#include <new>

#include "host/ViewportHooks.h"

namespace MaxSDK::Graphics {

VertexBufferHandle::Buffer::~Buffer() {
  // A buffer whose storage could not be allocated was never added, so nothing may be subtracted.
  if (!counted) return;
  host::GraphicsCounters& c = host::GraphicsStats();
  --c.liveVertexBuffers;
  c.vertexBytes -= bytes.size();
}

bool VertexBufferHandle::Initialize(size_t stride, size_t numberOfVertices, const void* initialData,
                                    BufferUsageType usage, AccessType access, BufferPoolType pool,
                                    VertexFieldType fieldType) {
  buffer_.reset();
  if (host::TakeVertexBufferFailure()) return false;
  if (stride == 0 || numberOfVertices == 0) return false;
  // Dividing first keeps the product below from wrapping round to a small size that the copy would
  // overrun.
  if (numberOfVertices > std::numeric_limits<size_t>::max() / stride) return false;
  const size_t size = stride * numberOfVertices;
  std::shared_ptr<Buffer> b;
  try {
    b = std::make_shared<Buffer>();
    b->bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  host::GraphicsCounters& c = host::GraphicsStats();
  b->counted = true;
  ++c.liveVertexBuffers;
  c.vertexBytes += size;
  if (initialData) std::memcpy(b->bytes.data(), initialData, size);
  b->stride = stride;
  b->count = numberOfVertices;
  b->usage = usage;
  b->access = access;
  b->pool = pool;
  b->field = fieldType;
  buffer_ = std::move(b);
  return true;
}

}  // namespace MaxSDK::Graphics
