#pragma once
// The scene file: our own container of nested chunks (see host/ChunkWriter.h).
//
//   bytes 0-7   magic "QTNSCENE"
//   bytes 8-11  uint32 format version (2; 1 is still read)
//   bytes 12-15 uint32 flags (0)
//   then chunks: settings (0x0001), objects (0x0002), hierarchy (0x0003),
//   and from version 2 the last 4 bytes: uint32 CRC-32 (zlib's) of every byte before them.
//
// The objects chunk holds one record (0x0010) per object, targets before the makers that
// reference them: its class (0x0011: uint32 super class, class id a, b), its references
// (0x0012: uint32 count, then int32 object numbers, -1 for none) and its own data (0x0013,
// what its Save wrote). The hierarchy (uint32 count, then int32 node and parent numbers, the
// root first with parent -1) puts the nodes in their tree, children in order.
//
// Loading checks the whole file before it makes anything, builds a new scene, and makes it the
// current one only when every object was created, read and referenced; otherwise the current
// scene is left exactly as it was and the report says what was wrong.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

inline constexpr char kSceneMagic[8] = {'Q', 'T', 'N', 'S', 'C', 'E', 'N', 'E'};
constexpr std::uint32_t kSceneVersion = 2;
/// The first version that ends in its CRC-32.
constexpr std::uint32_t kSceneVersionChecksum = 2;
constexpr size_t kSceneHeaderBytes = 16;
constexpr size_t kSceneChecksumBytes = 4;

/// Writes the current scene to path (a temporary file moved into place). On failure the old
/// file stays and report says why; on success the scene's file path becomes path.
bool SaveScene(const std::wstring& path, std::wstring& report);
/// The bytes of the current scene's file.
bool SaveSceneToMemory(std::vector<std::uint8_t>& out, std::wstring& report);

/// Loads the scene file at path into a new current scene (see above).
bool LoadScene(const std::wstring& path, std::wstring& report);
/// The same from bytes; path is what the loaded scene records as its file (may be empty).
bool LoadSceneFromMemory(const std::uint8_t* data, size_t size, std::wstring& report,
                         const std::wstring& path = std::wstring());

}  // namespace host
