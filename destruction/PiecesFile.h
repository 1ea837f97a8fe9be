#pragma once
// The pieces file (QTPIECES): every broken piece's triangles at rest and its transform at every
// frame of the destruction, for tools that rebuild the destruction themselves. Little-endian,
// unaligned: a text line "QTPIECES 1 <pieces> <firstFrame> <frames> <unitsPerMetre>\n", then
// per piece: int32 index, int32 breakFrame, float3 restPosition, float3 box min, float3 box max,
// int32 T, 9T floats of triangles, 7 floats a frame (position, quaternion x y z w).
#include <cstdint>
#include <string>

struct TnDestruct;

namespace tn {

/// Writes the pieces file of destruct at path (u: scene units per metre); the pieces exported or
/// -1, with reply the one-line report. The previous file stays when the write fails.
int32_t WritePiecesFile(const TnDestruct& destruct, float u, const std::wstring& path,
                        std::wstring& reply);

}  // namespace tn
