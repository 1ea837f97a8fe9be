/*
 * Keeps arrays and texture objects in ordinary memory and samples them in software. Creation calls
 * check their arguments, allocate a record and enter its address in a registry behind one mutex;
 * later calls look handles up there before using them. Copies turn both sides into a start address
 * with strides and run row by row. A texture shares ownership of its array's texels, and its
 * handle is the address of the header inside its record. Reads go from that handle to the record
 * without the registry, turn each coordinate into texel indices and a weight, then load and blend.
 */
#include "gpu/cpu/Textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "gpu/cpu/DeviceState.h"

using gpu::cpu::CheckDevice;
using gpu::cpu::Report;

namespace gpu::cpu {
namespace {

// These limits also keep the byte count in MakeArray far from overflow: 65536 * 65536 * 16 bytes
// is 2^36 and 16384^3 * 16 bytes is 2^46. They let InlineHeader narrow sizes to int as well.
constexpr size_t kMaxArrayExtent2D = 65536;
constexpr size_t kMaxArrayExtent3D = 16384;

// The texels of an array; shared with the textures made on it so that freeing the array first
// leaves them readable.
struct ArrayStorage {
  cudaChannelFormatDesc desc{};
  int channels = 0;
  int channelBytes = 0;
  size_t elementBytes = 0;
  size_t width = 0, height = 0, depth = 0;  // all at least 1
  int dimensions = 0;
  unsigned char* texels = nullptr;
  // Runs when the last owner, array handle or texture, lets go. The pointer is still null if
  // Allocate failed in MakeArray, hence the test.
  ~ArrayStorage() {
    if (texels) Release(texels, Storage::Array);
  }
};

}  // namespace
}  // namespace gpu::cpu

// The object behind the public handle, which is opaque in the header. Deleting it gives up one
// reference to the storage, not necessarily the texels.
struct cudaArray {
  std::shared_ptr<gpu::cpu::ArrayStorage> storage;
};

namespace gpu::cpu {
namespace {

// Filled by aggregate initialisation in cudaCreateTextureObject, so the order of the fields must
// match the order of the values there. Readers on any thread use it without a lock, which works
// because nothing changes it once its handle is published.
struct Texture {
  TextureHeader header;  // what the handle points to
  std::shared_ptr<ArrayStorage> array;
  cudaTextureAddressMode address[3];
  bool linear;
  bool normalizedCoords;
  bool normalizedRead;
  bool floatTexels;  // reads give floats (float format or normalised read)
  float border[4];
};

// The mutex guards both containers. Membership decides whether a handle is live, so entries are
// removed before the object is deleted.
struct Registry {
  std::mutex mutex;
  std::unordered_set<const cudaArray*> arrays;
  std::unordered_map<uintptr_t, const Texture*> textures;  // by handle
};

// Created on first use and not deleted, so calls made from static destructors still find a usable
// registry.
Registry& R() {
  static Registry* registry = new Registry;
  return *registry;
}

// Compares the pointer value without following it, so a stale or foreign handle can be tested. The
// lock ends on return: the caller must see to it that the array is not freed while it goes on
// using it.
bool LiveArray(const cudaArray* a) {
  Registry& r = R();
  std::lock_guard lock(r.mutex);
  return r.arrays.count(a) != 0;
}

// Channel layouts the arrays accept: 1, 2 or 4 channels of one size; floats of 32 bits.
bool ValidDesc(const cudaChannelFormatDesc& d, int* channels) {
  // x fixes the channel width and the other fields must repeat it or be 0. {8,8,0,0} gives 2
  // channels, while {8,8,8,0} matches neither the 2- nor the 4-channel form and is refused.
  const int bits = d.x;
  if (bits != 8 && bits != 16 && bits != 32) return false;
  if (d.f != cudaChannelFormatKindSigned && d.f != cudaChannelFormatKindUnsigned &&
      d.f != cudaChannelFormatKindFloat)
    return false;
  if (d.f == cudaChannelFormatKindFloat && bits != 32) return false;
  int n = 1;
  if (d.y == bits && d.z == 0 && d.w == 0)
    n = 2;
  else if (d.y == bits && d.z == bits && d.w == bits)
    n = 4;
  else if (d.y != 0 || d.z != 0 || d.w != 0)
    return false;
  *channels = n;
  return true;
}

// Shared by both allocation calls. The caller picks the number of dimensions, and *array is
// written only on success.
cudaError_t MakeArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t w, size_t h,
                      size_t d, int dimensions) {
  if (!array || !desc) return Report(cudaErrorInvalidValue);
  if (const cudaError_t e = CheckDevice()) return e;
  int channels = 0;
  if (!ValidDesc(*desc, &channels)) return Report(cudaErrorInvalidChannelDescriptor);
  const size_t limit = dimensions == 3 ? kMaxArrayExtent3D : kMaxArrayExtent2D;
  if (w == 0 || w > limit || h > limit || d > limit) return Report(cudaErrorInvalidValue);
  // A zero height is legal just for 1-D arrays, and a 3-D array needs all three extents.
  if ((dimensions == 3 && (h == 0 || d == 0)) || (dimensions == 2 && h == 0))
    return Report(cudaErrorInvalidValue);
  auto storage = std::make_shared<ArrayStorage>();
  storage->desc = *desc;
  storage->channels = channels;
  storage->channelBytes = desc->x / 8;
  storage->elementBytes = static_cast<size_t>(channels) * storage->channelBytes;
  storage->width = w;
  // A missing height counts as one row, so sizes and offsets need no special case: a 1-D array of
  // 256 four-byte elements takes 256 * 4 * 1 * 1 = 1024 bytes.
  storage->height = std::max<size_t>(h, 1);
  storage->depth = std::max<size_t>(d, 1);
  storage->dimensions = dimensions;
  void* texels = nullptr;
  const size_t bytes = storage->elementBytes * w * storage->height * storage->depth;
  if (const cudaError_t e = Allocate(&texels, bytes, Storage::Array)) return Report(e);
  // Texels read before any copy are therefore zero.
  std::memset(texels, 0, bytes);
  // Storage takes ownership only after the allocation succeeded; from here on its destructor
  // releases the texels.
  storage->texels = static_cast<unsigned char*>(texels);
  auto* a = new cudaArray{std::move(storage)};
  {
    Registry& r = R();
    std::lock_guard lock(r.mutex);
    r.arrays.insert(a);
  }
  *array = a;
  return cudaSuccess;
}

// One side of a 3-D copy: an array (positions and widths in elements) or pitched linear memory.
struct CopySide {
  // Base already includes the start position, so the copy loop only adds strides. The remaining
  // counts are measured from that position.
  unsigned char* base = nullptr;
  size_t pitch = 0;     // bytes per row
  size_t slice = 0;     // bytes per slice
  size_t rows = 0;      // rows per slice available from the position on
  size_t slices = 0;    // slices available
  size_t rowBytes = 0;  // bytes available in a row from the position on
  bool device = false;  // linear memory on the device
  bool array = false;
};

// A position equal to the extent is accepted and leaves nothing available, so an empty copy there
// passes and a larger one fails the later range check. With 64 elements of 4 bytes and pos.x = 60,
// the pitch is 256 and rowBytes is 16. Errors come back for the caller to report.
cudaError_t ArraySide(const cudaArray* a, const cudaPos& pos, CopySide* side) {
  if (!LiveArray(a)) return cudaErrorInvalidResourceHandle;
  const ArrayStorage& s = *a->storage;
  if (pos.x > s.width || pos.y > s.height || pos.z > s.depth) return cudaErrorInvalidValue;
  side->pitch = s.width * s.elementBytes;
  side->slice = side->pitch * s.height;
  side->base = s.texels + pos.z * side->slice + pos.y * side->pitch + pos.x * s.elementBytes;
  side->rowBytes = (s.width - pos.x) * s.elementBytes;
  side->rows = s.height - pos.y;
  side->slices = s.depth - pos.z;
  side->array = true;
  return cudaSuccess;
}

// Here pos.x is in bytes and is not scaled. The guards stop unsigned subtraction from wrapping:
// pitch 256 with pos.x 300 leaves 0 bytes, not a huge number.
void LinearSide(const cudaPitchedPtr& p, const cudaPos& pos, CopySide* side) {
  side->pitch = p.pitch;
  side->slice = p.pitch * p.ysize;
  side->base = static_cast<unsigned char*>(p.ptr) + pos.z * side->slice + pos.y * p.pitch + pos.x;
  side->rowBytes = p.pitch > pos.x ? p.pitch - pos.x : 0;
  side->rows = p.ysize > pos.y ? p.ysize - pos.y : 0;
  // A pitched pointer carries no depth, so slices are unbounded here; for device memory
  // cudaMemcpy3D checks the full span instead.
  side->slices = ~size_t{0};
}

// Element bytes of the array taking part, for extents given in elements.
size_t ExtentUnit(const cudaMemcpy3DParms& p) {
  // With two arrays the choice does not matter, since cudaMemcpy3D has already required equal
  // element sizes. Without an array the unit is 1 and widths count bytes.
  if (p.dstArray && LiveArray(p.dstArray)) return p.dstArray->storage->elementBytes;
  if (p.srcArray && LiveArray(p.srcArray)) return p.srcArray->storage->elementBytes;
  return 1;
}

// The inline road a texture can take (TextureFetch.h), or the general one.
TextureHeader InlineHeader(const Texture& t) {
  // Needs the texture's array, address modes and flags to be set already. The header returned has
  // no owner yet.
  const ArrayStorage& s = *t.array;
  TextureHeader h{};
  h.dimensions = s.dimensions;
  h.size[0] = static_cast<int>(s.width);
  h.size[1] = static_cast<int>(s.height);
  h.size[2] = static_cast<int>(s.depth);
  h.channels = s.channels;
  h.texels = reinterpret_cast<const float*>(s.texels);
  bool wrap = true, clamp = true;
  // Only axes the array has are examined, so a 1-D texture can qualify whatever its second and
  // third modes are. Mixed modes clear both flags.
  for (int axis = 0; axis < s.dimensions; ++axis) {
    wrap = wrap && t.address[axis] == cudaAddressModeWrap;
    clamp = clamp && t.address[axis] == cudaAddressModeClamp;
  }
  h.road = TextureRoad::General;
  // Integer formats need conversion and stay on the general road, although the texel pointer is
  // typed as float.
  if (s.desc.f != cudaChannelFormatKindFloat) return h;
  if (t.linear && t.normalizedCoords && wrap) h.road = TextureRoad::LinearWrap;
  if (!t.linear && !t.normalizedCoords && clamp) h.road = TextureRoad::PointClamp;
  return h;
}

}  // namespace
}  // namespace gpu::cpu

using namespace gpu::cpu;

cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t width,
                            size_t height, unsigned int flags) {
  if (flags != 0) return Report(cudaErrorInvalidValue);
  return MakeArray(array, desc, width, height, 1, height == 0 ? 1 : 2);
}

cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc,
                              cudaExtent extent, unsigned int flags) {
  if (flags != 0) return Report(cudaErrorInvalidValue);
  // Depth 0 falls back to fewer dimensions: {64,32,0} is 2-D and {64,0,0} is 1-D, but {64,0,8}
  // counts as 3-D and is refused for its zero height.
  if (extent.depth == 0)
    return MakeArray(array, desc, extent.width, extent.height, 1, extent.height == 0 ? 1 : 2);
  return MakeArray(array, desc, extent.width, extent.height, extent.depth, 3);
}

cudaError_t cudaFreeArray(cudaArray_t array) {
  if (const cudaError_t e = CheckDevice()) return e;
  if (!array) return cudaSuccess;
  {
    Registry& r = R();
    std::lock_guard lock(r.mutex);
    // Erasing under the lock is both the validity check and the claim to delete, so two threads
    // freeing the same handle cannot both reach the delete.
    if (r.arrays.erase(array) == 0) return Report(cudaErrorInvalidResourceHandle);
  }
  delete array;
  return cudaSuccess;
}

cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src,
                                size_t spitch, size_t width, size_t height, cudaMemcpyKind kind) {
  if (const cudaError_t e = CheckDevice()) return e;
  if (!dst || !src) return Report(cudaErrorInvalidValue);
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault || kind == cudaMemcpyDeviceToHost)
    return Report(cudaErrorInvalidMemcpyDirection);
  if (!LiveArray(dst)) return Report(cudaErrorInvalidResourceHandle);
  const ArrayStorage& s = *dst->storage;
  const size_t rowBytes = s.width * s.elementBytes;
  // An empty copy succeeds before pitch and bounds are looked at.
  if (width == 0 || height == 0) return cudaSuccess;
  if (spitch < width) return Report(cudaErrorInvalidPitchValue);
  // Bounds are tested by subtracting from the size, as wOffset + width could wrap. With 256-byte
  // rows and wOffset 192, a width of 64 fits and 65 does not. The offset must fall on an element.
  if (wOffset % s.elementBytes != 0 || wOffset > rowBytes || width > rowBytes - wOffset ||
      hOffset > s.height || height > s.height - hOffset)
    return Report(cudaErrorInvalidValue);
  // The last row needs no padding after it: pitch 256, width 100 and 3 rows span 2 * 256 + 100 =
  // 612 bytes.
  const size_t srcBytes = spitch * (height - 1) + width;
  const bool srcDevice =
      kind == cudaMemcpyDeviceToDevice || (kind == cudaMemcpyDefault && IsDevicePointer(src));
  if (srcDevice && !IsDeviceRange(src, srcBytes)) return Report(cudaErrorInvalidValue);
  // Taken after the argument checks and before any byte moves, so an error leaves the array
  // unchanged.
  if (const cudaError_t e = Report(TakeCopyError())) return e;
  auto* from = static_cast<const unsigned char*>(src);
  for (size_t row = 0; row < height; ++row)
    std::memcpy(s.texels + (hOffset + row) * rowBytes + wOffset, from + row * spitch, width);
  return cudaSuccess;
}

cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* p) {
  if (const cudaError_t e = CheckDevice()) return e;
  if (!p) return Report(cudaErrorInvalidValue);
  if (p->kind < cudaMemcpyHostToHost || p->kind > cudaMemcpyDefault)
    return Report(cudaErrorInvalidMemcpyDirection);
  const bool srcIsArray = p->srcArray != nullptr;
  const bool dstIsArray = p->dstArray != nullptr;
  // Each side must name exactly one of an array and a pointer; both or neither is refused.
  if ((!srcIsArray && !p->srcPtr.ptr) || (!dstIsArray && !p->dstPtr.ptr) ||
      (srcIsArray && p->srcPtr.ptr) || (dstIsArray && p->dstPtr.ptr))
    return Report(cudaErrorInvalidValue);
  CopySide src, dst;
  if (srcIsArray) {
    if (const cudaError_t e = ArraySide(p->srcArray, p->srcPos, &src)) return Report(e);
  } else {
    LinearSide(p->srcPtr, p->srcPos, &src);
  }
  if (dstIsArray) {
    if (const cudaError_t e = ArraySide(p->dstArray, p->dstPos, &dst)) return Report(e);
  } else {
    LinearSide(p->dstPtr, p->dstPos, &dst);
  }
  // Only the element size has to agree, not the format: one 32-bit channel and four 8-bit channels
  // are both 4 bytes and may be copied to each other.
  if (srcIsArray && dstIsArray &&
      p->srcArray->storage->elementBytes != p->dstArray->storage->elementBytes)
    return Report(cudaErrorInvalidValue);
  const size_t rowBytes = p->extent.width * ExtentUnit(*p);
  const size_t rows = p->extent.height, slices = p->extent.depth;
  if (rowBytes == 0 || rows == 0 || slices == 0) return cudaSuccess;
  if (rowBytes > src.rowBytes || rowBytes > dst.rowBytes || rows > src.rows || rows > dst.rows ||
      slices > src.slices || slices > dst.slices)
    return Report(srcIsArray && dstIsArray ? cudaErrorInvalidValue : cudaErrorInvalidPitchValue);
  // Linear sides must be device memory exactly when the direction says so.
  const auto linearOk = [&](const CopySide& side, const cudaPitchedPtr& ptr, bool deviceSide) {
    // Bytes from the first to the last one touched. Two slices of 1024 bytes, 3 rows at pitch 256
    // and 100 bytes per row give 1024 + 512 + 100 = 1636.
    const size_t span = (slices - 1) * side.slice + (rows - 1) * side.pitch + rowBytes;
    const bool isDevice = p->kind == cudaMemcpyDefault ? IsDevicePointer(ptr.ptr) : deviceSide;
    return !isDevice || IsDeviceRange(side.base, span);
  };
  const bool srcDeviceKind =
      p->kind == cudaMemcpyDeviceToHost || p->kind == cudaMemcpyDeviceToDevice;
  const bool dstDeviceKind =
      p->kind == cudaMemcpyHostToDevice || p->kind == cudaMemcpyDeviceToDevice;
  if (!srcIsArray && !linearOk(src, p->srcPtr, srcDeviceKind)) return Report(cudaErrorInvalidValue);
  if (!dstIsArray && !linearOk(dst, p->dstPtr, dstDeviceKind)) return Report(cudaErrorInvalidValue);
  if (const cudaError_t e = Report(TakeCopyError())) return e;
  // memmove is used since both sides may lie in the same array or buffer, where a row can overlap
  // its own destination.
  for (size_t z = 0; z < slices; ++z)
    for (size_t y = 0; y < rows; ++y)
      std::memmove(dst.base + z * dst.slice + y * dst.pitch,
                   src.base + z * src.slice + y * src.pitch, rowBytes);
  return cudaSuccess;
}

cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject,
                                    const cudaResourceDesc* pResDesc,
                                    const cudaTextureDesc* pTexDesc,
                                    const cudaResourceViewDesc* pResViewDesc) {
  if (const cudaError_t e = CheckDevice()) return e;
  if (!pTexObject || !pResDesc || !pTexDesc) return Report(cudaErrorInvalidValue);
  if (pResViewDesc || pResDesc->resType != cudaResourceTypeArray)
    return Report(cudaErrorNotSupported);
  const cudaArray* a = pResDesc->res.array.array;
  if (!a || !LiveArray(a)) return Report(cudaErrorInvalidResourceHandle);
  const cudaTextureDesc& t = *pTexDesc;
  // All three modes must be valid even when the array has fewer dimensions.
  for (int i = 0; i < 3; ++i)
    if (t.addressMode[i] < cudaAddressModeWrap || t.addressMode[i] > cudaAddressModeBorder)
      return Report(cudaErrorInvalidValue);
  if ((t.filterMode != cudaFilterModePoint && t.filterMode != cudaFilterModeLinear) ||
      (t.readMode != cudaReadModeElementType && t.readMode != cudaReadModeNormalizedFloat))
    return Report(cudaErrorInvalidValue);
  const ArrayStorage& s = *a->storage;
  const bool isFloat = s.desc.f == cudaChannelFormatKindFloat;
  // Float arrays ignore the normalised read mode. For integer arrays it makes reads give floats,
  // which linear filtering requires, and it is refused for 32-bit channels.
  const bool normalizedRead = !isFloat && t.readMode == cudaReadModeNormalizedFloat;
  if (normalizedRead && s.channelBytes == 4) return Report(cudaErrorInvalidNormSetting);
  const bool floatTexels = isFloat || normalizedRead;
  if (t.filterMode == cudaFilterModeLinear && !floatTexels)
    return Report(cudaErrorInvalidFilterSetting);
  // Comes before the allocation, so a failure leaves nothing to undo and *pTexObject untouched.
  if (const cudaError_t e = TakeTextureFailure()) return Report(e);
  auto* texture =
      new Texture{TextureHeader{},
                  a->storage,
                  {t.addressMode[0], t.addressMode[1], t.addressMode[2]},
                  t.filterMode == cudaFilterModeLinear,
                  t.normalizedCoords != 0,
                  normalizedRead,
                  floatTexels,
                  {t.borderColor[0], t.borderColor[1], t.borderColor[2], t.borderColor[3]}};
  // This replaces the whole header, so owner has to be set afterwards or it would be lost. Reads
  // depend on owner to get from the handle back to the record.
  texture->header = InlineHeader(*texture);
  texture->header.owner = texture;
  {
    Registry& r = R();
    std::lock_guard lock(r.mutex);
    r.textures.emplace(reinterpret_cast<uintptr_t>(&texture->header), texture);
  }
  *pTexObject = reinterpret_cast<uintptr_t>(&texture->header);
  return cudaSuccess;
}

cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject) {
  if (const cudaError_t e = CheckDevice()) return e;
  const Texture* texture = nullptr;
  {
    Registry& r = R();
    std::lock_guard lock(r.mutex);
    // Found by value without following the handle, so 0 or an already destroyed one gives an
    // error.
    const auto it = r.textures.find(static_cast<uintptr_t>(texObject));
    if (it == r.textures.end()) return Report(cudaErrorInvalidResourceHandle);
    texture = it->second;
    r.textures.erase(it);
  }
  // If the array was freed earlier and no other texture shares its storage, this also releases the
  // texels.
  delete texture;
  return cudaSuccess;
}

namespace gpu::cpu {

size_t LiveTextures() {
  Registry& r = R();
  std::lock_guard lock(r.mutex);
  return r.textures.size();
}

namespace {

// Texel index along one axis of n texels, or -1 for a border texel.
inline int64_t Address(int64_t i, int64_t n, cudaTextureAddressMode mode, bool normalized) {
  // The remainder keeps the sign of i, so negatives are shifted up: with n = 4, index -1 becomes 3
  // and 5 becomes 1.
  if (normalized && mode == cudaAddressModeWrap) {
    i %= n;
    return i < 0 ? i + n : i;
  }
  if (normalized && mode == cudaAddressModeMirror) {
    // The pattern repeats every 2n texels and shows the edge texel twice: with n = 4, index 4
    // gives 3, and -1 becomes 7 and then 0.
    int64_t j = i % (2 * n);
    if (j < 0) j += 2 * n;
    return j < n ? j : 2 * n - 1 - j;
  }
  if (mode == cudaAddressModeBorder) return (i < 0 || i >= n) ? -1 : i;
  // Clamp lands here, and so do wrap and mirror on unnormalised coordinates.
  return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// Texel-space coordinate of a read: wrap and mirror take the coordinate's fraction first so that
// large coordinates keep their precision; non-finite ones read texel 0.
inline float TexelCoordinate(float x, int64_t n, const Texture& t, int axis) {
  if (!std::isfinite(x)) return 0.0f;
  // The bound keeps the later conversion to int64_t within range.
  if (!t.normalizedCoords) return std::clamp(x, -1e9f, 1e9f);
  // With n = 8, wrapping x = -0.25 gives 0.75 and texel coordinate 6. A tiny negative x can round
  // up to 1.0 and yield n, which Address wraps to 0.
  if (t.address[axis] == cudaAddressModeWrap) x -= std::floor(x);
  // Mirror keeps a period of 2, as the odd half runs backwards: x = 3.25 becomes 1.25, then 10
  // with n = 8, which Address folds to 15 - 10 = 5.
  if (t.address[axis] == cudaAddressModeMirror) x -= 2.0f * std::floor(0.5f * x);
  return std::clamp(x, -1e6f, 1e6f) * static_cast<float>(n);
}

inline float ChannelToFloat(const unsigned char* p, const ArrayStorage& s, bool normalizedRead) {
  switch (s.desc.f) {
    case cudaChannelFormatKindFloat: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case cudaChannelFormatKindSigned:
      if (s.channelBytes == 1) {
        const auto v = static_cast<int8_t>(*p);
        // -128 / 127 is below -1, so the clamp makes -128 and -127 both read as -1.0.
        return normalizedRead ? std::max(-1.0f, v / 127.0f) : v;
      } else if (s.channelBytes == 2) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return normalizedRead ? std::max(-1.0f, v / 32767.0f) : v;
      } else {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v);
      }
    default:
      if (s.channelBytes == 1) {
        return normalizedRead ? *p / 255.0f : *p;
      } else if (s.channelBytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return normalizedRead ? v / 65535.0f : v;
      } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v);
      }
  }
}

inline float4 LoadFloat(const Texture& t, int64_t x, int64_t y, int64_t z) {
  // Address marks a border texel with -1, and one such axis is enough. The border colour fills all
  // four channels, even those the array lacks.
  if (x < 0 || y < 0 || z < 0) return float4{t.border[0], t.border[1], t.border[2], t.border[3]};
  const ArrayStorage& s = *t.array;
  // Rows and slices are packed without padding: in an 8 by 4 slice, texel (3,2,1) is element (1 *
  // 4 + 2) * 8 + 3 = 51.
  const unsigned char* p =
      s.texels + ((static_cast<size_t>(z) * s.height + y) * s.width + x) * s.elementBytes;
  float c[4] = {0, 0, 0, 0};
  if (s.desc.f == cudaChannelFormatKindFloat) {
    std::memcpy(c, p, std::min<size_t>(s.elementBytes, sizeof(c)));
  } else {
    for (int i = 0; i < s.channels && i < 4; ++i)
      c[i] = ChannelToFloat(p + i * s.channelBytes, s, t.normalizedRead);
  }
  return float4{c[0], c[1], c[2], c[3]};
}

// The hardware keeps 8 fractional bits of a linear filter weight.
inline float QuantisedWeight(float f) {
  // 0.3 becomes 77/256 = 0.30078125. A fraction close to 1, such as 0.999, rounds to a full 1.0,
  // so the second texel may take all the weight.
  return std::nearbyint(f * 256.0f) * (1.0f / 256.0f);
}

// Two texel indices along one axis, already passed through Address, so either may be -1 for the
// border.
struct Taps {
  int64_t i[2];
  float w;  // weight of i[1]
  bool two;
};

inline Taps AxisTaps(float x, int64_t n, const Texture& t, int axis, bool used) {
  // An axis the array lacks reads index 0, so its coordinate has no effect.
  if (!used) return Taps{{0, 0}, 0.0f, false};
  const float u = TexelCoordinate(x, n, t, axis);
  const bool normalized = t.normalizedCoords;
  const cudaTextureAddressMode mode = t.address[axis];
  if (!t.linear) {
    const auto i = static_cast<int64_t>(std::floor(u));
    const int64_t a = Address(i, n, mode, normalized);
    return Taps{{a, a}, 0.0f, false};
  }
  // Texel centres sit at half positions. With n = 8 and normalised x = 0.5, u is 4 and b is 3.5,
  // blending texels 3 and 4 equally. Each index is addressed by itself, so at x = 0 wrap blends
  // texel 7 with texel 0.
  const float b = u - 0.5f;
  const float f = std::floor(b);
  const auto i = static_cast<int64_t>(f);
  return Taps{{Address(i, n, mode, normalized), Address(i + 1, n, mode, normalized)},
              QuantisedWeight(b - f),
              true};
}

inline float4 Lerp(float4 a, float4 b, float w) {
  // Both products are formed even at weight 0, so an infinite or NaN texel spreads into the
  // result.
  const float v = 1.0f - w;
  return float4{v * a.x + w * b.x, v * a.y + w * b.y, v * a.z + w * b.z, v * a.w + w * b.w};
}

}  // namespace

float4 TexelFloat(cudaTextureObject_t texture, float x, float y, float z) {
  if (texture == 0) return float4{0, 0, 0, 0};
  // The registry is not consulted, so reads take no lock and the handle must still be live.
  const Texture& t = *static_cast<const Texture*>(HeaderOf(texture)->owner);
  const ArrayStorage& s = *t.array;
  const auto w = static_cast<int64_t>(s.width), h = static_cast<int64_t>(s.height),
             d = static_cast<int64_t>(s.depth);
  const Taps tx = AxisTaps(x, w, t, 0, true);
  const Taps ty = AxisTaps(y, h, t, 1, s.dimensions >= 2);
  const Taps tz = AxisTaps(z, d, t, 2, s.dimensions >= 3);
  if (!t.linear) return LoadFloat(t, tx.i[0], ty.i[0], tz.i[0]);
  // Blends along x first, then y, then z, loading 2, 4 or 8 texels for 1, 2 or 3 dimensions.
  const auto row = [&](int64_t yi, int64_t zi) {
    return tx.two ? Lerp(LoadFloat(t, tx.i[0], yi, zi), LoadFloat(t, tx.i[1], yi, zi), tx.w)
                  : LoadFloat(t, tx.i[0], yi, zi);
  };
  const auto plane = [&](int64_t zi) {
    return ty.two ? Lerp(row(ty.i[0], zi), row(ty.i[1], zi), ty.w) : row(ty.i[0], zi);
  };
  return tz.two ? Lerp(plane(tz.i[0]), plane(tz.i[1]), tz.w) : plane(tz.i[0]);
}

int4 TexelInt(cudaTextureObject_t texture, float x, float y, float z) {
  if (texture == 0) return int4{0, 0, 0, 0};
  const Texture& t = *static_cast<const Texture*>(HeaderOf(texture)->owner);
  const ArrayStorage& s = *t.array;
  // Float results are cut toward zero, so 2.9 reads as 2; the border colour below is converted the
  // same way.
  if (t.floatTexels) {
    const float4 v = TexelFloat(texture, x, y, z);
    return int4{static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z),
                static_cast<int>(v.w)};
  }
  // Textures that get here use point filtering, as creation refuses linear filtering for integer
  // reads; i[0] alone is enough.
  const Taps tx = AxisTaps(x, static_cast<int64_t>(s.width), t, 0, true);
  const Taps ty = AxisTaps(y, static_cast<int64_t>(s.height), t, 1, s.dimensions >= 2);
  const Taps tz = AxisTaps(z, static_cast<int64_t>(s.depth), t, 2, s.dimensions >= 3);
  int c[4] = {0, 0, 0, 0};
  if (tx.i[0] < 0 || ty.i[0] < 0 || tz.i[0] < 0) {
    for (int i = 0; i < 4; ++i) c[i] = static_cast<int>(t.border[i]);
  } else {
    const unsigned char* p =
        s.texels +
        ((static_cast<size_t>(tz.i[0]) * s.height + ty.i[0]) * s.width + tx.i[0]) * s.elementBytes;
    const bool sign = s.desc.f == cudaChannelFormatKindSigned;
    for (int i = 0; i < s.channels && i < 4; ++i) {
      const unsigned char* q = p + i * s.channelBytes;
      if (s.channelBytes == 1) {
        c[i] = sign ? static_cast<int8_t>(*q) : *q;
      } else if (s.channelBytes == 2) {
        uint16_t v;
        std::memcpy(&v, q, 2);
        // The same 16 bits 0xFFFF read as -1 from a signed array and as 65535 from an unsigned
        // one.
        c[i] = sign ? static_cast<int16_t>(v) : v;
      } else {
        // The bits are copied as they are, so unsigned values above the int range appear negative
        // here; TexelAs casts them back for unsigned types.
        std::memcpy(&c[i], q, 4);
      }
    }
  }
  return int4{c[0], c[1], c[2], c[3]};
}

}  // namespace gpu::cpu
