/*
 * Decides how each scene node takes part in a destruction and turns those that are not cut into
 * pieces. ClassifyNode reads the mesh and part kind, asks ClassifyPart for the motion, factors,
 * effect and kind, then takes one of three paths: hand a cut part back through outPart, add a
 * piece that stands for the node itself, or copy its faces with AppendCopiedPieces. Materials are
 * mapped last, over the pieces this call added.
 */
#include "destruction/NodeClassify.h"

#include <algorithm>
#include <initializer_list>

#include "destruction/DestructRecords.h"
#include "destruction/MaterialRanges.h"
#include "destruction/NodeTags.h"
#include "gpu/Lowbias32.h"
#include "host/Control.h"
#include "host/INode.h"

namespace {

constexpr float kSnapHeight = 0.4f;     // of the part's height
constexpr float kTallInterior = 15.0f;  // m
constexpr float kTallestPole = 40.0f;   // m
constexpr float kTreeHeight = 4.0f;     // m

bool IsOneOf(const std::wstring& s, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* n : names)
    if (s == n) return true;
  return false;
}

}  // namespace

TnPartClass ClassifyPart(const std::wstring& kt, const Point3& size, uint32_t handle,
                         const TnClassifySettings& st) {
  // skip starts out true, so every early return below leaves the part out of the destruction.
  TnPartClass out;
  const float sx = size.x, sy = size.y, sz = size.z;
  const float largest = std::max({sx, sy, sz});
  const float wide = std::max(sx, sy);
  const bool plain = kt.empty();

  int r = kTnMotionCut;
  // The size test for small objects comes before the one for slender shapes, so an untagged post
  // shorter than wholeUnder flies whole. An untagged 1 x 1 x 6 m mesh at or above that limit
  // snaps, since 6 > 3 x 1 and 6 < 40, and passes for a tree because it is over 4 m.
  if (IsOneOf(kt, {L"car", L"prop", L"tree_top"}) || (plain && largest < st.wholeUnder))
    r = kTnMotionWhole;
  else if (IsOneOf(kt, {L"tree", L"pole"}) || (plain && sz > 3.0f * wide && sz < kTallestPole))
    r = kTnMotionSnap;

  const bool tree = IsOneOf(kt, {L"tree", L"tree_top", L"tree_trunk_low"}) ||
                    (plain && r == kTnMotionSnap && sz > kTreeHeight);
  const bool pole = kt == L"pole";
  const bool glass = kt == L"glass";
  const bool car = kt == L"car";
  const bool prop = kt == L"prop" || (plain && r == kTnMotionWhole);

  if (!tree && !pole && !glass && !car && !prop && !st.breakWalls) return out;
  if ((glass && !st.breakGlass) || (car && !st.liftCars) || (prop && !st.takeProps) ||
      (tree && st.treeMode == 0) || (pole && st.poleMode == 0))
    return out;

  int c = r;
  if (tree) {
    int m = st.treeMode;
    // Mode 3 picks 1 (snap) or 2 (uproot) from a hash of the node handle, so a tree makes the same
    // choice on each rebuild.
    if (m == 3) m = tn::Lowbias32Unit(handle * 31u + 5u) < 0.5f ? 1 : 2;
    // A low trunk moves only when the tree is uprooted. Otherwise it keeps the cut motion here and
    // is left out by its own branch further down. A tree_top keeps flying whole in either mode.
    if (kt == L"tree_trunk_low" && m == 2)
      c = kTnMotionWhole;
    else if (!plain && kt != L"tree")
      c = r;
    else
      c = m == 2 ? kTnMotionWhole : kTnMotionSnap;
  }

  const bool cinematicRoot = st.destructEngine == 1 && st.destructLevel == 1;
  float s = 1.0f, z = 1.0f;
  if (glass) {
    s = 0.6f;
    z = 0.4f;
  } else if (IsOneOf(kt, {L"facade", L"roof"})) {
    s = 0.9f;
  } else if (kt == L"frame") {
    if (!cinematicRoot) return out;
    s = 1.6f;
  } else if (kt == L"interior") {
    if (sz > kTallInterior && !cinematicRoot) return out;
    s = 1.25f;
  } else if (kt == L"tree_trunk_low") {
    if (c != kTnMotionWhole) return out;
    s = 0.8f;
  } else if (c == kTnMotionWhole) {
    s = car ? 1.1f : 0.8f;
  }
  // With breakOnly at 1, cut parts are limited to the outer kinds named here. Untagged meshes stay
  // in but take the same factors as glass, while interiors drop out.
  if (st.breakOnly == 1 && c == kTnMotionCut) {
    if (plain) {
      s = 0.6f;
      z = 0.4f;
    } else if (!IsOneOf(kt, {L"glass", L"facade", L"roof", L"frame"})) {
      return out;
    }
  }

  int e = kTnEffectNone;
  // An untagged mesh gets debris only if it snaps; once uprooted it gets none, whereas a tagged
  // tree keeps debris in both modes.
  if (IsOneOf(kt, {L"tree", L"tree_top"}) || (plain && c == kTnMotionSnap && sz > kTreeHeight))
    e = kTnEffectDebris;
  else if (pole && st.poleMode == 2)
    e = kTnEffectSparks;

  int kind = kTnPieceBuilding;
  // Poles are tested first so they keep their own kind whatever their effect. The last case
  // catches slender untagged meshes of 4 m or less, which snap like poles.
  if (pole)
    kind = kTnPiecePole;
  else if (e == kTnEffectDebris)
    kind = kTnPieceTree;
  else if (c == kTnMotionWhole)
    kind = kTnPieceLoose;
  else if (c == kTnMotionSnap)
    kind = kTnPiecePole;

  out.skip = false;
  out.motion = c;
  out.strengthFactor = s;
  out.sizeFactor = z;
  out.effect = e;
  out.kind = kind;
  return out;
}

void AppendCopiedPieces(const TnNodeMesh& mesh, uint32_t handle, const TnPartClass& part,
                        TnDestruct& d) {
  // The middle of the box's footprint at its lowest height.
  const Point3 base((mesh.box.pmin.x + mesh.box.pmax.x) * 0.5f,
                    (mesh.box.pmin.y + mesh.box.pmax.y) * 0.5f, mesh.box.pmin.z);
  const bool snap = part.motion == kTnMotionSnap;
  TnPiece top;
  top.node = handle;
  top.strengthFactor = part.strengthFactor;
  top.effect = part.effect;
  top.base = base;
  top.loose = part.motion == kTnMotionWhole;
  TnPiece stump;
  stump.node = handle;
  stump.strengthFactor = kTnUnbreakableFactor;
  // For a mesh from z = 2 to z = 12 the split lies at 2 + 0.4 x 10 = 6. Faces are sorted by their
  // mean height and never cut, so the break follows the existing edges.
  const float split = mesh.box.pmin.z + kSnapHeight * (mesh.box.pmax.z - mesh.box.pmin.z);
  for (size_t f = 0; f < mesh.FaceCount(); ++f) {
    const Point3 a = mesh.Corner(f, 0), b = mesh.Corner(f, 1), c = mesh.Corner(f, 2);
    TnPiece& to = snap && (a.z + b.z + c.z) / 3.0f < split ? stump : top;
    to.corners.insert(to.corners.end(), {a, b, c});
    to.materialIds.push_back(mesh.faceMat[f]);
    to.cornerUvw.insert(to.cornerUvw.end(), mesh.uvw.begin() + static_cast<std::ptrdiff_t>(3 * f),
                        mesh.uvw.begin() + static_cast<std::ptrdiff_t>(3 * f + 3));
    ++d.triangles;
  }
  top.surfaceTriangles = static_cast<int32_t>(top.materialIds.size());
  stump.surfaceTriangles = static_cast<int32_t>(stump.materialIds.size());
  // The top always comes before the stump. A snapping part adds both pieces even if one received
  // no faces.
  d.pieces.push_back(std::move(top));
  if (snap) d.pieces.push_back(std::move(stump));
}

bool ClassifyNode(INode* node, TimeValue t, float u, const TnClassifySettings& settings,
                  TnMaterialRanges& materials, TnDestruct& d, TnBuildingPart& outPart,
                  std::wstring& report) {
  // Cleared first, because true with a null node tells the caller there is nothing to cut: the
  // node was unreadable, skipped or already turned into pieces.
  outPart.node = nullptr;
  TnNodeMesh mesh;
  if (!ReadNodeMesh(node, t, mesh)) return true;
  MSTR kindProp;
  std::wstring kindText;
  if (node->GetUserPropString(L"QuorvaneCityPartKind", kindProp)) kindText = kindProp.data();
  // The box is in scene units while the class limits are in metres.
  const Point3 size = mesh.box.IsEmpty() ? Point3(0, 0, 0) : mesh.box.Width() / u;
  const TnPartClass part = ClassifyPart(kindText, size, node->GetHandle(), settings);
  if (part.skip) return true;
  if (part.motion == kTnMotionCut) {
    outPart.node = node;
    outPart.mesh = std::move(mesh);
    outPart.kindText = std::move(kindText);
    outPart.part = part;
    return true;
  }

  // Marks where this node's pieces start, so the material step leaves earlier nodes' pieces alone.
  const size_t first = d.pieces.size();
  Control* tm = node->GetTMController();
  const bool animated = tm && tm->IsAnimated();
  const bool baked = tn::IsNodeBaked(node);
  // A whole object normally moves as its own node and needs no copied faces. One with animation
  // that did not come from a bake is copied instead.
  if (part.motion == kTnMotionWhole && !(animated && !baked)) {
    TnPiece own;
    own.node = node->GetHandle();
    own.strengthFactor = part.strengthFactor;
    own.effect = part.effect;
    own.base = Point3((mesh.box.pmin.x + mesh.box.pmax.x) * 0.5f,
                      (mesh.box.pmin.y + mesh.box.pmax.y) * 0.5f, mesh.box.pmin.z);
    own.loose = true;
    own.ownNode = true;
    own.nodeBox = mesh.box;
    // A baked node's current transform may already be part of an earlier flight, so its stored
    // rest transform is preferred and the one at t is the fallback.
    if (!(baked && tn::ReadNodeRestTM(node, own.restTM))) own.restTM = node->GetNodeTM(t);
    d.pieces.push_back(std::move(own));
  } else {
    AppendCopiedPieces(mesh, node->GetHandle(), part, d);
  }
  TnMaterialRange range;
  // On failure the pieces added above remain in d, so the caller cannot use d as it stands.
  if (!materials.NodeMaterialRange(node, d, range, report)) return false;
  AssignPieceMaterials(d, first, part.kind, range);
  return true;
}
