// RENDER INK FRAME: one frame of the tornado as a scene camera sees it, through the ink and
// volume renderers, into a 16-bit PNG.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "host/CameraObject.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Object.h"
#include "host/SuperClassID.h"
#include "platform/Text.h"
#include "plugin/InkParticleSet.h"
#include "plugin/InkSceneWalk.h"
#include "plugin/PackParticleColours.h"
#include "plugin/ParamRead.h"
#include "plugin/RenderInkTimed.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "render/InkExpand.h"
#include "render/PngWriter.h"
#include "render/TnVolume.h"
#include "sim/storm/Lightning.h"
#include "sim/storm/StormCloud.h"
#include "sim/storm/StormShade.h"

namespace {

constexpr int kInkMaxSide = 16384;
// In radians, about 45 degrees; used when the camera node does not evaluate to a camera object.
constexpr float kDefaultFov = 0.7854f;

// A renderer's text behind its prefix, unless it carries one already.
std::wstring Prefixed(const wchar_t* prefix, const std::string& error) {
  const std::wstring text = platform::FromUtf8(error);
  if (text.rfind(L"ink: ", 0) == 0 || text.rfind(L"volume: ", 0) == 0) return text;
  return prefix + text;
}

// Returns false so that a caller can set the report and leave in one statement.
bool Fail(std::wstring& report, const std::wstring& text) {
  report = text;
  return false;
}

// A vector of length zero comes out as zeros instead of being divided by its length.
void Normalised(const Point3& v, float out[3]) {
  const float length = v.Length();
  const float s = length > 0.0f ? 1.0f / length : 0.0f;
  out[0] = v.x * s, out[1] = v.y * s, out[2] = v.z * s;
}

// Parallel arrays with one entry per particle, or three floats for positions and velocities. They
// are sized to the solver's capacity; only the first count entries hold particles.
struct Fetched {
  std::vector<float> positions, velocities, ages;
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> colours;
  int count = 0;
};

// The buffers are made for the full capacity because the real count is known only after the fetch.
// No capacity, no memory, a failed fetch and an empty simulation all return false.
bool FetchAll(TornadoObj& object, Fetched& f) {
  tn::SolverSeam& solver = tn::ActiveSolver();
  TnSimStats stats;
  solver.GetStats(&stats, object.sim);
  const size_t capacity = size_t(std::max(stats.capacity, 0));
  if (capacity == 0) return false;
  try {
    f.positions.resize(capacity * 3);
    f.velocities.resize(capacity * 3);
    f.ages.resize(capacity);
    f.kinds.resize(capacity);
    f.colours.resize(capacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::string error;
  if (!solver.FetchParticles(object.sim, f.positions.data(), f.velocities.data(), f.kinds.data(),
                             f.ages.data(), f.colours.data(), nullptr, &f.count, &error))
    return false;
  // Later stages index the arrays by this count, so it must not exceed what was allocated.
  f.count = std::clamp(f.count, 0, int(std::min<size_t>(capacity, INT32_MAX)));
  return f.count > 0;
}

// Places the camera in the renderers' space: metres, measured from the cube's centre. At 100 units
// per metre and a centre at x = 20, a camera at x = 5000 is placed at 50 - 20 = 30.
void SetCamera(TimeValue t, INode* camera, float unitsPerMetre, const float centre[3],
               InkSettings& s) {
  const Matrix3 tm = camera->GetObjectTM(t);
  const Point3 at = tm.GetTrans() / unitsPerMetre;
  s.camPos[0] = at.x - centre[0], s.camPos[1] = at.y - centre[1], s.camPos[2] = at.z - centre[2];
  Normalised(tm.GetRow(0), s.camRight);
  Normalised(tm.GetRow(1), s.camUp);
  // A camera looks along its negative z axis, hence the minus. Normalising the three rows takes
  // any scale of the node out of the view.
  Normalised(-tm.GetRow(2), s.camForward);
  float fov = kDefaultFov;
  const ObjectState& os = camera->EvalWorldState(t);
  // The cast below is unchecked, so the class is tested first.
  if (os.obj && os.obj->SuperClassID() == CAMERA_CLASS_ID)
    fov = static_cast<CameraObject*>(os.obj)->GetFOV(t);
  // The renderers take the tangent of half the angle; the default field of view gives about 0.414.
  s.tanHalfFov = std::tan(0.5f * fov);
}

// The destruction's pieces at t, pushed whole; the object's own map coordinates (which the
// call refills) are kept, so that the render leaves the object as it was.
void PushPieces(TornadoObj& object, TimeValue t, InkSceneWalk& walk) {
  std::vector<Point3> corners;
  std::vector<uint16_t> ids;
  std::vector<Point3> keptUvw = object.cornerUvw;
  object.PiecesAtFrame(t, nullptr, corners, ids);
  object.cornerUvw = std::move(keptUvw);
  // Three corners make a triangle, and a remainder of one or two corners is left out.
  for (size_t i = 0; i + 2 < corners.size(); i += 3)
    walk.PushMatteTriangle(corners[i], corners[i + 1], corners[i + 2]);
}

// Seconds of each stage into the caller's record, when it asked for them.
class Clock {
 public:
  explicit Clock(TnInkFrameTimes* times) : times_(times) {}
  // Stores the seconds since the previous lap, or since construction for the first. The mark moves
  // on even without a record, so each lap measures its own stage only.
  void Lap(double TnInkFrameTimes::*stage) {
    const auto now = std::chrono::steady_clock::now();
    if (times_) times_->*stage = std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  TnInkFrameTimes* times_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

// Checks the request, simulates, gathers particles, lights and mattes, renders and writes. On
// failure it returns false with the reason in report. inkWritten turns true only after the file is
// written. times may be null.
bool RenderInkTimed(TornadoObj& o, TimeValue t, INode* tornado, INode* camera, int width,
                    int height, const std::wstring& background, const std::wstring& output,
                    std::wstring& report, TnInkFrameTimes* times) {
  // Cleared before the first check, so that an early return cannot leave the mark of an earlier
  // frame.
  o.inkWritten = false;
  if (!tornado || !camera) return Fail(report, L"ink: needs the tornado and a camera");
  // Sizes first: a size no buffer can hold must not cost a simulation.
  if (width < 1 || height < 1 || width > kInkMaxSide || height > kInkMaxSide)
    return Fail(report, platform::FormatW(L"ink: the image must be 1 to %d pixels wide and high "
                                          L"(%d x %d asked)",
                                          kInkMaxSide, width, height));
  {
    // A throwaway record that carries only the size, to let the renderer's own check speak before
    // the costly work starts.
    InkSettings probe;
    probe.width = width, probe.height = height;
    std::string error;
    if (!InkCheckImageSize(probe, error)) return Fail(report, Prefixed(L"ink: ", error));
  }
  Clock clock(times);
  if (!o.SimulateToFrame(t, tornado, false) || !o.sim)
    return Fail(report, L"ink: simulation failed");
  clock.Lap(&TnInkFrameTimes::simulate);
  const float u = o.UnitsPerMetre(t);
  tn::VortexParams vp;
  TnParticleSettings particleSettings;
  TnGridSettings gridSettings;
  TnViewSettings viewSettings;
  // Read at the same t as the simulation, so the vortex matches the particles fetched below.
  o.ReadSimSettings(t, tornado, vp, particleSettings, gridSettings, viewSettings);

  Fetched fetched;
  if (!FetchAll(o, fetched)) return Fail(report, L"ink: no particles");
  // Has to come before the particles are appended, since the colours it writes into the fetched
  // array are the ones handed over there.
  PackParticleColours(o.pblock2, t, fetched.velocities.data(), fetched.colours.data(),
                      fetched.count);

  // The cube's centre is the origin for particles, lights, mattes and camera alike; a stage that
  // used another centre would be shifted against the rest.
  const InkRenderCube cube = InkRenderCubeOf(vp, fetched.positions.data(), fetched.count);
  InkParticleArrays arrays;
  AppendInkParticles(cube, fetched.positions.data(), fetched.kinds.data(), fetched.colours.data(),
                     fetched.count, tn::ParamFloat(o.pblock2, tp::inkSpread, t), arrays);
  TnStormSettings storm;
  o.ReadStormSettings(t, storm);
  // The storm's points join the simulated particles in the same arrays, so one render draws both.
  if (storm.cloudOn) {
    // The shading below reads the cloud from this cache, so it must be built first.
    BuildStormCloud(vp, storm, o.cloudCache);
    std::vector<TnBoltSegment> bolts;
    // Stays empty when lightning is off, and the cloud is then shaded without flashes.
    std::vector<TnFlashLight> flashes;
    if (tn::ParamInt(o.pblock2, tp::lightning, t)) StormBoltsAt(vp, storm, vp.z, bolts, flashes);
    std::vector<float> stormXyz;
    std::vector<uint32_t> stormColours;
    ShadeStormCloud(vp, storm, o.cloudCache, flashes, stormXyz, stormColours);
    AppendInkStormPoints(cube, stormXyz, stormColours,
                         tn::ParamFloat(o.pblock2, tp::stormDetail, t), arrays);
  }
  // Counted after the storm's points are in, so it covers those as well as the simulated
  // particles.
  const int64_t n = arrays.Count();

  InkSceneWalk walk;
  walk.t = t;
  walk.unitsPerMetre = u;
  std::copy(cube.centre, cube.centre + 3, walk.centre);
  // The walk's area reaches 40% beyond the cube: a half extent of 500 m gives 700 m.
  walk.areaHalf = 1.4f * cube.halfExtent;
  walk.tornado = tornado;
  INode* root = GetCOREInterface()->GetRootNode();
  walk.CollectInkLights(root);

  InkSettings settings;
  // The defaults go in first; the lines below replace only the fields the panel or the cube
  // decides.
  InkSettingsDefaults(settings);
  settings.width = width;
  settings.height = height;
  settings.density = tn::ParamFloat(o.pblock2, tp::inkDensity, t);
  settings.absorb[0] = tn::ParamFloat(o.pblock2, tp::inkAbsorbR, t);
  settings.absorb[1] = tn::ParamFloat(o.pblock2, tp::inkAbsorbG, t);
  settings.absorb[2] = tn::ParamFloat(o.pblock2, tp::inkAbsorbB, t);
  settings.scatterAmount = tn::ParamFloat(o.pblock2, tp::inkScatterAmount, t);
  settings.lightIntensity = tn::ParamFloat(o.pblock2, tp::inkLight, t);
  settings.selfShadow = tn::ParamFloat(o.pblock2, tp::inkSelfShadow, t);
  settings.ambient = tn::ParamFloat(o.pblock2, tp::inkAmbient, t);
  settings.halfExtent = cube.halfExtent;
  settings.gridHalfExtent = cube.keep;
  settings.shadowGrid = std::clamp(tn::ParamInt(o.pblock2, tp::inkShadowGrid, t), 64, 512);
  settings.pointSize = tn::ParamFloat(o.pblock2, tp::inkPointSize, t);
  settings.footprintPeak = 0.6f;
  // The frame starts out transparent; a background found further down turns this off.
  settings.transparent = 1;
  UseInkLights(walk.lights, settings);
  SetCamera(t, camera, u, cube.centre, settings);

  // "nomatte" leaves out the scene's geometry only. The destruction's pieces are still pushed and
  // still hide what is behind them.
  if (background != L"nomatte") walk.CollectMatteTriangles(root);
  PushPieces(o, t, walk);
  // Taken after the last triangle is pushed: a later push could move the vector's storage and
  // leave this pointer dangling.
  settings.mattes = walk.mattes.data();
  settings.matteCount = int64_t(walk.mattes.size());

  // Declared at this level because the settings keep a pointer into it until the renders are done.
  std::vector<float> backgroundPixels;
  int bgWidth = 0, bgHeight = 0;
  const bool flat = background == L"storm" || background == L"nomatte";
  // The picture is used only at the exact size of the frame; a 1920 x 1080 picture is passed over
  // for a 1280 x 720 frame.
  if (LoadBackgroundImage(background, backgroundPixels, bgWidth, bgHeight) && bgWidth == width &&
      bgHeight == height) {
    settings.backgroundPixels = backgroundPixels.data();
    settings.transparent = 0;
  } else {
    backgroundPixels.clear();
    // The two words select the plain storm colour. Any other background that gave no usable
    // picture leaves the frame transparent.
    if (flat) {
      std::copy(kInkStormBackground, kInkStormBackground + 3, settings.backgroundColour);
      settings.transparent = 0;
    }
  }

  // Holds pointers into arrays and vp, so neither may change or go away before the last render.
  InkSource source;
  source.positions = arrays.positions.data();
  source.colours = arrays.colours.data();
  source.weights = arrays.weights.data();
  source.spreads = arrays.spreads.data();
  source.streakSeconds = tn::ParamFloat(o.pblock2, tp::inkStreak, t);
  source.vortex = &vp;
  std::copy(cube.centre, cube.centre + 3, source.centre);
  source.bands = tn::ParamFloat(o.pblock2, tp::inkBands, t);
  source.bandArms = 7;
  // The constant keeps the pitch above zero with no bands: 0 gives 0.004 and 1 gives 0.024.
  source.bandPitch = 0.02f * source.bands + 0.004f;
  source.count = n;
  source.multiplier = std::max(1, tn::ParamInt(o.pblock2, tp::inkMultiplier, t));
  // Shares a fixed total among the points, so twice as many points weigh half as much each and the
  // overall density holds. With a half extent of 100, density 1 and a million points, each weighs
  // about 0.063. The lower bound of 1 avoids a division by zero.
  source.densityWeight = 2.0f * 3.14159265f * cube.halfExtent * cube.halfExtent * settings.density /
                         float(std::max<int64_t>(n, 1));

  clock.Lap(&TnInkFrameTimes::gather);
  // A second clock for the report: its seconds cover the renders only, not the simulation, the
  // gathering or the writing.
  const auto start = std::chrono::steady_clock::now();
  const int style = std::clamp(tn::ParamInt(o.pblock2, tp::inkStyle, t), 0, 2);
  std::vector<float> image;
  std::string error;
  if (style >= 1) {
    TnVolumeSettings volume;
    volume.positions = source.positions;
    volume.colours = source.colours;
    volume.weights = source.weights;
    volume.count = n;
    volume.halfExtent = cube.halfExtent;
    volume.cells = tn::ParamInt(o.pblock2, tp::volumeCells, t);
    volume.blurRadius = 1;
    // Uses the full weight per point; the cut for the combined style comes only after the volume
    // is rendered.
    volume.density = tn::ParamFloat(o.pblock2, tp::volumeDensity, t) * source.densityWeight;
    // The volume takes the first light only. Without lights its record keeps its default direction
    // and colour.
    if (settings.lightCount > 0) {
      const InkSettings::Light& first = settings.lights[0];
      // Brings the light's strongest channel to the set intensity: colour (0.5, 0.4, 0.25) at
      // intensity 2 gives k = 4 and (2, 1.6, 1). The floor of 0.2 keeps a nearly black light from
      // being raised to full strength.
      const float k = settings.lightIntensity /
                      std::max({first.colour[0], first.colour[1], first.colour[2], 0.2f});
      for (int c = 0; c < 3; ++c) {
        volume.lightDir[c] = first.dir[c];
        volume.lightColour[c] = k * first.colour[c];
      }
    }
    const float sky[3] = {0.55f, 0.6f, 0.68f};
    // An ambient of 0.25 gives the sky colour unchanged, since 4 * 0.25 = 1.
    for (int c = 0; c < 3; ++c) volume.ambient[c] = 4.0f * settings.ambient * sky[c];
    std::copy(settings.camPos, settings.camPos + 3, volume.camPos);
    std::copy(settings.camRight, settings.camRight + 3, volume.camRight);
    std::copy(settings.camUp, settings.camUp + 3, volume.camUp);
    std::copy(settings.camForward, settings.camForward + 3, volume.camForward);
    volume.tanHalfFov = settings.tanHalfFov;
    volume.width = width;
    volume.height = height;
    volume.mattes = settings.mattes;
    volume.matteCount = settings.matteCount;
    // Lives until the volume is rendered, because the volume's background may point into it.
    std::vector<float> flatImage;
    if (settings.backgroundPixels) {
      volume.background = settings.backgroundPixels;
    } else if (settings.transparent == 0) {
      try {
        flatImage.resize(size_t(width) * size_t(height) * 4);
      } catch (const std::bad_alloc&) {
        return Fail(report, L"volume: background: out of memory");
      }
      // Four floats per pixel: the storm colour, then an alpha of 1.
      for (size_t i = 0; i < flatImage.size(); i += 4) {
        std::copy(kInkStormBackground, kInkStormBackground + 3, flatImage.begin() + long(i));
        flatImage[i + 3] = 1.0f;
      }
      volume.background = flatImage.data();
    }
    if (!TnVolumeRender(volume, image, error)) return Fail(report, Prefixed(L"volume: ", error));
  }
  clock.Lap(&TnInkFrameTimes::volume);
  // Outlives the branch below, because the ink pass reads it as its background.
  std::vector<float> volumeImage;
  // The finished volume becomes the picture behind the ink, and the ink is cut to 30% over it.
  // Both values need the cut: the weight per point was worked out from the density earlier and
  // does not follow a later change.
  if (style == 2) {
    volumeImage = std::move(image);
    image.clear();
    settings.backgroundPixels = volumeImage.data();
    settings.transparent = 0;
    source.densityWeight *= 0.3f;
    settings.density *= 0.3f;
  }
  // Style 1 skips this pass, and image still holds the volume's result.
  if (style != 1 && !TnInkRender(settings, source, image, error))
    return Fail(report, Prefixed(L"ink: ", error));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  clock.Lap(&TnInkFrameTimes::ink);

  if (!WritePng16(output, image, width, height))
    return Fail(report, L"ink: could not write " + output);
  clock.Lap(&TnInkFrameTimes::write);
  // The millions count each point times the multiplier: 700,000 points at 4 are reported as 2.8 M.
  report = platform::FormatW(
               L"ink: grid %.2f R, %.1f M render particles (%lld simulated x %d), %lld matte "
               L"triangles, %.1f s -> ",
               double(cube.keep / cube.halfExtent),
               double(source.multiplier) * double(n) / 1000000.0, static_cast<long long>(n),
               source.multiplier, static_cast<long long>(settings.matteCount), seconds) +
           output;
  o.inkWritten = true;
  return true;
}

// The same render without stage times. The result also shows in this object's inkWritten.
bool TornadoObj::RenderInk(TimeValue t, INode* tornado, INode* camera, int width, int height,
                           const std::wstring& background, const std::wstring& output,
                           std::wstring& report) {
  return RenderInkTimed(*this, t, tornado, camera, width, height, background, output, report,
                        nullptr);
}
