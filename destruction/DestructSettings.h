#pragma once
// The parameters one BUILD DESTRUCTION reads at its time, in the units of the panel (metres,
// switches, modes), with the panel's defaults.
#include <vector>

#include "host/TimeValue.h"

class IParamBlock2;

/// How parts take part: the switches and modes of the destruction rollout.
struct TnClassifySettings {
  float wholeUnder = 7.0f;  // m: a plain mesh smaller than this flies whole
  bool breakGlass = true;
  bool breakWalls = true;
  bool liftCars = true;
  bool takeProps = true;
  int treeMode = 3;              // 0 Stay, 1 Snap, 2 Uproot, 3 Snap or uproot
  int poleMode = 2;              // 0 Stay, 1 Fall, 2 Fall + sparks
  int breakOnly = 0;             // 0 everything in the path, 1 only the break material ids
  std::vector<int> breakMatIds;  // the host's 1-based ids of breakMatID1..3 above 0
  int destructEngine = 0;        // 0 own road, 1 PhysX road
  int destructLevel = 0;         // 0 surface, 1 from the root

  /// True when a face of 0-based material id `id` is in the break set.
  bool FaceMatches(int id) const;
};

struct TnDestructSettings {
  int startFrame = 0;
  int destructStart = -1;
  int destructEnd = -1;       // -1: to the end of the animation range
  float damageRadius = 2.5f;  // reach, in core radii
  int heroWithShatter = 0;
  float chunkSize = 2.0f;       // m
  float maxPiece = 5.0f;        // m
  float pieceThickness = 0.3f;  // m
  TnClassifySettings classify;
};

/// The settings at t from the block (its missing values count as 0, as every reader's do).
TnDestructSettings ReadDestructSettings(IParamBlock2* pb, TimeValue t);
