/*
 * Turns a linear float picture into 16-bit samples in memory, then streams them through libpng
 * into an AtomicFile. SavePngFile checks sizes and converts, Encode drives libpng, and the small
 * callbacks connect libpng's output and errors to the file. An error in libpng or in a write jumps
 * back into Encode, which returns false, so Commit is not reached.
 */
#include "host/PngFile.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>

#include "platform/AtomicFile.h"

namespace host {
namespace {

// The negated test also sends NaN to 0. Linear 0.5 becomes about 0.7354 on the sRGB curve and is
// stored as 48192.
std::uint16_t ColourSample(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  const double d = v;
  const double s = d <= 0.0031308 ? 12.92 * d : 1.055 * std::pow(d, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint16_t>(s * 65535.0 + 0.5);
}

// Alpha stays linear, without the sRGB curve: 0.5 is stored as 32768.
std::uint16_t AlphaSample(float a) {
  if (!(a > 0.0f)) return 0;
  return a >= 1.0f ? 65535 : static_cast<std::uint16_t>(static_cast<double>(a) * 65535.0 + 0.5);
}

// png_error does not return; it reaches OnError and from there the setjmp in Encode.
void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* file = static_cast<platform::AtomicFile*>(png_get_io_ptr(png));
  if (!file->Write(data, length)) png_error(png, "write failed");
}

// Must be supplied although empty: for a null flush libpng uses its own, which takes the io
// pointer for a FILE*.
void Flush(png_structp) {}

// libpng reports by longjmp; the message is kept for the report instead of going to stderr.
void OnError(png_structp png, png_const_charp) {
  // An error handler must not return to libpng, which could not go on from there.
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Everything that must survive the longjmp lives outside the function that calls setjmp.
bool Encode(platform::AtomicFile& file, const std::vector<std::uint8_t>& rows, int width,
            int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Reached a second time, with a non-zero value, after any error below; both structs are freed on
  // that way out.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &file, WriteBytes, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Has to come before png_write_info, which writes the chunks that precede the pixels.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  // Four channels of two bytes each: a row of 100 pixels takes 800 bytes.
  const size_t rowBytes = static_cast<size_t>(width) * 8;
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows.data() + rowBytes * static_cast<size_t>(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool SavePngFile(const std::wstring& path, const std::vector<float>& rgba, int width, int height,
                 std::wstring& report) {
  if (width < 1 || height < 1 || width > 65535 || height > 65535) {
    report = L"The picture has no pixels or is larger than 65535 pixels a side.";
    return false;
  }
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Dividing avoids overflow in pixels * 4; a trailing partial pixel is not counted, so 7 floats
  // hold one pixel.
  if (rgba.size() / 4 < pixels) {
    report = L"The picture holds fewer pixels than its size.";
    return false;
  }
  // Samples big-endian, as PNG stores them.
  std::vector<std::uint8_t> rows(pixels * 8);
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 4; ++c) {
      const float v = rgba[i * 4 + static_cast<size_t>(c)];
      const std::uint16_t s = c == 3 ? AlphaSample(v) : ColourSample(v);
      // High byte first: 48192 is 0xBC40, stored as BC 40.
      rows[i * 8 + static_cast<size_t>(c) * 2] = static_cast<std::uint8_t>(s >> 8);
      rows[i * 8 + static_cast<size_t>(c) * 2 + 1] = static_cast<std::uint8_t>(s & 0xFF);
    }
  platform::AtomicFile file;
  if (!file.Open(path) || !Encode(file, rows, width, height) || !file.Commit()) {
    report = L"Cannot write the picture " + path + L".";
    return false;
  }
  report = L"Saved " + path + L".";
  return true;
}

}  // namespace host
