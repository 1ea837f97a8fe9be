// The tornado's particle collider: the targets, else the city's detached parts, else the city
// objects, rasterised into the height field the solver lands particles on.
#include <utility>
#include <vector>

#include "destruction/CityParts.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "sim/ColliderBuild.h"

namespace {

// Used when there is no parameter block and when the cell size cannot be read.
constexpr float kDefaultCellMetres = 2.0f;

}  // namespace

// Clears the old heights first, so a failed build cannot leave the previous collider in place. The
// built flag is set even on failure and so means "attempted"; the return value tells whether the
// build worked.
bool TornadoObj::BuildCollider(TimeValue t, std::wstring& report) {
  colliderHeights.clear();
  colliderBuilt = true;
  colliderUploaded = false;

  const float u = UnitsPerMetre(t);
  float cell = kDefaultCellMetres;
  std::vector<INode*> nodes;
  if (pblock2) {
    Interval valid = FOREVER;
    if (!pblock2->GetValue(tp::colliderCell, t, cell, valid)) cell = kDefaultCellMetres;
    cell = tn::BoundFloatParam(pblock2->GetParamDef(tp::colliderCell), cell);
    const int n = pblock2->Count(tp::targets);
    // Empty entries in the target list are skipped. A list holding nothing but empty entries
    // therefore counts as no targets, and the city fallbacks below apply.
    for (int i = 0; i < n; ++i)
      if (INode* target = pblock2->GetINode(tp::targets, t, i)) nodes.push_back(target);
  }
  INode* root = GetCOREInterface()->GetRootNode();
  if (nodes.empty()) CollectCityParts(root, nodes);
  if (nodes.empty()) CollectCityObjects(root, nodes);

  TnColliderGrid grid;
  // The grid is copied to the members whatever the result, so heights, size and origin always come
  // from the same build.
  const bool built = BuildColliderGrid(nodes, t, u, cell, grid, report);
  colliderHeights = std::move(grid.heights);
  colliderColumns = grid.columns;
  colliderRows = grid.rows;
  colliderOriginX = grid.originX;
  colliderOriginY = grid.originY;
  colliderCellSize = grid.cellSize;
  return built;
}
