#pragma once
// The engine interface on Bullet Physics (single precision, one thread): a discrete dynamics
// world with the sequential impulse solver, compound shapes for multi-piece actors, averaged
// friction and restitution, six-axis spring joints that break by force or torque.
#include <memory>
#include <string>

#include "shc/engine/EngineApi.h"

namespace shc::engine {

/// A Bullet scene, or null with error set. Matches SceneFactory.
std::unique_ptr<Scene> CreateBulletScene(const SceneDesc& desc, std::string& error);

}  // namespace shc::engine
