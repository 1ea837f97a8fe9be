#include "render/PngWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "export/ByteAppend.h"
#include "export/ZlibStored.h"
#include "platform/AtomicFile.h"
#include "render/PngSample.h"

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr char kPngBitDepth16 = 16;
constexpr char kPngColourTypeRgba = 6;
constexpr char kPngCompressionDeflate = 0;
constexpr char kPngFilterMethodAdaptive = 0;
constexpr char kPngInterlaceNone = 0;
constexpr char kPngRowFilterNone = 0;
constexpr char kPngSrgbPerceptual = 0;
constexpr std::uint32_t kCrcStart = 0xFFFFFFFFu;
constexpr size_t kBytesPerPixel = 8;

// Takes the zlib stream piece by piece and lays it over IDAT chunks of at most `pieceBytes`,
// so that the stream is never copied.
class IdatWriter {
 public:
  IdatWriter(platform::AtomicFile& file, std::uint64_t streamBytes, std::uint32_t pieceBytes)
      : file_(file), streamLeft_(streamBytes), pieceBytes_(pieceBytes) {}

  bool Put(const char* p, size_t n) {
    while (n > 0) {
      if (chunkLeft_ == 0 && !BeginChunk()) return false;
      const size_t take = size_t(std::min<std::uint64_t>(n, chunkLeft_));
      if (!file_.Write(p, take)) return false;
      crc_ = Crc32Update(p, take, crc_);
      p += take;
      n -= take;
      chunkLeft_ -= take;
      streamLeft_ -= take;
      if (chunkLeft_ == 0 && !EndChunk()) return false;
    }
    return true;
  }

  bool Complete() const { return streamLeft_ == 0 && chunkLeft_ == 0; }

 private:
  bool BeginChunk() {
    if (streamLeft_ == 0) return false;  // more stream than announced
    chunkLeft_ = std::min<std::uint64_t>(streamLeft_, pieceBytes_);
    char head[8];
    tn::bytes::StoreBE32(head, std::uint32_t(chunkLeft_));
    std::memcpy(head + 4, "IDAT", 4);
    crc_ = Crc32Update(head + 4, 4, kCrcStart);
    return file_.Write(head, sizeof head);
  }

  bool EndChunk() {
    char tail[4];
    tn::bytes::StoreBE32(tail, ~crc_);
    return file_.Write(tail, sizeof tail);
  }

  platform::AtomicFile& file_;
  std::uint64_t streamLeft_;
  std::uint64_t chunkLeft_ = 0;
  std::uint32_t pieceBytes_;
  std::uint32_t crc_ = kCrcStart;
};

}  // namespace

bool PngWriteChunk(platform::AtomicFile& file, const char* type, const char* data,
                   std::uint32_t length) {
  char head[8];
  tn::bytes::StoreBE32(head, length);
  std::memcpy(head + 4, type, 4);
  const std::uint32_t crc = Crc32Update(data, length, Crc32Update(type, 4, kCrcStart));
  char tail[4];
  tn::bytes::StoreBE32(tail, ~crc);
  return file.Write(head, sizeof head) && file.Write(data, length) && file.Write(tail, sizeof tail);
}

bool WritePng16Split(const std::wstring& path, const std::vector<float>& image, int width,
                     int height, std::uint32_t idatBytes) {
  if (width < 1 || height < 1 || idatBytes < 1 || idatBytes > kPngMaxIdatBytes) return false;
  const size_t w = size_t(width);
  const size_t pixels = w * size_t(height);
  if (image.size() / 4 < pixels) return false;
  try {
    const size_t rowBytes = 1 + kBytesPerPixel * w;
    const size_t dataBytes = rowBytes * size_t(height);
    const auto data = std::make_unique_for_overwrite<char[]>(dataBytes);
    for (size_t y = 0; y < size_t(height); ++y) {
      char* row = data.get() + y * rowBytes;
      row[0] = kPngRowFilterNone;
      PngEncodeRgba16(image.data() + 4 * w * y, w, reinterpret_cast<unsigned char*>(row + 1));
    }

    char ihdr[13];
    tn::bytes::StoreBE32(ihdr, std::uint32_t(width));
    tn::bytes::StoreBE32(ihdr + 4, std::uint32_t(height));
    ihdr[8] = kPngBitDepth16;
    ihdr[9] = kPngColourTypeRgba;
    ihdr[10] = kPngCompressionDeflate;
    ihdr[11] = kPngFilterMethodAdaptive;
    ihdr[12] = kPngInterlaceNone;
    const char srgb[1] = {kPngSrgbPerceptual};

    platform::AtomicFile file;
    if (!file.Open(path)) return false;
    IdatWriter idat(file, ZlibStoredSize(dataBytes), idatBytes);
    const bool written =
        file.Write(kPngSignature, sizeof kPngSignature) &&
        PngWriteChunk(file, "IHDR", ihdr, sizeof ihdr) &&
        PngWriteChunk(file, "sRGB", srgb, sizeof srgb) &&
        EmitZlibStored(data.get(), dataBytes,
                       [&idat](const char* piece, size_t n) { return idat.Put(piece, n); }) &&
        idat.Complete() && PngWriteChunk(file, "IEND", nullptr, 0);
    return written && file.Commit();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WritePng16(const std::wstring& path, const std::vector<float>& image, int width, int height) {
  return WritePng16Split(path, image, width, height, kPngMaxIdatBytes);
}
