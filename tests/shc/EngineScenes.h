#pragma once
// Engine worlds for the tests of the engine road: a rigid world built from one of the small
// scenes, and its engine world on the fake scene (exact numbers) or on Bullet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "shc/PxWorld.h"
#include "shc/World.h"
#include "tests/shc/FakeEngine.h"
#include "tests/shc/ShcScenes.h"

namespace shc::test {

/// A rigid world (own road, for its bodies and bonds) and the engine world made from it on the
/// fake scene.
struct FakeRoad {
  World world;
  std::unique_ptr<PxWorld> px;
  FakeScene* scene = nullptr;
  bool gpuScene = true;
  std::string error;

  /// One frame of the engine world in n substeps of frameTime / n.
  void Step(const FrameIn& in, int n, float strengthFactor = 1.0f) {
    px->Step(in, world.unitScale, n, world.colliders, world, world.broken, strengthFactor,
             world.bonds);
  }
};

inline std::unique_ptr<FakeRoad> BuildFakeRoad(const FractureResult& fracture,
                                               const WorldSettings& settings,
                                               const std::vector<ColliderMesh>& colliders = {}) {
  auto road = std::make_unique<FakeRoad>();
  std::string report;
  EXPECT_TRUE(road->world.Build(fracture, settings, colliders, FragmentSettings(), report, true))
      << report;
  road->px.reset(CreatePxWorldWith(MakeFakeScene, fracture.pieces, settings, colliders,
                                   road->world.unitScale, road->world, road->world.bodyConsts,
                                   road->world.bonds, settings.friction, settings.restitution,
                                   road->gpuScene, road->error));
  if (road->px) {
    road->scene = LastFakeScene();
    road->px->clock = FakeClock;
  }
  return road;
}

/// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

/// Two unit cubes side by side along x, bonded face to face over 1 m^2.
inline FractureResult SideBySide() {
  FractureResult r;
  r.pieces.push_back(BoxPiece(V3(0.5f, 0, 0.5f), V3(0.5f, 0.5f, 0.5f)));
  r.pieces.push_back(BoxPiece(V3(1.5f, 0, 0.5f), V3(0.5f, 0.5f, 0.5f)));
  PieceBond b;
  b.a = 0;
  b.b = 1;
  b.centroid = V3(1.0f, 0, 0.5f);
  b.area = 1.0f;
  r.bonds.push_back(b);
  return r;
}

}  // namespace shc::test
