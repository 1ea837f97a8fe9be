/*
 * Samples the wind settings once per frame of the host's animation range and writes them as raw
 * records behind a text header. ReadSimSettings fills four structs per frame, but only the vortex
 * is written. A failed write ends the loop, and then, as after a failed commit, the file is
 * abandoned and the failure text returned.
 */
#include "plugin/WindFile.h"

#include "host/Interface.h"
#include "host/TimeValue.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "plugin/TornadoObj.h"

static_assert(sizeof(tn::VortexParams) == kTnWindRecordBytes);

std::wstring WriteWindFile(TornadoObj& object, INode* node, const std::wstring& path) {
  Interface* ip = GetCOREInterface();
  const int tpf = GetTicksPerFrame();
  const Interval range = ip->GetAnimRange();
  const int first = range.Start() / tpf;
  const int last = range.End() / tpf;
  // Both ends count: frames 10 to 20 give 11 records.
  const int count = last - first + 1;
  const std::wstring failed = L"exportwind: cannot write " + path;
  if (path.empty() || count < 1) return failed;

  platform::AtomicFile file;
  if (!file.Open(path)) return failed;
  // The frame rate is an integer; %g wants a double.
  const std::string header = platform::Format(
      "%s %d %d %d %g %g %d\n", kTnWindMagic, kTnWindVersion, count, first,
      static_cast<double>(GetFrameRate()), static_cast<double>(object.UnitsPerMetre(ip->GetTime())),
      kTnWindRecordBytes);
  bool ok = file.WriteText(header);
  for (int f = first; ok && f <= last; ++f) {
    tn::VortexParams vortex;
    TnParticleSettings particles;
    TnGridSettings grid;
    TnViewSettings view;
    object.ReadSimSettings(f * tpf, node, vortex, particles, grid, view);
    ok = file.Write(&vortex, sizeof vortex);
  }
  if (!ok || !file.Commit()) {
    file.Abandon();
    return failed;
  }
  return platform::FormatW(L"exportwind: %d frames -> ", count) + path;
}
