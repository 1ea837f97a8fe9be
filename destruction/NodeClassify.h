#pragma once
// What each node in reach is to a destruction: from its part kind (set by the sister city
// plug-in or the user, empty on any other mesh) and its size, whether it takes part, how it moves
// (flies whole, snaps at 40% of its height, or is cut as a building part), its strength and size
// factors, its effect and its kind code. Whole objects and snapping parts become pieces here.
#include <cstdint>
#include <string>
#include <vector>

#include "destruction/DestructSettings.h"
#include "destruction/NodeMesh.h"
#include "host/Point3.h"
#include "host/TimeValue.h"

class INode;
struct TnDestruct;
class TnMaterialRanges;
struct TnMaterialRange;

/// How a part moves.
enum TnMotionClass : int32_t {
  kTnMotionCut = 0,    // a building part, cut into pieces
  kTnMotionWhole = 1,  // flies whole
  kTnMotionSnap = 2,   // snaps at 40% of its height
};

/// The classification of one part.
struct TnPartClass {
  bool skip = true;
  int32_t motion = kTnMotionCut;
  float strengthFactor = 1.0f;
  float sizeFactor = 1.0f;
  int32_t effect = 0;
  int32_t kind = 0;
};

/// The classification of a part of kind kindText whose world box measures sizeMetres, for the
/// node with handle (trees in "Snap or uproot" mode choose by it).
TnPartClass ClassifyPart(const std::wstring& kindText, const Point3& sizeMetres, uint32_t handle,
                         const TnClassifySettings& settings);

/// Splits the faces of mesh into pieces of node appended to d: one for a whole object (c = 1)
/// or the top and its stump below 40% of the height (c = 2).
void AppendCopiedPieces(const TnNodeMesh& mesh, uint32_t handle, const TnPartClass& part,
                        TnDestruct& d);

/// A building part handed on to the cutting rules.
struct TnBuildingPart {
  INode* node = nullptr;
  TnNodeMesh mesh;
  std::wstring kindText;
  TnPartClass part;
};

/// Classifies node at t (scene units per metre u): whole objects and snapping parts become
/// pieces of d with their materials; a building part is returned through outPart (node set).
/// False, with report set, only when the materials overflow.
bool ClassifyNode(INode* node, TimeValue t, float u, const TnClassifySettings& settings,
                  TnMaterialRanges& materials, TnDestruct& d, TnBuildingPart& outPart,
                  std::wstring& report);
