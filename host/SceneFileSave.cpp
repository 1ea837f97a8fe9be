/*
 * Writes the current scene as one byte buffer and, for SaveScene, moves it to disk. Build first
 * numbers the objects through Pool, then checks that each class can be created again, then writes
 * settings, objects and node tree and appends the checksum. The numbers from Pool are used in the
 * references, the tree and the ids handed to objects while they save, so the pool must be complete
 * before the first chunk. SaveScene opens its file only after Build has succeeded.
 */
#include <zlib.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "host/ChunkWriter.h"
#include "host/ClassDirectory.h"
#include "host/INode.h"
#include "host/Scene.h"
#include "host/SceneFile.h"
#include "host/SceneFileChunks.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace host {

namespace {

using namespace scenefile;

std::wstring ClassText(ReferenceTarget* t) {
  MSTR name;
  t->GetClassName(name);
  const Class_ID cid = t->ClassID();
  return platform::FormatW(L"%s (class 0x%08lx, 0x%08lx, super class 0x%lx)", name.data(),
                           static_cast<unsigned long>(cid.PartA()),
                           static_cast<unsigned long>(cid.PartB()),
                           static_cast<unsigned long>(t->SuperClassID()));
}

// The written count is not examined here; Build finds write errors through Failed and Finish.
void DataChunk(ChunkWriter& w, std::uint16_t id, const void* data, size_t bytes) {
  w.BeginChunk(id);
  ULONG nb = 0;
  w.Write(data, static_cast<ULONG>(bytes), &nb);
  w.EndChunk();
}

// Objects to save: every node of the tree and what they reference, each target before the
// makers that reference it. A reference to a node outside the tree is saved as none.
struct Pool {
  std::vector<ReferenceTarget*> order;
  // An object's position in order, which is its number in the file.
  std::unordered_map<const ReferenceTarget*, int> ids;
  std::unordered_set<const ReferenceTarget*> treeNodes;

  // Depends on treeNodes being complete before the first Visit, or a node of the tree would be
  // taken for an outside one and dropped.
  bool Savable(ReferenceTarget* t) const {
    if (!t) return false;
    if (t->SuperClassID() == BASENODE_CLASS_ID) return treeNodes.count(t) != 0;
    return true;
  }

  // Walks depth first with its own stack, so long reference chains do not deepen the call stack.
  // Each entry holds an object and its next slot, and the object is numbered once its slots run
  // out. If node N refers to O and O to M, the order is M, O, N with numbers 0, 1, 2. Objects
  // still open are not entered again, so a loop ends the walk instead of repeating it.
  void Visit(ReferenceTarget* start) {
    if (ids.count(start)) return;
    std::unordered_set<const ReferenceTarget*> open{start};
    std::vector<std::pair<ReferenceTarget*, int>> stack{{start, 0}};
    while (!stack.empty()) {
      auto& [m, next] = stack.back();
      if (next < m->NumRefs()) {
        ReferenceTarget* t = m->GetReference(next++);
        if (Savable(t) && !ids.count(t) && !open.count(t)) {
          // Growing the stack can invalidate m and next, so next was advanced beforehand and
          // neither is used again in this pass.
          open.insert(t);
          stack.emplace_back(t, 0);
        }
        continue;
      }
      ids[m] = static_cast<int>(order.size());
      order.push_back(m);
      open.erase(m);
      stack.pop_back();
    }
  }
};

bool Build(std::vector<std::uint8_t>& out, const std::wstring& path, std::wstring& report) {
  Scene& scene = CurrentScene();
  std::vector<INode*> nodes{scene.Root()};
  for (INode* n : scene.AllNodes()) nodes.push_back(n);
  Pool pool;
  for (INode* n : nodes) pool.treeNodes.insert(n);
  for (INode* n : nodes) pool.Visit(n);

  ClassDirectory& directory = ClassDirectory::Instance();
  for (ReferenceTarget* t : pool.order) {
    if (!directory.Find(t->SuperClassID(), t->ClassID())) {
      report = L"The scene cannot be saved: it holds an object of " + ClassText(t) +
               L" that no class descriptor can create again.";
      return false;
    }
  }

  ChunkWriter w;
  w.SetFileName(path);
  // Gives the number of an object whose pointer is passed in during Save, or -1 if it is not in
  // the pool. Loading turns -1 into a null pointer.
  w.SetRefIdSource([&pool](void* p) {
    auto it = pool.ids.find(static_cast<const ReferenceTarget*>(p));
    return it == pool.ids.end() ? -1 : it->second;
  });
  // Starts as zeros, which leaves the flags at bytes 12 to 15 zero, the one value the loader
  // accepts.
  std::uint8_t header[kSceneHeaderBytes] = {};
  std::memcpy(header, kSceneMagic, 8);
  const std::uint32_t version = kSceneVersion;
  std::memcpy(header + 8, &version, 4);
  w.WriteRaw(header, sizeof(header));

  const SceneSettings& s = scene.Settings();
  w.BeginChunk(kSettings);
  DataChunk(w, kTicksPerFrame, &s.ticksPerFrame, 4);
  const std::int32_t range[2] = {s.animRange.Start(), s.animRange.End()};
  DataChunk(w, kAnimRange, range, 8);
  DataChunk(w, kCurrentTime, &s.time, 4);
  std::uint8_t units[8];
  std::memcpy(units, &s.unitType, 4);
  std::memcpy(units + 4, &s.unitScale, 4);
  DataChunk(w, kUnits, units, 8);
  w.BeginChunk(kRenderer);
  w.WriteWString(s.rendererName.c_str());
  w.EndChunk();
  w.EndChunk();

  w.BeginChunk(kObjects);
  for (ReferenceTarget* t : pool.order) {
    w.BeginChunk(kObject);
    const std::uint32_t cls[3] = {t->SuperClassID(), t->ClassID().PartA(), t->ClassID().PartB()};
    DataChunk(w, kObjectClass, cls, sizeof(cls));
    std::vector<std::int32_t> refs;
    // Holds the place of the count, filled in after the loop. Two references with numbers 3 and 5
    // become 2, 3, 5, which is 12 bytes.
    refs.push_back(0);
    for (int i = 0; i < t->NumRefs(); ++i) {
      ReferenceTarget* r = t->GetReference(i);
      // An unsavable or empty reference still takes its place as -1, so the position in the list
      // stays the slot number that loading sets.
      auto it = r && pool.Savable(r) ? pool.ids.find(r) : pool.ids.end();
      refs.push_back(it == pool.ids.end() ? -1 : it->second);
    }
    refs[0] = static_cast<std::int32_t>(refs.size() - 1);
    DataChunk(w, kObjectRefs, refs.data(), refs.size() * 4);
    w.BeginChunk(kObjectData);
    w.SetBaseDepth();
    IOResult r = IO_ERROR;
    try {
      r = t->Save(&w);
    } catch (...) {
      r = IO_ERROR;
    }
    // Reached even when Save threw, so both chunks are closed before the result is judged.
    w.ClearBaseDepth();
    w.EndChunk();
    w.EndChunk();
    // Any result but IO_OK stops the save. An object can also report success after leaving the
    // writer in a failed state, hence the second test; Finish then supplies the reason.
    if (r != IO_OK || w.Failed()) {
      std::wstring why;
      w.Finish(&why);
      report = L"The scene cannot be saved: the object of " + ClassText(t);
      if (r != IO_OK)
        report += L" failed to save.";
      else
        report += L" wrote bad data (" + why + L").";
      return false;
    }
  }
  w.EndChunk();

  // The root comes first, followed by parents before children, which is the order DecodeTree
  // insists on. A root with two nodes gives a count of 3 and 28 bytes.
  std::vector<std::int32_t> tree;
  tree.push_back(static_cast<std::int32_t>(nodes.size()));
  for (INode* n : nodes) {
    tree.push_back(pool.ids[n]);
    INode* p = n->GetParentNode();
    tree.push_back(p ? pool.ids[p] : -1);
  }
  DataChunk(w, kHierarchy, tree.data(), tree.size() * 4);

  std::wstring why;
  if (!w.Finish(&why)) {
    report = L"The scene cannot be saved: " + why + L".";
    return false;
  }
  out = w.Bytes();
  // A damaged file must not load as a scene with changed values: the chunks' own lengths catch
  // only some of a flipped bit's effects.
  const std::uint32_t crc =
      static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), out.data(), out.size()));
  // Stored lowest byte first: 0x12345678 becomes 78 56 34 12. The checksum was computed before
  // these bytes are appended, so it does not cover itself.
  const std::uint8_t tail[kSceneChecksumBytes] = {std::uint8_t(crc), std::uint8_t(crc >> 8),
                                                  std::uint8_t(crc >> 16), std::uint8_t(crc >> 24)};
  out.insert(out.end(), tail, tail + kSceneChecksumBytes);
  return true;
}

}  // namespace

bool SaveSceneToMemory(std::vector<std::uint8_t>& out, std::wstring& report) {
  return Build(out, std::wstring(), report);
}

bool SaveScene(const std::wstring& path, std::wstring& report) {
  if (path.empty()) {
    report = L"The scene cannot be saved: no file name was given.";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  // Everything is built in memory first, so an object that fails to save leaves the disk
  // untouched.
  if (!Build(bytes, path, report)) return false;
  platform::AtomicFile file;
  if (!file.Open(path)) {
    report = L"The scene cannot be saved: " + path + L" cannot be created.";
    return false;
  }
  if (!file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
    file.Abandon();
    report = L"The scene cannot be saved: writing " + path + L" failed; the old file is kept.";
    return false;
  }
  // Set only after the commit, so a failed save leaves the scene's recorded path as it was.
  CurrentScene().SetFilePath(path);
  report = platform::FormatW(L"Saved %s (%llu bytes).", path.c_str(),
                             static_cast<unsigned long long>(bytes.size()));
  return true;
}

}  // namespace host
