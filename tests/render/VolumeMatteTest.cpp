// The volume look's matte raster: perspective-correct depth, near-plane clipping, no pixel cap,
// against rays cast through every pixel centre; and a slanted ground hiding the medium.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "render/IxoInkKernels.h"
#include "render/TnVolume.h"
#include "render/VolumeKernels.h"
#include "tests/render/VolumeReference.h"
#include "tests/render/VolumeScene.h"

namespace {

using volumetest::Cloud;
using volumetest::LookAt;
using volumetest::VolumeTest;

InkMatteTriangle Tri(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy,
                     float cz) {
  return InkMatteTriangle{{ax, ay, az}, {bx, by, bz}, {cx, cy, cz}, 0.0f};
}

class VolumeMatte : public VolumeTest {
 protected:
  // The raster's depth per pixel (infinity where nothing covers it) for the settings' camera.
  std::vector<double> Raster(const TnVolumeSettings& s) {
    const size_t pixels = static_cast<size_t>(s.width) * s.height;
    float* triangles = nullptr;
    std::uint32_t* depth = nullptr;
    EXPECT_EQ(cudaMalloc(&triangles, s.matteCount * sizeof(InkMatteTriangle)), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&depth, pixels * 4), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(triangles, s.mattes, s.matteCount * sizeof(InkMatteTriangle),
                         cudaMemcpyHostToDevice),
              cudaSuccess);
    EXPECT_EQ(cudaMemset(depth, 0x7F, pixels * 4), cudaSuccess);
    const auto v = [](const float(&a)[3]) { return tn::V3{a[0], a[1], a[2]}; };
    EXPECT_EQ(tn::LaunchMatte(triangles, s.matteCount, v(s.camPos), v(s.camRight), v(s.camUp),
                              v(s.camForward), s.tanHalfFov, s.height * s.tanHalfFov / s.width,
                              s.width, s.height, depth),
              cudaSuccess);
    std::vector<std::uint32_t> bits(pixels);
    EXPECT_EQ(cudaMemcpy(bits.data(), depth, pixels * 4, cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(triangles);
    cudaFree(depth);
    std::vector<double> out(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      float f;
      std::memcpy(&f, &bits[i], 4);
      out[i] = bits[i] == 0x7F7F7F7Fu ? INFINITY : f;
    }
    return out;
  }

  // Same pixels but for centres on an edge, same depths within 1e-5 relative.
  void ExpectAgreement(const TnVolumeSettings& s, int* covered = nullptr) {
    const std::vector<double> got = Raster(s);
    std::vector<double> want;
    std::vector<bool> edge;
    volumetest::RefMatteDepth(s, tn::kVolumeNear, want, edge);
    int bad = 0, hits = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (edge[i]) continue;
      const bool same =
          std::isinf(want[i]) ? std::isinf(got[i]) : std::fabs(got[i] - want[i]) <= 1e-5 * want[i];
      if (!same && ++bad <= 5)
        ADD_FAILURE() << "pixel " << i % s.width << "," << i / s.width << ": " << got[i] << " vs "
                      << want[i];
      hits += !std::isinf(want[i]);
    }
    EXPECT_EQ(bad, 0);
    if (covered != nullptr) *covered = hits;
  }
};

TnVolumeSettings Camera(int width, int height) {
  TnVolumeSettings s;
  s.width = width;
  s.height = height;
  s.tanHalfFov = 0.6f;
  LookAt(s, 0.3f, -8.0f, 1.5f, 0.0f, 0.0f, 0.5f);
  return s;
}

TEST_F(VolumeMatte, AgreesWithRaysThroughEveryPixelCentre) {
  std::vector<InkMatteTriangle> tris = {
      Tri(-2, 0, -1, 2, 3, -1, 0, 1, 3),                    // slanted, receding
      Tri(1, -2, 0, 3, 6, 2, 1.5f, 10, -2),                 // long, steeply receding
      Tri(-3, 1, 2, -1, 1, 2.5f, -2, 4, 0.5f),              // partly behind the first
      Tri(-0.5f, -7.9f, 1, 0.5f, -6, 2, 1, -9, 0.5f),       // one corner behind the camera
      Tri(0.2f, -2, 0.2f, 0.6f, -2, 0.2f, 0.4f, -2, 0.6f),  // small, facing the camera
  };
  TnVolumeSettings s = Camera(64, 48);
  s.mattes = tris.data();
  s.matteCount = static_cast<std::int64_t>(tris.size());
  int covered = 0;
  ExpectAgreement(s, &covered);
  EXPECT_GT(covered, 500);
}

// The ink renderer's raster on the same triangles and camera: the same pixels (but for centres
// on an edge) at the same depths, for triangles beyond both near planes.
TEST_F(VolumeMatte, AgreesWithTheInkRenderersRaster) {
  std::vector<InkMatteTriangle> tris = {
      Tri(-2, 0, -1, 2, 3, -1, 0, 1, 3),
      Tri(1, -2, 0, 3, 6, 2, 1.5f, 10, -2),
      Tri(-3, 1, 2, -1, 1, 2.5f, -2, 4, 0.5f),
      Tri(0.2f, -2, 0.2f, 0.6f, -2, 0.2f, 0.4f, -2, 0.6f),
  };
  TnVolumeSettings s = Camera(64, 48);
  s.mattes = tris.data();
  s.matteCount = static_cast<std::int64_t>(tris.size());
  const std::vector<double> volume = Raster(s);
  const size_t pixels = volume.size();
  float* triangles = nullptr;
  std::int32_t* depth = nullptr;
  ASSERT_EQ(cudaMalloc(&triangles, tris.size() * sizeof(InkMatteTriangle)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&depth, 2 * pixels * 4), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(triangles, tris.data(), tris.size() * sizeof(InkMatteTriangle),
                       cudaMemcpyHostToDevice),
            cudaSuccess);
  ink::Camera cam{};
  for (int a = 0; a < 3; ++a) {
    cam.pos[a] = s.camPos[a];
    cam.right[a] = s.camRight[a];
    cam.up[a] = s.camUp[a];
    cam.forward[a] = s.camForward[a];
  }
  cam.tanHalfFov = s.tanHalfFov;
  EXPECT_EQ(ink::FillMatte(depth, 2 * static_cast<std::int64_t>(pixels)), cudaSuccess);
  EXPECT_EQ(ink::MatteRaster(triangles, s.matteCount, cam, s.height * s.tanHalfFov / s.width,
                             s.width, s.height, depth),
            cudaSuccess);
  std::vector<std::int32_t> bits(2 * pixels);
  EXPECT_EQ(cudaMemcpy(bits.data(), depth, bits.size() * 4, cudaMemcpyDeviceToHost), cudaSuccess);
  cudaFree(triangles);
  cudaFree(depth);
  std::vector<double> want;
  std::vector<bool> edge;
  volumetest::RefMatteDepth(s, tn::kVolumeNear, want, edge);
  int bad = 0, hits = 0;
  for (size_t i = 0; i < pixels; ++i) {
    float f;
    std::memcpy(&f, &bits[2 * i], 4);
    const double inkDepth = f >= ink::kNoMatte ? INFINITY : f;
    if (edge[i]) continue;
    const bool same = std::isinf(inkDepth) ? std::isinf(volume[i])
                                           : std::fabs(volume[i] - inkDepth) <= 1e-5 * inkDepth;
    if (!same && ++bad <= 5)
      ADD_FAILURE() << "pixel " << i % s.width << "," << i / s.width << ": " << volume[i]
                    << " vs the ink raster's " << inkDepth;
    hits += !std::isinf(inkDepth);
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(hits, 200);
}

// The table of the near plane: a triangle wholly nearer than 0.5 m leaves every pixel; one
// reaching across it keeps its part beyond; one through the camera's own plane likewise.
TEST_F(VolumeMatte, NearPlaneClipsRatherThanDrops) {
  struct Case {
    const char* what;
    InkMatteTriangle tri;
    bool some;
  };
  // Camera at the origin looking along +y.
  const Case cases[] = {
      {"all nearer", Tri(-0.3f, 0.2f, -0.2f, 0.3f, 0.4f, -0.2f, 0.0f, 0.3f, 0.3f), false},
      {"across", Tri(-0.5f, 0.2f, -0.5f, 0.5f, 0.3f, -0.5f, 0.0f, 3.0f, 0.5f), true},
      {"two corners nearer", Tri(-1, 0.1f, -1, 1, 0.1f, -1, 0, 4.0f, 0.8f), true},
      {"behind the camera", Tri(-5, -3, -1, 5, -3, -1, 0, 6, -1), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TnVolumeSettings s;
    s.width = 40;
    s.height = 30;
    s.tanHalfFov = 0.7f;
    LookAt(s, 0, 0, 0, 0, 1, 0);
    s.mattes = &k.tri;
    s.matteCount = 1;
    int covered = 0;
    ExpectAgreement(s, &covered);
    EXPECT_EQ(covered > 0, k.some);
  }
}

TEST_F(VolumeMatte, TriangleOverFourMillionPixelsIsRasterised) {
  TnVolumeSettings s;
  s.width = 2200;
  s.height = 2000;
  LookAt(s, 0, 0, 0, 0, 1, 0);
  const InkMatteTriangle tri = Tri(-100, 10, -100, 100, 10, -100, 0, 10, 200);
  s.mattes = &tri;
  s.matteCount = 1;
  const std::vector<double> depth = Raster(s);
  size_t off = 0;
  for (const double d : depth) off += !(std::fabs(d - 10.0) <= 1e-5);
  EXPECT_EQ(off, 0u) << "of " << depth.size() << " pixels";
}

// Ground z = 0 under a camera looking a little down; the medium lies below the ground, so
// wherever the ground is seen nothing of it may show. Depth interpolated linearly on the
// screen would sit metres behind the ground on the near triangle and let it through.
TEST_F(VolumeMatte, SlantedGroundHidesTheMediumBehindIt) {
  Cloud c;
  for (int i = -20; i <= 20; ++i)
    for (int j = -20; j <= 20; ++j)
      for (int k = 0; k < 4; ++k)
        c.Add(0.3f * i, 0.3f * j, -0.9f - 0.3f * k, 0.8f, 0.8f, 0.8f, 1.0f);
  TnVolumeSettings s;
  c.Use(s);
  s.halfExtent = 10.0f;
  s.cells = 64;
  s.density = 0.05f;
  s.width = 64;
  s.height = 40;
  s.tanHalfFov = 0.8f;
  LookAt(s, 0.0f, -9.0f, 0.7f, 0.0f, 0.0f, -0.6f);
  std::vector<float> bg(4 * 64 * 40, 0.5f);
  s.background = bg.data();
  std::vector<float> open;
  std::string error;
  ASSERT_TRUE(TnVolumeRender(s, open, error)) << error;
  float shown = 0.0f;
  for (size_t i = 3; i < open.size(); i += 4) shown = std::max(shown, open[i] - 0.5f);
  ASSERT_GT(shown, 0.2f) << "without the ground the medium shows";
  const float g = 200.0f;
  const std::vector<InkMatteTriangle> ground = {Tri(-g, -g, 0, g, -g, 0, g, g, 0),
                                                Tri(-g, -g, 0, g, g, 0, -g, g, 0)};
  s.mattes = ground.data();
  s.matteCount = 2;
  std::vector<float> hidden;
  ASSERT_TRUE(TnVolumeRender(s, hidden, error)) << error;
  for (size_t i = 0; i < hidden.size(); ++i) ASSERT_EQ(hidden[i], 0.5f) << "pixel " << i / 4;
}

}  // namespace
