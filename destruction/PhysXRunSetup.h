#pragma once
// What a run makes of the pieces before the world is built: one body per piece (the cutter's own
// or a hull of its corners, thin ones thickened to slabs), the cutter's bonds and the glue
// between the nodes of one building, and the world's settings with each piece's density,
// strength, wind threshold, bond scale and anchor.
#include <cstddef>
#include <vector>

#include "destruction/PhysXRun.h"
#include "host/Point3.h"

/// The bodies and settings of one run.
struct TnRunBodies {
  shc::FractureResult world;    // the bodies (piece i is body i) and every bond
  std::vector<Point3> centres;  // middle of each piece's box, scene units
  float ground = 0.0f;          // lowest box bottom, scene units
  size_t glueBonds = 0;
  shc::WorldSettings settings;
};

/// Thickens a piece thinner than 0.1 m on its thinnest axis into a slab 0.25 m thicker.
void ThickenThinPiece(shc::Piece& piece, float unitsPerMetre);

/// Glue between building pieces of different nodes whose boxes, grown by 0.15 m, overlap: at
/// most six a piece, each pair once. The number added to bonds.
size_t AddGlueBonds(const TnDestruct& destruct, float unitsPerMetre,
                    std::vector<shc::PieceBond>& bonds);

/// The bodies, bonds and world settings of a run over destruct (restPosition written).
void PrepareRunBodies(TnDestruct& destruct, const TnPhysXScratch& scratch, float unitsPerMetre,
                      const TnPhysXCfg& cfg, TnRunBodies& out);
