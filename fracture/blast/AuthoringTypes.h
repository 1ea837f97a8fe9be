#pragma once
// The records of the authoring layer: triangles with per-corner attributes as chunks are read
// back, bond and chunk descriptors, the slicing configuration and the random-generator interface
// that slicing draws from.
#include <cstdint>

namespace shc::blast {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
};

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

/// A rotation as a unit quaternion.
struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

/// One corner of a chunk triangle.
struct Vertex {
  Vec3 p;   ///< position
  Vec3 n;   ///< unit normal
  Vec2 uv;  ///< texture coordinates
};

struct Triangle {
  Vertex a;
  Vertex b;
  Vertex c;
  std::int32_t userData = -1;  ///< the cut surface a new face lies on; -1 on the source surface
  std::int32_t materialId = 0;
  std::int32_t smoothingGroup = 0;
};

struct BondDesc {
  Vec3 normal;  ///< from the first chunk towards the second
  float area = 0.0f;
  Vec3 centroid;
  std::uint32_t chunkIndices[2] = {0, 0};
};

struct ChunkDesc {
  Vec3 centroid;
  float volume = 0.0f;
  std::uint32_t parentChunkIndex = 0xFFFFFFFFu;  ///< none for the source chunk
  std::uint32_t flags = 0;                       ///< 1: support chunk
  std::uint32_t userData = 0;
};

/// Noisy slicing: slices per axis, their random variation and the cut surfaces' noise.
struct SlicingConfiguration {
  std::int32_t xSlices = 1;
  std::int32_t ySlices = 1;
  std::int32_t zSlices = 1;
  float offsetVariation = 0.0f;  ///< share of the slice spacing a slice may move
  float angleVariation = 0.0f;   ///< radians a slice may tilt
  float noiseAmplitude = 0.0f;   ///< 0: flat cuts
  float noiseFrequency = 1.0f;
  std::int32_t noiseOctaveNumber = 1;
  Vec3 surfaceResolution = {1.0f, 1.0f, 1.0f};  ///< sampling interval of a noisy surface
};

/// The random numbers slicing draws; the caller owns the generator and its seed.
class RandomGeneratorBase {
 public:
  /// A value in [0, 1).
  virtual float getRandomValue() = 0;
  virtual void seed(std::int32_t value) = 0;
  virtual ~RandomGeneratorBase() = default;
};

}  // namespace shc::blast
