#pragma once
// The result of one BUILD DESTRUCTION: the pieces of broken geometry and the objects that fly
// whole, each broken node's first break frame, the collapse records of breaking building parts,
// and the spark arcs the tornado object keeps beside them. Plain data: the host is reached only
// through 32-bit node handles and the material pointers of TnDestruct::materials.
//
// Units: positions in the scene (corners, bases, rest positions, node boxes, tracks) are scene
// units in world space; sizes, masses, areas, strengths and arc ends are metres, kilograms and
// metres per second.
#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "host/Box3.h"
#include "host/Matrix3.h"
#include "host/Point3.h"

class Mtl;

/// The part kinds of a piece.
enum TnPieceKind : int32_t {
  kTnPieceBuilding = 0,  // building part
  kTnPieceLoose = 1,     // car, prop or other object that flies whole
  kTnPieceTree = 2,
  kTnPiecePole = 3,
};

/// What a piece sets off when it breaks.
enum TnPieceEffect : int32_t {
  kTnEffectNone = 0,
  kTnEffectDebris = 1,  // a debris burst (trees)
  kTnEffectSparks = 2,  // a spark burst and a spark arc (poles in "Fall + sparks" mode)
};

/// A break frame that never comes.
constexpr int32_t kTnNeverBreaks = INT_MAX;
/// strengthFactor of a piece that must never break (stumps, faces outside the chosen ids).
constexpr float kTnUnbreakableFactor = 1000000.0f;
/// Floats a frame in TnPiece::track: centre x, y, z, then the rotation quaternion x, y, z, w.
constexpr int kTnTrackStride = 7;
/// The first multi-material slot pieces use; slots 0 to 9 of the tornado node's material are
/// reserved (slot 0 keeps the node's own material).
constexpr uint16_t kTnFirstPieceMaterial = 10;

/// One piece of a destruction. Every producer starts from the default.
struct TnPiece {
  uint32_t node = 0;            // handle of the source node
  float strengthFactor = 1.0f;  // part kind's strength multiplier; above 100,000 left alone
  int32_t group = 0;            // own road's cutter group; 0 elsewhere
  bool loose = false;           // a whole object of kind 1 (copied triangles or own node)
  int32_t effect = kTnEffectNone;
  Point3 base;                        // bottom centre of the source node's world box, scene units
  std::vector<Point3> corners;        // three per triangle, world, first frame, scene units
  std::vector<uint16_t> materialIds;  // one per triangle; 10 or more once assigned
  std::vector<Point3> cornerUvw;      // one per corner, or empty
  int32_t surfaceTriangles = 0;       // triangles of the source surface (before caps)
  int32_t kind = kTnPieceBuilding;
  Box3 bounds;               // the piece's box, m
  std::vector<float> track;  // kTnTrackStride floats a frame from breakFrame on
  bool ownNode = false;      // the source node itself plays back by transform keys
  Box3 nodeBox;              // world box of the source node at the first frame, scene units
  Matrix3 restTM;            // the source node's transform at the first frame
  Point3 restPosition;       // centre of the piece's box, scene units
  float mass = 1.0f;         // kg
  float dragArea = 1.0f;     // m^2
  float size = 1.0f;         // largest side of the box, m (at least 0.3)
  float strength = 1.0e9f;   // wind speed that breaks the piece, m/s
  int32_t breakFrame = kTnNeverBreaks;
  Point3 axis;  // unit spin axis

  /// Triangles of the piece (0 for an own-node piece).
  size_t TriangleCount() const { return corners.size() / 3; }
  /// True when the piece breaks at some frame.
  bool Breaks() const { return breakFrame != kTnNeverBreaks; }
  /// Track samples held (frames from breakFrame on).
  size_t TrackFrames() const { return track.size() / kTnTrackStride; }
};

/// Where and when a breaking building piece came down; feeds the collapse dust.
struct TnCollapse {
  int32_t frame = 0;
  Point3 position;      // m
  float weight = 0.0f;  // the breaking piece's size
};

/// A falling pole's spark arc between two points, active over a range of frames.
struct TnSparkArc {
  int32_t startFrame = 0;
  int32_t endFrame = 0;
  Point3 a;           // m
  Point3 b;           // m
  int32_t piece = 0;  // index into TnDestruct::pieces; also the seed of the arc's flicker
};

/// The destruction of one tornado object, shared by pointer from the object.
struct TnDestruct {
  std::vector<TnPiece> pieces;             // in the order the stages appended them
  std::map<uint32_t, int32_t> firstBreak;  // node handle -> smallest break frame of its pieces
  int32_t firstFrame = 0;                  // first frame of the destruction range
  int32_t lastFrame = -1;                  // last frame (inclusive); -1 while there is no range
  uint64_t triangles = 0;                  // triangles of all pieces
  std::vector<Mtl*> materials;             // piece material id m (m >= 10) names entry m - 10
  std::vector<uint32_t> materialNodes;     // nodes whose material was registered, in order
  std::vector<TnCollapse> collapses;       // not kept in the cache file

  /// True when a range has been set.
  bool HasRange() const { return lastFrame >= firstFrame; }
};
