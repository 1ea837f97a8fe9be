/*
 * Checks the float-to-16-bit conversion behind PNG output against a plain double-precision
 * evaluation of the sRGB curve. Reference is the yardstick: fixed cases pin known values, then
 * sweeps compare the two near code boundaries and at the ends of both segments. Floats are walked
 * by bit pattern, because adjacent positive floats have adjacent integer patterns. The last tests
 * call the conversion from several threads and check the byte order of encoded pixels.
 */
#include "render/PngSample.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The transfer as written, evaluated directly in double precision.
std::uint16_t Reference(float v) {
  // Written as a negated comparison so that NaN, which fails v > 0, also gives 0.
  if (!(v > 0.0f)) return 0;
  const double m = std::min(double(v), 1.0);
  // The segment is chosen on the float, so 0.0031308f itself stays linear; infinity is already
  // clamped to 1 here.
  const double s = v <= 0.0031308f ? 12.92 * m : 1.055 * std::pow(m, 1.0 / 2.4) - 0.055;
  return std::uint16_t(s * 65535.0 + 0.5);
}

float FromBits(std::uint32_t b) {
  return std::bit_cast<float>(b);
}
std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

}  // namespace

TEST(PngSample, ColourTableCases) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    std::uint16_t sample;
  };
  const Case cases[] = {
      {-1.0f, 0},         {-0.0f, 0},     {0.0f, 0},          {1e-7f, 0},    {0.001f, 847},
      {0.0031308f, 2651}, {0.25f, 35199}, {0.5f, 48192},      {1.0f, 65535}, {1.5f, 65535},
      {inf, 65535},       {-inf, 0},      {std::nanf(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PngColourSample(c.v), c.sample) << c.v;
  // The limit itself is still on the linear segment.
  EXPECT_EQ(PngColourSample(0.0031308f), std::uint16_t(12.92 * double(0.0031308f) * 65535.0 + 0.5));
}

TEST(PngSample, AlphaCases) {
  struct Case {
    float a;
    std::uint16_t sample;
  };
  const Case cases[] = {{0.5f, 32768},  {0.0f, 0},  {-0.5f, 0}, {1.0f, 65535},     {7.0f, 65535},
                        {0.25f, 16384}, {1e-6f, 0}, {1e-5f, 1}, {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(PngAlphaSample(c.a), c.sample) << c.a;
}

TEST(PngSample, TableEqualsTheDirectTransferAtEveryCodeBoundary) {
  // Around the float where each code begins, then an even sweep and both segment ends.
  for (int k = 1; k <= 65535; ++k) {
    // Adding 0.5 and truncating makes code k begin at (k - 0.5) / 65535; code 1 thus begins near v
    // = 5.9e-7.
    const double s = (k - 0.5) / 65535.0;
    const double m = s <= 12.92 * 0.0031308 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    const std::uint32_t b = Bits(float(m));
    // Twelve floats either side cover the rounding in the inverse, so the real step lies inside
    // the range.
    for (std::uint32_t i = b - 12; i <= b + 12; ++i) {
      ASSERT_EQ(PngColourSample(FromBits(i)), Reference(FromBits(i))) << FromBits(i);
    }
  }
  for (std::uint32_t b = 0; b <= Bits(1.0f); b += 997) {
    ASSERT_EQ(PngColourSample(FromBits(b)), Reference(FromBits(b))) << FromBits(b);
  }
  for (std::uint32_t b = Bits(0.0031308f) - 2000; b <= Bits(0.0031308f) + 2000; ++b) {
    ASSERT_EQ(PngColourSample(FromBits(b)), Reference(FromBits(b))) << FromBits(b);
  }
  for (std::uint32_t b = Bits(1.0f) - 4000; b <= Bits(1.0f) + 10; ++b) {
    ASSERT_EQ(PngColourSample(FromBits(b)), Reference(FromBits(b))) << FromBits(b);
  }
}

TEST(PngSample, FirstUseFromManyThreadsAgrees) {
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int i = 0; i < 20000; ++i) {
        const float v = float(i * 8 + t) / 160000.0f;
        // Each thread counts in its own element, so no lock is needed; the counts are read after
        // the joins.
        if (PngColourSample(v) != Reference(v)) ++mismatches[size_t(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(PngSample, EncodesPixelsBigEndian) {
  const float rgba[8] = {1.0f, 0.0f, 0.5f, 0.5f, 2.0f, -1.0f, 0.25f, 1.0f};
  unsigned char out[16];
  PngEncodeRgba16(rgba, 2, out);
  // Colour 0.5 is 48192 = 0xBC40, but alpha 0.5 is linear: 32768 = 0x8000.
  const unsigned char expected[16] = {0xFF, 0xFF, 0x00, 0x00, 0xBC, 0x40, 0x80, 0x00,
                                      0xFF, 0xFF, 0x00, 0x00, 0x89, 0x7F, 0xFF, 0xFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}
