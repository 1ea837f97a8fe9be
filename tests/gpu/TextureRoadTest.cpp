// The inline reads of the solvers' texture set-ups give the very bits of the general read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "tests/gpu/GpuFixture.h"

namespace {

struct Layout {
  const char* name;
  int channels;
  int dimensions;
  bool linear;  // linear, wrap, normalised; else point, clamp, unnormalised
};

class TextureRoads : public GpuTest, public ::testing::WithParamInterface<Layout> {
 protected:
  // Make can stop at a failed ASSERT with one handle or both still unset, so each is tested before
  // it is released. The texture goes before the array it reads, and the base class comes last.
  void TearDown() override {
    if (texture_ != 0) {
      EXPECT_EQ(cudaDestroyTextureObject(texture_), cudaSuccess);
    }
    if (array_ != nullptr) {
      EXPECT_EQ(cudaFreeArray(array_), cudaSuccess);
    }
    GpuTest::TearDown();
  }

  // Sizes that are not powers of two, so that a wrap by masking would show.
  void Make(const Layout& s) {
    size_[0] = 7;
    // A size of 0 marks an axis that the array does not have. Where texels or rows are counted,
    // std::max(size, 1) turns it into a single layer.
    size_[1] = s.dimensions >= 2 ? 5 : 0;
    size_[2] = s.dimensions >= 3 ? 6 : 0;
    // The largest case has 7 * 5 * 6 = 210 texels, or 840 floats with four channels.
    const size_t texels = size_t{7} * std::max(size_[1], 1) * std::max(size_[2], 1);
    std::vector<float> values(texels * s.channels);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (float& v : values) v = u(random);
    const int bits = 32;
    // A width of 0 bits switches a channel off, so one channel gives 32, 0, 0, 0.
    const cudaChannelFormatDesc desc =
        cudaCreateChannelDesc(bits, s.channels > 1 ? bits : 0, s.channels > 2 ? bits : 0,
                              s.channels > 3 ? bits : 0, cudaChannelFormatKindFloat);
    ASSERT_EQ(cudaMalloc3DArray(&array_, &desc, make_cudaExtent(size_[0], size_[1], size_[2])),
              cudaSuccess);
    cudaMemcpy3DParms copy{};
    // The pitch is in bytes, 7 * 4 * 4 = 112 for four channels, while the extent of the copy below
    // is in texels.
    const size_t rowBytes = size_t{7} * s.channels * sizeof(float);
    copy.srcPtr = make_cudaPitchedPtr(values.data(), rowBytes, 7, std::max(size_[1], 1));
    copy.dstArray = array_;
    copy.extent = make_cudaExtent(7, std::max(size_[1], 1), std::max(size_[2], 1));
    copy.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&copy), cudaSuccess);
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = array_;
    cudaTextureDesc tex{};
    for (auto& mode : tex.addressMode) mode = s.linear ? cudaAddressModeWrap : cudaAddressModeClamp;
    tex.filterMode = s.linear ? cudaFilterModeLinear : cudaFilterModePoint;
    tex.readMode = cudaReadModeElementType;
    tex.normalizedCoords = s.linear ? 1 : 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture_, &res, &tex, nullptr), cudaSuccess);
  }

  // Coordinates of every kind: inside, far outside, on texel edges and centres, just below 0 and
  // 1, huge, and not finite.
  std::vector<float> Coordinates(int axis, bool linear) const {
    const float n = static_cast<float>(std::max(size_[axis], 1));
    // The width of one texel in the coordinates of the texture: 1/7 on the first axis when
    // normalised, 1 otherwise. Multiples of it hit the same edges and centres in both set-ups.
    const float unit = linear ? 1.0f / n : 1.0f;
    std::vector<float> c = {0.0f,
                            -0.0f,
                            1e-10f,
                            -1e-10f,
                            0.5f * unit,
                            unit,
                            -unit,
                            1.0f,
                            0.99999994f,
                            1e20f,
                            -1e20f,
                            3e7f,
                            NAN,
                            INFINITY,
                            -INFINITY,
                            n * unit,
                            n * unit + 0.25f * unit};
    // Steps of an eighth of the axis, from -1.5 to 3.5 times its length. That crosses several
    // periods of the wrap and lies well outside the clamped range on both sides.
    for (int i = 0; i <= 40; ++i) c.push_back((static_cast<float>(i) / 8.0f - 1.5f) * n * unit);
    // The seed is fixed for each axis, so a failure repeats, and the axes do not share one random
    // list.
    std::mt19937 random(static_cast<unsigned>(axis) + 5);
    std::uniform_real_distribution<float> u(-2.5f * n * unit, 2.5f * n * unit);
    for (int i = 0; i < 60; ++i) c.push_back(u(random));
    return c;
  }

  cudaArray_t array_ = nullptr;
  cudaTextureObject_t texture_ = 0;
  int size_[3] = {0, 0, 0};
};

// Compares bytes and not values: a NaN equals a NaN with the same bits, and 0.0f differs from
// -0.0f, the reverse of what == would say. T must hold at least the given number of floats.
template <class T>
bool SameBits(const T& a, const float4& general, int channels) {
  const float all[4] = {general.x, general.y, general.z, general.w};
  return std::memcmp(&a, all, static_cast<size_t>(channels) * sizeof(float)) == 0;
}

TEST_P(TextureRoads, InlineReadMatchesTheGeneralRead) {
  const Layout s = GetParam();
  Make(s);
  // A failed ASSERT inside Make returns from Make alone, so the test has to stop here by itself.
  ASSERT_NE(texture_, 0u);
  const std::vector<float> xs = Coordinates(0, s.linear);
  // An axis that the texture lacks gets the single coordinate 0.
  const std::vector<float> ys = s.dimensions >= 2 ? Coordinates(1, s.linear) : std::vector{0.0f};
  const std::vector<float> zs = s.dimensions >= 3 ? Coordinates(2, s.linear) : std::vector{0.0f};
  int checked = 0;
  for (size_t a = 0; a < xs.size(); ++a) {
    // Each list has 17 + 41 + 60 = 118 coordinates. A volume takes every third y and every fifth
    // z, so it makes 118 * 40 * 24 = 113280 reads and not 118 cubed.
    for (size_t b = 0; b < ys.size(); b += (s.dimensions == 3 ? 3 : 1)) {
      for (size_t c = 0; c < zs.size(); c += 5) {
        // Adding a shifts the y and z lists along with x, so entries that the strides skip for one
        // x are reached with another.
        const float x = xs[a], y = ys[(b + a) % ys.size()], z = zs[(c + a) % zs.size()];
        // The general read is the reference: a float4 whose first component alone counts when the
        // texture has one channel.
        const float4 general = gpu::cpu::TexelFloat(texture_, x, y, z);
        bool same = false;
        if (s.channels == 4) {
          const float4 v = s.dimensions == 3   ? tex3D<float4>(texture_, x, y, z)
                           : s.dimensions == 2 ? tex2D<float4>(texture_, x, y)
                                               : tex1D<float4>(texture_, x);
          same = SameBits(v, general, 4);
        } else {
          const float v = s.dimensions == 3   ? tex3D<float>(texture_, x, y, z)
                          : s.dimensions == 2 ? tex2D<float>(texture_, x, y)
                                              : tex1D<float>(texture_, x);
          same = SameBits(v, general, 1);
        }
        ASSERT_TRUE(same) << s.name << " at (" << x << ", " << y << ", " << z << ")";
        ++checked;
      }
    }
  }
  // Shows that the loops really ran. A line makes 118 reads, the fewest of the layouts.
  EXPECT_GT(checked, 100);
}

INSTANTIATE_TEST_SUITE_P(SolverSetUps, TextureRoads,
                         ::testing::Values(Layout{"float4 volume, linear wrap", 4, 3, true},
                                           Layout{"float volume, linear wrap", 1, 3, true},
                                           Layout{"float4 plane, linear wrap", 4, 2, true},
                                           Layout{"float line, linear wrap", 1, 1, true},
                                           Layout{"float plane, point clamp", 1, 2, false},
                                           Layout{"float4 volume, point clamp", 4, 3, false},
                                           Layout{"float line, point clamp", 1, 1, false}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ within the suite. "float line, linear wrap" becomes
                           // float_line__linear_wrap.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
