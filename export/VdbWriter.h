#pragma once
// OpenVDB files (file format 224) holding one float fog-volume grid, "density", written without
// the OpenVDB library: no zip or Blosc, node values stored with active-mask compression.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/VdbFloatTree.h"

constexpr std::uint64_t kVdbMagic = 0x56444220;
constexpr std::uint32_t kVdbFileVersion = 224;
constexpr std::uint32_t kVdbLibraryMajor = 10;
constexpr std::uint32_t kVdbLibraryMinor = 0;
/// Per-grid compression flags: active-mask compression only.
constexpr std::uint32_t kVdbCompressActiveMask = 2;
constexpr char kVdbGridName[] = "density";
constexpr char kVdbTreeType[] = "Tree_float_5_4_3";
constexpr char kVdbGridClass[] = "fog volume";
constexpr char kVdbMapType[] = "UniformScaleMap";
/// The map of a grid written with a translation: index (0, 0, 0) sits at the translation.
constexpr char kVdbTranslateMapType[] = "UniformScaleTranslateMap";
constexpr size_t kVdbUuidChars = 36;
/// Byte offset of the UUID text in the file (after magic, three versions and the offsets flag).
constexpr size_t kVdbUuidOffset = 21;

/// Writes the tree as grid "density" with a uniform voxel size (scene units per voxel) and the
/// given index-space bounding box metadata. Without a translation the map is a
/// "UniformScaleMap" (voxel (i, j, k) centred at (i, j, k) x voxel size); with one (three
/// scene-unit offsets) a "UniformScaleTranslateMap" that centres it at that plus the
/// translation. The file replaces `path` only once complete. False, and nothing made or
/// replaced, for a voxel size that is not finite and positive, a translation that is not
/// finite, a missing box, or a failed write. Nodes are serialised on TBB's worker threads;
/// calls for different paths may run at once.
bool WriteVdb(const VdbFloatTree& tree, const std::wstring& path, double voxelSize,
              const std::int32_t bboxMin[3], const std::int32_t bboxMax[3],
              const double* translation = nullptr);

/// A random version-4 UUID as 36 lower-case characters with dashes; differs between calls.
/// Thread-safe.
std::string MakeUuidText();

void VdbAppendBytes(std::vector<char>& out, const void* data, size_t length);
void VdbAppendInt32(std::vector<char>& out, std::int32_t value);
void VdbAppendFloat(std::vector<char>& out, float value);
/// The file's magic as a little-endian 64-bit integer.
void VdbAppendMagic(std::vector<char>& out);
/// A string as OpenVDB stores it: uint32 length, then the bytes, no terminator.
void VdbAppendName(std::vector<char>& out, std::string_view text);
/// Metadata entries: name, type name, uint32 value size, value.
void VdbAppendStringMeta(std::vector<char>& out, std::string_view name, std::string_view value);
void VdbAppendInt64Meta(std::vector<char>& out, std::string_view name, std::int64_t value);
void VdbAppendVec3iMeta(std::vector<char>& out, std::string_view name, const std::int32_t v[3]);
