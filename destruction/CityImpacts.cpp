/*
 * Works out when the wind first reaches the breaking speed at each city building and writes one
 * tab-separated row for each that breaks. WriteCityImpacts collects the building nodes, asking the
 * cities by script to make them when there are none, and boxes them in metres. It then goes
 * through the frames in rising order and samples the wind at buildings near the vortex. A
 * firstFrame of -1 means still standing; once it is set the building is left alone, so the first
 * hit stands. The object's bursts change only after the file is committed.
 */
#include "destruction/CityImpacts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "destruction/CityParts.h"
#include "destruction/DestructionBursts.h"
#include "host/Box3.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/MaxScript.h"
#include "host/Object.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "plugin/TornadoScript.h"

namespace tn {
namespace {

// One building's world box and what the wind did to it. The peak grows over the sampled frames up
// to the break; magnitude and direction are set once, from the strongest sample of the breaking
// frame.
struct CityBuildingImpact {
  INode* node = nullptr;
  float lo[3] = {0, 0, 0};  // m
  float hi[3] = {0, 0, 0};
  int firstFrame = -1;
  float peak = 0.0f;  // m/s
  float magnitude = 0.0f;
  float direction[3] = {0, 0, 0};
};

constexpr uint32_t kCityDebrisColour = 0xff7a8590u;

// One byte per code unit, with every control byte, separator and byte above 0x7F as "_", so
// that a name can never break the tab-separated row.
std::string ImpactName(const wchar_t* name) {
  std::string out;
  for (const wchar_t* p = name; p && *p; ++p) {
    // Only the low byte of a wide character counts: 0xE9 becomes "_", while 0x0141 becomes "A".
    const unsigned char c = static_cast<unsigned char>(static_cast<unsigned>(*p) & 0xFFu);
    out += (c < 0x20 || c > 0x7F) ? '_' : static_cast<char>(c);
  }
  return out;
}

// Fills the box in metres, in world space. On false, for a node without an object or with an empty
// box, the caller drops the building, and it is missing from the reported total too.
bool BuildingBox(INode* part, TimeValue t, float u, CityBuildingImpact& out) {
  const ObjectState& os = part->EvalWorldState(t);
  if (!os.obj) return false;
  Box3 box;
  os.obj->GetDeformBBox(t, box);
  if (box.IsEmpty()) return false;
  const Matrix3 tm = part->GetObjectTM(t);
  for (int a = 0; a < 3; ++a) {
    // The box starts inside out, so that the first corner sets both ends.
    out.lo[a] = 3.0e38f;
    out.hi[a] = -3.0e38f;
  }
  // All eight corners are transformed, because under a rotation any of them can become an extreme.
  // At 100 units per metre, a corner at 2500 becomes 25 m.
  for (int i = 0; i < 8; ++i) {
    const Point3 p = (box[i] * tm) / u;
    for (int a = 0; a < 3; ++a) {
      out.lo[a] = std::min(out.lo[a], p[a]);
      out.hi[a] = std::max(out.hi[a], p[a]);
    }
  }
  out.node = part;
  return true;
}

// Samples the building's box at 27 points; the strongest sample (first of equals) wins.
void SampleBuilding(const VortexParams& vortex, CityBuildingImpact& b, int frame, float breakSpeed) {
  const float cx = 0.5f * (b.lo[0] + b.hi[0]);
  const float cy = 0.5f * (b.lo[1] + b.hi[1]);
  const float zs[3] = {b.lo[2] + 1.0f, 0.5f * (b.lo[2] + b.hi[2]), b.hi[2]};
  const float xs[3] = {b.lo[0], cx, b.hi[0]};
  const float ys[3] = {b.lo[1], cy, b.hi[1]};
  // Below any real speed, so even still air replaces it and the first sample is taken.
  float strongest = -1.0f;
  float dir[3] = {0, 0, 0};
  for (const float z : zs)
    for (const float x : xs)
      for (const float y : ys) {
        float w[3];
        vortex.WindAt(x, y, z, w);
        const float s = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (s > strongest) {
          strongest = s;
          // The floor avoids a division by zero in still air.
          const float d = std::max(s, 0.001f);
          for (int a = 0; a < 3; ++a) dir[a] = w[a] / d;
        }
      }
  b.peak = std::max(b.peak, strongest);
  // Reaching the speed exactly counts as breaking. Below it only the peak is updated, and the
  // building is tried again on the next frame.
  if (strongest >= breakSpeed) {
    b.firstFrame = frame;
    std::copy(dir, dir + 3, b.direction);
    // The footprint counts as at least 1 square metre. A 20 by 10 m building in a 50 m/s wind gets
    // 200 * 2500 * 0.001 = 500.
    const float footprint = std::max(1.0f, (b.hi[0] - b.lo[0]) * (b.hi[1] - b.lo[1]));
    b.magnitude = footprint * strongest * strongest * 0.001f;
  }
}

// Looks for the plug-in's name in the first 511 bytes. WriteCityImpacts puts that name in the
// second header line, so changing the header there would make its own files look foreign here.
bool FileIsOurs(const std::wstring& path) {
  std::FILE* f = std::fopen(platform::ToUtf8(path).c_str(), "rb");
  if (!f) return true;  // nothing there to keep
  char head[512] = {};
  const size_t n = std::fread(head, 1, 511, f);
  std::fclose(f);
  return std::string(head, n).find("QuorvaneTornado") != std::string::npos;
}

}  // namespace

std::wstring CityImpactPath() {
  const std::wstring scene = GetCOREInterface()->GetCurFilePath().wstr();
  if (!scene.empty()) return platform::PathWithoutExtension(scene) + L"_impact.txt";
  const std::wstring data = platform::LocalDataFolder();
  if (data.empty()) return {};
  // Nothing is put between the two parts, so the data folder has to end in a slash.
  return data + L"QuorvaneFX/untitled_impact.txt";
}

bool WriteCityImpacts(TornadoObj* object, TimeValue t, INode* node, std::wstring& reply) {
  Interface* ip = GetCOREInterface();
  std::vector<INode*> parts;
  CollectCityParts(ip->GetRootNode(), parts);
  if (parts.empty()) {
    std::vector<INode*> cities;
    CollectCityObjects(ip->GetRootNode(), cities);
    for (INode* city : cities) {
      const std::wstring script = L"QuorvaneCityTool.cityCommand (maxOps.getNodeByHandle " +
                                  std::to_wstring(city->GetHandle()) + L") 46";
      ExecuteMAXScriptScript(script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, nullptr);
    }
    // The script's result is not looked at; this second collection decides whether the cities made
    // any parts. The reply then differs for a scene with no city and for a city that gave none.
    CollectCityParts(ip->GetRootNode(), parts);
    if (parts.empty()) {
      reply = cities.empty()
                  ? L"There is no QuorvaneCity in this scene. Create one (Create > Geometry > "
                    L"QuorvaneFX > QuorvaneCity), then press this again."
                  : L"QuorvaneCity made no building nodes. In the QuorvaneCity panel press "
                    L"\"FLOOD THE CITY - step 1\" and answer Yes to \"Arm the WHOLE city?\", then "
                    L"press this again.";
      return false;
    }
  }

  const float u = object->UnitsPerMetre(t);
  IParamBlock2* pb = object->pblock2;
  // These parameters are read once, at t, and hold for the whole run; the vortex is read anew for
  // each frame below.
  const float breakSpeed = ParamFloat(pb, tp::damageWind, t);
  const float debris = ParamFloat(pb, tp::debrisPerBuilding, t);
  const int startFrame = ParamInt(pb, tp::startFrame, t);
  const int k = GetTicksPerFrame();
  const Interval range = ip->GetAnimRange();
  // The later of the two starts wins: a range from frame 0 with a start frame of 20 begins at 20.
  // If that lies past the end, no frame is sampled and the file gets its header only.
  const int first = std::max(range.Start() / k, startFrame);
  const int last = range.End() / k;

  std::vector<CityBuildingImpact> buildings;
  for (INode* part : parts) {
    CityBuildingImpact b;
    // Boxes are taken once, at the first frame, so a building counts as standing still for the
    // whole run.
    if (BuildingBox(part, static_cast<TimeValue>(static_cast<int64_t>(first) * k), u, b))
      buildings.push_back(b);
  }

  for (int f = first; f <= last; ++f) {
    VortexParams vortex;
    TnParticleSettings particles;
    TnGridSettings grid;
    TnViewSettings view;
    object->ReadSimSettings(static_cast<TimeValue>(static_cast<int64_t>(f) * k), node, vortex,
                            particles, grid, view);
    // With a core radius of 50 and a meso radius of 400 the reach is 600, from the core.
    const float reach = std::max(12.0f * vortex.coreRadius, vortex.mesoRadius);
    for (CityBuildingImpact& b : buildings) {
      if (b.firstFrame != -1) continue;
      const float cx = 0.5f * (b.lo[0] + b.hi[0]);
      const float cy = 0.5f * (b.lo[1] + b.hi[1]);
      const float dx = b.hi[0] - b.lo[0], dy = b.hi[1] - b.lo[1], dz = b.hi[2] - b.lo[2];
      const float diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
      // The distance runs from the centre of the box, so its diagonal is added to keep a large
      // building whose edge alone is within reach. With a diagonal of 40 and a reach of 600,
      // sampling stops beyond 640 m.
      if (std::hypot(cx - vortex.x, cy - vortex.y) > diagonal + reach) continue;
      SampleBuilding(vortex, b, f, breakSpeed);
    }
  }

  const std::wstring path = CityImpactPath();
  if (path.empty()) {
    reply = L"No place to write the impact file.";
    return false;
  }
  const size_t slash = path.find_last_of(L'/');
  if (slash != std::wstring::npos && slash > 0) platform::CreateDirectoryPath(path.substr(0, slash));

  std::string text = "# QFXIMPACT 1\n# written by QuorvaneTornado ";
  text += kTornadoVersion;
  text += platform::ToUtf8(platform::FormatW(
      L": the first frame the tornado's wind passed %.1f m/s at each building\n",
      static_cast<double>(breakSpeed)));
  text += "# frame\thandle\tmag\tix\tiy\tiz\tcontacts\tname\n";
  std::vector<TnBurstEvent> added;
  int rows = 0;
  for (const CityBuildingImpact& b : buildings) {
    if (b.firstFrame == -1) continue;
    char row[160];
    // The fixed buffer takes numbers only; the name is appended to the string afterwards, so its
    // length does not matter. The "contacts" column carries the peak wind cut to a whole number,
    // at least 1: 67.8 is written as 67.
    std::snprintf(row, sizeof row, "%d\t%llu\t%.4f\t%.4f\t%.4f\t%.4f\t%d\t", b.firstFrame,
                  static_cast<unsigned long long>(b.node->GetHandle()),
                  static_cast<double>(b.magnitude), static_cast<double>(b.direction[0]),
                  static_cast<double>(b.direction[1]), static_cast<double>(b.direction[2]),
                  static_cast<int>(std::max(1.0f, b.peak)));
    text += row;
    text += ImpactName(b.node->GetName());
    text += '\n';
    ++rows;
    // With debris at zero the row is still written, but the building adds no burst.
    if (debris > 0.0f) {
      TnBurstEvent e;
      e.frame = b.firstFrame;
      for (int a = 0; a < 3; ++a) {
        e.burst.centre[a] = 0.5f * (b.lo[a] + b.hi[a]);
        e.burst.halfExtent[a] = 0.5f * (b.hi[a] - b.lo[a]);
      }
      e.burst.count = debris;
      e.burst.colour = kCityDebrisColour;
      added.push_back(e);
    }
  }

  // The new file is complete before the city's own file is moved aside, so a failure on the way
  // loses neither.
  platform::AtomicFile file;
  if (platform::IsDirectory(path) || !file.Open(path) || !file.WriteText(text)) {
    file.Abandon();
    reply = L"Could not write " + path;
    return false;
  }
  if (!FileIsOurs(path)) {
    // Dropping four characters removes ".txt", the ending of both paths CityImpactPath can build:
    // "a_impact.txt" is kept as "a_impact.before_tornado.txt". An earlier backup is deleted first.
    const std::wstring backup = path.substr(0, path.size() - 4) + L".before_tornado.txt";
    platform::DeleteFileAt(backup);
    platform::MoveFileReplace(path, backup);
  }
  if (!file.Commit()) {
    reply = L"Could not write " + path;
    return false;
  }

  // The destruction's own debris stays; the city's bursts are replaced by this run's.
  std::vector<TnBurstEvent> kept;
  for (const TnBurstEvent& e : object->bursts)
    if (IsDestructionBurst(e)) kept.push_back(e);
  kept.insert(kept.end(), added.begin(), added.end());
  object->bursts = std::move(kept);
  // The simulation so far was made with the old bursts and has to be computed again.
  object->InvalidateSimulation();

  reply = platform::FormatW(L"%d of %d buildings break (frames %d-%d).\nWrote ", rows,
                            static_cast<int>(buildings.size()), first, last) +
          path +
          L"\n\nPlay the timeline: QuorvaneCity breaks them and the tornado throws their debris.";
  if (ip->GetCurFilePath().isNull())
    reply +=
        L"\n\nTHE SCENE IS NOT SAVED YET. City looks for <scene name>_impact.txt beside the .max "
        L"file: save the scene, then press this button once more.";
  return true;
}

}  // namespace tn
