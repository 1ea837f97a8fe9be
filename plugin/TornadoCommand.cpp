/*
 * Runs text commands on a tornado node and answers each with a line of text. TornadoCommand
 * resolves the node to its object, packs object, node, current time and argument into a
 * CommandContext, and calls the handler that kVerbs lists under the verb. Handlers mostly wrap one
 * operation of the object or the tn:: functions and return its report, so failures come back as
 * text as well. Those that probe the solver, the wind or the render bridge format their own
 * figures.
 */
#include "plugin/TornadoCommand.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "export/SequenceExport.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Object.h"
#include "host/SuperClassID.h"
#include "host/TimeValue.h"
#include "host/WSMObject.h"
#include "destruction/BuildShot.h"
#include "destruction/CityImpacts.h"
#include "destruction/DestructionKey.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "plugin/TornadoSimulate.h"
#include "plugin/TornadoViewportStat.h"
#include "plugin/WindFile.h"
#include "render/RenderSetup.h"
#include "render/BridgeTable.h"

const wchar_t* const kTornadoCommandUsage =
    L"commands: reset simulate collider city prt vdb status";

namespace {

// Lives for one command only: it refers to the caller's argument and object and owns neither.
struct CommandContext {
  TornadoObj& object;
  INode* node;
  TimeValue now;
  const std::wstring& argument;
};

using VerbFn = std::wstring (*)(CommandContext& c);

std::wstring Reset(CommandContext& c) {
  c.object.InvalidateSimulation();
  c.object.DropCollider();
  return L"ok";
}

// The status text follows the verdict in both cases, so a caller can test the first word and show
// the rest.
std::wstring Simulate(CommandContext& c) {
  const bool ok = c.object.SimulateToFrame(c.now, c.node, false);
  return (ok ? L"ok " : L"failed ") + c.object.statusText;
}

std::wstring Collider(CommandContext& c) {
  std::wstring report;
  c.object.BuildCollider(c.now, report);
  c.object.InvalidateSimulation();
  return report;
}

std::wstring Status(CommandContext& c) {
  return c.object.statusText;
}

// The preset is only marked pending here, and must be marked before SimulateToFrame is called.
// That call's result is not part of the reply.
std::wstring Look(CommandContext& c) {
  c.object.lookPresetPending = true;
  c.object.SimulateToFrame(c.now, c.node, false);
  return L"ok";
}

// ReadSimSettings fills all the records in one go; only the vortex is wanted here, so the others
// are discarded.
void ReadVortex(CommandContext& c, TimeValue t, tn::VortexParams& vortex) {
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  c.object.ReadSimSettings(t, c.node, vortex, particles, grid, view);
}

// Replies with the particle count and the 10th, 50th and 90th percentile height of each kind,
// measured from the vortex base. The lock is held throughout, so the solver stays at the frame
// between the simulation and the fetch. It is recursive, so the same thread may take it again
// further down.
std::wstring DustHeights(CommandContext& c) {
  // The frame cache holds only display subsamples: the solver itself must stand at the frame.
  std::lock_guard<std::recursive_mutex> lock(c.object.simLock);
  if (!SimulateSolverToFrame(c.object, c.now, c.node) || !c.object.sim)
    return L"dustz: no simulation at this frame";
  TnSimStats stats;
  tn::ActiveSolver().GetStats(&stats, c.object.sim);
  const size_t capacity = static_cast<size_t>(std::max(stats.capacity, 0));
  // FetchParticles needs room for the full capacity, not just the live particles. At the default
  // capacity of 4,000,000 the positions alone take 12,000,000 floats.
  std::vector<float> positions(capacity * 3), velocities(capacity * 3), ages(capacity);
  std::vector<uint8_t> kinds(capacity);
  std::vector<uint32_t> tags(capacity);
  int count = 0;
  std::string error;
  if (capacity == 0 || !tn::ActiveSolver().FetchParticles(
                           c.object.sim, positions.data(), velocities.data(), kinds.data(),
                           ages.data(), tags.data(), nullptr, &count, &error))
    return L"dustz: fetch failed";
  // The count bounds the indexing below, so it is held within the arrays whatever the solver
  // returned.
  count = std::clamp(count, 0, static_cast<int>(capacity));

  tn::VortexParams vortex;
  ReadVortex(c, c.now, vortex);
  const float base = vortex.z;
  std::wstring reply = platform::FormatW(L"base %d m;", static_cast<int>(base));
  const wchar_t* const labels[3] = {L" dust", L" debris", L" cloud"};
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<float> z;
    // Positions are packed as x, y, z, so particle i has its height at index i * 3 + 2: particle 4
    // at index 14.
    for (int i = 0; i < count; ++i)
      if (kinds[static_cast<size_t>(i)] == kind) z.push_back(positions[size_t(i) * 3 + 2] - base);
    if (z.empty()) {
      reply += labels[kind];
      reply += L" none;";
      continue;
    }
    std::sort(z.begin(), z.end());
    const size_t n = z.size();
    // With n = 25 sorted heights the picks are indices 2, 12 and 22. With n = 1 all three are
    // index 0; an empty list has already been handled, so no index is out of range.
    reply += platform::FormatW(L"%s n=%d z10=%.0f z50=%.0f z90=%.0f;", labels[kind],
                               static_cast<int>(n), static_cast<double>(z[n / 10]),
                               static_cast<double>(z[n / 2]), static_cast<double>(z[9 * n / 10]));
  }
  return reply;
}

// The false flag selects particles, where ExportVolume passes true for the volume. The outcome is
// known only from the report.
std::wstring ExportParticles(CommandContext& c) {
  std::wstring report;
  ExportSequence(&c.object, false, c.argument, report);
  return report;
}

std::wstring ExportVolume(CommandContext& c) {
  std::wstring report;
  ExportSequence(&c.object, true, c.argument, report);
  return report;
}

std::wstring ExportWind(CommandContext& c) {
  return WriteWindFile(c.object, c.node, c.argument);
}

// Replies with the three wind components, the core radius and the distance from the funnel axis at
// a point given in scene units. The point is converted to metres for the vortex, and the optional
// fourth number is a frame that replaces the current time.
std::wstring WindAt(CommandContext& c) {
  std::wstring text = c.argument;
  // Separators become spaces so that one scan format covers several spellings: "[100,200,50]|12"
  // reads as 100, 200, 50 and frame 12.
  for (wchar_t& ch : text)
    if (ch == L'|' || ch == L',' || ch == L'[' || ch == L']') ch = L' ';
  float v[4] = {0, 0, 0, 0};
  const int read = std::swscanf(text.c_str(), L"%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
  // Empty text makes the scan return a negative value, which also ends up here.
  if (read < 3) return L"windat: \"x y z [frame]\" in scene units";
  // The scan accepts "nan" and "inf" as numbers, so they have to be turned away separately.
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(v[i]))
      return platform::FormatW(L"windat: %g is not a position in scene units",
                               static_cast<double>(v[i]));
  TimeValue t = c.now;
  if (read == 4) {
    // The frame becomes ticks: beyond the tick range (or NaN) the conversion is undefined.
    const double ticks = static_cast<double>(GetTicksPerFrame()) * v[3];
    // Written as a negated "<=" because any comparison with NaN is false; a plain ">" would let
    // NaN through to the cast.
    if (!(std::fabs(ticks) <= static_cast<double>(TIME_PosInfinity)))
      return platform::FormatW(L"windat: frame %g is outside the time line",
                               static_cast<double>(v[3]));
    // At 30 frames a second a frame has 160 ticks, so frame 12.5 becomes tick 2000. Any fraction
    // of a tick is cut off.
    t = static_cast<TimeValue>(ticks);
  }
  tn::VortexParams vortex;
  ReadVortex(c, t, vortex);
  const float u = c.object.UnitsPerMetre(t);
  // With 100 units to the metre, a coordinate of 500 becomes 5 m.
  const float px = v[0] / u, py = v[1] / u, pz = v[2] / u;
  float w[3] = {0, 0, 0};
  vortex.WindAt(px, py, pz, w);
  // Below the base the height is held at 0, so the distance is measured from the axis at the base.
  const float h = std::max(pz - vortex.z, 0.0f);
  float ax = 0, ay = 0;
  vortex.FunnelAxisAt(h, &ax, &ay);
  const float d = std::hypot(px - ax, py - ay);
  return platform::FormatW(L"%.3f %.3f %.3f %.3f %.3f", static_cast<double>(w[0]),
                           static_cast<double>(w[1]), static_cast<double>(w[2]),
                           static_cast<double>(vortex.coreRadius), static_cast<double>(d));
}

// Samples the force of a named space warp on a body at rest, at four points along the x axis, 10 m
// above the origin plane. The points are measured from the world origin, not from the tornado's
// node.
std::wstring WindProbe(CommandContext& c) {
  const std::wstring missing = L"windprobe: no space warp named " + c.argument;
  INode* warpNode =
      c.argument.empty() ? nullptr : GetCOREInterface()->GetINodeByName(c.argument.c_str());
  if (!warpNode) return missing;
  Object* obj = warpNode->EvalWorldState(c.now).obj;
  // The cast below is valid only for a world-space object, so any other class gets the same reply
  // as an unknown name.
  if (!obj || obj->SuperClassID() != WSM_OBJECT_CLASS_ID) return missing;
  ForceField* field = static_cast<WSMObject*>(obj)->GetForceField(warpNode);
  if (!field) return L"windprobe: no force field";
  const float u = c.object.UnitsPerMetre(c.now);
  // Scene units per tick squared to m/s^2: 4800 ticks a second, squared.
  const double scale = 23040000.0 / static_cast<double>(u);
  std::wstring reply = L"windprobe m/s^2:";
  for (const float d : {20.0f, 60.0f, 150.0f, 400.0f}) {
    const Point3 a =
        field->Force(c.now, Point3(d * u, 0.0f, 10.0f * u), Point3(0.0f, 0.0f, 0.0f), 0);
    const double len = static_cast<double>(a.Length()) * scale;
    reply += platform::FormatW(L" at %gm |a|=%.1f", static_cast<double>(d), len);
  }
  // The force field was obtained for this probe alone and is released once the last sample has
  // been taken.
  field->DeleteThis();
  return reply;
}

std::wstring ViewportStat(CommandContext& c) {
  return ViewportStatText(c.object);
}

std::wstring City(CommandContext& c) {
  std::wstring report;
  tn::WriteCityImpacts(&c.object, c.now, c.node, report);
  return report;
}

std::wstring ExportPiecesVerb(CommandContext& c) {
  std::wstring report;
  c.object.ExportPieces(c.now, c.argument, report);
  return report;
}

// A negative count means failure, and the path tells which kind: set when the file could not be
// written, empty when there was no place to put it.
std::wstring WriteEventsVerb(CommandContext& c) {
  if (!c.object.destruct || c.object.destruct->pieces.empty())
    return L"writeevents: build the destruction first (BUILD DESTRUCTION).";
  std::wstring path;
  const int32_t n = c.object.WriteEvents(c.now, path);
  if (n >= 0) return L"writeevents: " + std::to_wstring(n) + L" events -> " + path;
  // A file that could not be written is not an unsaved scene.
  if (!path.empty()) return L"writeevents: could not write " + path;
  return L"writeevents: save the scene first (the file goes beside it, in <scene>_tornado).";
}

// Appends a line to a log in the temporary folder before the build begins. The file is closed at
// once, so the line is written out even if the build never returns. A log that cannot be opened is
// simply skipped.
std::wstring Destroy(CommandContext& c) {
  char path[260] = {};
  const std::string temp = platform::ToUtf8(platform::TempFolder());
  std::snprintf(path, sizeof path, "%s", temp.c_str());
  // The name is added with no separator, so the folder text must already end in one.
  AppendLogFileName(path);
  if (std::FILE* log = std::fopen(path, "a")) {
    std::fputs("cmd destroy entered\n", log);
    std::fclose(log);
  }
  std::wstring report;
  c.object.BuildDestruction(c.now, c.node, report, true);
  // The key is taken after the build and stored whatever the report says.
  c.object.destructKey = tn::DestructionKey(c.node);
  return report;
}

std::wstring Undestroy(CommandContext& c) {
  std::wstring report;
  c.object.ClearDestruction(report);
  return report;
}

std::wstring Setup(CommandContext& c) {
  std::wstring report;
  BuildRenderSetup(&c.object, c.now, c.node, report);
  return report;
}

// Fetches a render frame through the bridge, as a renderer would, and counts its particles by
// kind.
std::wstring Bridge4(CommandContext& c) {
  QTNFrame frame{};
  const int32_t ret = BridgeGetRenderFrame(c.node, c.now, &frame, kQtnFrameRender);
  const QTNParticle* records = frame.particles;
  size_t n = static_cast<size_t>(std::max(frame.particleCount, 0));
  // When the frame's keep block holds particles, its array and size take precedence over the
  // pointer and count in the frame.
  if (frame.keep && !frame.keep->arrays->particles.empty()) {
    records = frame.keep->arrays->particles.data();
    n = frame.keep->arrays->particles.size();
  }
  int counts[3] = {0, 0, 0};
  for (size_t i = 0; i < n && records; ++i) {
    const float kind = records[i].kind;
    // The kind is a float and is sorted by threshold: below 1 is dust, from 1 up to 2 debris, and
    // 2 or more cloud.
    counts[kind >= 2.0f ? 2 : kind >= 1.0f ? 1 : 0]++;
  }
  // The records may point into the keep block, so it can be freed only after the counting. The
  // values printed next are the local frame's own fields.
  BridgeFreeFrame(frame.keep);
  return platform::FormatW(
      L"bridge4: ret %d, %d particles (dust %d, debris %d, cloud %d), procOn %d, layers %d, "
      L"bolts %d",
      ret, static_cast<int>(n), counts[0], counts[1], counts[2], frame.procOn, frame.layerCount,
      frame.boltCount);
}

// Splits the argument at each '|' and keeps empty fields, so "Cam|640|480||out.png" still has five
// parts, with an empty background. Parts after the fifth are ignored.
std::wstring Ink(CommandContext& c) {
  std::vector<std::wstring> parts{std::wstring()};
  for (wchar_t ch : c.argument) {
    if (ch == L'|')
      parts.emplace_back();
    else
      parts.back() += ch;
  }
  if (parts.size() < 5) return L"ink: camera|width|height|background|output";
  // Text that is not a number gives 0, and large values are limited to the int range instead of
  // wrapping: "99999999999" becomes INT_MAX.
  auto size = [](const std::wstring& text) {
    const long long v = std::wcstoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
  };
  INode* camera = GetCOREInterface()->GetINodeByName(parts[0].c_str());
  std::wstring report;
  c.object.RenderInk(c.now, c.node, camera, size(parts[1]), size(parts[2]), parts[3], parts[4],
                     report);
  return report;
}

// An argument is written to the shot preset parameter before the build and stays there afterwards;
// without one the current preset is kept. Text that is not a number selects preset 0.
std::wstring Shot(CommandContext& c) {
  if (!c.argument.empty() && c.object.pblock2)
    c.object.pblock2->SetValue(tp::shotPreset, 0,
                               static_cast<int>(std::wcstol(c.argument.c_str(), nullptr, 10)));
  std::wstring report;
  tn::BuildShot(&c.object, c.now, c.node, report);
  return report;
}

std::wstring LinkWeatherVerb(CommandContext& c) {
  std::wstring report;
  tn::LinkWeather(c.node, report);
  return report;
}

std::wstring LinkShatterVerb(CommandContext& c) {
  std::wstring report;
  tn::LinkShatter(c.node, report);
  return report;
}

// One row of the dispatch table; a new command needs a handler with the VerbFn signature and a row
// in kVerbs.
struct Verb {
  const wchar_t* name;
  VerbFn run;
};

// Verbs match as whole, case-sensitive names.
constexpr Verb kVerbs[] = {
    {L"reset", Reset},         {L"simulate", Simulate},     {L"collider", Collider},
    {L"status", Status},       {L"vpstat", ViewportStat},   {L"look", Look},
    {L"dustz", DustHeights},   {L"exportwind", ExportWind}, {L"windat", WindAt},
    {L"windprobe", WindProbe},
    {L"city", City},           {L"exportpieces", ExportPiecesVerb},
    {L"writeevents", WriteEventsVerb}, {L"undestroy", Undestroy},
    {L"destroy", Destroy},     {L"bridge4", Bridge4},
    {L"shot", Shot},           {L"linkwx", LinkWeatherVerb}, {L"linksht", LinkShatterVerb},
    {L"prt", ExportParticles}, {L"vdb", ExportVolume},
    {L"setup", Setup},
    {L"ink", Ink},
};

}  // namespace

std::wstring TornadoCommand(INode* node, const std::wstring& verb, const std::wstring& argument) {
  TornadoObj* object = TornadoOfNode(node);
  if (!object) return L"not a QuorvaneTornado";
  CommandContext c{*object, node, GetCOREInterface()->GetTime(), argument};
  for (const Verb& v : kVerbs)
    if (verb == v.name) return v.run(c);
  // An unknown verb runs nothing and gets the usage text.
  return kTornadoCommandUsage;
}

// Appends the log name to a path in a fixed buffer, cutting the name short if it does not fit. A
// path of 244 characters still takes all 15 characters of the name; at 250 only 9 fit, giving
// "qtn_destr". The result is terminated in every case.
void AppendLogFileName(char (&path)[260]) {
  // The scan stops one short of the end, so the terminator written next is always inside the
  // buffer, even if the path arrived without one.
  const size_t used = strnlen(path, sizeof path - 1);
  path[used] = '\0';
  const char* name = "qtn_destroy.log";
  const size_t room = sizeof path - 1 - used;
  const size_t n = std::min(room, std::strlen(name));
  std::memcpy(path + used, name, n);
  path[used + n] = '\0';
}
