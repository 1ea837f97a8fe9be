#pragma once
// The plain records through which the cutter is driven and read. They own their data through
// value vectors and keep the implicit member-wise special members; the destruction pipeline fills
// a mesh and settings and reads the result back.
#include <cstdint>
#include <vector>

#include "fracture/V3.h"

namespace shc {

/// The mesh to cut, in scene units, wound counter-clockwise seen from outside.
struct FractureMesh {
  std::vector<V3> positions;
  std::vector<std::int32_t> triangles;      ///< three vertex indices per face
  std::vector<std::int32_t> faceMaterial;   ///< a face past the end reads 0
  std::vector<std::int32_t> faceSmoothing;  ///< a face past the end reads 1
  std::vector<V3> cornerUvw;                ///< three per face; used only when as long as triangles
};

/// The settings of one cut; lengths in scene units unless named otherwise.
struct FractureSettings {
  std::int32_t mode =
      0;  ///< 0 uniform, 1 impact-focused, 2 clusters, 3 rings, 4 stretched, 5 walls
  std::int32_t pieceCount = 50;
  std::int32_t seed = 1;
  V3 focusPoint;
  float focusAmount = 0.6f;
  std::int32_t clusterCount = 6;
  float clusterSpread = 0.15f;
  std::int32_t ringCount = 7;
  float ringExponent = 1.7f;
  float ringJitter = 0.25f;
  float stretchFactor = 6.0f;
  std::int32_t stretchAxis = -1;
  std::int32_t interiorMaterial = 1;
  float interiorUvScale = 1.0f;
  std::uint8_t splitIslands = 1;
  std::int32_t threads = 0;  ///< 0 or less: the hardware's thread count
  std::int32_t cutter = 0;   ///< 0 own Voronoi cutter; 1 Blast Voronoi and roughening; 2 slicing
  std::int32_t groupMode = 0;
  float groupRadius = 50.0f;
  float groupFactor = 4.0f;
  float roughness = 0.0f;
  std::uint8_t rebar = 0;
  std::int32_t rebarBars = 3;
  float rebarCover = 4.0f;
  float rebarTieSpacing = 20.0f;
  std::vector<V3> rebarPath;  ///< bar segments as pairs of end points
  float rebarHalfWidth = 20.0f;
  float wallPieceSize = 2.0f;
  float wallThickness = 0.25f;
  std::vector<V3> seedPoints;  ///< explicit seeds; when not empty they replace the pattern
  float impactSpeed = 0.0f;    ///< metres per second; above 0 impact cracking runs
  float impactRadius = 0.0f;
  V3 impactDirection;
  std::int32_t impactMaterial = 0;
  std::int32_t impactParticles = 20000;
  float bondAcross = 0.1f;
  float bondInside = 4.0f;
  float metresPerUnit = 0.01f;
};

/// One piece in its mass frame: a mesh point is position + rotation applied to a local vertex.
struct Piece {
  V3 position;
  float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};  ///< w, x, y, z: local axes onto mesh axes
  std::vector<V3> vertices;
  std::vector<std::int32_t> triangles;
  std::vector<std::int32_t> faceMaterial;
  std::vector<std::int32_t> faceSmoothing;
  std::vector<V3> cornerUvw;
  std::vector<std::uint8_t> faceInterior;   ///< 1 for a face made by the cut
  std::vector<std::int32_t> faceNeighbour;  ///< piece across a cut face, or -1
  float volume = 0.0f;                      ///< cubic scene units
  V3 inertia = V3(1.0f, 1.0f, 1.0f);        ///< principal moments per unit density
  V3 boxMin;
  V3 boxMax;
  std::int32_t seedIndex = -1;
  std::uint8_t fixed = 0;
  std::int32_t group = -1;
  std::vector<V3> verticesBeforeRoughening;
};

/// A bond between two pieces of one result; a is always the smaller index.
struct PieceBond {
  std::int32_t a = 0;
  std::int32_t b = 0;
  V3 centroid;  ///< of the shared faces, mesh coordinates
  float area = 0.0f;
  float strength = 1.0f;
};

/// One run of a reinforcing bar through the pieces.
struct RebarChain {
  std::vector<std::int32_t> pieces;   ///< the piece holding each point
  std::vector<V3> points;             ///< each point in its piece's local frame
  std::vector<float> segmentLengths;  ///< one fewer than points
};

/// The outcome of one cut. Move assignment from a default result resets it.
struct FractureResult {
  std::vector<Piece> pieces;
  std::vector<RebarChain> rebarChains;
  std::vector<PieceBond> bonds;
  std::vector<V3> seeds;  ///< the seeds used, mesh coordinates
  bool closed = true;     ///< the welded input mesh is closed
  double elapsedMs = 0.0;
  std::int32_t crackClusters = 0;
  double impactMs = 0.0;
  /// Pieces whose faces do not close, on every road: each shell of an open surface, and any
  /// piece of a closed mesh that a cap could not close.
  std::int32_t openPieces = 0;
  /// Walls the walls mode could not cut; their pieces are missing from the result.
  std::int32_t failedWalls = 0;
  /// The closed input was wound inward (negative volume) and was cut turned outward; the
  /// caller's log says so.
  bool turnedOutward = false;
};

}  // namespace shc
