#pragma once
// PRT files (version 1 of the extensible particle format): a fixed header, the channel table and
// the records in a zlib stream of stored blocks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/PrtParticle.h"
#include "export/ZlibStored.h"

/// PRT data type codes.
constexpr std::int32_t kPrtTypeInt32 = 1;
constexpr std::int32_t kPrtTypeFloat32 = 4;

struct PrtChannel {
  const char* name;
  std::int32_t dataType;
  std::int32_t arity;
};

/// The channels of every record, in file order; each takes arity x 4 bytes.
constexpr PrtChannel kPrtChannels[] = {
    {"Position", kPrtTypeFloat32, 3}, {"Velocity", kPrtTypeFloat32, 3},
    {"Color", kPrtTypeFloat32, 3},    {"Age", kPrtTypeFloat32, 1},
    {"MtlIndex", kPrtTypeInt32, 1},   {"ID", kPrtTypeInt32, 1},
};
constexpr int kPrtChannelCount = int(sizeof kPrtChannels / sizeof kPrtChannels[0]);

constexpr unsigned char kPrtMagic[8] = {0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr char kPrtFormatName[] = "Extensible Particle Format";
constexpr size_t kPrtFormatNameBytes = 32;
constexpr size_t kPrtChannelNameBytes = 32;
constexpr std::int32_t kPrtHeaderLength = 56;
constexpr std::int32_t kPrtVersion = 1;
constexpr std::int32_t kPrtReserved = 4;
constexpr std::int32_t kPrtChannelDefinitionLength = 44;
/// Bytes before the zlib stream: header, reserved word, channel count and length, channel table.
constexpr size_t kPrtHeaderBytes =
    size_t(kPrtHeaderLength) + 12 + size_t(kPrtChannelCount) * kPrtChannelDefinitionLength;
static_assert(kPrtHeaderBytes == 332);

/// Writes `count` records as one PRT file that replaces `path` only once complete. False, and
/// no file made or replaced, when count < 1, particles is null, or any write fails. The
/// checksum runs on TBB's worker threads; calls for different paths may run at once.
bool WritePrt(const std::wstring& path, const PrtParticle* particles, int count);
/// The same file for a frame that may hold no particle: count 0 writes a valid PRT of 0
/// records (count field 0, one empty final block: 343 bytes) and particles may then be null.
/// False, and nothing made or replaced, for a negative count or a failed write.
bool WritePrtFrame(const std::wstring& path, const PrtParticle* particles, int count);
