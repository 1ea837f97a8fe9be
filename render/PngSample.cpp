#include "render/PngSample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace {

constexpr float kSrgbLinearLimit = 0.0031308f;
constexpr std::uint32_t kMaxSample = 65535;

std::uint16_t LinearSegment(float m) {
  const double s = 12.92 * double(m);
  return std::uint16_t(s * 65535.0 + 0.5);
}

std::uint16_t PowerSegment(float m) {
  const double s = 1.055 * std::pow(double(m), 1.0 / 2.4) - 0.055;
  return std::uint16_t(s * 65535.0 + 0.5);
}

// The power segment costs a pow() per sample; a table makes it exact and cheap. Positive floats
// order like their bit patterns and the segment is monotonic, so the sample of v is the largest
// k whose threshold (the first float reaching k) is at or below v. A coarse index on the bits
// gives the code at the start of v's bucket; a fixed number of branch-free steps, the most
// codes any bucket spans, finishes the search.
class PowerTable {
 public:
  PowerTable() : threshold_(kMaxSample + 2), bucket_(((kEndBits - 1 - kFirstBits) >> kShift) + 1) {
    const std::uint32_t firstCode = Code(kFirstBits);
    for (std::uint32_t k = 0; k <= firstCode; ++k) threshold_[k] = kFirstBits;
    for (std::uint32_t k = firstCode + 1; k <= kMaxSample; ++k) {
      const std::uint32_t low = threshold_[k - 1];
      std::uint32_t b = Estimate(k, low);
      while (b > low && Code(b - 1) >= k) --b;
      while (b < kEndBits && Code(b) < k) ++b;
      threshold_[k] = b;
    }
    threshold_[kMaxSample + 1] = ~std::uint32_t(0);  // never reached: no step past 65535
    std::uint32_t k = firstCode;
    for (size_t i = 0; i < bucket_.size(); ++i) {
      const std::uint32_t start = kFirstBits + std::uint32_t(i << kShift);
      while (k < kMaxSample && threshold_[k + 1] <= start) ++k;
      bucket_[i] = std::uint16_t(k);
      if (i > 0) steps_ = std::max(steps_, int(k - bucket_[i - 1]));
    }
    steps_ = std::max(steps_, int(Code(kEndBits - 1) - bucket_.back()));
  }

  // Plain pointers for the encoding loop: its byte stores could alias the vectors' members,
  // which would reload them for every sample.
  struct View {
    const std::uint32_t* threshold;
    const std::uint16_t* bucket;
    int steps;

    /// For kFirstBits <= bits < kEndBits.
    std::uint16_t Lookup(std::uint32_t bits) const {
      std::uint32_t k = bucket[(bits - kFirstBits) >> kShift];
      if (steps == 2) {  // the usual count, unrolled
        k += bits >= threshold[k + 1] ? 1 : 0;
        k += bits >= threshold[k + 1] ? 1 : 0;
      } else {
        for (int s = 0; s < steps; ++s) k += bits >= threshold[k + 1] ? 1 : 0;
      }
      return std::uint16_t(k);
    }
  };
  View Get() const { return {threshold_.data(), bucket_.data(), steps_}; }

  static constexpr std::uint32_t kFirstBits = std::bit_cast<std::uint32_t>(kSrgbLinearLimit) + 1;
  static constexpr std::uint32_t kEndBits = std::bit_cast<std::uint32_t>(1.0f);

 private:
  static constexpr int kShift = 9;  // 512 floats a bucket: at most 2 codes, 270 KB of index

  static std::uint32_t Code(std::uint32_t bits) { return PowerSegment(std::bit_cast<float>(bits)); }

  // The inverse transfer lands within a few floats of the threshold.
  static std::uint32_t Estimate(std::uint32_t k, std::uint32_t low) {
    const double s = (double(k) - 0.5) / 65535.0;
    const float m = float(std::pow((s + 0.055) / 1.055, 2.4));
    std::uint32_t b = std::bit_cast<std::uint32_t>(m);
    if (b < low) b = low;
    if (b > kEndBits) b = kEndBits;
    return b;
  }

  std::vector<std::uint32_t> threshold_;
  std::vector<std::uint16_t> bucket_;
  int steps_ = 1;
};

const PowerTable& Table() {
  static const PowerTable table;
  return table;
}

inline std::uint16_t ColourSample(float v, const PowerTable::View& table) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return kMaxSample;
  if (v <= kSrgbLinearLimit) return LinearSegment(v);
  return table.Lookup(std::bit_cast<std::uint32_t>(v));
}

inline std::uint16_t AlphaSample(float a) {
  if (!(a > 0.0f)) return 0;
  if (a >= 1.0f) return kMaxSample;
  return std::uint16_t(double(a) * 65535.0 + 0.5);
}

inline void StoreBE16(unsigned char* out, std::uint16_t s) {
  out[0] = static_cast<unsigned char>(s >> 8);
  out[1] = static_cast<unsigned char>(s);
}

}  // namespace

std::uint16_t PngColourSample(float v) {
  return ColourSample(v, Table().Get());
}

std::uint16_t PngAlphaSample(float a) {
  return AlphaSample(a);
}

void PngEncodeRgba16(const float* rgba, size_t pixels, unsigned char* out) {
  const PowerTable::View table = Table().Get();
  for (size_t i = 0; i < pixels; ++i, rgba += 4, out += 8) {
    StoreBE16(out, ColourSample(rgba[0], table));
    StoreBE16(out + 2, ColourSample(rgba[1], table));
    StoreBE16(out + 4, ColourSample(rgba[2], table));
    StoreBE16(out + 6, AlphaSample(rgba[3]));
  }
}
