#pragma once
// The working state of the own breaking solver (SolvePieces): flat per-piece arrays indexed by
// piece, the glue bonds between building pieces, the frame's sets and the report's counters.
// Created and freed inside one SolvePieces call; metres, seconds and kilograms throughout.
#include <array>
#include <cstdint>
#include <vector>

#include "destruction/DestructRecords.h"
#include "host/Point3.h"
#include "host/Quat.h"

struct TnSolverCfg;

/// Bonds a piece may hold at most.
constexpr int kTnMaxBonds = 16;
/// The anchor of a remnant: no load breaks it, only a knock of twice the piece's break force.
constexpr float kTnRemnantAnchor = 1.0e30f;
/// Anchors at or above this are remnants.
constexpr float kTnRemnantThreshold = 1.0e29f;
/// The wind load of a piece is dragArea x kTnDragCoefficient x speed^2.
constexpr float kTnDragCoefficient = 0.66f;
/// strengthFactor from which a piece is meant to stay: neither glued nor released.
constexpr float kTnStayFactor = 100000.0f;

/// One glued pair of building pieces.
struct TnGlueBond {
  uint32_t a = 0;           // the smaller piece index
  uint32_t b = 0;           // the larger piece index
  float strength = 0.0f;    // load share that breaks it
  float restLength = 0.0f;  // m, distance of the two initial positions
  bool alive = true;
};

/// The integer cell coordinate of v for cells of side cell (floor), kept within +-2^40 so that a
/// piece flung absurdly far, or one whose position is not a number (0), still has a cell.
int64_t TnCellCoord(float v, float cell);
/// The key of the spatial-hash cell of p for cells of side cell (floor of p / cell per axis,
/// offset by 2^20 and packed 21 bits apart); the glue and collision passes share it.
uint64_t TnCellKey(const Point3& p, float cell);
/// The key of integer cell coordinates.
uint64_t TnCellKey(int64_t x, int64_t y, int64_t z);

struct TnSolverState {
  TnSolverState(TnDestruct& destruct, const TnSolverCfg& cfg, float unitsPerMetre);

  TnDestruct& destruct;
  const TnSolverCfg& cfg;
  float unitsPerMetre;

  std::vector<Point3> position;  // m
  std::vector<Quat> orientation;
  std::vector<Point3> velocity;  // m/s
  std::vector<float> spin;       // rad/s
  std::vector<float> spinLimit;
  std::vector<float> radius;      // m, of the sphere that stands in for the piece
  std::vector<float> breakForce;  // F = dragArea x 0.66 x strength^2
  std::vector<float> load;        // this frame's wind load
  std::vector<Point3> wind;       // this frame's wind at a resting active piece
  std::vector<float> anchor;      // 0 none, kTnRemnantAnchor a remnant
  std::vector<std::array<uint32_t, kTnMaxBonds>> bondList;
  std::vector<uint8_t> bondListSize;  // bonds listed (alive or broken)
  std::vector<int32_t> bondCount;     // alive bonds
  std::vector<uint8_t> glued;
  std::vector<uint8_t> resting;
  std::vector<uint8_t> settled;
  std::vector<uint8_t> slowSteps;   // consecutive slow substeps
  std::vector<int32_t> visited;     // frame stamp of the support search
  std::vector<uint8_t> roofStruck;  // this substep's roof strike, counted after the parallel pass

  std::vector<TnGlueBond> bonds;
  float groundHeight = 0.0f;   // m, the lowest bottom of all pieces
  float largestRadius = 0.0f;  // m
  float collisionCell = 0.5f;  // m

  std::vector<uint32_t> flying;        // neither resting nor settled, index order
  std::vector<uint32_t> supportQueue;  // pieces whose support is searched next
  std::vector<uint32_t> looseBonds;    // alive bonds of two loose pieces, index order

  int remnants = 0;
  int anchored = 0;
  int collisions = 0;
  int knocks = 0;
  int roofStrikes = 0;
  int fell = 0;
  int fellAtStart = 0;
  int bondsBrokenAtStart = 0;

  size_t Count() const { return position.size(); }
  TnPiece& Piece(uint32_t i) { return destruct.pieces[i]; }
  const TnPiece& Piece(uint32_t i) const { return destruct.pieces[i]; }

  /// Breaks an alive bond: both pieces lose one bond.
  void BreakBond(uint32_t bond);
  /// Breaks every alive bond of piece i.
  void BreakAllBonds(uint32_t i);
  /// True when i holds an alive bond to j.
  bool Bonded(uint32_t i, uint32_t j) const;
  /// Piece i comes loose at frame with the given velocity.
  void Release(uint32_t i, int frame, const Point3& v);
  /// A collapse record of piece i at frame (where a building piece came down).
  void AddCollapse(uint32_t i, int frame);
  /// The flying set from the flags: every piece neither resting nor settled.
  void BuildFlyingSet();
  /// The alive bonds whose two pieces are loose.
  void BuildLooseBonds();
};
