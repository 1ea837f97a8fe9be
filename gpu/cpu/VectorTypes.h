/*
 * Plain aggregates hold the components, and the one- to four-component macros near the end
 * generate a constexpr make_ function for each by brace initialisation. Two- and four-component
 * types are aligned to their full size, while one- and three-component types keep the alignment of
 * their scalar. That difference decides the padding in any record that contains them. dim3
 * converts implicitly both ways with uint3, and the static_asserts stop the build if a layout
 * drifts.
 */
#pragma once
// The runtime's built-in vector types and their make_ functions, with the runtime's sizes and
// alignments so that kernel argument records lay out the same on both compilers.

struct char1 {
  signed char x;
};
struct uchar1 {
  unsigned char x;
};
struct alignas(2) char2 {
  signed char x, y;
};
struct alignas(2) uchar2 {
  unsigned char x, y;
};
// Alignment stays 1, so an array of these has a stride of 3 bytes and one can start at any offset.
struct char3 {
  signed char x, y, z;
};
struct uchar3 {
  unsigned char x, y, z;
};
struct alignas(4) char4 {
  signed char x, y, z, w;
};
struct alignas(4) uchar4 {
  unsigned char x, y, z, w;
};

struct short1 {
  short x;
};
struct ushort1 {
  unsigned short x;
};
struct alignas(4) short2 {
  short x, y;
};
struct alignas(4) ushort2 {
  unsigned short x, y;
};
struct short3 {
  short x, y, z;
};
struct ushort3 {
  unsigned short x, y, z;
};
struct alignas(8) short4 {
  short x, y, z, w;
};
struct alignas(8) ushort4 {
  unsigned short x, y, z, w;
};

struct int1 {
  int x;
};
struct uint1 {
  unsigned int x;
};
struct alignas(8) int2 {
  int x, y;
};
struct alignas(8) uint2 {
  unsigned int x, y;
};
// Needs alignment 4 only: after a single int it starts at offset 4, where an int4 would be pushed
// to offset 16.
struct int3 {
  int x, y, z;
};
struct uint3 {
  unsigned int x, y, z;
};
struct alignas(16) int4 {
  int x, y, z, w;
};
struct alignas(16) uint4 {
  unsigned int x, y, z, w;
};

struct float1 {
  float x;
};
struct alignas(8) float2 {
  float x, y;
};
struct float3 {
  float x, y, z;
};
struct alignas(16) float4 {
  float x, y, z, w;
};

struct longlong1 {
  long long x;
};
struct ulonglong1 {
  unsigned long long x;
};
struct alignas(16) longlong2 {
  long long x, y;
};
struct alignas(16) ulonglong2 {
  unsigned long long x, y;
};

struct double1 {
  double x;
};
struct alignas(16) double2 {
  double x, y;
};

/// Launch extents: unspecified components are 1.
struct dim3 {
  unsigned int x, y, z;
  // Not explicit, so a bare number converts: dim3(64) gives 64, 1, 1.
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)
      : x(vx), y(vy), z(vz) {}
  // Copies the components as they are; a 0 in v stays 0 and is not raised to 1.
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
  constexpr operator uint3() const { return uint3{x, y, z}; }
};

static_assert(sizeof(float3) == 12 && alignof(float3) == 4);
static_assert(sizeof(float4) == 16 && alignof(float4) == 16);
static_assert(sizeof(int2) == 8 && alignof(int2) == 8);
static_assert(sizeof(dim3) == 12);

#define TN_MAKE_VECTOR1(T, S)        \
  inline constexpr T make_##T(S x) { \
    return T{x};                     \
  }
#define TN_MAKE_VECTOR2(T, S)             \
  inline constexpr T make_##T(S x, S y) { \
    return T{x, y};                       \
  }
#define TN_MAKE_VECTOR3(T, S)                  \
  inline constexpr T make_##T(S x, S y, S z) { \
    return T{x, y, z};                         \
  }
#define TN_MAKE_VECTOR4(T, S)                       \
  inline constexpr T make_##T(S x, S y, S z, S w) { \
    return T{x, y, z, w};                           \
  }
// The suffix is pasted here, before the inner macros run, so P = char hands them char1 to char4
// and they in turn form make_char1 to make_char4.
#define TN_MAKE_VECTORS(P, S) \
  TN_MAKE_VECTOR1(P##1, S)    \
  TN_MAKE_VECTOR2(P##2, S)    \
  TN_MAKE_VECTOR3(P##3, S)    \
  TN_MAKE_VECTOR4(P##4, S)

// TN_MAKE_VECTORS needs all four sizes of a type to exist. The eight-byte scalars have just sizes
// 1 and 2, so they call the smaller macros directly.
TN_MAKE_VECTORS(char, signed char)
TN_MAKE_VECTORS(uchar, unsigned char)
TN_MAKE_VECTORS(short, short)
TN_MAKE_VECTORS(ushort, unsigned short)
TN_MAKE_VECTORS(int, int)
TN_MAKE_VECTORS(uint, unsigned int)
TN_MAKE_VECTORS(float, float)
TN_MAKE_VECTOR1(longlong1, long long)
TN_MAKE_VECTOR2(longlong2, long long)
TN_MAKE_VECTOR1(ulonglong1, unsigned long long)
TN_MAKE_VECTOR2(ulonglong2, unsigned long long)
TN_MAKE_VECTOR1(double1, double)
TN_MAKE_VECTOR2(double2, double)

#undef TN_MAKE_VECTORS
#undef TN_MAKE_VECTOR1
#undef TN_MAKE_VECTOR2
#undef TN_MAKE_VECTOR3
#undef TN_MAKE_VECTOR4
