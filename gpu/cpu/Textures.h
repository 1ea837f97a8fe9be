#pragma once
// CUDA arrays and texture objects on the CPU: 1-, 2- and 3-D arrays of 8-, 16- and 32-bit
// channels, and reads with wrap, clamp, mirror and border addressing, point and linear filtering,
// normalised and unnormalised coordinates, element and normalised-float reads.
//
// Addressing and filtering follow the hardware: with linear filtering a read at x blends the
// texels floor(x - 0.5) and the next with weight frac(x - 0.5), quantised as the hardware does to
// 8 fractional bits (rounded to the nearest 1/256); wrap and mirror apply only to normalised
// coordinates and act as clamp on unnormalised ones. Texture objects are addresses of immutable
// records: a read through a destroyed object is undefined, as on the device; object 0 reads zero.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "gpu/cpu/RuntimeApi.h"
#include "gpu/cpu/TextureFetch.h"
#include "gpu/cpu/VectorTypes.h"

enum cudaChannelFormatKind {
  cudaChannelFormatKindSigned = 0,
  cudaChannelFormatKindUnsigned = 1,
  cudaChannelFormatKindFloat = 2,
  cudaChannelFormatKindNone = 3
};

struct cudaChannelFormatDesc {
  int x;
  int y;
  int z;
  int w;
  enum cudaChannelFormatKind f;
};

struct cudaArray;
typedef struct cudaArray* cudaArray_t;
typedef const struct cudaArray* cudaArray_const_t;
struct cudaMipmappedArray;
typedef struct cudaMipmappedArray* cudaMipmappedArray_t;

struct cudaExtent {
  size_t width;
  size_t height;
  size_t depth;
};
struct cudaPos {
  size_t x;
  size_t y;
  size_t z;
};
struct cudaPitchedPtr {
  void* ptr;
  size_t pitch;
  size_t xsize;
  size_t ysize;
};
inline cudaExtent make_cudaExtent(size_t w, size_t h, size_t d) {
  return cudaExtent{w, h, d};
}
inline cudaPos make_cudaPos(size_t x, size_t y, size_t z) {
  return cudaPos{x, y, z};
}
inline cudaPitchedPtr make_cudaPitchedPtr(void* d, size_t p, size_t xsz, size_t ysz) {
  return cudaPitchedPtr{d, p, xsz, ysz};
}

/// A copy between linear memory and arrays. Extents and array positions count array elements when
/// an array takes part, else bytes; positions in linear memory count bytes.
struct cudaMemcpy3DParms {
  cudaArray_t srcArray;
  struct cudaPos srcPos;
  struct cudaPitchedPtr srcPtr;
  cudaArray_t dstArray;
  struct cudaPos dstPos;
  struct cudaPitchedPtr dstPtr;
  struct cudaExtent extent;
  enum cudaMemcpyKind kind;
};

enum cudaResourceType {
  cudaResourceTypeArray = 0,
  cudaResourceTypeMipmappedArray = 1,
  cudaResourceTypeLinear = 2,
  cudaResourceTypePitch2D = 3
};

/// Only array resources are offered.
struct cudaResourceDesc {
  enum cudaResourceType resType;
  union {
    struct {
      cudaArray_t array;
    } array;
    struct {
      cudaMipmappedArray_t mipmap;
    } mipmap;
    struct {
      void* devPtr;
      struct cudaChannelFormatDesc desc;
      size_t sizeInBytes;
    } linear;
    struct {
      void* devPtr;
      struct cudaChannelFormatDesc desc;
      size_t width;
      size_t height;
      size_t pitchInBytes;
    } pitch2D;
  } res;
};

enum cudaTextureAddressMode {
  cudaAddressModeWrap = 0,
  cudaAddressModeClamp = 1,
  cudaAddressModeMirror = 2,
  cudaAddressModeBorder = 3
};
enum cudaTextureFilterMode { cudaFilterModePoint = 0, cudaFilterModeLinear = 1 };
enum cudaTextureReadMode { cudaReadModeElementType = 0, cudaReadModeNormalizedFloat = 1 };

struct cudaTextureDesc {
  enum cudaTextureAddressMode addressMode[3];
  enum cudaTextureFilterMode filterMode;
  enum cudaTextureReadMode readMode;
  int sRGB;
  float borderColor[4];
  int normalizedCoords;
  unsigned int maxAnisotropy;
  enum cudaTextureFilterMode mipmapFilterMode;
  float mipmapLevelBias;
  float minMipmapLevelClamp;
  float maxMipmapLevelClamp;
};

/// Resource views are not offered; pass null.
struct cudaResourceViewDesc;

typedef unsigned long long cudaTextureObject_t;

inline cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w,
                                                   cudaChannelFormatKind f) {
  return cudaChannelFormatDesc{x, y, z, w, f};
}

namespace gpu::cpu {
template <class T>
struct ChannelOf;
#define TN_GPU_CHANNELS(T, S, kind, n)                           \
  template <>                                                    \
  struct ChannelOf<T> {                                          \
    static constexpr int bits = static_cast<int>(sizeof(S) * 8); \
    static constexpr int count = n;                              \
    static constexpr cudaChannelFormatKind format = kind;        \
    using Scalar = S;                                            \
  };
#define TN_GPU_CHANNEL_FAMILY(P, S, kind) \
  TN_GPU_CHANNELS(P##1, S, kind, 1)       \
  TN_GPU_CHANNELS(P##2, S, kind, 2)       \
  TN_GPU_CHANNELS(P##4, S, kind, 4)
TN_GPU_CHANNELS(float, float, cudaChannelFormatKindFloat, 1)
TN_GPU_CHANNELS(int, int, cudaChannelFormatKindSigned, 1)
TN_GPU_CHANNELS(unsigned int, unsigned int, cudaChannelFormatKindUnsigned, 1)
TN_GPU_CHANNELS(short, short, cudaChannelFormatKindSigned, 1)
TN_GPU_CHANNELS(unsigned short, unsigned short, cudaChannelFormatKindUnsigned, 1)
TN_GPU_CHANNELS(signed char, signed char, cudaChannelFormatKindSigned, 1)
TN_GPU_CHANNELS(unsigned char, unsigned char, cudaChannelFormatKindUnsigned, 1)
TN_GPU_CHANNEL_FAMILY(float, float, cudaChannelFormatKindFloat)
TN_GPU_CHANNEL_FAMILY(int, int, cudaChannelFormatKindSigned)
TN_GPU_CHANNEL_FAMILY(uint, unsigned int, cudaChannelFormatKindUnsigned)
TN_GPU_CHANNEL_FAMILY(short, short, cudaChannelFormatKindSigned)
TN_GPU_CHANNEL_FAMILY(ushort, unsigned short, cudaChannelFormatKindUnsigned)
TN_GPU_CHANNEL_FAMILY(char, signed char, cudaChannelFormatKindSigned)
TN_GPU_CHANNEL_FAMILY(uchar, unsigned char, cudaChannelFormatKindUnsigned)
#undef TN_GPU_CHANNEL_FAMILY
#undef TN_GPU_CHANNELS

/// A texel as filtered floats (float formats and normalised reads) or raw integers (element reads
/// of integer formats); missing channels are 0.
float4 TexelFloat(cudaTextureObject_t texture, float x, float y, float z);
int4 TexelInt(cudaTextureObject_t texture, float x, float y, float z);

template <class T>
inline T TexelAs(cudaTextureObject_t texture, float x, float y, float z) {
  using C = ChannelOf<T>;
  using S = typename C::Scalar;
  S parts[4] = {};
  if constexpr (std::is_floating_point_v<S>) {
    if (InlineRead<C::count>(texture, x, y, z, parts)) {
      T out;
      std::memcpy(&out, parts, sizeof(T));
      return out;
    }
    const float4 v = TexelFloat(texture, x, y, z);
    const float all[4] = {v.x, v.y, v.z, v.w};
    for (int i = 0; i < C::count; ++i) parts[i] = all[i];
  } else {
    const int4 v = TexelInt(texture, x, y, z);
    const int all[4] = {v.x, v.y, v.z, v.w};
    for (int i = 0; i < C::count; ++i) parts[i] = static_cast<S>(all[i]);
  }
  static_assert(sizeof(T) == C::count * sizeof(S));
  T out;
  std::memcpy(&out, parts, sizeof(T));
  return out;
}
}  // namespace gpu::cpu

template <class T>
inline cudaChannelFormatDesc cudaCreateChannelDesc() {
  using C = gpu::cpu::ChannelOf<T>;
  return cudaChannelFormatDesc{C::bits, C::count > 1 ? C::bits : 0, C::count > 2 ? C::bits : 0,
                               C::count > 3 ? C::bits : 0, C::format};
}

/// A 1-D (height 0) or 2-D array; width and height in elements.
cudaError_t cudaMallocArray(cudaArray_t* array, const cudaChannelFormatDesc* desc, size_t width,
                            size_t height = 0, unsigned int flags = 0);
/// A 3-D array; the extent in elements.
cudaError_t cudaMalloc3DArray(cudaArray_t* array, const cudaChannelFormatDesc* desc,
                              cudaExtent extent, unsigned int flags = 0);
cudaError_t cudaFreeArray(cudaArray_t array);
/// Rows into an array: wOffset and width in bytes, hOffset and height in rows.
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t wOffset, size_t hOffset, const void* src,
                                size_t spitch, size_t width, size_t height, cudaMemcpyKind kind);
cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* p);
cudaError_t cudaCreateTextureObject(cudaTextureObject_t* pTexObject,
                                    const cudaResourceDesc* pResDesc,
                                    const cudaTextureDesc* pTexDesc,
                                    const cudaResourceViewDesc* pResViewDesc);
cudaError_t cudaDestroyTextureObject(cudaTextureObject_t texObject);

template <class T>
inline T tex1D(cudaTextureObject_t texObject, float x) {
  return gpu::cpu::TexelAs<T>(texObject, x, 0.0f, 0.0f);
}
template <class T>
inline T tex2D(cudaTextureObject_t texObject, float x, float y) {
  return gpu::cpu::TexelAs<T>(texObject, x, y, 0.0f);
}
template <class T>
inline T tex3D(cudaTextureObject_t texObject, float x, float y, float z) {
  return gpu::cpu::TexelAs<T>(texObject, x, y, z);
}
