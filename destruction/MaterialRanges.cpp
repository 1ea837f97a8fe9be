/*
 * Gives each material met during a build a run of slots in the tornado node's multi-material and
 * moves piece material ids into that run. NodeMaterialRange picks a node's material and either
 * returns its known range or appends its slots to d.materials. AssignPieceMaterials then rewrites
 * the ids of the pieces just added. ranges_ and d.materials must grow together, because each base
 * is taken from the length of d.materials.
 */
#include "destruction/MaterialRanges.h"

#include "host/ColorRef.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Mtl.h"

namespace {

// The property holds the owner's node handle as decimal text. Text without leading digits leaves
// end at the start and gives null, as does a handle that no longer finds a node.
Mtl* OwnerMaterial(INode* node) {
  MSTR owner;
  if (!node->GetUserPropString(L"QuorvaneCityOwner", owner) || owner.isNull()) return nullptr;
  wchar_t* end = nullptr;
  const unsigned long handle = std::wcstoul(owner.data(), &end, 10);
  if (end == owner.data()) return nullptr;
  INode* ownerNode = GetCOREInterface()->GetINodeByHandle(static_cast<ULONG>(handle));
  return ownerNode ? ownerNode->GetMtl() : nullptr;
}

bool HasPartKind(INode* node) {
  MSTR kind;
  return node->GetUserPropString(L"QuorvaneCityPartKind", kind) && !kind.isNull();
}

}  // namespace

TnMaterialRanges::~TnMaterialRanges() {
  if (keep_) return;
  for (auto& [wire, mtl] : byWire_) mtl->DeleteThis();
}

bool TnMaterialRanges::NodeMaterialRange(INode* node, TnDestruct& d, TnMaterialRange& out,
                                         std::wstring& report) {
  Mtl* mtl = node->GetMtl();
  if (!mtl) mtl = OwnerMaterial(node);
  if (!mtl && city_ && HasPartKind(node)) mtl = city_->GetMtl();
  if (!mtl) {
    const DWORD wire = node->GetWireColor();
    auto made = byWire_.find(wire);
    // Nodes without a material share one made material per wire colour, named after the first such
    // node.
    if (made == byWire_.end()) {
      StdMat2* std = NewDefaultStdMat();
      std->SetName(node->GetName());
      std->SetDiffuse(
          Color(GetRValue(wire) / 255.0f, GetGValue(wire) / 255.0f, GetBValue(wire) / 255.0f), 0);
      made = byWire_.emplace(wire, std).first;
    }
    mtl = made->second;
  }
  if (auto known = ranges_.find(mtl); known != ranges_.end()) {
    out = known->second;
    return true;
  }
  // A multi-material with no sub-materials counts as a single material, which keeps count at 1 or
  // more for the modulo in Map.
  const bool multi = dynamic_cast<MultiMtl*>(mtl) && mtl->NumSubMtls() > 0;
  TnMaterialRange range;
  // With 5 slots already in d.materials, the new base is kTnFirstPieceMaterial + 5.
  range.base = kTnFirstPieceMaterial + static_cast<int32_t>(d.materials.size());
  range.count = multi ? mtl->NumSubMtls() : 1;
  // Ids are 16 bits wide: a range past the last one would wrap into the reserved slots.
  if (range.base + range.count - 1 > kTnLastPieceMaterial) {
    report = L"The objects in the path use more materials than one destruction can hold (" +
             std::to_wstring(kTnLastPieceMaterial - kTnFirstPieceMaterial + 1) +
             L"). Break fewer objects at once, or give them fewer materials.";
    return false;
  }
  d.materialNodes.push_back(node->GetHandle());
  if (multi)
    for (int i = 0; i < range.count; ++i) d.materials.push_back(mtl->GetSubMtl(i));
  else
    d.materials.push_back(mtl);
  ranges_.emplace(mtl, range);
  out = range;
  return true;
}

void AssignPieceMaterials(TnDestruct& d, size_t firstPiece, int32_t kind,
                          const TnMaterialRange& range) {
  // Ids are mapped in place, so a piece must pass through here only once.
  for (size_t i = firstPiece; i < d.pieces.size(); ++i) {
    TnPiece& p = d.pieces[i];
    p.kind = kind;
    for (uint16_t& id : p.materialIds) id = range.Map(id);
  }
}
