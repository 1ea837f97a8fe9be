#pragma once
// Every solver test starts and ends with the GPU runtime at its defaults, no error pending and no
// device memory or texture left behind; helpers build contexts, particle pools and vortices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "sim/kernels/KernelRecords.h"
#include "sim/kernels/ParticleSolver.h"
#include "sim/kernels/SimContext.h"

namespace simtest {

struct ContextDeleter {
  void operator()(TnSimContext* c) const { TnDestroySim(c); }
};
using Context = std::unique_ptr<TnSimContext, ContextDeleter>;

/// A vortex without any wind: every term is zero.
inline tn::VortexParams StillAir() {
  tn::VortexParams p;
  p.maxWind = 0.0f;
  p.inflow = 0.0f;
  p.updraft = 0.0f;
  p.mesoWind = 0.0f;
  p.turbLarge = p.turbMedium = p.turbSmall = 0.0f;
  p.suctionCount = 0;
  return p;
}

/// Particle settings that emit nothing.
inline TnParticleSettings NoBirths(int capacity) {
  TnParticleSettings s;
  s.capacity = capacity;
  s.dustRate = s.debrisRate = s.cloudRate = 0.0f;
  return s;
}

/// One particle of a hand-made pool.
struct Particle {
  float x = 0, y = 0, z = 0, age = 0;
  float vx = 0, vy = 0, vz = 0, life = 100;
  uint32_t tag = 0;
};

inline uint32_t Tag(uint32_t kind, uint32_t colour = 0) {
  return kind << 24 | colour;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::test::Reset();
    (void)cudaGetLastError();
    allocations_ = gpu::test::LiveAllocations();
    textures_ = gpu::test::LiveTextures();
    // Against the real runtime the solver needs a device; without one every call fails with
    // the runtime's error (as test_gpu_cuda, these tests then have nothing to check).
    if (!gpu::test::Available()) {
      int devices = 0;
      if (cudaGetDeviceCount(&devices) != cudaSuccess || devices < 1) {
        (void)cudaGetLastError();
        GTEST_SKIP() << "no usable CUDA device";
      }
    }
  }
  void TearDown() override {
    // A skipped test ran nothing; the runtime's failed start stays pending.
    if (IsSkipped()) return;
    gpu::test::Reset();
    for (void* p : owned_) EXPECT_EQ(cudaFree(p), cudaSuccess);
    owned_.clear();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "a test left an error pending";
    EXPECT_EQ(gpu::test::LiveAllocations(), allocations_) << "device memory leaked";
    EXPECT_EQ(gpu::test::LiveTextures(), textures_) << "texture objects leaked";
  }

  bool HooksAvailable() const { return gpu::test::Available(); }

  Context Create(const TnParticleSettings& particles, const TnGridSettings& grid = {}) {
    std::string error;
    Context c(TnCreateSim(particles, grid, &error));
    EXPECT_TRUE(c) << error;
    return c;
  }
  Context Create(int capacity) { return Create(NoBirths(capacity)); }

  template <class T>
  T* Alloc(size_t count) {
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, count * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemset(p, 0, count * sizeof(T)), cudaSuccess);
    owned_.push_back(p);
    return static_cast<T*>(p);
  }
  template <class T>
  T* Upload(const std::vector<T>& host) {
    T* device = Alloc<T>(host.size());
    EXPECT_EQ(cudaMemcpy(device, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice),
              cudaSuccess);
    return device;
  }
  template <class T>
  std::vector<T> Download(const T* device, size_t count) {
    std::vector<T> host(count);
    EXPECT_EQ(cudaMemcpy(host.data(), device, count * sizeof(T), cudaMemcpyDeviceToHost),
              cudaSuccess);
    return host;
  }

  /// A device pool of `capacity` slots, all dead, then the given particles in slots 0, 1, ...
  tn::PartD Pool(int capacity, const std::vector<Particle>& particles = {}) {
    tn::PartD d{};
    d.capacity = capacity;
    d.pos = Alloc<float4>(capacity);
    d.vel = Alloc<float4>(capacity);
    d.tag = Alloc<uint32_t>(capacity);
    Fill(d, particles);
    return d;
  }
  /// Writes the particles into slots 0, 1, ...; the other slots die.
  void Fill(const tn::PartD& d, const std::vector<Particle>& particles) {
    std::vector<float4> pos(d.capacity, make_float4(0, 0, 0, -1));
    std::vector<float4> vel(d.capacity, make_float4(0, 0, 0, 0));
    std::vector<uint32_t> tag(d.capacity, 0);
    for (size_t i = 0; i < particles.size() && i < pos.size(); ++i) {
      const Particle& p = particles[i];
      pos[i] = make_float4(p.x, p.y, p.z, p.age);
      vel[i] = make_float4(p.vx, p.vy, p.vz, p.life);
      tag[i] = p.tag;
    }
    const size_t n = static_cast<size_t>(d.capacity);
    EXPECT_EQ(cudaMemcpy(d.pos, pos.data(), n * sizeof(float4), cudaMemcpyHostToDevice),
              cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d.vel, vel.data(), n * sizeof(float4), cudaMemcpyHostToDevice),
              cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d.tag, tag.data(), n * sizeof(uint32_t), cudaMemcpyHostToDevice),
              cudaSuccess);
  }
  std::vector<Particle> Read(const tn::PartD& d) {
    const auto pos = Download(d.pos, d.capacity);
    const auto vel = Download(d.vel, d.capacity);
    const auto tag = Download(d.tag, d.capacity);
    std::vector<Particle> out(d.capacity);
    for (int i = 0; i < d.capacity; ++i)
      out[i] = Particle{pos[i].x, pos[i].y, pos[i].z, pos[i].w, vel[i].x,
                        vel[i].y, vel[i].z, vel[i].w, tag[i]};
    return out;
  }

 private:
  std::vector<void*> owned_;
  size_t allocations_ = 0;
  size_t textures_ = 0;
};

}  // namespace simtest
