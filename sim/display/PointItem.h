#pragma once
// The tornado's one custom viewport item: a list of coloured points, or of line segments (pairs
// of points), uploaded into vertex buffers of positions and colours and drawn with the host's
// vertex-colour material. The owner fills points and colours and bumps version; the buffers
// are rebuilt only when the version moved, in chunks of at most kPointItemChunk vertices.
//
// Host main thread only (the viewport's update, Realize and Display).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/ICustomRenderItem.h"
#include "host/Point3.h"
#include "host/VertexBufferHandle.h"
#include "host/VertexColorMaterialHandle.h"

/// Most vertices one vertex-buffer pair holds.
constexpr uint64_t kPointItemChunk = 6000000;

/// The chunk sizes a list of count vertices is uploaded in: full chunks, then the rest.
std::vector<uint64_t> PointItemChunks(uint64_t count, uint64_t chunk = kPointItemChunk);

class PointItem : public MaxSDK::Graphics::ICustomRenderItem {
 public:
  PointItem();
  ~PointItem() override;

  // Made zero-filled, so that a member without an initialiser starts at zero; a failed
  // allocation gives null rather than an exception.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  /// A new item holding one reference (the caller's), or null when memory is short.
  static PointItem* Create(bool lines);

  /// Rebuilds the vertex buffers when version differs from the realised version.
  void Realize(MaxSDK::Graphics::DrawContext& drawContext) override;
  /// Draws the realised chunks.
  void Display(MaxSDK::Graphics::DrawContext& drawContext) override;
  /// The realised vertex count, halved for a line list.
  size_t GetPrimitiveCount() const override;

  /// Replaces the list with one colour word for every point, and bumps the version.
  void SetUniform(const std::vector<Point3>& pts, uint32_t colour);
  /// Empties the list and bumps the version.
  void Clear();

  std::vector<Point3> points;     // object space of the node, scene units
  std::vector<uint32_t> colours;  // one per point, 0xAABBGGRR
  uint64_t version = 0;           // bumped by the owner on every change
  bool lines = false;             // pairs of points are segments
  uint32_t failureCount = 0;      // vertex buffers that could not be made
  uint32_t displayCount = 0;      // Display calls
  std::vector<MaxSDK::Graphics::VertexBufferHandle> positionBuffers;  // one per chunk
  std::vector<MaxSDK::Graphics::VertexBufferHandle> colourBuffers;
  std::vector<uint64_t> chunkSizes;
  MaxSDK::Graphics::MaterialRequiredStreams requiredStreams;
  MaxSDK::Graphics::VertexColorMaterialHandle material;
  bool materialReady = false;
  uint64_t realisedVertexCount = 0;
  uint64_t realisedVersion = ~uint64_t(0);  // no version yet

 private:
  void ReleaseBuffers();
};
