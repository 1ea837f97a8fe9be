/*
 * Turns the recorded tracks of broken pieces into event lines and merges them into a text file
 * shared with other tools. WriteEventsFile reads the existing file and keeps the foreign lines,
 * gathers events piece by piece through PieceEvents, trims them to the cap, sorts them by frame
 * and commits the whole text at once. The old file must be read before the new one replaces it.
 * Own lines are known by their text alone, so what is written at the end and what IsOwnLine tests
 * must agree.
 */
#include "destruction/EventsFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "destruction/DestructRecords.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "plugin/TornadoScript.h"

namespace tn {
namespace {

struct TnEvent {
  int32_t frame = 0;
  float x = 0, y = 0, z = 0;  // world metres
  // Points at a string literal, so events can be copied and sorted without owning any text.
  const char* kind = "dust";
  float energy = 0;
  size_t order = 0;  // creation order: a stable tie-break, so two writes agree
};

// IsOwnLine compares this line and the next one whole: after a change of wording, the header of an
// existing file would be kept as a foreign line.
const char kUnitsLine[] = "# units metres";
const char kColumnsLine[] =
    "# frame x y z kind energy   (world METRES - x unitsPerMetre for scene units; impact = speed "
    "m/s x mass kg / 1000, spark = speed m/s; lines ending #T are the tornado's)";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The tornado's own lines: its events and its three header lines. Everything else is another
// tool's and stays, whatever its length.
bool IsOwnLine(std::string line) {
  // The file is read in binary, which leaves the carriage return in place. The line is a copy, so
  // a kept line still has its own.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (EndsWith(line, " #T")) return true;
  if (line == kUnitsLine || line == kColumnsLine) return true;
  // The version in between is not compared, so a header written by another version is replaced
  // too.
  return line.rfind("# QuorvaneTornado ", 0) == 0 && EndsWith(line, " events");
}

const char* KindText(const TnPiece& p) {
  if (p.kind == kTnPiecePole) return "spark";
  if (p.kind == kTnPieceBuilding && p.strengthFactor < 0.7f) return "glass";
  if (p.kind == kTnPieceLoose) return "impact";
  return "dust";
}

Point3 TrackPosition(const TnPiece& p, size_t i) {
  const float* s = p.track.data() + i * kTnTrackStride;
  return Point3(s[0], s[1], s[2]);
}

void PieceEvents(const TnPiece& p, float u, float fps, std::vector<TnEvent>& out) {
  const size_t n = p.TrackFrames();
  std::vector<float> speed(n, 0.0f);
  float peak = 0.0f;
  for (size_t i = 1; i < n; ++i) {
    // Scene units per frame become m/s: 50 units at u = 100 and 25 fps give 12.5. speed[0] stays
    // 0, having no earlier sample.
    speed[i] = (TrackPosition(p, i) - TrackPosition(p, i - 1)).Length() / u * fps;
    peak = std::max(peak, speed[i]);
  }
  const auto add = [&](int64_t frame, const Point3& at, const char* kind, float energy) {
    TnEvent e;
    e.frame = static_cast<int32_t>(std::clamp<int64_t>(frame, INT32_MIN, INT32_MAX));
    e.x = at.x / u;
    e.y = at.y / u;
    e.z = at.z / u;
    e.kind = kind;
    e.energy = energy;
    // All pieces append to the same list, so this number is unique and settles every tie.
    e.order = out.size();
    out.push_back(e);
  };
  // Starts at 2 because speed[i - 1] must be a measured speed.
  for (size_t i = 2; i < n; ++i) {
    // A hit is a sudden loss of speed: 200 kg slowing from 10 to 3 m/s passes, as 3 < 3.5, and
    // gives an impact of 2.0.
    if (p.mass > 50.0f && speed[i - 1] > 8.0f && speed[i] < 0.35f * speed[i - 1]) {
      const int64_t frame = static_cast<int64_t>(p.breakFrame) + static_cast<int64_t>(i);
      add(frame, TrackPosition(p, i), "impact", speed[i - 1] * p.mass / 1000.0f);
      if (p.kind == kTnPieceLoose || p.kind == kTnPiecePole)
        add(frame, TrackPosition(p, i), "spark", speed[i - 1]);
    }
  }
  const char* kind = KindText(p);
  const bool spark = kind[0] == 's';
  // A piece without a track still gets its break event, at its rest position and with energy 0.
  add(p.breakFrame, n >= 1 ? TrackPosition(p, 0) : p.restPosition, kind,
      spark ? peak : peak * p.mass / 1000.0f);
}

}  // namespace

int32_t WriteEventsFile(const TnDestruct& destruct, float u, float fps, const std::wstring& path) {
  // The negated comparison also catches NaN, which would otherwise spread into every coordinate.
  if (!(u > 0.0f) || !std::isfinite(u)) u = 1.0f;
  std::vector<std::string> kept;
  {
    std::ifstream in(platform::ToUtf8(path), std::ios::binary);
    std::string line;
    while (std::getline(in, line))
      if (!IsOwnLine(line)) kept.push_back(line);
  }

  std::vector<TnEvent> events;
  for (const TnPiece& p : destruct.pieces)
    if (p.Breaks()) PieceEvents(p, u, fps, events);
  // The strongest events survive the cap; ties go to the earlier event.
  const auto stronger = [](const TnEvent& a, const TnEvent& b) {
    return a.energy != b.energy ? a.energy > b.energy : a.order < b.order;
  };
  if (events.size() > kMaxEvents) {
    // Only splits the strongest from the rest and leaves them unordered, so the sort by frame has
    // to follow.
    std::nth_element(events.begin(), events.begin() + kMaxEvents, events.end(), stronger);
    events.resize(kMaxEvents);
  }
  std::sort(events.begin(), events.end(), [](const TnEvent& a, const TnEvent& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
  });

  std::string text = std::string("# QuorvaneTornado ") + kTornadoVersion + " events\n";
  text += kUnitsLine;
  text += '\n';
  text += kColumnsLine;
  text += '\n';
  for (const std::string& line : kept) {
    text += line;
    text += '\n';
  }
  char buffer[160];
  for (const TnEvent& e : events) {
    std::snprintf(buffer, sizeof buffer, "%d %.3f %.3f %.3f %s %.2f #T\n", e.frame,
                  static_cast<double>(e.x), static_cast<double>(e.y), static_cast<double>(e.z),
                  e.kind, static_cast<double>(e.energy));
    text += buffer;
  }
  platform::AtomicFile file;
  if (!file.Open(path) || !file.WriteText(text) || !file.Commit()) return -1;
  return static_cast<int32_t>(events.size());
}

}  // namespace tn
