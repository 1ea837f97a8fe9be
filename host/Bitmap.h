#pragma once
// The host's bitmap manager as far as the plug-in uses it: a picture file named by a
// BitmapInfo, loaded by TheManager into a Bitmap whose storage hands out float RGBA rows. Only
// PNG files are read (through libpng); their samples come back linear, as the host's 32-bit
// float storage holds them.
#include <cstdint>
#include <string>
#include <vector>

#include "host/HostTypes.h"

/// Results of the bitmap manager's calls.
enum BMMRES : int {
  BMMRES_SUCCESS = 0,
  BMMRES_ERRORTAKENCARE = 1,
  BMMRES_FILENOTFOUND = 2,
  BMMRES_MEMORYERROR = 3,
  BMMRES_NODRIVER = 4,
  BMMRES_IOERROR = 5,
  BMMRES_INVALIDFORMAT = 6,
  BMMRES_BADDIMENSIONS = 7,
};

/// One pixel of a float storage: linear colour and alpha.
struct BMM_Color_fl {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

/// Names a picture file and, once loaded, its size.
class BitmapInfo {
 public:
  BitmapInfo() = default;
  explicit BitmapInfo(const MCHAR* name) : name_(name ? name : L"") {}
  void SetName(const MCHAR* name) { name_ = name ? name : L""; }
  const MCHAR* Name() const { return name_.c_str(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int w) { width_ = w; }
  void SetHeight(int h) { height_ = h; }

 private:
  std::wstring name_;
  int width_ = 0;
  int height_ = 0;
};

/// The pixels of a loaded bitmap, rows from the top.
class BitmapStorage {
 public:
  BitmapStorage(int width, int height, std::vector<BMM_Color_fl> pixels);
  int Width() const { return width_; }
  int Height() const { return height_; }
  /// Copies `pixels` pixels of row y from column x into ptr; 1, or 0 when the span leaves the
  /// picture.
  int GetLinearPixels(int x, int y, int pixels, BMM_Color_fl* ptr);

 private:
  int width_;
  int height_;
  std::vector<BMM_Color_fl> pixels_;
};

class Bitmap {
 public:
  explicit Bitmap(BitmapStorage* storage) : storage_(storage) {}
  int Width() const { return storage_->Width(); }
  int Height() const { return storage_->Height(); }
  BitmapStorage* Storage() { return storage_; }
  int GetLinearPixels(int x, int y, int pixels, BMM_Color_fl* ptr) {
    return storage_->GetLinearPixels(x, y, pixels, ptr);
  }
  /// Frees the bitmap and its storage.
  void DeleteThis();

 private:
  ~Bitmap();
  BitmapStorage* storage_;
};

class BitmapManager {
 public:
  /// Loads the file bi names (its width and height are set on success); null with the reason
  /// in *status (may be null) when the file is missing, not a PNG, corrupt, or wider or taller
  /// than kMaxBitmapSide. The caller frees the bitmap with DeleteThis.
  Bitmap* Load(BitmapInfo* bi, BMMRES* status = nullptr);
};

/// The process's bitmap manager.
extern BitmapManager* TheManager;

namespace host {

/// The largest side of a picture the manager loads, pixels.
constexpr int kMaxBitmapSide = 16384;

/// Decodes a PNG held in memory into linear float RGBA pixels (rows from the top): 8 and 16 bit,
/// grey, palette and missing alpha expanded; colour through the sRGB curve, or through the file
/// gamma of a gAMA chunk when there is no sRGB chunk; alpha linear. A side of 0 or above
/// kMaxBitmapSide, or more than maxPixels pixels, is refused before any pixel is allocated.
/// Outputs change only on success.
BMMRES DecodePng(const std::uint8_t* data, size_t size, std::vector<BMM_Color_fl>& pixels,
                 int& width, int& height, size_t maxPixels);

}  // namespace host
