/*
 * Turns a PNG file into a Bitmap of linear float pixels. Load reads the whole file into memory and
 * passes it to DecodePng, which owns the libpng structs and calls Run to do the decoding. Run has
 * libpng deliver each pixel as four 16-bit samples, then maps colour through a 65536-entry table.
 * libpng errors leave by long jump to Run, which returns false, so DecodePng frees the structs on
 * success and failure alike.
 */
#include "host/Bitmap.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <utility>

#include "platform/Text.h"

BitmapStorage::BitmapStorage(int width, int height, std::vector<BMM_Color_fl> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

int BitmapStorage::GetLinearPixels(int x, int y, int pixels, BMM_Color_fl* ptr) {
  // Comparing x with width_ - pixels avoids overflow in x + pixels, and pixels is known to be
  // non-negative by then. In a row 10 wide, x = 8 with 3 pixels fails because 8 > 7.
  if (!ptr || x < 0 || y < 0 || pixels < 0 || y >= height_ || x > width_ - pixels) return 0;
  std::memcpy(ptr, pixels_.data() + size_t(y) * size_t(width_) + size_t(x),
              size_t(pixels) * sizeof(BMM_Color_fl));
  return 1;
}

Bitmap::~Bitmap() {
  delete storage_;
}

void Bitmap::DeleteThis() {
  delete this;
}

namespace {

BitmapManager gManager;

struct MemoryReader {
  const std::uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // at never passes size, so the subtraction cannot wrap. png_error does not return, so the copy
  // below is skipped.
  if (length > r->size - r->at) png_error(png, "truncated");
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
}

void QuietWarning(png_structp, png_const_charp) {}

// libpng requires that an error handler never return; this one jumps to the setjmp in Run.
[[noreturn]] void ErrorToJump(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// The curve from a 16-bit sample to linear: sRGB's, or s^(1/fileGamma) for a gAMA chunk.
std::vector<float> LinearTable(bool srgb, double fileGamma) {
  // One entry for each 16-bit value, so converting a sample is a single lookup. With fileGamma
  // 0.4545 the exponent is about 2.2, and a sample of 0.5 becomes about 0.218.
  std::vector<float> table(65536);
  for (size_t k = 0; k < table.size(); ++k) {
    const double s = double(k) / 65535.0;
    double v;
    if (srgb)
      v = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    else
      v = std::pow(s, 1.0 / fileGamma);
    table[k] = float(v);
  }
  return table;
}

// The decoder's state lives outside the setjmp frame: nothing it touches after a longjmp is a
// local of that frame.
struct Decode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_byte> rows;
  std::vector<png_bytep> rowPointers;
  std::vector<float> curve;
  std::vector<BMM_Color_fl>* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t maxPixels = 0;
  // Starts as a failure, so a libpng jump or a plain return false reports a bad format unless a
  // more exact reason was stored first.
  BMMRES result = BMMRES_INVALIDFORMAT;
};

// Everything libpng may jump out of; false after such a jump. Nothing with a destructor lives
// in this frame, so that a jump skips none.
bool Run(Decode& d, MemoryReader& reader) {
  // Must come before the other libpng calls here, since their errors land on it.
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, &reader, ReadFromMemory);
  png_read_info(d.png, d.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(d.png, d.info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
  // Both sides are bounded before they are multiplied, so the product is at most 16384 * 16384 and
  // fits size_t.
  if (w < 1 || h < 1 || w > png_uint_32(host::kMaxBitmapSide) ||
      h > png_uint_32(host::kMaxBitmapSide) || size_t(w) * size_t(h) > d.maxPixels) {
    d.result = BMMRES_BADDIMENSIONS;
    return false;
  }
  bool srgb = png_get_valid(d.png, d.info, PNG_INFO_sRGB) != 0;
  double fileGamma = 0.0;
  // The negated comparisons also reject NaN. A gamma outside 0.01 to 100 is treated like a missing
  // one.
  if (!srgb &&
      (!png_get_gAMA(d.png, d.info, &fileGamma) || !(fileGamma > 0.01) || !(fileGamma < 100.0)))
    srgb = true;  // untagged files are taken as sRGB, as the host's bitmap manager does
  // These transforms bring palette, grey and low-depth files to 16-bit RGBA. They have to be
  // requested before png_read_update_info, which applies them to the row layout.
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(d.png);
  png_set_expand_16(d.png);
  // Files without alpha get 0xFFFF, which is fully opaque; an alpha channel already there is kept.
  png_set_add_alpha(d.png, 0xFFFF, PNG_FILLER_AFTER);
  // Gives 7 passes for an interlaced file and 1 otherwise.
  const int passes = png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  const size_t rowBytes = size_t(w) * 8;
  // Four samples of two bytes make 8 bytes per pixel. Both the row buffer and convert rely on
  // that, so any other size stops here.
  if (png_get_rowbytes(d.png, d.info) != rowBytes) return false;
  // Interlaced files need every row at once; others are read a row at a time, so that a
  // truncated file fails before the whole picture is allocated.
  const size_t heldRows = passes > 1 ? size_t(h) : 1;
  try {
    d.rows.resize(rowBytes * heldRows);
    d.pixels->clear();
  } catch (const std::bad_alloc&) {
    d.result = BMMRES_MEMORYERROR;
    return false;
  }
  try {
    d.curve = LinearTable(srgb, fileGamma);
  } catch (const std::bad_alloc&) {
    d.result = BMMRES_MEMORYERROR;
    return false;
  }
  const float* curve = d.curve.data();
  auto convert = [&](const png_byte* row) {
    for (size_t x = 0; x < size_t(w); ++x) {
      // PNG stores the high byte first: bytes 0x80 0x01 give index 0x8001, or 32769. An 8-bit
      // sample 0x80 was widened to 0x8080.
      const png_byte* s = row + 8 * x;
      BMM_Color_fl p;
      p.r = curve[size_t(s[0]) << 8 | s[1]];
      p.g = curve[size_t(s[2]) << 8 | s[3]];
      p.b = curve[size_t(s[4]) << 8 | s[5]];
      // Alpha skips the curve and is only scaled to 0..1.
      p.a = float(size_t(s[6]) << 8 | s[7]) / 65535.0f;
      d.pixels->push_back(p);
    }
  };
  try {
    // Interlaced rows are complete only after the last pass, so conversion waits until
    // png_read_image returns.
    if (passes > 1) {
      d.rowPointers.resize(h);
      for (size_t y = 0; y < size_t(h); ++y) d.rowPointers[y] = d.rows.data() + y * rowBytes;
      png_read_image(d.png, d.rowPointers.data());
      d.pixels->reserve(size_t(w) * size_t(h));
      for (size_t y = 0; y < size_t(h); ++y) convert(d.rowPointers[y]);
    } else {
      for (size_t y = 0; y < size_t(h); ++y) {
        png_read_row(d.png, d.rows.data(), nullptr);
        convert(d.rows.data());
      }
    }
  } catch (const std::bad_alloc&) {
    d.result = BMMRES_MEMORYERROR;
    return false;
  }
  // Reads on to the end of the file's chunks, so damage after the last row still fails the decode.
  png_read_end(d.png, nullptr);
  d.width = int(w);
  d.height = int(h);
  d.result = BMMRES_SUCCESS;
  return true;
}

}  // namespace

BitmapManager* TheManager = &gManager;

namespace host {

BMMRES DecodePng(const std::uint8_t* data, size_t size, std::vector<BMM_Color_fl>& pixels,
                 int& width, int& height, size_t maxPixels) {
  // The size test comes first because png_sig_cmp reads 8 bytes.
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return BMMRES_INVALIDFORMAT;
  std::vector<BMM_Color_fl> decoded;
  Decode d;
  d.pixels = &decoded;
  d.maxPixels = maxPixels;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorToJump, QuietWarning);
  if (!d.png) return BMMRES_MEMORYERROR;
  d.info = png_create_info_struct(d.png);
  if (!d.info) {
    png_destroy_read_struct(&d.png, nullptr, nullptr);
    return BMMRES_MEMORYERROR;
  }
  MemoryReader reader{data, size, 0};
  const bool ok = Run(d, reader);
  // Reached after either outcome of Run, because Run catches bad_alloc itself.
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  if (!ok) return d.result == BMMRES_SUCCESS ? BMMRES_INVALIDFORMAT : d.result;
  pixels = std::move(decoded);
  width = d.width;
  height = d.height;
  return BMMRES_SUCCESS;
}

}  // namespace host

Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
  BMMRES dummy;
  BMMRES& result = status ? *status : dummy;
  // Set ahead of the checks, so a null bi, an empty name and a file that will not open all report
  // this.
  result = BMMRES_FILENOTFOUND;
  if (!bi || !*bi->Name()) return nullptr;
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(std::filesystem::path(platform::ToUtf8(bi->Name())), std::ios::binary);
    if (!in) return nullptr;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      result = BMMRES_IOERROR;
      return nullptr;
    }
  }
  std::vector<BMM_Color_fl> pixels;
  int width = 0, height = 0;
  // SIZE_MAX lifts the pixel-count limit, leaving the side limit in force.
  result = host::DecodePng(bytes.data(), bytes.size(), pixels, width, height, SIZE_MAX);
  if (result != BMMRES_SUCCESS) return nullptr;
  auto* storage = new (std::nothrow) BitmapStorage(width, height, std::move(pixels));
  auto* bitmap = storage ? new (std::nothrow) Bitmap(storage) : nullptr;
  if (!bitmap) {
    // Bitmap takes ownership of the storage only once constructed; if that allocation failed, the
    // storage is freed here. Deleting null is harmless.
    delete storage;
    result = BMMRES_MEMORYERROR;
    return nullptr;
  }
  bi->SetWidth(width);
  bi->SetHeight(height);
  return bitmap;
}
