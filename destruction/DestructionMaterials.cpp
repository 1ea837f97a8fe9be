/*
 * Turns recorded node handles back into a flat material list, and puts a destruction's list into
 * the tornado node's multi-material. Position links the two: a piece's material id picks its entry
 * by index, so the rebuilt entries must follow the order of the handles.
 */
#include "destruction/DestructionMaterials.h"

#include <map>

#include "host/BuiltinClassIDs.h"
#include "host/ColorRef.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Mtl.h"
#include "plugin/TornadoObj.h"

namespace tn {
namespace {

bool IsMultiMaterial(Mtl* m) { return m && m->ClassID() == Class_ID(MULTI_CLASS_ID, 0); }

}  // namespace

std::vector<Mtl*> RebuildDestructionMaterials(const std::vector<uint32_t>& materialNodes) {
  Interface* ip = GetCOREInterface();
  std::vector<Mtl*> out;
  std::map<DWORD, Mtl*> byWireColour;
  for (uint32_t handle : materialNodes) {
    INode* node = ip->GetINodeByHandle(handle);
    if (!node) {
      // The null holds the missing node's place, so that the entries after it are not moved up by
      // one.
      out.push_back(nullptr);
      continue;
    }
    Mtl* m = node->GetMtl();
    if (!m) {
      const DWORD wire = node->GetWireColor();
      // This is a reference into the map, so assigning made below also stores the new material for
      // later nodes of the same colour.
      Mtl*& made = byWireColour[wire];
      if (!made) {
        StdMat2* std = NewDefaultStdMat();
        std->SetDiffuse(Color(GetRValue(wire) / 255.0f, GetGValue(wire) / 255.0f,
                              GetBValue(wire) / 255.0f),
                        0);
        std->SetName(MSTR(node->GetName()));
        made = std;
      }
      m = made;
    }
    if (IsMultiMaterial(m) && m->NumSubMtls() > 0) {
      for (int i = 0; i < m->NumSubMtls(); ++i) out.push_back(m->GetSubMtl(i));
    } else {
      out.push_back(m);
    }
  }
  return out;
}

}  // namespace tn

void TornadoObj::ApplyDestructionMaterial(INode* node) {
  if (!node || !destruct || destruct->materials.empty()) return;
  constexpr int kFirstSlot = kTnFirstPieceMaterial;
  Mtl* own = node->GetMtl();
  MultiMtl* multi = tn::IsMultiMaterial(own) ? dynamic_cast<MultiMtl*>(own) : nullptr;
  // A multi-material already on the node is reused, and its slots from 10 on are overwritten
  // below.
  if (!multi) {
    multi = NewDefaultMultiMtl();
    if (!multi) return;
    multi->SetNumSubMtls(kFirstSlot);
    for (int i = 0; i < kFirstSlot; ++i) multi->SetSubMtl(i, nullptr);
    // Slot 0 takes the node's material before the node lets go of it.
    if (own) multi->SetSubMtl(0, own);
    multi->SetName(MSTR(L"QuorvaneTornado"));
    node->SetMtl(multi);
  }
  const std::vector<Mtl*>& materials = destruct->materials;
  const int needed = int(materials.size()) + kFirstSlot;
  // The slot count only grows: 3 entries need 13 slots and fill 10 to 12, while slots past those
  // keep what they hold.
  if (multi->NumSubMtls() < needed) multi->SetNumSubMtls(needed);
  for (size_t i = 0; i < materials.size(); ++i) {
    // A material deleted since the build clears its slot rather than being referenced.
    Mtl* m = materials[i] && IsLiveTarget(materials[i]) ? materials[i] : nullptr;
    multi->SetSubMtl(kFirstSlot + int(i), m);
  }
}
