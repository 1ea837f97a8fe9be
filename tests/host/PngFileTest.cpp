/*
 * Saves small float RGBA pictures with host::SavePngFile and checks what lands on disk. The first
 * test reads the file back through ReadPng, which uses libpng directly, so the writer is not
 * judged by its own code. The others check that a refused save leaves the old file and the folders
 * as they were, and that one picture saved twice gives equal bytes.
 */
#include "host/PngFile.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// The file as libpng reads it: 16-bit samples, the sRGB intent.
struct Read {
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  // intent starts at -1 because png_get_sRGB leaves it alone when the file has no sRGB chunk. The
  // perceptual intent is 0, so a start of 0 would hide a missing chunk.
  int depth = 0, colourType = 0, intent = -1;
  std::vector<std::uint16_t> samples;
};

// When libpng meets an error it jumps back to the setjmp below, which frees its structs and closes
// the file. ok turns true only after png_read_end, so a picture cut short comes back as a failure.
Read ReadPng(const std::filesystem::path& path) {
  Read r;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return r;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return r;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_get_IHDR(png, info, &r.width, &r.height, &r.depth, &r.colourType, nullptr, nullptr, nullptr);
  png_get_sRGB(png, info, &r.intent);
  png_set_swap(png);  // samples in this machine's order
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (png_uint_32 y = 0; y < r.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    // After png_set_swap the low byte comes first: the bytes 0x40, 0xBC give 0xBC40 = 48192.
    for (size_t i = 0; i + 1 < row.size(); i += 2)
      r.samples.push_back(static_cast<std::uint16_t>(row[i] | row[i + 1] << 8));
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  r.ok = true;
  return r;
}

TEST(PngFile, WritesSixteenBitSrgbThatLibpngReadsBack) {
  tn::test::TempDir dir;
  const std::vector<float> rgba = {0.0f, 0.5f, 1.0f, 1.0f, 0.002f, 2.0f, -1.0f, 0.25f,
                                   0.2f, 0.2f, 0.2f, 0.0f, 1.0f,   1.0f, 1.0f,  0.5f,
                                   0.0f, 0.0f, 0.0f, 1.0f, 0.7f,   0.1f, 0.9f,  1.0f};
  std::wstring report;
  const std::filesystem::path path = dir.File("p.png");
  ASSERT_TRUE(host::SavePngFile(path.wstring(), rgba, 3, 2, report)) << report.size();
  const Read r = ReadPng(path);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.width, 3u);
  EXPECT_EQ(r.height, 2u);
  EXPECT_EQ(r.depth, 16);
  EXPECT_EQ(r.colourType, PNG_COLOR_TYPE_RGBA);
  EXPECT_EQ(r.intent, PNG_sRGB_INTENT_PERCEPTUAL);
  ASSERT_EQ(r.samples.size(), 24u);
  EXPECT_EQ(r.samples[0], 0);
  EXPECT_EQ(r.samples[1], 48192);  // 0.5 through the sRGB curve: 0.7354
  EXPECT_EQ(r.samples[2], 65535);
  EXPECT_EQ(r.samples[4], 1693);  // 12.92 x 0.002 on the straight part
  EXPECT_EQ(r.samples[5], 65535) << "above 1 clamps";
  EXPECT_EQ(r.samples[6], 0) << "below 0 clamps";
  // 0.25 x 65535 = 16383.75, so this also pins rounding to nearest; cutting off the fraction would
  // give 16383.
  EXPECT_EQ(r.samples[7], 16384) << "alpha stays linear";
}

TEST(PngFile, RefusalsMakeNothingAndKeepTheOldFile) {
  tn::test::TempDir dir;
  const std::filesystem::path path = dir.File("old.png");
  std::ofstream(path) << "old";
  std::wstring report;
  // 16 floats are four pixels: too few for 3 x 2, which needs 24, but exactly right for 2 x 2, so
  // the last save below can fail only for its missing folder.
  const std::vector<float> four(4 * 4, 0.5f);
  EXPECT_FALSE(host::SavePngFile(path.wstring(), four, 0, 4, report));
  EXPECT_FALSE(report.empty());
  EXPECT_FALSE(host::SavePngFile(path.wstring(), four, 3, 2, report)) << "fewer pixels than 3 x 2";
  EXPECT_FALSE(host::SavePngFile(path.wstring(), four, 70000, 1, report));
  EXPECT_FALSE(host::SavePngFile((dir.Path() / "none" / "p.png").wstring(), four, 2, 2, report));
  EXPECT_NE(report.find(L"Cannot write the picture"), std::wstring::npos);
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "none"));
}

TEST(PngFile, TheSamePictureGivesTheSameBytes) {
  tn::test::TempDir dir;
  std::vector<float> rgba(64 * 48 * 4);
  // 97 shares no factor with the 256 floats of a row, so neighbouring rows differ.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<float>(i % 97) / 96.0f;
  std::wstring report;
  ASSERT_TRUE(host::SavePngFile(dir.File("a.png").wstring(), rgba, 64, 48, report));
  ASSERT_TRUE(host::SavePngFile(dir.File("b.png").wstring(), rgba, 64, 48, report));
  std::ifstream a(dir.File("a.png"), std::ios::binary), b(dir.File("b.png"), std::ios::binary);
  const std::string ab((std::istreambuf_iterator<char>(a)), {});
  const std::string bb((std::istreambuf_iterator<char>(b)), {});
  EXPECT_FALSE(ab.empty());
  EXPECT_EQ(ab, bb);
}

}  // namespace
