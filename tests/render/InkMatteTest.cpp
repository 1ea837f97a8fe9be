// Mattes: scene triangles hide the particles behind them by perspective-correct view depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/InkRenderer.h"
#include "tests/render/InkReference.h"

namespace {

using inktest::DeviceParticles;
using inktest::InkTest;
using inktest::Particles;
using inktest::TestSettings;

class InkMatte : public InkTest {
 protected:
  // A camera at the origin looking along +y, z up, 48 x 32 pixels.
  InkSettings Camera() const {
    InkSettings s = TestSettings(48, 32, ixo::Vec{0.0f, 0.0f, 0.0f});
    s.halfExtent = 40.0f;
    return s;
  }
  // True when the one particle at p changes the image (it is not hidden).
  bool Seen(const InkSettings& s, ixo::Vec p) {
    Particles parts;
    parts.Add(p, ixo::Vec{0.2f, 0.3f, 0.4f}, 1.0f);
    DeviceParticles device(parts);
    std::vector<float> image;
    std::string error;
    EXPECT_TRUE(InkRenderImage(state_, s, {device.Source()}, {0.05f}, image, error)) << error;
    for (float v : image)
      if (v != 1.0f) return true;
    return false;
  }
  // The point at view depth z on the ray through the centre of pixel (px, py).
  static ixo::Vec OnPixelRay(const InkSettings& s, int px, int py, float z) {
    const float tanV = s.height * s.tanHalfFov / s.width;
    const float sx = ((px + 0.5f) / s.width - 0.5f) * 2.0f;
    const float sy = (0.5f - (py + 0.5f) / s.height) * 2.0f;
    return ixo::Vec{z * s.tanHalfFov * sx, z, z * tanV * sy};
  }
  float MatteDepthAt(int px, int py, int layer, int width) {
    std::int32_t bits = 0;
    EXPECT_EQ(cudaMemcpy(&bits, state_.matteDepth + 2 * (py * width + px) + layer, 4,
                         cudaMemcpyDeviceToHost),
              cudaSuccess);
    float depth;
    std::memcpy(&depth, &bits, 4);
    return depth;
  }
};

TEST_F(InkMatte, AParticleAtTheMattesDepthIsNotHiddenTheNextFloatIs) {
  InkSettings s = Camera();
  const InkMatteTriangle wall{{-20, 4, -20}, {20, 4, -20}, {0, 4, 20}, 0};
  s.mattes = &wall;
  s.matteCount = 1;
  ASSERT_TRUE(Seen(s, ixo::Vec{0.0f, 2.0f, 0.0f}));
  // Straight ahead projects to (23.5, 15.5): its nearest pixel is (24, 16).
  const float depth = MatteDepthAt(24, 16, 0, 48);
  EXPECT_NEAR(depth, 4.0f, 1e-5f);
  EXPECT_EQ(MatteDepthAt(24, 16, 1, 48), ink::kNoMatte) << "layer 1 only for layered mattes";
  EXPECT_TRUE(Seen(s, ixo::Vec{0.0f, depth, 0.0f}));
  EXPECT_FALSE(Seen(s, ixo::Vec{0.0f, std::nextafter(depth, 1e30f), 0.0f}));
  s.matteCount = 0;
  EXPECT_TRUE(Seen(s, ixo::Vec{0.0f, 10.0f, 0.0f})) << "no mattes, nothing hidden";
}

TEST_F(InkMatte, ASlantedTriangleHidesByPerspectiveCorrectDepth) {
  InkSettings s = Camera();
  // Receding from 2 m on the left to 20 m on the right; at the test pixel screen-linear
  // interpolation of depth would be far off the plane's true depth.
  const InkMatteTriangle slant{{-3, 2, -10}, {-3, 2, 10}, {30, 20, 0}, 0};
  s.mattes = &slant;
  s.matteCount = 1;
  const int px = 30, py = 16;
  // The plane x = -3 + 33 (y - 2) / 18 met by the ray through the pixel.
  const ixo::Vec unit = OnPixelRay(s, px, py, 1.0f);
  const double t = (-3.0 + 33.0 * -2.0 / 18.0) / (unit.x - 33.0 / 18.0 * unit.y);
  const float depth = static_cast<float>(t);
  ASSERT_GT(depth, 2.0f);
  EXPECT_TRUE(Seen(s, OnPixelRay(s, px, py, 0.99f * depth)));
  EXPECT_FALSE(Seen(s, OnPixelRay(s, px, py, 1.01f * depth)));
  EXPECT_NEAR(MatteDepthAt(px, py, 0, 48), depth, 1e-3f * depth);
}

TEST_F(InkMatte, AGroundPlaneReachingBehindTheCameraHidesWhatLiesBeyond) {
  InkSettings s = Camera();
  s.camPos[2] = 1.0f;
  // Two triangles of ground at z = 0 around the camera: every one has corners behind it.
  const InkMatteTriangle ground[2] = {{{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, 0},
                                      {{-100, -100, 0}, {100, 100, 0}, {-100, 100, 0}, 0}};
  s.mattes = ground;
  s.matteCount = 2;
  EXPECT_FALSE(Seen(s, ixo::Vec{0.0f, 10.0f, -1.0f})) << "under the ground";
  EXPECT_FALSE(Seen(s, ixo::Vec{-2.0f, 6.0f, -0.5f}));
  EXPECT_TRUE(Seen(s, ixo::Vec{0.0f, 10.0f, 1.5f})) << "above the ground";
  EXPECT_TRUE(Seen(s, ixo::Vec{0.0f, 10.0f, 0.2f})) << "on the ground's near side";
  const InkMatteTriangle behind{{-5, -4, -5}, {5, -4, -5}, {0, -4, 5}, 0};
  s.mattes = &behind;
  s.matteCount = 1;
  EXPECT_TRUE(Seen(s, ixo::Vec{0.0f, 10.0f, 1.0f})) << "a matte wholly behind the camera";
}

TEST_F(InkMatte, LayeredMattesWriteBothLayers) {
  InkSettings s = Camera();
  const InkMatteTriangle wall{{-20, 4, -20}, {20, 4, -20}, {0, 4, 20}, 1.0f};
  s.mattes = &wall;
  s.matteCount = 1;
  ASSERT_TRUE(Seen(s, ixo::Vec{0.0f, 2.0f, 0.0f}));
  EXPECT_EQ(MatteDepthAt(24, 16, 1, 48), MatteDepthAt(24, 16, 0, 48));
}

}  // namespace
