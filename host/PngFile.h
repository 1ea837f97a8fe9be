#pragma once
// The host's picture files: a viewport grab or any float picture saved as a PNG through libpng,
// as the host's bitmap manager writes them.
#include <string>
#include <vector>

namespace host {

/// Writes rgba (width x height pixels of four floats, linear RGB and alpha 0..1, rows from the
/// top) as a 16-bit RGBA PNG with an sRGB chunk. The file replaces path only once complete; the
/// same picture always gives the same bytes. False, with the reason in report and nothing
/// replaced, when a size is below 1 or above 65535, rgba is short or a write fails.
bool SavePngFile(const std::wstring& path, const std::vector<float>& rgba, int width, int height,
                 std::wstring& report);

}  // namespace host
