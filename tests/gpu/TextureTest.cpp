/*
 * Reads small textures through the test kernels and compares the results with values worked out by
 * hand. Most tests build an array, wrap it in a texture object with MakeTexture, sample it and
 * then release both; ExpectReads carries a list of coordinates through upload, kernel and
 * download. The grid's texel value 10 y + x tells its own column and row, so a wrong expected cell
 * is easy to trace. The last tests cover conversions of integer texels, refused set-ups and the
 * lifetime of an array that a texture still uses.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "tests/gpu/GpuFixture.h"
#include "tests/gpu/TestKernels.h"

namespace {

struct Read {
  float x, y;
  float expected;
};

class Textures : public GpuTest {
 protected:
  // A 4 x 3 float array with texel (x, y) = 10 y + x, filled row by row from the host.
  cudaArray_t MakeGrid() {
    std::vector<float> texels(12);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) texels[y * 4 + x] = 10.0f * y + x;
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
    cudaArray_t array = nullptr;
    // The checks are EXPECT and not ASSERT because ASSERT returns without a value and so works
    // only in void functions. After a failure the caller still gets the handle as it stands.
    EXPECT_EQ(cudaMallocArray(&array, &desc, 4, 3), cudaSuccess);
    EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, texels.data(), 4 * sizeof(float), 4 * sizeof(float),
                                  3, cudaMemcpyHostToDevice),
              cudaSuccess);
    return array;
  }

  // Uses one address mode for all three axes. The border colour -7 does not occur in the grid,
  // whose values run from 0 to 23, so a border read cannot pass for a texel. The caller destroys
  // the texture.
  cudaTextureObject_t MakeTexture(cudaArray_t array, cudaTextureAddressMode address,
                                  cudaTextureFilterMode filter, bool normalized,
                                  cudaTextureReadMode read = cudaReadModeElementType) {
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array;
    cudaTextureDesc tex{};
    tex.addressMode[0] = tex.addressMode[1] = tex.addressMode[2] = address;
    tex.filterMode = filter;
    tex.readMode = read;
    tex.normalizedCoords = normalized ? 1 : 0;
    tex.borderColor[0] = -7.0f;
    cudaTextureObject_t object = 0;
    EXPECT_EQ(cudaCreateTextureObject(&object, &res, &tex, nullptr), cudaSuccess);
    return object;
  }

  // Samples all coordinates in one launch, so out[i] belongs to reads[i]. Being void, it can use
  // ASSERT, but a failed launch ends only this helper and not the test that called it.
  void ExpectReads(cudaTextureObject_t texture, const std::vector<Read>& reads) {
    std::vector<float> xs, ys;
    for (const Read& r : reads) {
      xs.push_back(r.x);
      ys.push_back(r.y);
    }
    float* out = Alloc<float>(reads.size());
    ASSERT_EQ(gputest::Sample2D(texture, Upload(xs), Upload(ys), out, static_cast<int>(xs.size())),
              cudaSuccess);
    const auto got = Download(out, reads.size());
    for (size_t i = 0; i < reads.size(); ++i)
      EXPECT_FLOAT_EQ(got[i], reads[i].expected)
          << "at (" << reads[i].x << ", " << reads[i].y << ")";
  }
};

TEST_F(Textures, PointClampUnnormalisedReadsTheCell) {
  cudaArray_t array = MakeGrid();
  const cudaTextureObject_t t =
      MakeTexture(array, cudaAddressModeClamp, cudaFilterModePoint, false);
  // Point reads take the floor of the coordinate and then clamp it. (1.5, 2.2) is column 1 of row
  // 2, so 21; 0.999 stays in column 0; 10.7 clamps to column 3, which gives 13 in row 1; -3 clamps
  // to column 0.
  ExpectReads(t, {{1.5f, 2.2f, 21},
                  {0.999f, 0.0f, 0},
                  {-3.0f, 0.5f, 0},
                  {10.7f, 1.0f, 13},
                  {3.0f, 2.99f, 23},
                  {2.0f, -1.0f, 2}});
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST_F(Textures, PointWrapNormalisedTakesTheFraction) {
  cudaArray_t array = MakeGrid();
  // Whole periods drop out: x 1.0 leaves 0, so column 0, and y 0.5 * 3 = 1.5 is row 1, which gives
  // 10. For x -0.25 the fraction is 0.75, and 0.75 * 4 = 3 is column 3.
  const cudaTextureObject_t t = MakeTexture(array, cudaAddressModeWrap, cudaFilterModePoint, true);
  // x 1.3 -> 0.3 * 4 = 1.2 -> column 1; y -0.1 -> 0.9 * 3 = 2.7 -> row 2.
  ExpectReads(t, {{1.3f, -0.1f, 21}, {1.0f, 0.5f, 10}, {0.99f, 0.01f, 3}, {-0.25f, 1.5f, 13}});
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST_F(Textures, LinearClampBlendsNeighboursHalfATexelOff) {
  cudaArray_t array = MakeGrid();
  // Linear reads subtract 0.5 first, as texel centres lie at halves: x 2.0 becomes 1.5 and blends
  // columns 1 and 2 equally. The weight keeps 8 fractional bits: x 1.8 leaves 0.3, 0.3 * 256 =
  // 76.8 rounds to 77, and 77 / 256 = 0.30078125. An exact blend would give 1.3 and fail.
  const cudaTextureObject_t t =
      MakeTexture(array, cudaAddressModeClamp, cudaFilterModeLinear, false);
  ExpectReads(t, {
                     {1.5f, 0.5f, 1.0f},         // a texel centre
                     {2.0f, 0.5f, 1.5f},         // halfway between columns 1 and 2
                     {2.0f, 1.0f, 6.5f},         // between four texels: (1.5 + 11.5) / 2
                     {1.75f, 0.5f, 1.25f},       // weight 0.25
                     {0.0f, 0.5f, 0.0f},         // the clamped neighbour is the edge texel
                     {4.0f, 2.5f, 23.0f},        // past the far corner
                     {1.8f, 0.5f, 1.30078125f},  // weight 0.3 kept as 77/256
                 });
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST_F(Textures, LinearWrapNormalisedBlendsAcrossTheEdges) {
  cudaArray_t array = MakeGrid();
  // Scaling comes before the half texel: x 0 gives 0 * 4 - 0.5 = -0.5, halfway between column -1,
  // which wraps to 3, and column 0. In row 1 that is (13 + 10) / 2 = 11.5. In the second read y
  // does the same between rows 2 and 0: (22 + 2) / 2 = 12.
  const cudaTextureObject_t t = MakeTexture(array, cudaAddressModeWrap, cudaFilterModeLinear, true);
  ExpectReads(t, {
                     {0.0f, 0.5f, 11.5f},    // columns 3 and 0 of row 1
                     {0.625f, 0.0f, 12.0f},  // rows 2 and 0 of column 2
                     {1.625f, 1.5f, 12.0f},  // a whole period further: the same
                     {0.375f, 0.5f, 11.0f},  // the centre of texel (1, 1)
                 });
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST_F(Textures, BorderAndMirrorAddressing) {
  cudaArray_t array = MakeGrid();
  // Positions outside the grid give the border colour: -0.5 falls in column -1, and 4.0 is the
  // first position past column 3.
  const cudaTextureObject_t border =
      MakeTexture(array, cudaAddressModeBorder, cudaFilterModePoint, false);
  ExpectReads(border, {{-0.5f, 1.0f, -7.0f}, {4.0f, 1.0f, -7.0f}, {3.5f, 2.5f, 23.0f}});
  // Mirroring needs normalised coordinates. Here x 1.1 * 4 = 4.4 is position 4 of the list below,
  // so column 3, and 1.3 * 4 = 5.2 is position 5, so column 2. Just below 0 the reflection meets
  // column 0 again.
  const cudaTextureObject_t mirror =
      MakeTexture(array, cudaAddressModeMirror, cudaFilterModePoint, true);
  // Columns 0 1 2 3 3 2 1 0 over [0, 2).
  ExpectReads(mirror, {{1.1f, 0.1f, 3.0f}, {1.3f, 0.1f, 2.0f}, {-0.1f, 0.1f, 0.0f}});
  EXPECT_EQ(cudaDestroyTextureObject(border), cudaSuccess);
  EXPECT_EQ(cudaDestroyTextureObject(mirror), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

// The turbulence volume's set-up: a float4 volume copied from device memory with a 3-D copy and
// read with wrap addressing, linear filtering and normalised coordinates.
TEST_F(Textures, Float4VolumeFromADeviceCopy) {
  const int n = 4;
  // The components x, y and z hold the texel's own indices and w its linear index, so a swapped
  // axis in the copy or in the read would show.
  std::vector<float4> texels(n * n * n);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        texels[(k * n + j) * n + i] = make_float4(i, j, k, i + 4.0f * j + 16.0f * k);
  float4* buffer = Upload(texels);
  const cudaChannelFormatDesc desc =
      cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  cudaArray_t array = nullptr;
  ASSERT_EQ(cudaMalloc3DArray(&array, &desc, make_cudaExtent(n, n, n)), cudaSuccess);
  cudaMemcpy3DParms copy{};
  // The pitch is in bytes, 4 * 16 = 64, while the extent below counts texels. The source is the
  // uploaded buffer, which is why the kind is device to device.
  copy.srcPtr = make_cudaPitchedPtr(buffer, n * sizeof(float4), n, n);
  copy.dstArray = array;
  copy.extent = make_cudaExtent(n, n, n);
  copy.kind = cudaMemcpyDeviceToDevice;
  ASSERT_EQ(cudaMemcpy3D(&copy), cudaSuccess);
  const cudaTextureObject_t t = MakeTexture(array, cudaAddressModeWrap, cudaFilterModeLinear, true);

  const std::vector<float> xyz = {
      1.5f / n,
      2.5f / n,
      3.5f / n,  // texel centre (1, 2, 3)
      0.0f,
      0.0f,
      0.0f,  // between texels 3 and 0 on every axis
      1.0f + 1.5f / n,
      -1.0f + 2.5f / n,
      2.0f + 3.5f / n,  // the first, a period away on each axis
      1.75f / n,
      2.5f / n,
      3.5f / n,  // a quarter texel along x
  };
  float4* out = Alloc<float4>(4);
  ASSERT_EQ(gputest::Sample3D(t, Upload(xyz), out, 4), cudaSuccess);
  const auto got = Download(out, 4);
  // Texel (1, 2, 3) has w = 1 + 4 * 2 + 16 * 3 = 57. At the origin each axis averages indices 3
  // and 0 to 1.5, so w = 1.5 * (1 + 4 + 16) = 31.5. The last read sits at 1.75 - 0.5 = 1.25 along
  // x, which adds 0.25 to x and to w.
  const float4 expected[4] = {
      {1, 2, 3, 57}, {1.5f, 1.5f, 1.5f, 31.5f}, {1, 2, 3, 57}, {1.25f, 2, 3, 57.25f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(got[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(got[i].y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(got[i].z, expected[i].z) << i;
    EXPECT_FLOAT_EQ(got[i].w, expected[i].w) << i;
  }
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST_F(Textures, IntegerElementAndNormalisedReads) {
  // As a 2 x 2 array the rows are 0, 100 and 200, 255.
  const unsigned char bytes[4] = {0, 100, 200, 255};
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<unsigned char>();
  cudaArray_t array = nullptr;
  ASSERT_EQ(cudaMallocArray(&array, &desc, 2, 2), cudaSuccess);
  ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, bytes, 2, 2, 2, cudaMemcpyHostToDevice), cudaSuccess);
  const cudaTextureObject_t element =
      MakeTexture(array, cudaAddressModeClamp, cudaFilterModePoint, false);
  int* ints = Alloc<int>(2);
  // The first read is column 0 of row 1, which is 200, and the second is column 1 of row 0, which
  // is 100. Element reads return the stored integers unscaled.
  ASSERT_EQ(gputest::Sample2DInt(element, Upload(std::vector<float>{0.5f, 1.5f}),
                                 Upload(std::vector<float>{1.5f, 0.5f}), ints, 2),
            cudaSuccess);
  EXPECT_EQ(Download(ints, 2), (std::vector<int>{200, 100}));
  // Normalised reads turn 0..255 into 0..1 and may be filtered.
  const cudaTextureObject_t unit = MakeTexture(array, cudaAddressModeClamp, cudaFilterModeLinear,
                                               false, cudaReadModeNormalizedFloat);
  // (1.5, 1.5) is the centre of the texel 255, which becomes 1. (1.0, 0.5) lies halfway between 0
  // and 100, so 50 / 255.
  ExpectReads(unit, {{1.5f, 1.5f, 1.0f}, {1.0f, 0.5f, 50.0f / 255.0f}});

  cudaResourceDesc res{};
  res.resType = cudaResourceTypeArray;
  res.res.array.array = array;
  // The zeroed description means element reads, and those return integers for this array, which
  // cannot be filtered linearly. The texture unit above may filter the same array because its
  // reads give floats.
  cudaTextureDesc tex{};
  tex.filterMode = cudaFilterModeLinear;
  cudaTextureObject_t bad = 0;
  EXPECT_EQ(cudaCreateTextureObject(&bad, &res, &tex, nullptr), cudaErrorInvalidFilterSetting);
  EXPECT_STREQ(cudaGetErrorString(cudaGetLastError()),
               "linear filtering not supported for non-float type");
  EXPECT_EQ(cudaDestroyTextureObject(element), cudaSuccess);
  EXPECT_EQ(cudaDestroyTextureObject(unit), cudaSuccess);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);

  const cudaChannelFormatDesc wide = cudaCreateChannelDesc<int>();
  ASSERT_EQ(cudaMallocArray(&array, &wide, 2, 2), cudaSuccess);
  // The description still holds the handle of the array freed above, so it has to be pointed at
  // the new one first.
  res.res.array.array = array;
  tex.filterMode = cudaFilterModePoint;
  // Normalised reads exist for 8 and 16 bit integers; this array has 32 bit ones, so the set-up is
  // refused even with point filtering.
  tex.readMode = cudaReadModeNormalizedFloat;
  EXPECT_EQ(cudaCreateTextureObject(&bad, &res, &tex, nullptr), cudaErrorInvalidNormSetting);
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
  cudaGetLastError();
}

TEST_F(Textures, ArgumentChecks) {
  cudaArray_t array = nullptr;
  // Float channels have 16 or 32 bits, so 24 is no valid format.
  const cudaChannelFormatDesc odd = cudaCreateChannelDesc(24, 0, 0, 0, cudaChannelFormatKindFloat);
  EXPECT_EQ(cudaMallocArray(&array, &odd, 4, 4), cudaErrorInvalidChannelDescriptor);
  // An array has one, two or four channels. Three are refused although each width is valid.
  const cudaChannelFormatDesc three =
      cudaCreateChannelDesc(32, 32, 32, 0, cudaChannelFormatKindFloat);
  EXPECT_EQ(cudaMallocArray(&array, &three, 4, 4), cudaErrorInvalidChannelDescriptor);
  const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float>();
  EXPECT_EQ(cudaMallocArray(&array, &desc, 0, 4), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMallocArray(nullptr, &desc, 4, 4), cudaErrorInvalidValue);
  ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 4), cudaSuccess);
  const float row[5] = {};
  // The row of 20 bytes is wider than the 4 * 4 = 16 bytes of an array row.
  EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, row, 20, 20, 1, cudaMemcpyHostToDevice),
            cudaErrorInvalidValue);  // wider than the array
  // Starting at row 3, two rows would need a row 4, and the array ends with row 3.
  EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 3, row, 16, 16, 2, cudaMemcpyHostToDevice),
            cudaErrorInvalidValue);  // past the last row
  // The source pitch of 8 is smaller than the width of 16, so the rows would overlap.
  EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, row, 8, 16, 1, cudaMemcpyHostToDevice),
            cudaErrorInvalidPitchValue);
  EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, row, 16, 16, 1, cudaMemcpyDeviceToDevice),
            cudaErrorInvalidValue);  // the source is not device memory
  cudaGetLastError();
  // Taken before the texture exists. The count is the same after the texture is made and the array
  // freed, so the storage is still held and the texture is not counted as an allocation of its
  // own.
  const size_t live = gpu::test::LiveAllocations();
  const cudaTextureObject_t t =
      MakeTexture(array, cudaAddressModeClamp, cudaFilterModePoint, false);
  // Freeing the array first leaves the texture readable until it is destroyed.
  EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
  EXPECT_EQ(gpu::test::LiveAllocations(), live);
  ExpectReads(t, {{0.5f, 0.5f, 0.0f}});
  // The handle died with the first cudaFreeArray, even though the texture still keeps the storage.
  EXPECT_EQ(cudaFreeArray(array), cudaErrorInvalidResourceHandle);
  // Counted afresh because ExpectReads has allocated buffers since live was taken. Destroying the
  // texture drops the count by one, the storage of the array it was the last to hold.
  const size_t withTexture = gpu::test::LiveAllocations();
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaSuccess);
  EXPECT_EQ(gpu::test::LiveAllocations(), withTexture - 1);
  // A texture handle is gone after one destruction, whereas freeing a null array below is accepted
  // and does nothing.
  EXPECT_EQ(cudaDestroyTextureObject(t), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaFreeArray(nullptr), cudaSuccess);
  cudaGetLastError();
}

}  // namespace
