#pragma once
// The volume look's host functions. Both allocate their device buffers per call, free them on
// every path, run on the calling thread's default stream and wait for the device at the end.
#include <cstdint>
#include <string>
#include <vector>

#include "render/VolumeSettings.h"

/// The blurred density grid (n^3 floats, index (z n + y) n + x) and, when `colour` is set, the
/// unblurred mean colour of each cell (3 n^3, RGB interleaved, 0 where a cell is empty), n being
/// `cells` clamped to 64..512. Reads only the particles, halfExtent, cells, blurRadius and
/// density. On failure false, "volume grid: " + the reason in `error`, both outputs unchanged.
bool TnVolumeGrid(const TnVolumeSettings& settings, std::vector<float>& density,
                  std::vector<float>* colour, std::string& error);

/// The ray-marched, shadowed image: width x height x 4 floats, linear RGBA, rows from the top.
/// On failure false, "volume: " + the step + ": " + the reason in `error`, `image` unchanged.
bool TnVolumeRender(const TnVolumeSettings& settings, std::vector<float>& image,
                    std::string& error);

/// The grid's cells per axis for a `cells` setting: clamped to 64..512.
int TnVolumeCells(std::int32_t cells);

/// error = "volume: " + step + ": " + the runtime's text for the thread's last error, which
/// reading clears.
void VolumeCudaError(std::string& error, const char* step);
