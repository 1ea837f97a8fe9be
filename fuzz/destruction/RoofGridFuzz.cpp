// The city's roof heights file: any bytes load completely and consistently, or not at all.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "destruction/SolverSettings.h"
#include "platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps fuzzers running side by side off each other's file; every input of this
  // process overwrites the same one.
  static const std::string path = "/tmp/fuzz_roofs_" + std::to_string(getpid()) + ".quchf";
  {
    // The inner scope closes the stream, so the bytes are flushed before the reader opens the
    // path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TnRoofGrid grid;
  std::wstring error;
  const bool ok = ReadRoofGrid(platform::FromUtf8(path), 1.0f, grid, error);
  std::remove(path.c_str());
  if (ok != grid.loaded) std::abort();
  if (ok) {
    if (grid.columns <= 0 || grid.rows <= 0) std::abort();
    // Multiplied as size_t: 65536 columns by 65536 rows would not fit an int.
    if (grid.heights.size() != static_cast<size_t>(grid.columns) * grid.rows) std::abort();
    // Written as !(x > 0) so that a NaN aborts too.
    if (!(grid.cell > 0.0f) || !(grid.fileUnitsPerMetre > 0.0f)) std::abort();
    (void)grid.HeightAt(grid.originX + 0.5f * grid.cell, grid.originY);
  } else if (error.empty() || !grid.heights.empty()) {
    std::abort();
  }
  return 0;
}
