#pragma once
// The wind file that sister plug-ins read: a text header line "QTWIND 1 N F fps unitsPerMetre
// 140\n", then one raw 140-byte VortexParams record (little-endian) per frame F .. F+N-1.
#include <string>

class INode;
class TornadoObj;

inline constexpr const char* kTnWindMagic = "QTWIND";
inline constexpr int kTnWindVersion = 1;
inline constexpr int kTnWindRecordBytes = 140;

/// Writes the wind of the animation range of object (shown by node) to path, replacing the file
/// only once it is complete. The reply is the verb's answer: the frame count and path, or the
/// path it could not write.
std::wstring WriteWindFile(TornadoObj& object, INode* node, const std::wstring& path);
