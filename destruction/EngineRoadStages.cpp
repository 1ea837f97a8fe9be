/*
 * Prepares cut pieces for the solver and loads the roof grid of the build.
 * SetSharedPieceStatistics derives each piece's figures from its box, and LoadSharedBuildRoofs
 * blanks the roof cells under the nodes in reach. The two share no state.
 */
#include "destruction/EngineRoadStages.h"

#include <algorithm>

#include "destruction/SolverSettings.h"
#include "host/INode.h"
#include "host/Object.h"
#include "platform/Text.h"
#include "plugin/DestructionLog.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoParamIds.h"

void SetSharedPieceStatistics(TnDestruct& d, const std::vector<tn::VortexParams>&, int, int,
                              float u, IParamBlock2* pb, TimeValue t) {
  const float pieceWeight = tn::ParamFloat(pb, tp::pieceWeight, t);
  // Both arrays are indexed by the clamped kind, so their order must agree: building, car, tree,
  // pole.
  const float massFactor[4] = {1.0f, 60.0f, 4.0f, 8.0f};
  const ParamID weights[4] = {tp::buildingWeight, tp::carWeight, tp::treeWeight, tp::poleWeight};
  for (TnPiece& p : d.pieces) {
    Box3 box;
    if (p.ownNode || p.corners.empty()) {
      box = p.nodeBox;
    } else {
      for (const Point3& c : p.corners) box += c;
    }
    const Point3 w = box.Width() / u;
    const int k = std::clamp(p.kind, 0, 3);
    // The rest position stays in scene units, while size, mass, bounds and drag area use metres.
    p.restPosition = box.Center();
    p.size = std::max(0.3f, std::max({w.x, w.y, w.z}));
    // Thin sides count as 0.3 m: a 1 x 2 x 0.1 m piece gives 0.6 before the weights.
    p.mass = std::max(0.05f, std::max(0.3f, w.x) * std::max(0.3f, w.y) * std::max(0.3f, w.z)) *
             pieceWeight * massFactor[k] * tn::ParamFloat(pb, weights[k], t);
    p.bounds = Box3(box.Min() / u, box.Max() / u);
    // The mean of the three face areas: 1 x 2 x 3 m gives 11 / 3, about 3.67.
    p.dragArea = std::max(0.1f, (w.z * w.y + w.y * w.x + w.z * w.x) / 3.0f);
  }
}

void LoadSharedBuildRoofs(const std::vector<INode*>& cities, const std::vector<INode*>& inReach,
                          TimeValue first, float u, TnRoofGrid& grid) {
  // Without a city the grid is left untouched; with several, only the first is asked.
  if (cities.empty()) return;
  std::wstring log;
  if (!LoadCityRoofs(cities.front()->GetHandle(), u, grid, log)) {
    LogLine("%s", platform::ToUtf8(log).c_str());
    return;
  }
  int blanked = 0;
  for (INode* node : inReach) {
    Object* object = node->EvalWorldState(first).obj;
    if (!object) continue;
    Box3 box;
    object->GetDeformBBox(first, box);
    const Matrix3 tm = node->GetObjectTM(first);
    Point3 corners[8];
    // The corners are passed on separately, which keeps the box's rotation.
    for (int k = 0; k < 8; ++k) corners[k] = box[k] * tm;
    blanked += BlankRoofCells(grid, corners);
  }
  LogLine("roofs %d x %d cells, cell %.2f m, %d blanked (ours)", grid.columns, grid.rows,
          static_cast<double>(grid.cell), blanked);
}
