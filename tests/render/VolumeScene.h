#pragma once
// Hand-built particle sets and cameras for the volume look's tests, and a fixture that starts
// and ends every test with the GPU layer at its defaults and no device memory left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "render/VolumeSettings.h"

namespace volumetest {

struct Cloud {
  std::vector<float> positions, colours, weights;
  void Add(float x, float y, float z, float r, float g, float b, float w) {
    positions.insert(positions.end(), {x, y, z});
    colours.insert(colours.end(), {r, g, b});
    weights.push_back(w);
  }
  void Use(TnVolumeSettings& s) const {
    s.positions = positions.data();
    s.colours = colours.data();
    s.weights = weights.data();
    s.count = static_cast<std::int64_t>(weights.size());
  }
};

inline void Normalise(float (&v)[3]) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (float& c : v) c /= l;
}

/// Camera at `eye` looking at `target`, image up near world +z (or +y when looking along z).
inline void LookAt(TnVolumeSettings& s, float ex, float ey, float ez, float tx, float ty,
                   float tz) {
  float f[3] = {tx - ex, ty - ey, tz - ez};
  Normalise(f);
  float worldUp[3] = {0.0f, 0.0f, 1.0f};
  if (std::fabs(f[2]) > 0.99f) worldUp[1] = 1.0f, worldUp[2] = 0.0f;
  float r[3] = {f[1] * worldUp[2] - f[2] * worldUp[1], f[2] * worldUp[0] - f[0] * worldUp[2],
                f[0] * worldUp[1] - f[1] * worldUp[0]};
  Normalise(r);
  const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                      r[0] * f[1] - r[1] * f[0]};
  const float e[3] = {ex, ey, ez};
  for (int i = 0; i < 3; ++i) {
    s.camPos[i] = e[i];
    s.camForward[i] = f[i];
    s.camRight[i] = r[i];
    s.camUp[i] = u[i];
  }
}

class VolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::test::Reset();
    cudaGetLastError();
    bytes_ = gpu::test::LiveBytes();
  }
  void TearDown() override {
    gpu::test::Reset();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "an error was left pending";
    EXPECT_EQ(gpu::test::LiveBytes(), bytes_) << "device memory leaked";
  }
  size_t StartBytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

}  // namespace volumetest
