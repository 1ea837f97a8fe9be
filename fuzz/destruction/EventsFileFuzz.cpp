// events.txt as another tool may have left it: any bytes. The rewrite must keep every line that
// is not the tornado's own and never crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "destruction/DestructRecords.h"
#include "destruction/EventsFile.h"
#include "platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_events_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TnDestruct d;
  TnPiece p;
  p.kind = kTnPiecePole;
  p.breakFrame = 4;
  p.track = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1};
  d.pieces.push_back(p);
  if (tn::WriteEventsFile(d, 1.0f, 24.0f, platform::FromUtf8(path)) != 1) std::abort();
  std::remove(path.c_str());
  return 0;
}
