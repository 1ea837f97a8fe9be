/*
 * Writes PNG files and takes them apart again in two independent ways: through libpng, and by a
 * hand-written chunk splitter with zlib. Gradient or a small table supplies the pixels, and
 * ExpectedData builds the filtered rows that the inflated IDAT stream must equal byte for byte.
 * Further tests cut the stream at chosen chunk sizes, reject bad dimensions and make writes fail.
 * In those failures an existing file must survive unchanged and no temporary may remain.
 */
#include "render/PngWriter.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/export/TestFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterFaults.h"

using tn::test::Bytes;

namespace {

// What libpng reports for one file. The entries of rows point into raw, so raw must not be resized
// once they are set, and a copy's rows would still point into the source object.
struct PngRead {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  bool hasSrgb = false;
  int intent = -1;
  std::vector<unsigned char> raw;  // rows as stored: big-endian samples
  std::vector<png_bytep> rows;
};

// libpng reports errors by longjmp, so only plain locals live in this frame.
bool ReadWithLibpng(const char* path, PngRead* out) {
  FILE* fp = std::fopen(path, "rb");
  if (!fp) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info covers both failed creations, since it is also null when png is; destroying a null
  // png is harmless.
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(fp);
    return false;
  }
  // A libpng error in any later call returns here with a nonzero value. The vectors belong to the
  // caller's object, so the jump skips no destructor in this frame.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return false;
  }
  png_init_io(png, fp);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out->width, &out->height, &out->bitDepth, &out->colourType,
               &out->interlace, nullptr, nullptr);
  // Without an sRGB chunk the call returns 0 and intent keeps its -1.
  out->hasSrgb = png_get_sRGB(png, info, &out->intent) != 0;
  const size_t rowBytes = png_get_rowbytes(png, info);
  // The buffer gets its final size before row pointers are taken into it.
  out->raw.assign(rowBytes * out->height, 0);
  out->rows.resize(out->height);
  for (png_uint_32 y = 0; y < out->height; ++y) out->rows[y] = &out->raw[y * rowBytes];
  png_read_image(png, out->rows.data());
  // Reading on to IEND makes libpng check the trailing chunks too, so a file cut off after the
  // pixels fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(fp);
  return true;
}

std::uint16_t SampleAt(const PngRead& r, size_t x, size_t y, size_t channel) {
  // Four channels of two bytes make 8 bytes per pixel: x = 1, channel 2 is at offset 12. Valid
  // just for 16-bit RGBA rows.
  const unsigned char* p = r.rows[y] + 8 * x + 2 * channel;
  return std::uint16_t(p[0] << 8 | p[1]);
}

struct Chunk {
  std::string type;
  Bytes data;
  std::uint32_t crc;
};

// Splits a file into its chunks by hand; fails the test on a malformed layout.
std::vector<Chunk> Chunks(const Bytes& f) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<Chunk> chunks;
  EXPECT_GE(f.size(), 8u);
  if (f.size() < 8) return chunks;
  EXPECT_EQ(std::memcmp(f.data(), kSignature, 8), 0);
  size_t at = 8;
  // A chunk has 12 bytes besides its data: length, type and CRC, four each. If the last one is cut
  // short the loop breaks with at before the end, and the check after the loop fails.
  while (at + 12 <= f.size()) {
    const std::uint32_t length = tn::test::LoadBE32(&f[at]);
    if (at + 12 + length > f.size()) break;
    Chunk c{std::string(reinterpret_cast<const char*>(&f[at + 4]), 4),
            Bytes(f.begin() + long(at + 8), f.begin() + long(at + 8 + length)),
            tn::test::LoadBE32(&f[at + 8 + length])};
    // The CRC covers the type and the data but not the length field, hence the start at at + 4 and
    // 4 + length bytes.
    uLong crc = crc32(0, &f[at + 4], 4 + length);
    EXPECT_EQ(c.crc, crc) << c.type << " at " << at;
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  EXPECT_EQ(at, f.size()) << "bytes after the last whole chunk";
  return chunks;
}

// Joins the payloads in file order, because the zlib stream runs across IDAT boundaries and a
// single chunk need not be decodable alone.
Bytes Idat(const std::vector<Chunk>& chunks) {
  Bytes s;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") s.insert(s.end(), c.data.begin(), c.data.end());
  }
  return s;
}

// The expected colour is computed here in double precision, so an error in the writer's own
// conversion can't hide in both sides of the comparison.
std::uint16_t ReferenceColour(float v) {
  if (!(v > 0.0f)) return 0;
  const double m = std::min(double(v), 1.0);
  const double s = v <= 0.0031308f ? 12.92 * m : 1.055 * std::pow(m, 1.0 / 2.4) - 0.055;
  return std::uint16_t(s * 65535.0 + 0.5);
}

// Alpha is stored linearly, without the colour curve: 0.25 * 65535 + 0.5 truncates to 16384. NaN
// and negatives give 0.
std::uint16_t ReferenceAlpha(float a) {
  if (!(a > 0.0f)) return 0;
  return std::uint16_t(std::min(double(a), 1.0) * 65535.0 + 0.5);
}

// Image data as the file must hold it before compression.
Bytes ExpectedData(const std::vector<float>& image, int width, int height) {
  Bytes d;
  for (int y = 0; y < height; ++y) {
    // Each row starts with its filter type; 0 means the samples follow unfiltered.
    d.push_back(0);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const float v = image[size_t(4 * (y * width + x) + c)];
        const std::uint16_t s = c < 3 ? ReferenceColour(v) : ReferenceAlpha(v);
        d.push_back(std::uint8_t(s >> 8));
        d.push_back(std::uint8_t(s));
      }
    }
  }
  return d;
}

std::vector<float> Gradient(int width, int height) {
  std::vector<float> image(size_t(4 * width * height));
  // Values climb from -0.01 to 1.02 and repeat, so a large enough image includes inputs clamped at
  // both ends. The period 1031 is odd, so it drifts against the four channels and each channel
  // meets the whole range.
  for (size_t i = 0; i < image.size(); ++i) image[i] = float(i % 1031) / 1000.0f - 0.01f;
  return image;
}

}  // namespace

TEST(PngWriter, LibpngReadsSixteenBitRgbaWithSrgbIntent) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Px {
    float r, g, b, a;
    std::uint16_t sr, sg, sb, sa;
  };
  // Six pixels in row order for a 3 by 2 image. NaN and infinities sit in different channels, so a
  // mixed-up channel or a missing clamp shows as a wrong sample.
  const Px table[] = {
      {0.0031308f, 1.0f, 0.0f, 0.5f, 2651, 65535, 0, 32768},
      {-1.0f, 2.0f, 0.5f, 1.0f, 0, 65535, 48192, 65535},
      {nan, inf, 0.25f, -0.5f, 0, 65535, 35199, 0},
      {0.001f, 1e-7f, -inf, 3.0f, 847, 0, 0, 65535},
      {0.5f, 0.5f, 0.5f, 0.25f, 48192, 48192, 48192, 16384},
      {1.0f, 0.0f, 1.0f, nan, 65535, 0, 65535, 0},
  };
  const int width = 3, height = 2;
  std::vector<float> image;
  for (const Px& p : table) image.insert(image.end(), {p.r, p.g, p.b, p.a});
  tn::test::TempDir dir;
  ASSERT_TRUE(WritePng16(dir.Wide("t.png"), image, width, height));

  PngRead r;
  ASSERT_TRUE(ReadWithLibpng(dir.File("t.png").c_str(), &r));
  EXPECT_EQ(r.width, 3u);
  EXPECT_EQ(r.height, 2u);
  EXPECT_EQ(r.bitDepth, 16);
  EXPECT_EQ(r.colourType, PNG_COLOR_TYPE_RGBA);
  EXPECT_EQ(r.interlace, PNG_INTERLACE_NONE);
  EXPECT_TRUE(r.hasSrgb);
  EXPECT_EQ(r.intent, PNG_sRGB_INTENT_PERCEPTUAL);
  for (size_t i = 0; i < std::size(table); ++i) {
    const size_t x = i % 3, y = i / 3;
    EXPECT_EQ(SampleAt(r, x, y, 0), table[i].sr) << i;
    EXPECT_EQ(SampleAt(r, x, y, 1), table[i].sg) << i;
    EXPECT_EQ(SampleAt(r, x, y, 2), table[i].sb) << i;
    EXPECT_EQ(SampleAt(r, x, y, 3), table[i].sa) << i;
  }
  tn::test::ExpectGolden(tn::test::ReadBytes(dir.File("t.png")), "png/samples.png");
}

TEST(PngWriter, IdatInflatesToTheRowsInStoredBlocks) {
  struct Case {
    int width, height;
    std::vector<std::uint32_t> blocks;
  };
  // Expected block lengths follow from height * (1 + 8 * width), cut at the stored-block limit of
  // 65535. For 32x256 that is 256 * 257 = 65792, so 65535 and 257; for 546x31 it is 31 * 4369 =
  // 135439, which leaves 4369 after two full blocks.
  const Case cases[] = {
      {1, 1, {9}},
      {32, 255, {65535}},  // exactly one full block, flagged final
      {32, 256, {65535, 257}},
      {546, 31, {65535, 65535, 4369}},
  };
  tn::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<float> image = Gradient(c.width, c.height);
    ASSERT_TRUE(WritePng16(dir.Wide("i.png"), image, c.width, c.height));
    const Bytes f = tn::test::ReadBytes(dir.File("i.png"));
    const std::vector<Chunk> chunks = Chunks(f);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "sRGB");
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(chunks[3].type, "IEND");
    // IHDR holds big-endian width and height, then depth 16, colour type 6 (RGBA), and zeros for
    // compression, filter and interlace. The sizes here fit in 16 bits, so their upper two bytes
    // are 0.
    EXPECT_EQ(chunks[0].data,
              (Bytes{0, 0, std::uint8_t(c.width >> 8), std::uint8_t(c.width), 0, 0,
                     std::uint8_t(c.height >> 8), std::uint8_t(c.height), 16, 6, 0, 0, 0}));
    // The single byte is the rendering intent; 0 is perceptual.
    EXPECT_EQ(chunks[1].data, Bytes{0});

    const Bytes stream = Idat(chunks);
    const auto blocks = tn::test::ParseStoredBlocks(stream.data(), stream.size());
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].length, c.blocks[i]);
      // Five header bytes precede a block's data. The first is 1 on the final stored block and 0
      // on the others.
      EXPECT_EQ(stream[blocks[i].dataOffset - 5], i + 1 == blocks.size() ? 1 : 0);
    }
    const Bytes expected = ExpectedData(image, c.width, c.height);
    // One spare byte lets a stream that is a byte too long inflate and then fail the comparison.
    // uncompress also verifies the Adler-32 checksum at the end.
    Bytes data(expected.size() + 1);
    uLongf length = uLongf(data.size());
    ASSERT_EQ(uncompress(data.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
    data.resize(length);
    EXPECT_TRUE(data == expected);

    PngRead r;
    EXPECT_TRUE(ReadWithLibpng(dir.File("i.png").c_str(), &r));
  }
}

TEST(PngWriter, OnePixelFileIsComplete) {
  tn::test::TempDir dir;
  ASSERT_TRUE(WritePng16(dir.Wide("one.png"), {0.5f, 0.5f, 0.5f, 1.0f}, 1, 1));
  const Bytes f = tn::test::ReadBytes(dir.File("one.png"));
  // Signature 8, IHDR 12 + 13, sRGB 12 + 1, then IDAT: 12 framing, 2 zlib header, 5 block header,
  // 9 data, 4 Adler-32; last the empty IEND of 12. Together 90 bytes.
  ASSERT_EQ(f.size(), 8u + 25 + 13 + (12 + 2 + 5 + 9 + 4) + 12);
  const Bytes iend(f.end() - 12, f.end());
  // IEND carries no data, so its CRC over the type alone is a constant.
  EXPECT_EQ(iend, (Bytes{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWriter, StreamSplitsOverIdatChunks) {
  tn::test::TempDir dir;
  const int width = 40, height = 30;
  const std::vector<float> image = Gradient(width, height);
  ASSERT_TRUE(WritePng16Split(dir.Wide("s.png"), image, width, height, 1000));
  const std::vector<Chunk> chunks = Chunks(tn::test::ReadBytes(dir.File("s.png")));
  const size_t dataBytes = size_t(height) * (1 + 8 * width);
  // Data is 30 * 321 = 9630 bytes, which fits one stored block, so there is one 5-byte block
  // header and the stream is 9641 bytes. At 1000 per chunk that makes ten IDATs, the last holding
  // 641.
  const size_t streamBytes = 2 + 5 + dataBytes + 4;
  ASSERT_EQ(chunks.size(), 3 + (streamBytes + 999) / 1000);
  for (size_t i = 2; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT");
    EXPECT_EQ(chunks[i].data.size(), i + 2 < chunks.size() ? 1000u : streamBytes % 1000);
  }
  PngRead split, whole;
  ASSERT_TRUE(ReadWithLibpng(dir.File("s.png").c_str(), &split));
  ASSERT_TRUE(WritePng16(dir.Wide("w.png"), image, width, height));
  ASSERT_TRUE(ReadWithLibpng(dir.File("w.png").c_str(), &whole));
  // Where the stream is cut must not affect the decoded pixels.
  EXPECT_TRUE(split.raw == whole.raw);
  // A zero piece size could never advance through the stream, and the maximum itself is the
  // largest size accepted.
  EXPECT_FALSE(WritePng16Split(dir.Wide("z.png"), image, width, height, 0));
  EXPECT_FALSE(WritePng16Split(dir.Wide("z.png"), image, width, height, kPngMaxIdatBytes + 1));
}

TEST(PngWriter, LargeImageStreamsInWindowsAndChunks) {
  // Several megabytes of rows: encoded in more than one window, cut into odd-sized chunks.
  tn::test::TempDir dir;
  const int width = 640, height = 800;
  const std::vector<float> image = Gradient(width, height);
  const Bytes expected = ExpectedData(image, width, height);
  // 99991 is odd, so chunk edges fall inside samples and at shifting places in the rows and stored
  // blocks. Either way the 800 * 5121 = 4096800 data bytes need 63 blocks.
  for (std::uint32_t piece : {kPngMaxIdatBytes, std::uint32_t(99991)}) {
    SCOPED_TRACE(piece);
    ASSERT_TRUE(WritePng16Split(dir.Wide("big.png"), image, width, height, piece));
    const std::vector<Chunk> chunks = Chunks(tn::test::ReadBytes(dir.File("big.png")));
    const Bytes stream = Idat(chunks);
    EXPECT_EQ(tn::test::ParseStoredBlocks(stream.data(), stream.size()).size(),
              (expected.size() + 65534) / 65535);
    Bytes data(expected.size() + 1);
    uLongf length = uLongf(data.size());
    ASSERT_EQ(uncompress(data.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
    data.resize(length);
    EXPECT_TRUE(data == expected);
  }
}

TEST(PngWriter, RejectsBadSizesWithoutAFile) {
  tn::test::TempDir dir;
  const std::vector<float> image(4 * 6, 0.5f);
  // The image holds six pixels. The last two sizes ask for seven and nine, more than the vector
  // has; the others have a zero or negative side.
  const int sizes[][2] = {{0, 1}, {1, 0}, {-1, 6}, {6, -1}, {0, 0}, {7, 1}, {3, 3}};
  for (const auto& s : sizes) {
    EXPECT_FALSE(WritePng16(dir.Wide("bad.png"), image, s[0], s[1])) << s[0] << "x" << s[1];
  }
  EXPECT_FALSE(WritePng16(dir.Wide("bad.png"), {}, 1, 1));
  // The directory must be wholly empty, so a leftover temporary counts as a failure too.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_TRUE(WritePng16(dir.Wide("ok.png"), image, 2, 3));
}

TEST(PngWriter, FailedWritesLeaveNoFileAndKeepTheOldOne) {
  tn::test::TempDir dir;
  const std::vector<float> image = Gradient(100, 100);
  // A regular file stands where the next path needs a directory, so the output can't be created
  // there.
  tn::test::WriteBytes(dir.File("plain"), {1});
  EXPECT_FALSE(WritePng16(dir.Wide("plain/out.png"), image, 100, 100));

  // More floats than the size needs are accepted: 2x2 uses the first 16 of 40000.
  ASSERT_TRUE(WritePng16(dir.Wide("old.png"), image, 2, 2));
  const Bytes old = tn::test::ReadBytes(dir.File("old.png"));
  // A 100x100 file needs over 80100 bytes, so both limits stop it: 20 bytes inside the first chunk
  // after the signature, 70000 well into the pixel data.
  for (rlim_t limit : {rlim_t(20), rlim_t(70000)}) {
    tn::test::ScopedFileSizeLimit full(limit);
    EXPECT_FALSE(WritePng16(dir.Wide("old.png"), image, 100, 100)) << limit;
    EXPECT_FALSE(WritePng16(dir.Wide("new.png"), image, 100, 100)) << limit;
  }
  EXPECT_EQ(tn::test::ReadBytes(dir.File("old.png")), old);
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.png")));
  EXPECT_FALSE(tn::test::HasTemporaries(dir));
}

TEST(PngWriter, EveryFaultOfTheReplaceKeepsTheOldFile) {
  tn::test::TempDir dir;
  const std::vector<float> image = Gradient(100, 100);
  EXPECT_EQ(tn::test::ExpectFaultsKeepTheOldFile(dir, "f.png",
                                                 [&](bool next) {
                                                   // The two calls write different sizes, so a file
                                                   // that was replaced can't pass for the old one.
                                                   const int w = next ? 100 : 50;
                                                   return WritePng16(dir.Wide("f.png"), image, w,
                                                                     w);
                                                 }),
            0);
}
