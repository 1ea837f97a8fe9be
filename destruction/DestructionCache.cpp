// The tornado object's destruction cache beside the scene: written after every build, read
// back when the scene is opened again or the path returns to one it was built for.
#include <new>
#include <string>
#include <vector>

#include "destruction/DestructionBursts.h"
#include "destruction/DestructionKey.h"
#include "destruction/DestructionMaterials.h"
#include "destruction/TndcFile.h"
#include "host/RefMessages.h"
#include "platform/AtomicFile.h"
#include "plugin/DestructionLog.h"
#include "plugin/TornadoObj.h"

namespace {

// The object's bursts that others added, then the destruction's own from the cache.
std::vector<TnBurstEvent> MergeBursts(const std::vector<TnBurstEvent>& current,
                                      const std::vector<TnBurstEvent>& cached) {
  std::vector<TnBurstEvent> merged = current;
  tn::DropDestructionBursts(merged);
  for (const TnBurstEvent& e : cached)
    if (IsDestructionBurst(e)) merged.push_back(e);
  return merged;
}

}  // namespace

bool TornadoObj::WriteDestructionCache(uint64_t key, std::wstring* failure) {
  if (!destruct) return false;
  const std::wstring path = tn::DestructionCachePath();
  if (path.empty()) return false;
  platform::AtomicFile file;
  tn::TndcAtomicSink sink(file);
  const bool ok = file.Open(path) && tn::WriteTndc(sink, key, *destruct, bursts, sparkArcs) &&
                  file.Commit();
  if (ok) {
    LogLine("cache: %zu pieces written to %S", destruct->pieces.size(), path.c_str());
    return true;
  }
  file.Abandon();
  LogLine("cache: could not write %S; the previous cache stays", path.c_str());
  if (failure) *failure = L"The destruction cache could not be written to " + path + L".";
  return false;
}

bool TornadoObj::ReadDestructionCache(uint64_t key, INode* node) {
  const std::wstring path = tn::DestructionCachePath();
  if (path.empty()) return false;
  tn::TndcFileSource in;
  if (!in.Open(path)) return false;
  tn::TnCachedDestruction cached;
  std::string why;
  if (!tn::ReadTndc(in, key, cached, &why)) {
    LogLine("cache: %S not used: %s", path.c_str(), why.c_str());
    return false;
  }
  // Everything that can fail is made before the object changes.
  std::vector<TnBurstEvent> merged;
  try {
    merged = MergeBursts(bursts, cached.bursts);
    cached.destruct->materials = tn::RebuildDestructionMaterials(cached.destruct->materialNodes);
  } catch (const std::bad_alloc&) {
    LogLine("cache: %S not used: out of memory", path.c_str());
    return false;
  }
  bursts.swap(merged);
  sparkArcs.swap(cached.arcs);
  destruct = std::move(cached.destruct);
  destructBuilt = true;
  destructSource = L"cache";
  ApplyDestructionMaterial(node);
  InvalidateSimulation();
  NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
  LogLine("cache: %zu pieces restored from %S", destruct->pieces.size(), path.c_str());
  return true;
}
