/*
 * Holds a coloured point or line list and draws it from vertex buffers. Realize uploads the lists
 * when version has moved, and Display draws what the last upload achieved, so a change without a
 * version bump stays invisible. The position buffers, colour buffers and chunk sizes share one
 * index and must grow and empty together.
 */
#include "sim/display/PointItem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/DrawContext.h"

using namespace MaxSDK::Graphics;

namespace {

// Buffer settings of the item's uploads: static data, read and write access, the managed pool.
constexpr BufferUsageType kUsage = BufferUsageStatic;
constexpr AccessType kAccess = ReadWriteAccess;
constexpr BufferPoolType kPool = PoolManaged;
constexpr VertexFieldType kField = VertexFieldRaw;

}  // namespace

std::vector<uint64_t> PointItemChunks(uint64_t count, uint64_t chunk) {
  std::vector<uint64_t> sizes;
  // A zero chunk would never advance the offset. With the default chunk, 13,000,000 vertices give
  // 6,000,000, 6,000,000 and 1,000,000.
  if (chunk == 0) return sizes;
  for (uint64_t offset = 0; offset < count; offset += chunk)
    sizes.push_back(std::min(count - offset, chunk));
  return sizes;
}

// Because this is noexcept, a new expression checks for null and skips the constructor. The fill
// comes before construction, so member initialisers still win.
void* PointItem::operator new(std::size_t size) noexcept {
  void* p = ::operator new(size, std::nothrow);
  if (p) std::memset(p, 0, size);
  return p;
}

void PointItem::operator delete(void* p) noexcept {
  ::operator delete(p);
}

PointItem* PointItem::Create(bool lines) {
  PointItem* item = nullptr;
  try {
    item = new PointItem;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!item) return nullptr;
  item->lines = lines;
  item->AddRef();
  return item;
}

PointItem::PointItem() {
  // Stream 0 is position and stream 1 is colour; Display must append its buffers in this order.
  requiredStreams.AddStream(
      MaterialRequiredStreamElement(0, VertexFieldFloat3, VertexFieldUsagePosition));
  requiredStreams.AddStream(
      MaterialRequiredStreamElement(1, VertexFieldColor, VertexFieldUsageDiffuse));
}

PointItem::~PointItem() {
  ReleaseBuffers();
  if (materialReady) material.Release();
  requiredStreams.Clear();
}

void PointItem::ReleaseBuffers() {
  for (VertexBufferHandle& b : positionBuffers) b.Release();
  for (VertexBufferHandle& b : colourBuffers) b.Release();
  positionBuffers.clear();
  colourBuffers.clear();
  chunkSizes.clear();
  realisedVertexCount = 0;
}

void PointItem::Realize(DrawContext&) {
  if (version == realisedVersion) return;
  // Recorded before the upload, so a failed one is not repeated on each call but waits for the
  // next version.
  realisedVersion = version;
  ReleaseBuffers();
  // A colour list shorter than the points (the owner's slip) uploads only the coloured points.
  const uint64_t n = std::min<uint64_t>(points.size(), colours.size());
  std::vector<uint64_t> chunks;
  try {
    chunks = PointItemChunks(n);
    // Reserving now means the push_back calls below need no reallocation, so the three lists
    // cannot end at different lengths.
    positionBuffers.reserve(chunks.size());
    colourBuffers.reserve(chunks.size());
    chunkSizes.reserve(chunks.size());
  } catch (const std::bad_alloc&) {
    ++failureCount;
    return;
  }
  uint64_t offset = 0;
  for (uint64_t k : chunks) {
    VertexBufferHandle pos, col;
    const bool ok =
        pos.Initialize(sizeof(Point3), k, points.data() + offset, kUsage, kAccess, kPool, kField) &&
        col.Initialize(sizeof(uint32_t), k, colours.data() + offset, kUsage, kAccess, kPool,
                       kField);
    if (!ok) {
      ++failureCount;
      // Chunks uploaded before the failure remain and are still drawn; realisedVertexCount covers
      // just those.
      return;
    }
    positionBuffers.push_back(pos);
    colourBuffers.push_back(col);
    chunkSizes.push_back(k);
    realisedVertexCount += k;
    offset += k;
  }
}

void PointItem::Display(DrawContext& dc) {
  ++displayCount;
  if (realisedVertexCount == 0) return;
  if (!materialReady) {
    // The material is made at the first draw that has vertices, and tried again at later draws
    // until it succeeds.
    materialReady = material.Initialize();
    if (!materialReady) return;
  }
  IVirtualDevice& device = dc.GetVirtualDevice();
  device.SetStreamFormat(requiredStreams);
  // An empty index buffer is set because the draws below take vertices in order, without indices.
  device.SetIndexBuffer(IndexBufferHandle());
  material.Activate(dc);
  const unsigned passes = material.GetPassCount(dc);
  VertexBufferHandleArray streams;
  for (unsigned pass = 0; pass < passes; ++pass) {
    material.ActivatePass(dc, pass);
    for (size_t j = 0; j < chunkSizes.size(); ++j) {
      // Without this, each chunk's buffers would pile up behind the previous ones.
      streams.clear();
      streams.append(positionBuffers[j]).append(colourBuffers[j]);
      device.SetVertexStreams(streams);
      // Lines rely on an even chunk size: 6,000,000 keeps both ends of a segment in one buffer. An
      // odd last chunk loses its final point in k / 2.
      const uint64_t k = chunkSizes[j];
      if (lines)
        device.Draw(PrimitiveLineList, 0, static_cast<int>(k / 2));
      else
        device.Draw(PrimitivePointList, 0, static_cast<int>(k));
    }
  }
  material.Terminate();
}

size_t PointItem::GetPrimitiveCount() const {
  return static_cast<size_t>(lines ? realisedVertexCount / 2 : realisedVertexCount);
}

void PointItem::SetUniform(const std::vector<Point3>& pts, uint32_t colour) {
  points = pts;
  colours.assign(points.size(), colour);
  ++version;
}

void PointItem::Clear() {
  points.clear();
  colours.clear();
  // The old buffers live on until the next Realize releases them.
  ++version;
}
