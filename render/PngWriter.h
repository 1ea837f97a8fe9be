#pragma once
// 16-bit RGBA PNG files of float images, written without a compression library: the image data
// goes into a zlib stream of stored blocks, split over IDAT chunks.
#include <cstdint>
#include <string>
#include <vector>

#include "export/Checksum.h"  // Crc32Update, the chunk CRC

namespace platform {
class AtomicFile;
}

/// Largest IDAT chunk the writer makes (bytes of the zlib stream in one chunk).
constexpr std::uint32_t kPngMaxIdatBytes = std::uint32_t(1) << 30;

/// Writes `image` (width x height pixels of four floats, linear RGB and alpha 0..1, rows from
/// the top) as a 16-bit RGBA PNG with an sRGB chunk (perceptual intent). The file replaces
/// `path` only once complete. False, with nothing made or replaced, when a size is below 1, the
/// image holds fewer than 4 x width x height floats, or a write fails. Rows are encoded on
/// TBB's worker threads; calls for different paths may run at once.
bool WritePng16(const std::wstring& path, const std::vector<float>& image, int width, int height);

/// WritePng16 with IDAT chunks of at most `idatBytes` (1 .. kPngMaxIdatBytes) stream bytes each.
bool WritePng16Split(const std::wstring& path, const std::vector<float>& image, int width,
                     int height, std::uint32_t idatBytes);

/// Writes one chunk: data length (big-endian), the four-character type, the data, and the CRC
/// of type and data. False when a write fails.
bool PngWriteChunk(platform::AtomicFile& file, const char* type, const char* data,
                   std::uint32_t length);
