/*
 * Reads the destruction rollout's values from the parameter block at one time into a plain struct,
 * and tests face material ids against the break set gathered there.
 */
#include "destruction/DestructSettings.h"

#include <algorithm>

#include "plugin/ParamRead.h"
#include "plugin/TornadoParamIds.h"

// The list holds 1-based ids while faces carry 0-based ones, so face id 4 matches a stored 5; an
// empty list matches no face.
bool TnClassifySettings::FaceMatches(int id) const {
  return std::find(breakMatIds.begin(), breakMatIds.end(), id + 1) != breakMatIds.end();
}

TnDestructSettings ReadDestructSettings(IParamBlock2* pb, TimeValue t) {
  using tn::ParamFloat;
  using tn::ParamInt;
  TnDestructSettings s;
  s.startFrame = ParamInt(pb, tp::startFrame, t);
  s.destructStart = ParamInt(pb, tp::destructStart, t);
  s.destructEnd = ParamInt(pb, tp::destructEnd, t);
  s.damageRadius = ParamFloat(pb, tp::damageRadius, t);
  s.heroWithShatter = ParamInt(pb, tp::heroWithShatter, t);
  s.chunkSize = ParamFloat(pb, tp::chunkSize, t);
  s.maxPiece = ParamFloat(pb, tp::maxPiece, t);
  s.pieceThickness = ParamFloat(pb, tp::pieceThickness, t);
  TnClassifySettings& c = s.classify;
  c.wholeUnder = ParamFloat(pb, tp::wholeUnder, t);
  c.breakGlass = ParamInt(pb, tp::breakGlass, t) != 0;
  c.breakWalls = ParamInt(pb, tp::breakWalls, t) != 0;
  c.liftCars = ParamInt(pb, tp::liftCars, t) != 0;
  c.takeProps = ParamInt(pb, tp::takeProps, t) != 0;
  c.treeMode = ParamInt(pb, tp::treeMode, t);
  c.poleMode = ParamInt(pb, tp::poleMode, t);
  c.breakOnly = ParamInt(pb, tp::breakOnly, t);
  c.breakMatIds.clear();
  // Values of 0 or below are left out, so 3, 0, 7 gives the list {3, 7}; a repeated id is stored
  // twice, which doesn't change the lookup.
  for (ParamID id : {tp::breakMatID1, tp::breakMatID2, tp::breakMatID3}) {
    const int v = ParamInt(pb, id, t);
    if (v > 0) c.breakMatIds.push_back(v);
  }
  c.destructEngine = ParamInt(pb, tp::destructEngine, t);
  c.destructLevel = ParamInt(pb, tp::destructLevel, t);
  return s;
}
