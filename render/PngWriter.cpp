/*
 * Writes a float RGBA image as a 16-bit PNG whose zlib stream consists of stored, uncompressed
 * blocks. The stream's length is therefore known before any row is encoded, and IDAT lengths can
 * be written ahead of their data. Rows pass through two alternating windows: one is encoded and
 * summed in parallel while the other's segments go through IdatWriter to the staged file.
 * Checksums taken per segment are folded together in stream order, so segments must be put in
 * sequence, followed by the Adler-32 trailer, a flush, the IEND chunk and the commit.
 */
#include "render/PngWriter.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "export/ByteAppend.h"
#include "export/StagedWriter.h"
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
// Rows are encoded a window at a time, the next window while the last one is written; a small
// first window starts the writing early.
constexpr size_t kFirstWindowBytes = size_t(256) << 10;
constexpr size_t kWindowBytes = size_t(2) << 20;

// A run of zlib stream bytes with its CRC register from 0 and, for image data, its Adler-32.
struct Segment {
  // Borrowed, not owned: a window's segments point into its data and heads and are valid only
  // until that window is built again.
  const char* bytes;
  size_t length;
  bool imageData;
  std::uint32_t crc = 0;
  std::uint32_t adler = 1;
};

// Rows [rowBegin, rowEnd) of the image as stream segments: block heads (and the zlib header
// before the first row) between runs of encoded rows, with their sums taken in parallel.
struct Window {
  std::vector<char> data;
  std::vector<char> heads;
  std::vector<Segment> segments;

  void Build(const std::vector<float>& image, size_t width, size_t rowBegin, size_t rowEnd,
             size_t totalData) {
    // The extra 1 is the filter byte PNG wants before each row; a width of 100 gives 801 bytes.
    const size_t rowBytes = 1 + kBytesPerPixel * width;
    data.resize((rowEnd - rowBegin) * rowBytes);
    tbb::parallel_for(tbb::blocked_range<size_t>(rowBegin, rowEnd),
                      [&](const tbb::blocked_range<size_t>& rows) {
                        for (size_t y = rows.begin(); y != rows.end(); ++y) {
                          char* row = data.data() + (y - rowBegin) * rowBytes;
                          row[0] = kPngRowFilterNone;
                          PngEncodeRgba16(image.data() + 4 * width * y, width,
                                          reinterpret_cast<unsigned char*>(row + 1));
                        }
                      });

    const size_t begin = rowBegin * rowBytes, end = rowEnd * rowBytes;
    // Stored blocks are cut by position in the whole stream, not per window. With block size B, a
    // window from 0.5 B to 2.5 B has firstBlock 1 and lastBlock 2, so two heads start in it.
    const size_t firstBlock = (begin + kZlibStoredBlockMax - 1) / kZlibStoredBlockMax;
    const size_t lastBlock = (end - 1) / kZlibStoredBlockMax;
    heads.clear();
    // Segments keep pointers into heads, so it must never reallocate while they are collected; the
    // reserve covers the zlib header and each block head of this window.
    heads.reserve(kZlibHeaderBytes + kZlibStoredBlockHead * (lastBlock + 1 - firstBlock));
    segments.clear();
    if (begin == 0) {
      heads.push_back(char(kZlibCmf));
      heads.push_back(char(kZlibFlg));
      segments.push_back({heads.data(), kZlibHeaderBytes, false});
    }
    for (size_t at = begin; at < end;) {
      // A window that begins inside a block writes no head for it, since the window before already
      // did.
      if (at % kZlibStoredBlockMax == 0) {
        const size_t h = heads.size();
        heads.resize(h + kZlibStoredBlockHead);
        ZlibStoredBlockHeadAt(at, totalData, heads.data() + h);
        segments.push_back({heads.data() + h, kZlibStoredBlockHead, false});
      }
      const size_t next = std::min(end, (at / kZlibStoredBlockMax + 1) * kZlibStoredBlockMax);
      segments.push_back({data.data() + (at - begin), next - at, true});
      at = next;
    }
    // Each sum starts from a fixed value instead of its predecessor's result, which is what lets
    // the segments be summed in any order and combined later.
    tbb::parallel_for(size_t(0), segments.size(), [this](size_t i) {
      Segment& s = segments[i];
      s.crc = Crc32Update(s.bytes, s.length, 0);
      if (s.imageData) s.adler = Adler32Update(s.bytes, s.length, 1);
    });
  }
};

// Lays the stream's segments over IDAT chunks of at most `pieceBytes`, folding the segments'
// CRCs into each chunk's.
class IdatWriter {
 public:
  IdatWriter(StagedWriter& out, std::uint64_t streamBytes, std::uint32_t pieceBytes)
      : out_(out), streamLeft_(streamBytes), pieceBytes_(pieceBytes) {}

  bool Put(const Segment& s) {
    const char* p = s.bytes;
    size_t n = s.length;
    while (n > 0) {
      if (chunkLeft_ == 0 && !BeginChunk()) return false;
      const size_t take = size_t(std::min<std::uint64_t>(n, chunkLeft_));
      // A segment cut by a chunk boundary is summed again in its parts.
      const std::uint32_t crc = take == s.length ? s.crc : Crc32Update(p, take, 0);
      if (!out_.Write(p, take)) return false;
      // The segment's sum started from 0, so it can be appended to whatever register the chunk has
      // reached, given only the length.
      crc_ = Crc32Combine(crc_, crc, take);
      p += take;
      n -= take;
      chunkLeft_ -= take;
      streamLeft_ -= take;
      if (chunkLeft_ == 0 && !EndChunk()) return false;
    }
    return true;
  }

  // Catches a stream shorter than announced, which would leave the last chunk open or unwritten.
  bool Complete() const { return streamLeft_ == 0 && chunkLeft_ == 0; }

 private:
  bool BeginChunk() {
    if (streamLeft_ == 0) return false;  // more stream than announced
    // The length goes out before the data, so it is fixed here: a stream of 10 bytes with pieces
    // of 4 gives chunks of 4, 4 and 2.
    chunkLeft_ = std::min<std::uint64_t>(streamLeft_, pieceBytes_);
    char head[8];
    tn::bytes::StoreBE32(head, std::uint32_t(chunkLeft_));
    std::memcpy(head + 4, "IDAT", 4);
    // A PNG chunk's CRC covers the type and the data but not the length field.
    crc_ = Crc32Update(head + 4, 4, kCrcStart);
    return out_.Write(head, sizeof head);
  }

  bool EndChunk() {
    char tail[4];
    tn::bytes::StoreBE32(tail, ~crc_);
    return out_.Write(tail, sizeof tail);
  }

  StagedWriter& out_;
  std::uint64_t streamLeft_;
  std::uint64_t chunkLeft_ = 0;
  std::uint32_t pieceBytes_;
  std::uint32_t crc_ = kCrcStart;
};

}  // namespace

// Type must point to four characters; data may be null when length is 0, as for IEND. The CRC runs
// on from the type into the data and is complemented at the end.
bool PngWriteChunk(platform::AtomicFile& file, const char* type, const char* data,
                   std::uint32_t length) {
  char head[8];
  tn::bytes::StoreBE32(head, length);
  std::memcpy(head + 4, type, 4);
  const std::uint32_t crc = Crc32UpdateParallel(data, length, Crc32Update(type, 4, kCrcStart));
  char tail[4];
  tn::bytes::StoreBE32(tail, ~crc);
  return file.Write(head, sizeof head) && file.Write(data, length) && file.Write(tail, sizeof tail);
}

bool WritePng16Split(const std::wstring& path, const std::vector<float>& image, int width,
                     int height, std::uint32_t idatBytes) {
  if (width < 1 || height < 1 || idatBytes < 1 || idatBytes > kPngMaxIdatBytes) return false;
  const size_t w = size_t(width), h = size_t(height);
  // Dividing instead of multiplying 4 x w x h keeps the check free of overflow.
  if (image.size() / 4 / w < h) return false;
  try {
    const size_t rowBytes = 1 + kBytesPerPixel * w;
    const size_t dataBytes = rowBytes * h;
    // At least one row, however wide. A width of 1920 makes rows of 15361 bytes, so the first
    // window takes 17 rows and later ones 136.
    const size_t firstRows = std::max<size_t>(1, kFirstWindowBytes / rowBytes);
    const size_t windowRows = std::max<size_t>(1, kWindowBytes / rowBytes);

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
    if (!file.Write(kPngSignature, sizeof kPngSignature) ||
        !PngWriteChunk(file, "IHDR", ihdr, sizeof ihdr) ||
        !PngWriteChunk(file, "sRGB", srgb, sizeof srgb)) {
      return false;
    }

    StagedWriter out(file);
    IdatWriter idat(out, ZlibStoredSize(dataBytes), idatBytes);
    Window windows[2];
    windows[0].Build(image, w, 0, std::min(h, firstRows), dataBytes);
    std::uint32_t adler = 1;
    bool written = true;
    // The window at i % 2 is written while the task fills the other one; next is the first row not
    // yet handed to a window.
    for (size_t next = firstRows, i = 0;; next += windowRows, ++i) {
      const Window& current = windows[i % 2];
      tbb::task_group encoding;
      if (next < h) {
        encoding.run([&, next, i] {
          windows[(i + 1) % 2].Build(image, w, next, std::min(h, next + windowRows), dataBytes);
        });
      }
      for (const Segment& s : current.segments) {
        written = written && idat.Put(s);
        // Only the encoded rows count toward the Adler-32; the zlib header and block heads are
        // left out.
        if (s.imageData) adler = Adler32Combine(adler, s.adler, s.length);
      }
      // Waits even after a failed write, because the task still uses the windows on this stack
      // frame. An allocation failure inside the task is rethrown here and ends in the catch below.
      encoding.wait();
      if (!written) return false;
      if (next >= h) break;
    }
    const char trailer[kZlibTrailerBytes] = {char(adler >> 24), char(adler >> 16), char(adler >> 8),
                                             char(adler)};
    // The trailer belongs to the zlib stream, so it goes through the IDAT chunks too. The flush
    // must precede IEND, which is written straight to the file, past the staging. Commit is
    // reached only when every step succeeded.
    written = idat.Put({trailer, sizeof trailer, false, Crc32Update(trailer, sizeof trailer, 0)}) &&
              idat.Complete() && out.Flush() && PngWriteChunk(file, "IEND", nullptr, 0);
    return written && file.Commit();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WritePng16(const std::wstring& path, const std::vector<float>& image, int width, int height) {
  return WritePng16Split(path, image, width, height, kPngMaxIdatBytes);
}
