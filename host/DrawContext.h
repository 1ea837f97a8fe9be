#pragma once
// Drawing in the viewport: a draw context hands out its virtual device, on which render items
// set the stream format, bind vertex streams and an index buffer, and draw primitives while a
// material pass is active. Headless, the device records every draw with the buffers bound, so
// that tests and the runner's picture can read what was drawn.
#include <cstddef>
#include <vector>

#include "host/Matrix3.h"
#include "host/VertexBufferHandle.h"

namespace MaxSDK::Graphics {

enum PrimitiveType {
  PrimitivePointList = 0,
  PrimitiveLineList = 1,
  PrimitiveLineStrip = 2,
  PrimitiveTriangleList = 3,
  PrimitiveTriangleStrip = 4,
};

/// The number of vertices primitiveCount primitives of a type read from start on.
size_t PrimitiveVertexCount(PrimitiveType type, size_t primitiveCount);

class IVirtualDevice {
 public:
  /// One recorded draw.
  struct DrawCall {
    PrimitiveType type = PrimitivePointList;
    int start = 0;
    int primitiveCount = 0;
    std::vector<VertexBufferHandle> streams;  // bound vertex streams, in order
    size_t formatStreams = 0;                 // streams of the format set
    bool indexed = false;                     // a valid index buffer was bound
    bool materialActive = false;              // a material pass was active
    unsigned pass = 0;
    /// Every stream holds the vertices the primitives need and the format has that many
    /// streams, under an active material.
    bool Valid() const;
  };

  IVirtualDevice() = default;
  IVirtualDevice(const IVirtualDevice&) = delete;
  IVirtualDevice& operator=(const IVirtualDevice&) = delete;
  virtual ~IVirtualDevice() = default;

  virtual void SetStreamFormat(const MaterialRequiredStreams& format);
  /// Binds the vertex streams, stream 0 first.
  virtual void SetVertexStreams(const VertexBufferHandleArray& buffers);
  virtual void SetIndexBuffer(const IndexBufferHandle& indices);
  /// Draws primitiveCount primitives from vertex start of the bound streams (no indices).
  virtual void Draw(PrimitiveType type, int start, int primitiveCount);

  /// Host side: what was drawn, and the material state the draw context sets.
  const std::vector<DrawCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  void SetMaterialState(bool active, unsigned pass) {
    materialActive_ = active;
    pass_ = pass;
  }
  bool MaterialActive() const { return materialActive_; }

 private:
  std::vector<DrawCall> calls_;
  std::vector<VertexBufferHandle> streams_;
  size_t formatStreams_ = 0;
  bool indexed_ = false;
  bool materialActive_ = false;
  unsigned pass_ = 0;
};

class DrawContext {
 public:
  explicit DrawContext(IVirtualDevice& device) : device_(&device) {}
  IVirtualDevice& GetVirtualDevice() const { return *device_; }
  /// The transform of the node whose items are drawn (object to world).
  const Matrix3& GetWorldMatrix() const { return world_; }
  void SetWorldMatrix(const Matrix3& m) { world_ = m; }

 private:
  IVirtualDevice* device_;
  Matrix3 world_;
};

/// The hit-test pass of the viewport: items draw into it as they display.
class HitTestContext {
 public:
  HitTestContext() = default;
};

}  // namespace MaxSDK::Graphics
