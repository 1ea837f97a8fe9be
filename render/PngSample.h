#pragma once
// 16-bit PNG samples of linear float values: colour through the sRGB transfer, alpha linear.
#include <cstddef>
#include <cstdint>

/// Linear colour value -> 16-bit sample: 0 for v <= 0 and NaN, 65535 for v >= 1, else the integer
/// part of (s x 65535 + 0.5), s = 12.92 v up to 0.0031308 and 1.055 v^(1/2.4) - 0.055 above,
/// computed in double precision. Thread-safe; the first call builds a 0.5 MB table once.
std::uint16_t PngColourSample(float v);

/// Alpha -> 16-bit sample: the integer part of (clamp(a, 0, 1) x 65535 + 0.5); NaN gives 0.
std::uint16_t PngAlphaSample(float a);

/// Encodes `pixels` RGBA pixels (four floats each) as 8 bytes each: R, G, B through
/// PngColourSample, A through PngAlphaSample, every sample big-endian.
void PngEncodeRgba16(const float* rgba, size_t pixels, unsigned char* out);
