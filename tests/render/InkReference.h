#pragma once
// A brute-force CPU ink renderer written from the renderer's formulas, and the device fixtures
// of the ink tests: host particles handed to the renderer as chunks, a state freed at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "render/InkRenderer.h"

namespace inktest {

struct Particles {
  std::vector<ixo::Vec> positions;
  std::vector<ixo::Vec> colours;
  std::vector<float> densities;
  void Add(ixo::Vec p, ixo::Vec c, float d) {
    positions.push_back(p);
    colours.push_back(c);
    densities.push_back(d);
  }
};

/// The image InkRenderImage should make of one source `particles` with `weight`.
std::vector<float> ReferenceImage(const InkSettings& settings, const Particles& particles,
                                  float weight);
/// The reference density grid and optical depth toward a light direction or a point.
std::vector<float> ReferenceDepth(int n, float h, const std::vector<float>& density,
                                  ixo::Vec direction, ixo::Vec point, bool towardPoint);

/// Device copies of host particles, handed to the renderer `chunks` chunks at a time.
class DeviceParticles {
 public:
  explicit DeviceParticles(const Particles& p);
  ~DeviceParticles();
  DeviceParticles(const DeviceParticles&) = delete;
  DeviceParticles& operator=(const DeviceParticles&) = delete;
  InkChunkSource Source(int chunks = 1) const;

 private:
  ixo::Vec* positions_ = nullptr;
  ixo::Vec* colours_ = nullptr;
  float* densities_ = nullptr;
  std::int64_t count_ = 0;
};

/// Bytes the state's buffers hold.
size_t StateBytes(const InkRenderState& state);
void FreeState(InkRenderState& state);

/// A camera at `pos` looking along +y, z up; a small image with a flat white background.
InkSettings TestSettings(int width, int height, ixo::Vec pos = {0.0f, -6.0f, 0.5f});

/// Every test starts with the CPU runtime at its defaults, ends with no error pending and with
/// nothing left on the device but the process-wide ink state.
class InkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  InkRenderState state_;

 private:
  size_t base_ = 0;
};

/// |a - b| within `rel` of the larger magnitude, channel by channel.
::testing::AssertionResult ImagesNear(const std::vector<float>& got, const std::vector<float>& want,
                                      double rel);

}  // namespace inktest
