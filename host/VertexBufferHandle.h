#pragma once
// Vertex and index buffers of the viewport, and the stream layout a material asks for. A handle
// shares its buffer: copies refer to the same storage, which lives until the last handle lets
// go (Release or destruction). Headless, a buffer is plain memory holding a copy of its initial
// data, so that what was uploaded can be read back and drawn into a picture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/MaxArray.h"

namespace MaxSDK::Graphics {

/// How often the buffer's content changes.
enum BufferUsageType {
  BufferUsageStatic = 0,
  BufferUsageDynamic = 1,
  BufferUsageStream = 2,
};

/// What the CPU may do with the buffer's memory.
enum AccessType {
  NoAccess = 0,
  ReadAccess = 1,
  WriteAccess = 2,
  ReadWriteAccess = 3,
};

/// Where the buffer lives.
enum BufferPoolType {
  PoolDefault = 0,
  PoolSystemMemory = 1,
  PoolManaged = 2,
};

/// The type of one vertex field. VertexFieldRaw leaves the layout to the stride.
enum VertexFieldType {
  VertexFieldFloat1 = 0,
  VertexFieldFloat2 = 1,
  VertexFieldFloat3 = 2,
  VertexFieldFloat4 = 3,
  VertexFieldColor = 4,
  VertexFieldRaw = 24,
};

/// What a vertex stream stands for.
enum VertexFieldUsage {
  VertexFieldUsagePosition = 0,
  VertexFieldUsageNormal = 1,
  VertexFieldUsageDiffuse = 2,
  VertexFieldUsageTexcoord = 3,
};

class VertexBufferHandle {
 public:
  VertexBufferHandle() = default;

  /// Makes a new buffer of numberOfVertices vertices of stride bytes, filled from initialData
  /// when given (else zeroed); the handle lets go of any buffer it held first. False, with the
  /// handle empty, for a zero stride or count, a size that does not fit memory, or a failure
  /// the host injects.
  bool Initialize(size_t stride, size_t numberOfVertices, const void* initialData = nullptr,
                  BufferUsageType usage = BufferUsageStatic, AccessType access = ReadWriteAccess,
                  BufferPoolType pool = PoolManaged, VertexFieldType fieldType = VertexFieldRaw);
  /// Lets go of the buffer.
  void Release() { buffer_.reset(); }
  bool IsValid() const { return buffer_ != nullptr; }

  size_t GetNumberOfVertices() const { return buffer_ ? buffer_->count : 0; }
  size_t GetVertexStride() const { return buffer_ ? buffer_->stride : 0; }
  BufferUsageType GetBufferUsageType() const {
    return buffer_ ? buffer_->usage : BufferUsageStatic;
  }
  AccessType GetAccessType() const { return buffer_ ? buffer_->access : NoAccess; }
  BufferPoolType GetBufferPoolType() const { return buffer_ ? buffer_->pool : PoolDefault; }
  VertexFieldType GetVertexFieldType() const { return buffer_ ? buffer_->field : VertexFieldRaw; }
  /// The buffer's bytes (null when empty); headless only.
  const uint8_t* Data() const { return buffer_ ? buffer_->bytes.data() : nullptr; }

  bool operator==(const VertexBufferHandle& o) const { return buffer_ == o.buffer_; }

 private:
  struct Buffer {
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();
    std::vector<uint8_t> bytes;
    size_t stride = 0;
    size_t count = 0;
    BufferUsageType usage = BufferUsageStatic;
    AccessType access = NoAccess;
    BufferPoolType pool = PoolDefault;
    VertexFieldType field = VertexFieldRaw;
    bool counted = false;  // in the live counters
  };
  std::shared_ptr<Buffer> buffer_;
};

using VertexBufferHandleArray = MaxSDK::Array<VertexBufferHandle>;

/// An index buffer; an empty handle draws without indices.
class IndexBufferHandle {
 public:
  IndexBufferHandle() = default;
  bool IsValid() const { return false; }
  size_t GetNumberOfIndices() const { return 0; }
};

/// One stream a material reads: its index among the bound streams, field type and meaning.
class MaterialRequiredStreamElement {
 public:
  MaterialRequiredStreamElement() = default;
  MaterialRequiredStreamElement(int streamIndex, VertexFieldType type, VertexFieldUsage usage)
      : streamIndex_(streamIndex), type_(type), usage_(usage) {}
  int GetStreamIndex() const { return streamIndex_; }
  void SetStreamIndex(int i) { streamIndex_ = i; }
  VertexFieldType GetType() const { return type_; }
  void SetType(VertexFieldType t) { type_ = t; }
  VertexFieldUsage GetUsage() const { return usage_; }
  void SetUsage(VertexFieldUsage u) { usage_ = u; }

 private:
  int streamIndex_ = 0;
  VertexFieldType type_ = VertexFieldFloat3;
  VertexFieldUsage usage_ = VertexFieldUsagePosition;
};

/// The vertex streams a material needs, in order.
class MaterialRequiredStreams {
 public:
  void AddStream(const MaterialRequiredStreamElement& e) { streams_.push_back(e); }
  size_t GetNumberOfStreams() const { return streams_.size(); }
  const MaterialRequiredStreamElement& GetStreamElement(size_t i) const { return streams_[i]; }
  void Clear() { streams_.clear(); }

 private:
  std::vector<MaterialRequiredStreamElement> streams_;
};

}  // namespace MaxSDK::Graphics
