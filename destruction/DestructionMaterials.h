#pragma once
// The materials the pieces of a destruction shade with: slot m of the tornado node's
// multi-material is entry m - 10 of TnDestruct::materials, slots 0 to 9 being reserved (slot 0
// keeps the node's own material). TornadoObj::ApplyDestructionMaterial sets the slots up.
#include <cstdint>
#include <vector>

class Mtl;

namespace tn {

/// The material list of a destruction read back from its nodes, one handle at a time: no such
/// node gives a null entry; a node without material a standard material of its wire colour
/// (one per distinct colour within the call, named after the first such node); a multi-material
/// with sub-materials gives those in slot order; any other material itself. Main thread.
std::vector<Mtl*> RebuildDestructionMaterials(const std::vector<uint32_t>& materialNodes);

}  // namespace tn
