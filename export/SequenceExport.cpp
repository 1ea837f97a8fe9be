/*
 * Exports a frame range as numbered files, stepping the simulation in ascending order and writing
 * each frame before the next is simulated. ExportSequence holds the object's lock while
 * ParticleFrame or VolumeFrame reads the solver and writes that frame. A particle frame merges
 * live particles and shaded cloud points into one PRT; a volume frame writes a density VDB and,
 * when the cloud is on, a second VDB for it. Their FrameResult separates failures that end the run
 * from notes that let it continue, and both end up in the report.
 */
#include "export/SequenceExport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "export/DensityTree.h"
#include "export/PrtFrameRecords.h"
#include "export/PrtWriter.h"
#include "export/SequenceFileName.h"
#include "export/VdbWriter.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "plugin/PackParticleColours.h"
#include "plugin/ParamRead.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "plugin/TornadoSimulate.h"
#include "sim/storm/Lightning.h"
#include "sim/storm/StormBake.h"
#include "sim/storm/StormCloud.h"
#include "sim/storm/StormShade.h"

namespace {

// A density box beyond this many cells is no grid the splat can have meant.
constexpr int64_t kMaxDensityCells = int64_t(1) << 30;
constexpr int kMinCloudResolution = 64;
constexpr int kMaxCloudResolution = 160;

// What one frame of either kind leaves behind.
struct FrameResult {
  bool ok = true;
  std::wstring stop;   // why the export stops (ok false)
  std::wstring note;   // a failure that does not stop it
  uint64_t items = 0;  // records or voxels written to the frame's main file
};

FrameResult Stop(std::wstring why) {
  FrameResult r;
  r.ok = false;
  r.stop = std::move(why);
  return r;
}

// The buffers of the particle frames, kept from frame to frame.
struct ParticleBuffers {
  // Resizing a vector to a size it has already reached reuses its storage, so later frames seldom
  // allocate.
  std::vector<float> positions, velocities, ages, cloudXyz;
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> colours, cloudColours;
  std::vector<PrtParticle> records;
};

struct FrameContext {
  TornadoObj& object;
  INode* node;
  int frame;
  TimeValue t;
  float unitsPerMetre;
  std::wstring name;
};

// ReadSimSettings fills four structures at once; the other three are read and dropped here.
tn::VortexParams VortexAt(FrameContext& c) {
  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  c.object.ReadSimSettings(c.t, c.node, vortex, particles, grid, view);
  return vortex;
}

int ReadIntParam(TornadoObj& object, ParamID id, TimeValue t, int fallback) {
  return tn::ParamIntOr(object.pblock2, id, t, fallback);
}

// The arrays are sized for the solver's full capacity before the fetch, because the solver writes
// through plain pointers and reports the live count only afterwards.
FrameResult ParticleFrame(FrameContext& c, ParticleBuffers& b) {
  tn::SolverSeam& solver = tn::ActiveSolver();
  TnSimStats stats;
  solver.GetStats(&stats, c.object.sim);
  // A negative capacity counts as zero, since a direct cast to size_t would ask for an enormous
  // buffer.
  const size_t capacity = size_t(std::max(stats.capacity, 0));
  int n = 0;
  try {
    b.positions.resize(capacity * 3);
    b.velocities.resize(capacity * 3);
    b.ages.resize(capacity);
    b.kinds.resize(capacity);
    b.colours.resize(capacity);
  } catch (const std::bad_alloc&) {
    return Stop(L"Fetch failed");
  }
  std::string error;
  if (!solver.FetchParticles(c.object.sim, b.positions.data(), b.velocities.data(), b.kinds.data(),
                             b.ages.data(), b.colours.data(), nullptr, &n, &error))
    return Stop(L"Fetch failed");
  // Keeps the count within the buffers just sized, as the packing and record steps below index by
  // it.
  n = std::clamp(n, 0, int(std::min<size_t>(capacity, INT32_MAX)));
  PackParticleColours(c.object.pblock2, c.t, b.velocities.data(), b.colours.data(), n);

  TnStormSettings storm;
  c.object.ReadStormSettings(c.t, storm);
  // The buffers outlive the frame, so without this a frame with the cloud switched off would
  // export the previous frame's points again.
  b.cloudXyz.clear();
  b.cloudColours.clear();
  try {
    if (storm.cloudOn) {
      const tn::VortexParams vortex = VortexAt(c);
      // The cache has to be built for this frame's settings before ShadeStormCloud is handed it.
      BuildStormCloud(vortex, storm, c.object.cloudCache);
      // Only the flashes' light is exported; the bolts themselves are no particles.
      std::vector<TnBoltSegment> segments;
      std::vector<TnFlashLight> lights;
      StormBoltsAt(vortex, storm, vortex.z, segments, lights);
      ShadeStormCloud(vortex, storm, c.object.cloudCache, lights, b.cloudXyz, b.cloudColours);
    }
    // Added in 64 bits because two counts that each fit an int may not fit together, and record
    // indices and IDs are int.
    const int64_t total = int64_t(n) + int64_t(b.cloudColours.size());
    if (total > INT32_MAX) return Stop(L"Could not write " + c.name);
    b.records.resize(size_t(total));
    TnFrameParticles particles{b.positions.data(), b.velocities.data(), b.kinds.data(),
                               b.ages.data(),      b.colours.data(),    n};
    TnFramePoints cloud{b.cloudXyz.data(), b.cloudColours.data(), int(b.cloudColours.size())};
    FillPrtRecords(particles, cloud, c.unitsPerMetre, b.records.data());
    // A frame without particles is still a frame of the sequence: an empty PRT keeps the
    // numbering whole for the tools that read it.
    if (!WritePrtFrame(c.name, b.records.data(), int(total)))
      return Stop(L"Could not write " + c.name);
    FrameResult r;
    r.items = uint64_t(total);
    return r;
  } catch (const std::bad_alloc&) {
    return Stop(L"Could not write " + c.name);
  }
}

std::wstring RejectedText(int frame, uint64_t rejected) {
  return platform::FormatW(L"Frame %d: %llu voxels could not be stored in the OpenVDB tree.", frame,
                           static_cast<unsigned long long>(rejected));
}

// Fills a tree from a dense grid and writes it; ok false only for refused voxels (the caller
// decides what a failed write means). written tells whether the file was written.
struct TreeFile {
  // False when PlaceDensityGrid refused the box; the other fields then keep their defaults.
  bool placed = false;
  uint64_t voxels = 0;
  uint64_t rejected = 0;
  bool written = false;
};

// Stops at the first step that fails, so callers test placed, then rejected, then written to learn
// which one it was.
TreeFile WriteDensityFile(const float* grid, int nx, int ny, int nz, const float origin[3],
                          float cell, float unitsPerMetre, const std::wstring& name) {
  TreeFile f;
  TnDensityPlacement place;
  if (!PlaceDensityGrid(nx, ny, nz, origin, cell, unitsPerMetre, place)) return f;
  f.placed = true;
  VdbFloatTree tree;
  f.voxels = FillDensityTree(grid, nx, ny, nz, place.index, tree);
  f.rejected = tree.RejectedCount();
  // A tree that refused voxels would be written with holes, so no file is attempted.
  if (f.rejected > 0) return f;
  f.written =
      WriteVdb(tree, name, place.voxelSize, place.bboxMin, place.bboxMax, place.translation);
  return f;
}

// A disabled cloud or an empty bake returns an ok result with no file. A failed write becomes a
// note, because the frame's density file is already on disk by then; refused voxels still stop the
// export.
FrameResult CloudFile(FrameContext& c, const tn::VortexParams& vortex, float densityCell,
                      const std::wstring& cloudName) {
  FrameResult r;
  TnStormSettings storm;
  c.object.ReadStormSettings(c.t, storm);
  if (!storm.cloudOn) return r;
  BuildStormCloud(vortex, storm, c.object.cloudCache);
  // Divides the storm's diameter by the density grid's cell, so that cloud voxels come out near
  // the same size within the limits. Radius 200 and cell 4 give 100; radius 50 gives 25, raised to
  // 64; radius 500 gives 250, cut to 160.
  const double across = double(storm.radius) * 2.0 / double(densityCell);
  // Tested before the cast, since converting NaN or infinity to int is undefined; such a quotient
  // takes the highest resolution.
  const int resolution = std::isfinite(across)
                             ? int(std::clamp(std::trunc(across), double(kMinCloudResolution),
                                              double(kMaxCloudResolution)))
                             : kMaxCloudResolution;
  std::vector<float> grid;
  int nx = 0, ny = 0, nz = 0;
  float origin[3] = {0, 0, 0}, cell = 0;
  BakeStormDensity(vortex, storm, c.object.cloudCache, resolution, grid, nx, ny, nz, origin[0],
                   origin[1], origin[2], cell);
  // A storm without a usable radius bakes no grid: there is no cloud to write.
  if (int64_t(nx) * ny * nz <= 0 || grid.size() < size_t(nx) * size_t(ny) * size_t(nz)) return r;
  const TreeFile f =
      WriteDensityFile(grid.data(), nx, ny, nz, origin, cell, c.unitsPerMetre, cloudName);
  if (f.rejected > 0) return Stop(RejectedText(c.frame, f.rejected));
  if (!f.written) r.note = L"Could not write " + cloudName;
  return r;
}

// The solver is asked twice: a call with a null buffer returns the grid's dimensions, and a second
// call fills the buffer allocated from them.
FrameResult VolumeFrame(FrameContext& c, const std::wstring& cloudName) {
  tn::SolverSeam& solver = tn::ActiveSolver();
  const tn::VortexParams vortex = VortexAt(c);
  const int resolution = ReadIntParam(c.object, tp::volumeRes, c.t, 160);
  int nx = 0, ny = 0, nz = 0;
  float origin[3] = {0, 0, 0}, cell = 0;
  std::string error;
  if (!solver.SplatDensity(c.object.sim, vortex, resolution, nullptr, &nx, &ny, &nz, &origin[0],
                           &origin[1], &origin[2], &cell, &error))
    return Stop(L"Density failed");
  // Multiplied in 64 bits, as 2048 x 2048 x 1024 is 2^32 and would overflow an int before the
  // limit could reject it. A grid of 1024 x 1024 x 1024 is exactly the limit and passes.
  const int64_t cells = int64_t(nx) * int64_t(ny) * int64_t(nz);
  if (nx < 1 || ny < 1 || nz < 1 || cells > kMaxDensityCells) return Stop(L"Density failed");
  try {
    std::vector<float> grid(size_t(cells), 0.0f);
    if (!solver.SplatDensity(c.object.sim, vortex, resolution, grid.data(), &nx, &ny, &nz,
                             &origin[0], &origin[1], &origin[2], &cell, &error))
      return Stop(L"Density failed");
    const TreeFile f =
        WriteDensityFile(grid.data(), nx, ny, nz, origin, cell, c.unitsPerMetre, c.name);
    // A box whose cells have no int32 index is no density grid.
    if (!f.placed) return Stop(L"Density failed");
    if (f.rejected > 0) return Stop(RejectedText(c.frame, f.rejected));
    if (!f.written) return Stop(L"Could not write " + c.name);
    // Assigning a new vector gives the memory back, which clear() need not do, so the density grid
    // is gone before the cloud bakes its own.
    grid = std::vector<float>();
    FrameResult r = CloudFile(c, vortex, cell, cloudName);
    // Only the density voxels are counted; those of the cloud file do not enter the total.
    r.items = f.voxels;
    return r;
  } catch (const std::bad_alloc&) {
    return Stop(L"Density failed");
  }
}

}  // namespace

// Returns true only when there was neither a stop nor a note, so false can still mean that files
// were written; the report tells which. A null object returns false and leaves the report
// untouched.
bool ExportSequence(TornadoObj* object, bool volume, const std::wstring& path,
                    std::wstring& report) {
  if (!object) return false;
  if (path.empty()) {
    report = L"Nothing to export: no file name was given.";
    return false;
  }
  Interface* ip = GetCOREInterface();
  const int tpf = GetTicksPerFrame();
  const Interval range = ip->GetAnimRange();
  const int startFrame = ReadIntParam(*object, tp::startFrame, range.Start(), 0);
  // The later of the range's start and the start frame wins. With 160 ticks per frame, a range of
  // 800 to 16000 covers frames 5 to 100, and a start frame of 10 makes it 10 to 100.
  const int first = std::max(range.Start() / tpf, startFrame);
  const int last = range.End() / tpf;
  if (last < first) {
    report = L"Nothing to export: the animation range ends before the start frame.";
    return false;
  }
  INode* node = FindTornadoNode(object);
  ip->PushPrompt(L"QuorvaneTornado: exporting... (Esc stops)");
  ParticleBuffers buffers;
  int exported = 0;
  uint64_t total = 0;
  std::wstring stop;
  std::vector<std::wstring> notes;
  for (int f = first; f <= last; ++f) {
    const TimeValue t = f * tpf;
    // Taken anew for each frame and held from simulating to writing, so that no other holder can
    // move the solver off frame f in between. A break releases it through the destructor.
    std::unique_lock<std::recursive_mutex> lock(object->simLock);
    if (!SimulateSolverToFrame(*object, t, node)) {
      stop = L"Simulation failed at frame " + std::to_wstring(f);
      break;
    }
    FrameContext c{*object, node, f, t, object->UnitsPerMetre(t), SequenceFileName(path, f)};
    const FrameResult r =
        volume ? VolumeFrame(c, CloudSequenceFileName(path, f)) : ParticleFrame(c, buffers);
    // Released before the prompt and key check, which lets other threads take the lock between
    // frames.
    lock.unlock();
    // Collected before the ok test, so a note would be kept even from a frame that stops the run.
    if (!r.note.empty()) notes.push_back(r.note);
    if (!r.ok) {
      stop = r.stop;
      break;
    }
    // Reached only by a completed frame, so the totals leave out the one that stopped the run.
    ++exported;
    total += r.items;
    ip->ReplacePrompt(
        platform::FormatW(L"QuorvaneTornado: exported frame %d / %d", f, last).c_str());
    // Esc after the last frame is ignored, because nothing is left to stop and the export would
    // otherwise be reported as incomplete.
    if (f < last && platform::EscPressed()) {
      stop = platform::FormatW(L"Stopped by Esc after frame %d.", f);
      break;
    }
  }
  // Failures inside the loop use break rather than return so that they pass here and the pushed
  // prompt is removed.
  ip->PopPrompt();

  std::wstring text;
  if (exported > 0) {
    const double millions = double(total) / 1e6;
    text = volume ? platform::FormatW(L"%d .vdb files, %.1f M voxels\n", exported, millions)
                  : platform::FormatW(L"%d .prt files, %.1f M particles\n", exported, millions);
    // The loop begins at first and stops at any failure, so one exported frame is enough to know
    // that this file exists.
    text += SequenceFileName(path, first);
  }
  // The newline goes in only when text precedes it, so a report made of notes alone does not open
  // with a blank line.
  for (const std::wstring& note : notes) text += (text.empty() ? L"" : L"\n") + note;
  if (!stop.empty()) text += (text.empty() ? L"" : L"\n") + stop;
  report = text;
  return stop.empty() && notes.empty();
}
