// The bitmap manager's PNG reading: every colour type and depth expanded to float RGBA, the
// samples made linear by the file's curve, and refusals of what is not a whole picture.
#include "host/Bitmap.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Describes one test picture for Encode. The defaults give a 3x2, 8-bit RGB file with no colour
// chunks, and each test changes just the fields it is about. Width and height must agree with the
// rows handed to Encode, since nothing there checks them against each other.
struct PngLayout {
  int width = 3, height = 2;
  int depth = 8;
  int colourType = PNG_COLOR_TYPE_RGB;
  int interlace = PNG_INTERLACE_NONE;
  bool srgb = false;
  double gamma = 0.0;  // 0: no gAMA chunk
  std::vector<png_color> palette;
  // Alpha bytes for palette entries, in palette order. Encode hands them to libpng without a
  // transparent colour, so this suits palette pictures and not the grey or RGB form of tRNS.
  std::vector<png_byte> trns;
};

// libpng's write callback. The io pointer is the vector that Encode registers, and libpng calls
// this many times per file, so the bytes have to be appended in the order they come.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Rows of raw samples as libpng takes them (16-bit big-endian).
std::vector<std::uint8_t> Encode(const PngLayout& s, const std::vector<std::vector<png_byte>>& rows) {
  std::vector<std::uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where setjmp then returns non-zero. The
  // half-written file is dropped and the caller gets an empty vector along with the recorded
  // failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the test file";
    return {};
  }
  png_set_write_fn(png, &bytes, AppendBytes, nullptr);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colourType,
               s.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (s.gamma > 0.0) png_set_gAMA(png, info, s.gamma);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
  // Writes the header and the chunks set above. The colour, palette and transparency calls must
  // come before it, because those chunks belong ahead of the image data.
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  // Takes whole rows even for an interlaced file: libpng makes the Adam7 passes itself, so callers
  // lay out their rows the same way for both kinds.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// Decodes with no practical size limit and checks the result code. Width and height start at -1,
// so a caller that asks for them can tell when the decoder set nothing. A mismatch is recorded
// without ending the test, so callers assert the pixel count before indexing.
std::vector<BMM_Color_fl> Decode(const std::vector<std::uint8_t>& bytes, BMMRES expected,
                                 int* w = nullptr, int* h = nullptr) {
  std::vector<BMM_Color_fl> pixels;
  int width = -1, height = -1;
  EXPECT_EQ(host::DecodePng(bytes.data(), bytes.size(), pixels, width, height, SIZE_MAX), expected);
  if (w) *w = width;
  if (h) *h = height;
  return pixels;
}

// The sRGB curve from stored value to linear light, a straight line near black and a power above
// it. For example 128/255 = 0.502 becomes ((0.502 + 0.055) / 1.055)^2.4, about 0.216.
float Srgb(float s) {
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

TEST(Bitmap, ColourTypesAndDepthsExpandToRgba) {
  const float mid = Srgb(128.0f / 255.0f);
  struct Row {
    const char* what;
    PngLayout layout;
    std::vector<png_byte> row;  // one row of width 1
    float rgba[4];
  };
  PngLayout rgb8;
  PngLayout rgba16;
  // Samples are two bytes, high byte first, so 0x80 0x00 is 32768. Alpha 0x4000 is expected as
  // plain 16384/65535, about 0.25, because the curve applies to colour and not to alpha.
  rgba16.depth = 16, rgba16.colourType = PNG_COLOR_TYPE_RGBA;
  PngLayout grey8;
  grey8.colourType = PNG_COLOR_TYPE_GRAY;
  PngLayout greyAlpha8;
  greyAlpha8.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  PngLayout grey1;
  // One-bit pixels are packed from the top bit down, so the byte 0x80 holds a single white pixel.
  grey1.colourType = PNG_COLOR_TYPE_GRAY, grey1.depth = 1;
  PngLayout palette;
  palette.colourType = PNG_COLOR_TYPE_PALETTE;
  // The sample is an index: 1 picks {255, 128, 0} and the second tRNS byte, giving alpha 51/255 =
  // 0.2.
  palette.palette = {{0, 0, 0}, {255, 128, 0}};
  palette.trns = {255, 51};
  PngLayout linear;
  // A gamma of 1 says the samples are linear already, so 128 must come out as 0.502 and not 0.216.
  linear.gamma = 1.0;
  PngLayout gamma22;
  // The file stores the encoding exponent, so decoding raises to its inverse, 2.2. That gives
  // about 0.2195 for 128 against 0.2159 by the sRGB curve, a gap the 2e-5 tolerance below can tell
  // apart.
  gamma22.gamma = 1.0 / 2.2;
  PngLayout tagged;
  // Expects the same value as the untagged rows, which fixes sRGB as the curve for a file without
  // a colour chunk.
  tagged.srgb = true;
  Row rows[] = {
      {"rgb 8", rgb8, {128, 255, 0}, {mid, 1, 0, 1}},
      {"rgba 16",
       rgba16,
       {0x80, 0x00, 0xFF, 0xFF, 0, 0, 0x40, 0x00},
       {Srgb(32768.0f / 65535), 1, 0, 16384.0f / 65535}},
      {"grey 8", grey8, {128}, {mid, mid, mid, 1}},
      {"grey alpha 8", greyAlpha8, {255, 51}, {1, 1, 1, 0.2f}},
      {"grey 1", grey1, {0x80}, {1, 1, 1, 1}},
      {"palette", palette, {1}, {1, mid, 0, 0.2f}},
      {"gamma 1", linear, {128, 0, 0}, {128.0f / 255, 0, 0, 1}},
      {"gamma 2.2", gamma22, {128, 0, 0}, {std::pow(128.0f / 255, 2.2f), 0, 0, 1}},
      {"srgb chunk", tagged, {128, 0, 0}, {mid, 0, 0, 1}},
  };
  for (Row& r : rows) {
    r.layout.width = 1, r.layout.height = 1;
    int w = 0, h = 0;
    const auto pixels = Decode(Encode(r.layout, {r.row}), BMMRES_SUCCESS, &w, &h);
    // An assert and not an expect, because pixels[0] is read right after it.
    ASSERT_EQ(pixels.size(), 1u) << r.what;
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_NEAR(pixels[0].r, r.rgba[0], 2e-5f) << r.what;
    EXPECT_NEAR(pixels[0].g, r.rgba[1], 2e-5f) << r.what;
    EXPECT_NEAR(pixels[0].b, r.rgba[2], 2e-5f) << r.what;
    EXPECT_NEAR(pixels[0].a, r.rgba[3], 2e-5f) << r.what;
  }
}

TEST(Bitmap, InterlacedFilesGiveTheSamePixelsRowsFromTheTop) {
  PngLayout s;
  s.width = 9, s.height = 7;
  std::vector<std::vector<png_byte>> rows;
  // Red encodes the column and green the row, so a flipped, shifted or transposed picture shows
  // up. The largest values, 8 * 20 = 160 and 6 * 30 = 180, still fit a byte.
  for (int y = 0; y < s.height; ++y) {
    rows.emplace_back();
    for (int x = 0; x < s.width; ++x)
      rows.back().insert(rows.back().end(), {png_byte(x * 20), png_byte(y * 30), 7});
  }
  const auto plain = Decode(Encode(s, rows), BMMRES_SUCCESS);
  s.interlace = PNG_INTERLACE_ADAM7;
  const auto interlaced = Decode(Encode(s, rows), BMMRES_SUCCESS);
  ASSERT_EQ(plain.size(), 63u);
  ASSERT_EQ(interlaced.size(), 63u);
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].r, interlaced[i].r);
    EXPECT_EQ(plain[i].g, interlaced[i].g);
  }
  // Index 9 * 6 + 2 is column 2 of the last row, where red is 40 and green 180. With the rows
  // stored from the bottom, green would be 0 here.
  EXPECT_NEAR(plain[9 * 6 + 2].r, Srgb(40.0f / 255), 1e-6f);
  EXPECT_NEAR(plain[9 * 6 + 2].g, Srgb(180.0f / 255), 1e-6f);
}

TEST(Bitmap, BrokenAndOversizedFilesAreRefused) {
  PngLayout s;
  std::vector<std::vector<png_byte>> rows(2, std::vector<png_byte>(9, 100));
  const std::vector<std::uint8_t> good = Encode(s, rows);
  Decode(good, BMMRES_SUCCESS);
  Decode({}, BMMRES_INVALIDFORMAT);
  // Eight bytes are the PNG signature alone, with no header after it.
  Decode(std::vector<std::uint8_t>(good.begin(), good.begin() + 8), BMMRES_INVALIDFORMAT);
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 bytes of the
  // image data chunk.
  Decode(std::vector<std::uint8_t>(good.begin(), good.end() - 20), BMMRES_INVALIDFORMAT);
  std::vector<std::uint8_t> crc = good;
  // Skips the 8-byte signature, 8 bytes of chunk length and type, and 13 bytes of header data,
  // which lands on the first CRC byte at offset 29.
  crc[8 + 8 + 13] ^= 0x5A;  // the header chunk's CRC
  Decode(crc, BMMRES_INVALIDFORMAT);
  std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!'};
  Decode(text, BMMRES_INVALIDFORMAT);
  // Sides above 16384 are refused at the header, before the picture is allocated.
  PngLayout wide;
  wide.width = 16385, wide.height = 1, wide.colourType = PNG_COLOR_TYPE_GRAY, wide.depth = 1;
  std::vector<png_byte> row((16385 + 7) / 8, 0);
  // The vector, width and height hold known values beforehand so the checks below can show that a
  // refusal leaves the caller's outputs untouched.
  std::vector<BMM_Color_fl> pixels(1);
  int w = 5, h = 6;
  const auto bytes = Encode(wide, {row});
  EXPECT_EQ(host::DecodePng(bytes.data(), bytes.size(), pixels, w, h, SIZE_MAX),
            BMMRES_BADDIMENSIONS);
  EXPECT_EQ(pixels.size(), 1u);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 6);
  // The limit itself is still accepted; 16384 one-bit pixels fill exactly 2048 bytes.
  wide.width = 16384;
  row.assign(16384 / 8, 0xFF);
  Decode(Encode(wide, {row}), BMMRES_SUCCESS);
  // The good file has 3 * 2 = 6 pixels, one more than the limit of 5 passed here.
  EXPECT_EQ(host::DecodePng(good.data(), good.size(), pixels, w, h, 5), BMMRES_BADDIMENSIONS);
}

TEST(Bitmap, TheManagerLoadsFilesAndTheStorageHandsOutRows) {
  tn::test::TempDir dir;
  PngLayout s;
  std::vector<std::vector<png_byte>> rows = {{255, 0, 0, 0, 255, 0, 0, 0, 255},
                                             {0, 0, 0, 255, 255, 255, 128, 128, 128}};
  const auto bytes = Encode(s, rows);
  {
    // The inner scope closes the stream, so the bytes are on disk before the manager opens the
    // file.
    std::ofstream f(dir.File("pic.png"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  BitmapInfo info(dir.Wide("pic.png").c_str());
  // Starts at a code other than success, so the check below proves that Load wrote the status.
  BMMRES status = BMMRES_ERRORTAKENCARE;
  Bitmap* bitmap = TheManager->Load(&info, &status);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(status, BMMRES_SUCCESS);
  EXPECT_EQ(info.Width(), 3);
  EXPECT_EQ(info.Height(), 2);
  BMM_Color_fl row[3];
  // Asks for three pixels from column 0 of row 1, the lower row: black, yellow and mid grey. The
  // return value is 1 when the row was handed out and 0 in the two out-of-range requests below.
  ASSERT_EQ(bitmap->Storage()->GetLinearPixels(0, 1, 3, row), 1);
  EXPECT_EQ(row[0].r, 0.0f);
  EXPECT_EQ(row[1].g, 1.0f);
  EXPECT_NEAR(row[2].b, Srgb(128.0f / 255), 1e-6f);
  EXPECT_EQ(bitmap->GetLinearPixels(1, 0, 3, row), 0);  // past the row's end
  EXPECT_EQ(bitmap->GetLinearPixels(0, 2, 1, row), 0);
  bitmap->DeleteThis();

  BitmapInfo missing(dir.Wide("nothing.png").c_str());
  EXPECT_EQ(TheManager->Load(&missing, &status), nullptr);
  EXPECT_EQ(status, BMMRES_FILENOTFOUND);
  BitmapInfo empty;
  EXPECT_EQ(TheManager->Load(&empty, &status), nullptr);
}

}  // namespace
