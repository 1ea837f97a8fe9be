#include "destruction/DestructionKey.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "host/INode.h"
#include "host/IParamBlock2.h"
#include "host/Interface.h"
#include "host/TimeValue.h"
#include "platform/Paths.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

namespace tn {
namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;

struct Mixer {
  uint64_t h = 0;
  void Mix(uint64_t v) { h = (h ^ v) * kFnvPrime; }
  void MixFloatBits(float f) { Mix(std::bit_cast<uint32_t>(f)); }
  void MixInt(int32_t v) { Mix(uint64_t(int64_t(v))); }
};

// value x 100 truncated towards zero; NaN enters as 0 and the infinities as the int64 ends, so
// that no position can make the conversion undefined.
int64_t Hundredths(float value) {
  const double v = double(value) * 100.0;
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return int64_t(v);
}

float ReadFloat(IParamBlock2* pb, ParamID id) {
  float v = 0.0f;
  Interval valid = FOREVER;
  pb->GetValue(id, 0, v, valid);
  return v;
}

int ReadInt(IParamBlock2* pb, ParamID id, int start) {
  int v = start;
  Interval valid = FOREVER;
  pb->GetValue(id, 0, v, valid);
  return v;
}

// The parameters of the key's own list, in its order; 172 (collisions) enters apart.
constexpr ParamID kKeyFloats[] = {
    tp::chunkSize,    tp::pieceWeight,   tp::damageRadius, tp::wholeUnder,     tp::holdSeconds,
    tp::buildingWeight, tp::carWeight,   tp::treeWeight,   tp::poleWeight,     tp::buildingSpin,
    tp::carSpin,      tp::treeSpin,      tp::poleSpin,     tp::spinVariation,  tp::bondStrength,
    tp::pieceBounce,  tp::pieceFriction, tp::remnants,     tp::maxPiece,       tp::maxWind,
    tp::debrisLift,   tp::collapseDust,  tp::pieceThickness, tp::breakOnly,    tp::breakMatID1,
    tp::breakMatID2,  tp::breakMatID3};
static_assert(sizeof(kKeyFloats) / sizeof(kKeyFloats[0]) == 27);
constexpr ParamID kBreakIds[] = {tp::breakOnly, tp::breakMatID1, tp::breakMatID2,
                                 tp::breakMatID3};

// Everything else a build reads from the block: without these a cache built with another
// engine, level, mode or range would load as if it fitted.
constexpr ParamID kBuildInputs[] = {
    tp::damageWind,   tp::destructEngine, tp::destructLevel,  tp::rampSeconds,
    tp::destructDebrisSize, tp::structureGlue, tp::maxPieces, tp::heroWithShatter,
    tp::secondsPerFrame, tp::breakGlass,  tp::breakWalls,     tp::liftCars,
    tp::takeProps,    tp::treeMode,       tp::poleMode,       tp::destructStart,
    tp::destructEnd,  tp::startFrame};

// The vortex a build samples along the path, word by word from the cloud base on: its position
// and speed enter through the path's samples in hundredths (so that a move of less than a
// hundredth keeps the key), and its seed only drives the particles.
void MixVortex(Mixer& m, const VortexParams& v) {
  uint32_t words[sizeof(VortexParams) / 4];
  static_assert(sizeof words == sizeof v);
  std::memcpy(words, &v, sizeof v);
  constexpr size_t first = offsetof(VortexParams, cloudBase) / 4;
  constexpr size_t seed = offsetof(VortexParams, seed) / 4;
  for (size_t i = first; i < sizeof(VortexParams) / 4; ++i)
    if (i != seed) m.Mix(words[i]);
}

}  // namespace

uint64_t DestructionKey(INode* node) {
  if (!node) return 0;
  const Interval range = GetCOREInterface()->GetAnimRange();
  const TimeValue s = range.Start(), e = range.End();
  Mixer m;
  m.h = ((uint64_t(uint32_t(e)) << 32) | uint64_t(uint32_t(s))) ^ 0x14650fb0739d0383ull;
  TimeValue samples[9];
  for (int k = 0; k <= 8; ++k) {
    samples[k] = TimeValue(int64_t(s) + (int64_t(e) - int64_t(s)) * k / 8);
    const Point3 p = node->GetNodeTM(samples[k]).GetTrans();
    m.Mix(uint64_t(Hundredths(p.x)));
    m.Mix(uint64_t(Hundredths(p.y)));
    m.Mix(uint64_t(Hundredths(p.z)));
  }
  TornadoObj* obj = TornadoOfNode(node);
  IParamBlock2* pb = obj ? obj->pblock2 : nullptr;
  if (!pb) return m.h;

  m.h ^= uint64_t(int64_t(pb->Count(tp::targets))) * 0x9E3779B97F4A7C15ull;
  for (ParamID id : kKeyFloats) m.MixFloatBits(ReadFloat(pb, id));
  m.h ^= uint64_t(int64_t(ReadInt(pb, tp::collisions, 1))) << 7;
  for (ParamID id : kBreakIds) m.MixInt(ReadInt(pb, id, 0) + 7);

  for (ParamID id : kBuildInputs) {
    m.MixFloatBits(ReadFloat(pb, id));
    m.MixInt(ReadInt(pb, id, 0));
  }
  for (TimeValue t : samples) {
    VortexParams vortex;
    TnParticleSettings particles;
    TnGridSettings grid;
    TnViewSettings view;
    obj->ReadSimSettings(t, node, vortex, particles, grid, view);
    MixVortex(m, vortex);
  }
  const int targets = pb->Count(tp::targets);
  for (int i = 0; i < targets; ++i) {
    INode* target = pb->GetINode(tp::targets, 0, i);
    m.Mix(target ? target->GetHandle() : 0);
  }
  return m.h;
}

std::wstring SceneTornadoFolder(const std::wstring& scenePath) {
  if (scenePath.empty()) return std::wstring();
  return platform::PathWithoutExtension(scenePath) + L"_tornado";
}

std::wstring DestructionFolderFor(const std::wstring& scenePath) {
  if (scenePath.empty()) return std::wstring();
  const std::wstring folder = SceneTornadoFolder(scenePath);
  platform::CreateDirectoryOne(folder);
  return folder;
}

std::wstring DestructionCachePathFor(const std::wstring& scenePath) {
  const std::wstring folder = DestructionFolderFor(scenePath);
  return folder.empty() ? folder : folder + L"/destruction.tdc";
}

std::wstring DestructionFolder() {
  return DestructionFolderFor(GetCOREInterface()->GetCurFilePath().wstr());
}

std::wstring DestructionCachePath() {
  return DestructionCachePathFor(GetCOREInterface()->GetCurFilePath().wstr());
}

}  // namespace tn
