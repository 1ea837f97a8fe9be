/*
 * Turns the bytes of a scene file into the current scene in two stages. Decode checks the header,
 * checksum, chunks, node tree and references and fills a Decoded without creating an object.
 * Realise then creates the objects, runs their Load, sets references, attaches nodes, fills
 * backpatches and runs post-load callbacks, in that order. An object's number is its position
 * among the records, and Build::objects keeps the same numbering. LoadSceneFromMemory makes the
 * new scene current before Realise and, on failure, restores the old one and discards what was
 * made.
 */
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "host/ChunkReader.h"
#include "host/ChunkTree.h"
#include "host/ChunkWriter.h"
#include "host/ClassDirectory.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Scene.h"
#include "host/SceneFile.h"
#include "host/SceneFileChunks.h"
#include "platform/Text.h"

namespace host {

namespace {

using namespace scenefile;

// One object as the file describes it, before anything is created. dataNode is an index into the
// ChunkTree, so the tree must stay alive until the object's Load has run.
struct Record {
  SClass_ID sclass = 0;
  Class_ID cid;
  std::vector<std::int32_t> refs;
  std::uint32_t dataNode = 0;
  // Decides which records may stand in the node tree and which must be referenced by another
  // object.
  bool isNode = false;
};

struct Decoded {
  SceneSettings settings;
  std::vector<Record> records;
  // DecodeTree guarantees that the root comes first with parent -1 and that each parent comes
  // before its children. Realise depends on both.
  std::vector<std::pair<std::int32_t, std::int32_t>> tree;  // node, parent
};

std::wstring Damaged(const std::wstring& why) {
  return L"The scene file is damaged: " + why + L". Nothing was loaded.";
}

// A data chunk of exactly `bytes` bytes.
const std::uint8_t* Exact(const ChunkTree& tree, std::int64_t node, size_t bytes) {
  // A negative index means the chunk was not found, so a missing chunk and one of the wrong size
  // both give nullptr.
  if (node < 0) return nullptr;
  const ChunkNode& n = tree.Node(static_cast<std::uint32_t>(node));
  if (n.container || n.length != bytes) return nullptr;
  return tree.Data() + n.offset;
}

// Keeps the bit pattern, so a stored 0xFFFFFFFF comes back as -1, the mark for no object.
std::int32_t I32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(ReadU32(p));
}

// Inside the switch, continue accepts a chunk or skips an unknown one, while break falls through
// to the shared wrong-size error below. A setting the file lacks keeps its SceneSettings default,
// and of two chunks with the same id the later one wins.
bool DecodeSettings(const ChunkTree& tree, std::uint32_t node, SceneSettings* s,
                    std::wstring* why) {
  for (std::uint32_t c : tree.Node(node).children) {
    const ChunkNode& n = tree.Node(c);
    const std::uint8_t* p = nullptr;
    switch (n.id) {
      case kTicksPerFrame:
        if (!(p = Exact(tree, c, 4))) break;
        s->ticksPerFrame = I32(p);
        if (s->ticksPerFrame < 1 || s->ticksPerFrame > TIME_TICKSPERSEC) {
          *why = L"its ticks per frame are out of range";
          return false;
        }
        continue;
      case kAnimRange:
        if (!(p = Exact(tree, c, 8))) break;
        s->animRange = Interval(I32(p), I32(p + 4));
        if (s->animRange.Start() > s->animRange.End()) {
          *why = L"its animation range ends before it starts";
          return false;
        }
        continue;
      case kCurrentTime:
        if (!(p = Exact(tree, c, 4))) break;
        s->time = I32(p);
        continue;
      case kUnits: {
        if (!(p = Exact(tree, c, 8))) break;
        s->unitType = I32(p);
        std::memcpy(&s->unitScale, p + 4, 4);
        // Written as a negated comparison so that NaN, for which every ordering test is false, is
        // refused too; isfinite then catches infinity.
        if (MetresPerUnitOfType(s->unitType) <= 0.0 || !(s->unitScale > 0.0f) ||
            !std::isfinite(s->unitScale)) {
          *why = L"its system unit is not valid";
          return false;
        }
        continue;
      }
      case kRenderer: {
        if (n.container) break;
        std::string utf8(reinterpret_cast<const char*>(tree.Data() + n.offset),
                         static_cast<size_t>(n.length));
        // Cuts the text at its first NUL, so that a stored terminator does not become part of the
        // renderer name.
        if (const size_t nul = utf8.find('\0'); nul != std::string::npos) utf8.resize(nul);
        s->rendererName = platform::FromUtf8(utf8);
        continue;
      }
      default:
        continue;
    }
    *why = platform::FormatW(L"the setting chunk 0x%04x has the wrong size", n.id);
    return false;
  }
  return true;
}

// Works in two passes, because a reference can be range-checked only once the number of records is
// known. Children with another chunk id are skipped and take no object number.
bool DecodeObjects(const ChunkTree& tree, std::uint32_t node, Decoded* d, std::wstring* why) {
  for (std::uint32_t c : tree.Node(node).children) {
    const ChunkNode& n = tree.Node(c);
    if (n.id != kObject) continue;
    const size_t index = d->records.size();
    if (!n.container) {
      *why = platform::FormatW(L"object %zu has no parts", index);
      return false;
    }
    const std::uint8_t* cls = Exact(tree, tree.FindChild(c, kObjectClass), 12);
    const std::int64_t refsNode = tree.FindChild(c, kObjectRefs);
    const std::int64_t dataNode = tree.FindChild(c, kObjectData);
    // All three parts must be present even when they hold nothing: an object without references
    // still has a references chunk with count 0.
    if (!cls || refsNode < 0 || dataNode < 0) {
      *why = platform::FormatW(L"object %zu lacks its class, references or data", index);
      return false;
    }
    Record r;
    r.sclass = ReadU32(cls);
    r.cid = Class_ID(ReadU32(cls + 4), ReadU32(cls + 8));
    r.isNode = r.sclass == BASENODE_CLASS_ID;
    const ChunkNode& rn = tree.Node(static_cast<std::uint32_t>(refsNode));
    const std::uint8_t* rp = tree.Data() + rn.offset;
    // The order of the tests matters. The length must be at least 4 before the count is read, and
    // the count is capped before it sizes the vector. Two references, for example, need exactly 4
    // + 8 = 12 bytes.
    if (rn.container || rn.length < 4 || ReadU32(rp) > kMaxRefs ||
        rn.length != 4 + 4ull * ReadU32(rp)) {
      *why = platform::FormatW(L"the references of object %zu do not fit their chunk", index);
      return false;
    }
    r.refs.resize(ReadU32(rp));
    for (size_t i = 0; i < r.refs.size(); ++i) r.refs[i] = I32(rp + 4 + 4 * i);
    const ChunkNode& dn = tree.Node(static_cast<std::uint32_t>(dataNode));
    // A data chunk of length zero is accepted, since an object whose Save wrote nothing has no
    // chunks inside it.
    if (!dn.container && dn.length != 0) {
      *why = platform::FormatW(L"the data of object %zu is not made of chunks", index);
      return false;
    }
    r.dataNode = static_cast<std::uint32_t>(dataNode);
    d->records.push_back(std::move(r));
  }
  // With three records the valid references are -1, 0, 1 and 2. An object that refers to itself is
  // refused here too, with the same message. CheckGraph relies on this range check when it indexes
  // by reference.
  const auto count = static_cast<std::int64_t>(d->records.size());
  for (size_t i = 0; i < d->records.size(); ++i)
    for (std::int32_t ref : d->records[i].refs)
      if (ref < -1 || ref >= count || ref == static_cast<std::int32_t>(i)) {
        *why = platform::FormatW(L"object %zu refers to an object that does not exist", i);
        return false;
      }
  return true;
}

// References must not loop, and every object that is not a node must be referenced.
bool CheckGraph(const Decoded& d, std::wstring* why) {
  const size_t n = d.records.size();
  std::vector<int> indegree(n, 0);
  std::vector<bool> referenced(n, false);
  for (const Record& r : d.records)
    for (std::int32_t ref : r.refs)
      if (ref >= 0) referenced[static_cast<size_t>(ref)] = true;
  // Nodes are exempt because the node tree holds them; another object is reachable only through a
  // reference.
  for (size_t i = 0; i < n; ++i)
    if (!d.records[i].isNode && !referenced[i]) {
      *why = platform::FormatW(L"object %zu is not used by anything", i);
      return false;
    }
  // Kahn's algorithm over maker -> target edges.
  for (const Record& r : d.records)
    for (std::int32_t ref : r.refs)
      if (ref >= 0) ++indegree[static_cast<size_t>(ref)];
  // Starts from the objects nobody refers to. If A refers to B and B to C, A frees B, B frees C,
  // and done reaches 3. If B and C refer to each other, neither count falls to zero and done stays
  // short. A maker that names one target twice adds two to its count and later takes two off, so
  // duplicates balance.
  std::vector<size_t> ready;
  for (size_t i = 0; i < n; ++i)
    if (indegree[i] == 0) ready.push_back(i);
  size_t done = 0;
  while (!ready.empty()) {
    const size_t i = ready.back();
    ready.pop_back();
    ++done;
    for (std::int32_t ref : d.records[i].refs)
      if (ref >= 0 && --indegree[static_cast<size_t>(ref)] == 0)
        ready.push_back(static_cast<size_t>(ref));
  }
  if (done != n) {
    *why = L"its references form a loop";
    return false;
  }
  return true;
}

bool DecodeTree(const ChunkTree& tree, std::uint32_t node, Decoded* d, std::wstring* why) {
  const ChunkNode& n = tree.Node(node);
  const std::uint8_t* p = tree.Data() + n.offset;
  // The count must account for every byte of the chunk: three entries need 4 + 3 * 8 = 28. A
  // container, or a chunk too short to hold the count, is refused first.
  if (n.container || n.length < 4 || n.length != 4 + 8ull * ReadU32(p)) {
    *why = L"the node tree does not fit its chunk";
    return false;
  }
  const std::uint32_t count = ReadU32(p);
  const auto objects = static_cast<std::int64_t>(d->records.size());
  std::vector<bool> placed(d->records.size(), false);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t nodeId = I32(p + 4 + 8 * i);
    const std::int32_t parentId = I32(p + 8 + 8 * i);
    const bool nodeOk = nodeId >= 0 && nodeId < objects &&
                        d->records[static_cast<size_t>(nodeId)].isNode &&
                        !placed[static_cast<size_t>(nodeId)];
    // The first entry must be the root with parent -1, and each later parent must already be
    // placed. With nodes 4, 2 and 3, the entries (4, -1), (2, 4), (3, 2) pass, while putting (3,
    // 2) before (2, 4) fails. This also rules out loops in the tree.
    const bool parentOk =
        i == 0 ? parentId == -1
               : parentId >= 0 && parentId < objects && placed[static_cast<size_t>(parentId)];
    if (!nodeOk || !parentOk) {
      *why = platform::FormatW(L"entry %u of the node tree is not a node under a known parent", i);
      return false;
    }
    // Marked only after both checks, so a node cannot name itself as its parent, and a second
    // entry for the same node fails.
    placed[static_cast<size_t>(nodeId)] = true;
    d->tree.emplace_back(nodeId, parentId);
  }
  // An empty list passes the loop above untouched, yet Realise takes the first entry as the root,
  // so it has to be refused.
  if (count == 0) {
    *why = L"the node tree has no root";
    return false;
  }
  // Entries checked so far are all nodes; this finds the reverse case, a node record that no entry
  // places.
  for (size_t i = 0; i < d->records.size(); ++i)
    if (d->records[i].isNode && !placed[i]) {
      *why = platform::FormatW(L"node %zu is not in the node tree", i);
      return false;
    }
  return true;
}

bool Decode(const std::uint8_t* data, size_t size, ChunkTree* tree, Decoded* d,
            std::wstring& report) {
  // The size is tested first, so the magic, version and flags can be read without running past the
  // buffer.
  if (size < kSceneHeaderBytes || std::memcmp(data, kSceneMagic, 8) != 0) {
    report = L"This is not a QuorvaneTornado scene file.";
    return false;
  }
  const std::uint32_t version = ReadU32(data + 8);
  if (version == 0 || version > kSceneVersion) {
    report =
        platform::FormatW(L"The scene file has format %u; this program reads format %u and older.",
                          version, kSceneVersion);
    return false;
  }
  if (ReadU32(data + 12) != 0) {
    report = Damaged(L"its header has unknown flags");
    return false;
  }
  // For a version 2 file of 100 bytes, 84 follow the header, the chunks take 80 of them, and the
  // checksum at offset 96 covers bytes 0 to 95, header included. A version 1 file has no checksum
  // and its chunks run to the end.
  size_t chunkBytes = size - kSceneHeaderBytes;
  if (version >= kSceneVersionChecksum) {
    if (chunkBytes < kSceneChecksumBytes) {
      report = Damaged(L"it ends before its checksum");
      return false;
    }
    chunkBytes -= kSceneChecksumBytes;
    const size_t body = size - kSceneChecksumBytes;
    // The inner call yields zlib's starting value. crc32_z takes a size_t length, where crc32
    // takes an unsigned int.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), data, body));
    if (crc != ReadU32(data + body)) {
      report = Damaged(L"its checksum does not match its contents");
      return false;
    }
  }
  std::wstring why;
  if (!tree->Parse(data, kSceneHeaderBytes, chunkBytes, &why)) {
    report = Damaged(why);
    return false;
  }
  // Index 0 is the top of the chunk tree, whose children are the file's outermost chunks.
  const std::int64_t settings = tree->FindChild(0, kSettings);
  const std::int64_t objects = tree->FindChild(0, kObjects);
  const std::int64_t hierarchy = tree->FindChild(0, kHierarchy);
  // A chunk of chunks that happens to be empty is written as an empty data chunk.
  auto holdsChunks = [tree](std::int64_t i) {
    const ChunkNode& n = tree->Node(static_cast<std::uint32_t>(i));
    return n.container || n.length == 0;
  };
  if (settings < 0 || objects < 0 || hierarchy < 0 || !holdsChunks(settings) ||
      !holdsChunks(objects)) {
    report = Damaged(L"its settings, objects or node tree are missing");
    return false;
  }
  // The order is fixed: DecodeTree looks up records that DecodeObjects fills, and CheckGraph
  // indexes by references that DecodeObjects has range-checked. The first failure leaves its
  // reason in why.
  if (!DecodeSettings(*tree, static_cast<std::uint32_t>(settings), &d->settings, &why) ||
      !DecodeObjects(*tree, static_cast<std::uint32_t>(objects), d, &why) ||
      !DecodeTree(*tree, static_cast<std::uint32_t>(hierarchy), d, &why) || !CheckGraph(*d, &why)) {
    report = Damaged(why);
    return false;
  }
  // Every class is looked up before any object exists, so a missing plug-in is reported without
  // anything to undo.
  ClassDirectory& directory = ClassDirectory::Instance();
  for (const Record& r : d->records)
    if (!directory.Find(r.sclass, r.cid)) {
      report = platform::FormatW(
          L"The scene needs the class (0x%08lx, 0x%08lx) of super class 0x%lx, which no loaded "
          L"plug-in provides. Nothing was loaded.",
          static_cast<unsigned long>(r.cid.PartA()), static_cast<unsigned long>(r.cid.PartB()),
          static_cast<unsigned long>(r.sclass));
      return false;
    }
  return true;
}

// The objects made while loading, and how to take them down again if the load fails.
class Build {
 public:
  explicit Build(Scene* scene) : scene_(scene) {}

  std::vector<ReferenceTarget*> objects;
  // Each pair is an object number and the address of the pointer to fill. They wait here until the
  // references and the tree are in place.
  std::vector<std::pair<int, void**>> backpatches;
  std::vector<PostLoadCallback*> postLoad;

  // Deletes in reverse order of creation. The root is left out because the scene owns it and
  // deletes it in its destructor. Deleting one object can take others with it, so IsLiveTarget is
  // asked before each pointer is used. The scene must still exist, since its root is compared
  // here.
  void Discard() {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
      ReferenceTarget* t = *it;
      if (!t || t == scene_->Root() || !IsLiveTarget(t)) continue;
      t->DeleteMe();
    }
    objects.clear();
  }

 private:
  Scene* scene_;
};

// Serves error reports only, so an exception from the object's GetClassName is swallowed and
// whatever name there is gets used.
std::wstring ClassName(ReferenceTarget* t) {
  MSTR name;
  try {
    t->GetClassName(name);
  } catch (...) {
  }
  return name.wstr();
}

bool Realise(const ChunkTree& tree, const Decoded& d, const std::wstring& path, Scene* scene,
             Build* build, std::wstring& report) {
  ClassDirectory& directory = ClassDirectory::Instance();
  const size_t rootId = static_cast<size_t>(d.tree.front().first);
  for (size_t i = 0; i < d.records.size(); ++i) {
    const Record& r = d.records[i];
    // The new Scene already made its root, so that object stands in for the root's record. It is
    // still pushed, which keeps positions in objects equal to record numbers.
    if (i == rootId) {
      build->objects.push_back(scene->Root());
      continue;
    }
    Animatable* a = directory.Create(r.sclass, r.cid, true);
    auto* t = dynamic_cast<ReferenceTarget*>(a);
    if (!t) {
      // An object that is not a ReferenceTarget never enters the list, so Discard would not find
      // it; it has to be deleted here.
      if (a) a->DeleteThis();
      report = platform::FormatW(
          L"The object %zu of class (0x%08lx, 0x%08lx) could not be created. Nothing was loaded.",
          i, static_cast<unsigned long>(r.cid.PartA()), static_cast<unsigned long>(r.cid.PartB()));
      return false;
    }
    build->objects.push_back(t);
  }

  // All readers feed the same two lists in build, so what an object asks for during its Load
  // outlasts that object's reader.
  auto makeReader = [&](std::uint32_t node) {
    auto reader = std::make_unique<ChunkReader>(tree, node);
    reader->SetFileName(path);
    reader->SetBackpatchSink([build](int id, void** p) { build->backpatches.emplace_back(id, p); });
    reader->SetPostLoadSink([build](PostLoadCallback* cb) { build->postLoad.push_back(cb); });
    return reader;
  };

  // Every object exists by now, but none of the file's references or parent links has been set, so
  // a Load that needs another object has to wait for a backpatch or a post-load callback. An
  // exception counts as IO_ERROR, and any other result is accepted.
  for (size_t i = 0; i < d.records.size(); ++i) {
    ReferenceTarget* t = build->objects[i];
    auto reader = makeReader(d.records[i].dataNode);
    IOResult r = IO_ERROR;
    try {
      r = t->Load(reader.get());
    } catch (...) {
      r = IO_ERROR;
    }
    if (r == IO_ERROR) {
      report =
          Damaged(platform::FormatW(L"object %zu (%s) could not be read", i, ClassName(t).c_str()));
      return false;
    }
  }
  // Must follow the loop above, in which the root's own Load may have overwritten what makes it
  // the root.
  scene->AdoptLoadedRoot();

  for (size_t i = 0; i < d.records.size(); ++i) {
    ReferenceTarget* maker = build->objects[i];
    const std::vector<std::int32_t>& refs = d.records[i].refs;
    // Only too many references are an error. With fewer, the remaining slots are left as the
    // object made them.
    if (static_cast<int>(refs.size()) > maker->NumRefs()) {
      report = Damaged(platform::FormatW(L"object %zu (%s) has more references than it can hold", i,
                                         ClassName(maker).c_str()));
      return false;
    }
    for (size_t k = 0; k < refs.size(); ++k) {
      ReferenceTarget* target =
          refs[k] >= 0 ? build->objects[static_cast<size_t>(refs[k])] : nullptr;
      const int slot = static_cast<int>(k);
      // The slot is read back because an object may report success yet hold something else. A
      // reference of -1 must likewise leave the slot empty.
      if (maker->ReplaceReference(slot, target) != REF_SUCCEED ||
          maker->GetReference(slot) != target) {
        report =
            Damaged(platform::FormatW(L"reference %zu of object %zu (%s) cannot hold object %d", k,
                                      i, ClassName(maker).c_str(), refs[k]));
        return false;
      }
    }
  }

  // Scene::Register gives a node with a clashing handle a new one instead of failing, so two nodes
  // sharing handle 7 would load with one silently renumbered. The whole tree is therefore checked
  // before any node is attached.
  std::unordered_set<ULONG> handles;
  for (const auto& [nodeId, parentId] : d.tree) {
    auto* node = dynamic_cast<INode*>(build->objects[static_cast<size_t>(nodeId)]);
    if (!node) {
      report = Damaged(platform::FormatW(L"object %d of the node tree is no node", nodeId));
      return false;
    }
    // The root is exempt: AdoptLoadedRoot has set its handle to 0.
    if (parentId < 0) continue;
    const ULONG h = node->GetHandle();
    if (h == 0 || h == 0xFFFFFFFFu || !handles.insert(h).second) {
      report = Damaged(platform::FormatW(L"node %d has a missing or repeated handle", nodeId));
      return false;
    }
  }
  // File order puts each parent in place before its children and keeps siblings in their saved
  // order. The parent is read back to see whether the attachment took effect.
  for (const auto& [nodeId, parentId] : d.tree) {
    if (parentId < 0) continue;
    auto* node = dynamic_cast<INode*>(build->objects[static_cast<size_t>(nodeId)]);
    auto* parent = dynamic_cast<INode*>(build->objects[static_cast<size_t>(parentId)]);
    parent->AttachChild(node, 0);
    if (node->GetParentNode() != parent) {
      report = Damaged(platform::FormatW(L"node %d cannot be placed in the tree", nodeId));
      return false;
    }
  }

  // A number outside the list, including the -1 saved for an unknown object, gives a null pointer.
  // This comes before the callbacks, so they find the pointers filled.
  for (auto& [id, ptr] : build->backpatches)
    *ptr = id >= 0 && static_cast<size_t>(id) < build->objects.size()
               ? static_cast<void*>(build->objects[static_cast<size_t>(id)])
               : nullptr;
  // Lower priorities run first, and the stable sort keeps equal ones in the order they were
  // registered: 5, 0, 5 runs the 0, then the two fives as they came.
  std::stable_sort(
      build->postLoad.begin(), build->postLoad.end(),
      [](PostLoadCallback* a, PostLoadCallback* b) { return a->Priority() < b->Priority(); });
  // The callbacks share one reader placed at the top of the chunk tree, because they do not belong
  // to a single object's data.
  auto reader = makeReader(0);
  for (PostLoadCallback* cb : build->postLoad) {
    try {
      cb->proc(reader.get());
    } catch (...) {
      report = Damaged(L"a plug-in failed to finish loading its objects");
      return false;
    }
  }
  return true;
}

}  // namespace

bool LoadSceneFromMemory(const std::uint8_t* data, size_t size, std::wstring& report,
                         const std::wstring& path) {
  // Null data is treated as an empty file, whatever size says, and Decode then refuses it as too
  // short.
  if (!data) size = 0;
  ChunkTree tree;
  Decoded decoded;
  if (!Decode(data ? data : reinterpret_cast<const std::uint8_t*>(""), size, &tree, &decoded,
              report))
    return false;

  auto fresh = std::make_unique<Scene>();
  fresh->Settings() = decoded.settings;
  Scene* scene = fresh.get();
  // Objects created and loaded now see the new scene as the current one; a failure puts the
  // old one back before the new one is taken down.
  std::unique_ptr<Scene> old = SwapCurrentScene(std::move(fresh));
  Build build(scene);
  if (!Realise(tree, decoded, path, scene, &build, report)) {
    // Discard has to run between these two steps: after the old scene is current again, but while
    // the failed scene still exists, because it asks that scene for its root.
    std::unique_ptr<Scene> failed = SwapCurrentScene(std::move(old));
    build.Discard();
    failed.reset();
    return false;
  }
  scene->SetFilePath(path);
  // The old scene is deleted only here, once no step that could fail remains.
  old.reset();
  GetCOREInterface()->ClearNodeSelection(FALSE);
  report = platform::FormatW(L"Loaded %s: %zu nodes, %zu objects.",
                             path.empty() ? L"the scene" : path.c_str(), scene->NodeCount(),
                             decoded.records.size());
  return true;
}

bool LoadScene(const std::wstring& path, std::wstring& report) {
  std::ifstream in(platform::ToPath(path), std::ios::binary);
  if (!in) {
    report = L"Cannot open the scene file " + path + L".";
    return false;
  }
  // Stream buffer iterators deliver raw bytes without skipping white space. Reaching the end does
  // not set the bad state, so the test below sees only real read errors. An empty file passes as
  // zero bytes and is refused by Decode.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) {
    report = L"Cannot read the scene file " + path + L".";
    return false;
  }
  return LoadSceneFromMemory(bytes.data(), bytes.size(), report, path);
}

}  // namespace host
