#pragma once
// The records a caller hands to the rigid-body world: build settings, colliders, the per-frame
// input and the small event records. Lengths are scene units where they come from the host and
// metres, seconds and kilograms for everything physical.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "fracture/V3.h"

struct TnWindTimeline;

namespace shc {

struct FlowGrid;

/// Twelve floats, four rows of three: X axis, Y axis, Z axis, translation (row vectors).
using Transform = std::array<float, 12>;

/// Roof heights for the engine back end's height field.
struct HeightGrid {
  int rows = 0;
  int columns = 0;
  float cellY = 1.0f;
  float cellX = 1.0f;
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  V3 origin;
  std::vector<float> heights;  ///< rows x columns, row-major; -1 marks a cell without a roof
};

/// A moving collider, in its local frame and scene units.
struct ColliderMesh {
  std::vector<V3> vertices;
  std::vector<int> triangles;  ///< three vertex indices each
  float friction = 0.5f;
  float restitution = 0.2f;
  int resolution = 64;  ///< cells along the longest box side, used clamped to [8, 256]
  int reserved = 0;
};

/// The settings of one build; copied whole into the world.
struct WorldSettings {
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};  ///< object into the world, w, x, y, z
  V3 translation;                                ///< object into the world, scene units
  float metresPerUnit = 0.01f;
  float density = 2400.0f;  ///< kg/m^3
  int spheresPerPiece = 8;
  float bondStrengthPerArea = 50.0f;  ///< kN per m^2 of shared face
  bool sleepBonded = true;
  bool anchorGround = true;
  bool anchorSides = false;
  float anchorBand = 0.02f;  ///< share of the structure's height
  bool groundPlane = true;
  float groundHeight = 0.0f;  ///< scene units
  float wakeShare = 0.02f;
  float friction = 0.5f;     ///< engine back end
  float restitution = 0.2f;  ///< engine back end
  float groupRadius = 0.0f;  ///< engine back end, 0 = off
  HeightGrid roofs;
  std::vector<float> pieceDensity;
  std::vector<float> pieceStrength;
  std::vector<float> pieceWindThreshold;
  std::vector<float> pieceBondScale;
  std::vector<std::uint8_t> pieceAnchored;  ///< when not empty, replaces the ground anchoring
  int boxMode = 0;
  float boxSize = 0.3f;
  int ccdMode = 1;
  float stepTimeLimit = 60.0f;  ///< s
  float rebarStrengthPerArea = 0.0f;
  std::vector<std::pair<int, int>> rebarPairs;
  float rebarAngle = 25.0f;  ///< degrees
  float rebarAngularDamping = 1.0f;
  int sceneMode = 0;  ///< engine back end: 0 automatic, 1 CPU, 2 GPU
  bool sdfColliders = true;
};

/// A velocity kick of one frame.
struct Impulse {
  V3 centre;              ///< scene units
  float radius = 0.0f;    ///< scene units
  V3 direction;           ///< all zero: radial from the centre
  float strength = 0.0f;  ///< m/s of velocity change at the centre
};

/// A contact or wind hit on a piece, written by the engine back end.
struct Hit {
  int piece = 0;
  V3 position;
  float force = 0.0f;
};

/// Debris spawned where a bond breaks.
struct Fragment {
  V3 position;        ///< scene units
  V3 velocity;        ///< m/s
  float size = 0.0f;  ///< scene units
  float age = 0.0f;   ///< s
  float life = 0.0f;  ///< s; 1e30 for chunks
  int id = 0;
  bool dust = false;
};

struct FragmentSettings {
  int chunksPerBreak = 3;
  float chunkSize = 1.0f;    ///< scene units
  float spreadSpeed = 1.5f;  ///< m/s
  int dustPerBreak = 4;
  float dustSize = 0.5f;  ///< scene units
  float dustLife = 2.0f;  ///< s
  float dustDrag = 3.0f;  ///< 1/s
  int limit = 20000;
};

/// The input of one frame. The members start at the values both callers set.
struct FrameIn {
  std::vector<Transform> colliderStart;  ///< per collider; missing entries are the identity
  std::vector<Transform> colliderEnd;    ///< per collider; a missing entry means the start
  float strengthFactor = 1.0f;
  V3 gravity = V3(0.0f, 0.0f, -9.81f);
  float contactFriction = 0.5f;
  float contactRestitution = 0.2f;
  float linearDamping = 0.05f;
  float angularDamping = 0.1f;
  int substeps = 0;  ///< 0 or less: automatic
  float frameTime = 1.0f / 24.0f;
  std::vector<Impulse> impulses;
  const TnWindTimeline* wind = nullptr;  ///< not owned
  float frameIndex = 0.0f;
  float windDragFactor = 1.0f;
  float windDamage = 0.6f;
  float windDamageFloor = 25.0f;
  const FlowGrid* flowGrid = nullptr;  ///< not owned
  float dragFactor = 1.0f;
};

}  // namespace shc
