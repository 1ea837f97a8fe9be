// Arbitrary bytes as a background picture: the bitmap manager's PNG decoder must refuse or
// decode them, never crash, leak or read past the input, and a refusal leaves its outputs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::vector<BMM_Color_fl> pixels(1);
  int width = -7, height = -7;
  // A cap on the pixels keeps the fuzzer's memory in bounds; the side limit is the decoder's.
  const BMMRES r = host::DecodePng(data, size, pixels, width, height, size_t(1) << 22);
  if (r != BMMRES_SUCCESS) {
    if (pixels.size() != 1 || width != -7 || height != -7) __builtin_trap();
    return 0;
  }
  if (width < 1 || height < 1 || width > host::kMaxBitmapSide || height > host::kMaxBitmapSide ||
      pixels.size() != size_t(width) * size_t(height))
    __builtin_trap();
  return 0;
}
