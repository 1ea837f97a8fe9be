#pragma once
// Chunk ids of the scene file container (host/SceneFile.h).
#include <cstdint>

namespace host::scenefile {

constexpr std::uint16_t kSettings = 0x0001;
constexpr std::uint16_t kObjects = 0x0002;
constexpr std::uint16_t kHierarchy = 0x0003;

constexpr std::uint16_t kTicksPerFrame = 0x0101;
constexpr std::uint16_t kAnimRange = 0x0102;
constexpr std::uint16_t kCurrentTime = 0x0103;
constexpr std::uint16_t kUnits = 0x0104;
constexpr std::uint16_t kRenderer = 0x0105;

constexpr std::uint16_t kObject = 0x0010;
constexpr std::uint16_t kObjectClass = 0x0011;
constexpr std::uint16_t kObjectRefs = 0x0012;
constexpr std::uint16_t kObjectData = 0x0013;

/// More references than any object has; a larger count marks a damaged file.
constexpr std::uint32_t kMaxRefs = 1u << 20;

}  // namespace host::scenefile
