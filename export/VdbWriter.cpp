/*
 * Builds the bytes of an OpenVDB file in memory, then writes them out. WriteVdb sizes the topology
 * and buffer blocks from the tree's counts. WriteTreeParts fills in the root and the 32^3 nodes
 * itself, works out where each 16^3 node's bytes belong, and hands those nodes to TBB. The head is
 * made last because its byte positions depend on the sizes of the parts behind it. Several threads
 * read the tree without a lock, so it must not change during the call.
 */
#include "export/VdbWriter.h"

#include <tbb/parallel_for.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "export/ByteAppend.h"
#include "platform/AtomicFile.h"

namespace {

using Tree = VdbFloatTree;

constexpr std::uint32_t kVdbHasGridOffsets = 1;
// Must equal the number of metadata entries AppendGridHeader appends, or a reader would lose its
// place in the grid header.
constexpr std::uint32_t kVdbGridMetaCount = 7;
constexpr std::int32_t kVdbBufferCount = 1;
constexpr size_t kNode32MaskBytes = Tree::kNode32Children / 8;
constexpr size_t kNode16MaskBytes = Tree::kNode16Children / 8;
constexpr size_t kLeafMaskBytes = Tree::kLeafVoxels / 8;
// Per-node byte of compressed values: "no mask, inactive values are the background" (OpenVDB's
// NO_MASK_OR_INACTIVE_VALS); with active-mask compression only active values follow it.
constexpr char kNoMaskOrInactiveValues = 0;

// Leaf values are copied from memory as they are.
static_assert(std::endian::native == std::endian::little);

// Writes into a buffer sized in advance from the tree's counts.
class Cursor {
 public:
  explicit Cursor(char* p) : p_(p) {}
  void Bytes(const void* data, size_t n) {
    std::memcpy(p_, data, n);
    p_ += n;
  }
  void Zeros(size_t n) {
    std::memset(p_, 0, n);
    p_ += n;
  }
  void Skip(size_t n) { p_ += n; }
  void Byte(char c) { *p_++ = c; }
  void Int32(std::int32_t v) { Bytes(&v, 4); }
  void Float(float v) { Bytes(&v, 4); }
  template <size_t N>
  void Mask(const std::uint64_t (&words)[N]) {
    Bytes(words, sizeof words);
  }
  char* Pos() const { return p_; }

 private:
  char* p_;
};

// The 16 covers the four 4-byte fields at the root: buffer count, background, tile count and child
// count. Each root entry then takes 12 + 8192 + 1 = 8205 bytes, each 16^3 node 1025 and each leaf
// 64.
size_t TopologyBytes(const Tree& tree) {
  return 16 + tree.RootEntryCount() * (12 + 2 * kNode32MaskBytes + 1) +
         tree.Node16Count() * (2 * kNode16MaskBytes + 1) + tree.LeafCount() * kLeafMaskBytes;
}

// Only stored values are written, so a leaf with 3 voxels takes 64 + 1 + 12 = 77 bytes.
size_t BufferBytes(const Tree& tree) {
  return tree.LeafCount() * (kLeafMaskBytes + 1) + size_t(tree.VoxelCount()) * sizeof(float);
}

template <size_t N>
size_t CountBits(const std::uint64_t (&words)[N]) {
  size_t n = 0;
  for (std::uint64_t w : words) n += size_t(std::popcount(w));
  return n;
}

template <size_t N, class Fn>
void ForEachSetBit(const std::uint64_t (&words)[N], Fn&& fn) {
  for (size_t w = 0; w < N; ++w) {
    // bits & (bits - 1) clears the lowest set bit, so indices come out ascending, the order the
    // file needs: 0b1010 in word 1 gives 65, then 67.
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
      fn(w * 64 + size_t(std::countr_zero(bits)));
    }
  }
}

// A 16^3 node and where its bytes go: its topology (its masks, then its leaves' masks) and its
// leaves' buffers are contiguous, so nodes can be written in parallel once these are known.
struct Node16Job {
  const Tree::Node16* node;
  char* topology;
  char* buffers;
};

void WriteNode16(const Tree::Node16& n16, Cursor topo, Cursor buffers) {
  topo.Mask(n16.childMask);
  // The value mask stays empty because the tree holds no active tiles; with active-mask
  // compression no tile values then follow the flag byte.
  topo.Zeros(kNode16MaskBytes);
  topo.Byte(kNoMaskOrInactiveValues);
  ForEachSetBit(n16.childMask, [&](size_t c16) {
    const Tree::Leaf& leaf = *n16.leaves[c16];
    topo.Mask(leaf.valueMask);
    // The format repeats the leaf's mask ahead of its values, so both copies must match.
    buffers.Mask(leaf.valueMask);
    buffers.Byte(kNoMaskOrInactiveValues);
    for (size_t w = 0; w < std::size(leaf.valueMask); ++w) {
      const std::uint64_t bits = leaf.valueMask[w];
      // A full word's 64 values lie side by side, so one copy gives the same bytes as the loop
      // below.
      if (bits == ~std::uint64_t(0)) {
        buffers.Bytes(leaf.values + w * 64, 64 * sizeof(float));
        continue;
      }
      for (std::uint64_t b = bits; b != 0; b &= b - 1) {
        buffers.Float(leaf.values[w * 64 + size_t(std::countr_zero(b))]);
      }
    }
  });
}

// Topology (the root, then each internal node followed by its children, depth first) and the
// leaf buffers in the same order, into buffers of exactly TopologyBytes and BufferBytes. False
// when the tree's counts and its nodes disagree.
bool WriteTreeParts(const Tree& tree, char* topology, char* buffers) {
  Cursor topo(topology);
  topo.Int32(kVdbBufferCount);
  topo.Float(0.0f);  // background
  topo.Int32(0);     // tiles
  topo.Int32(std::int32_t(tree.RootEntryCount()));
  std::vector<Node16Job> jobs;
  jobs.reserve(tree.Node16Count());
  Cursor buf(buffers);
  // The map runs through its keys in ascending order, which puts the blocks in X, Y, Z order in
  // the file.
  for (const auto& entry : tree.Root()) {
    const Tree::Node32* n32 = entry.second.get();
    std::int32_t origin[3];
    VdbRootKeyOrigin(entry.first, origin);
    topo.Bytes(origin, sizeof origin);
    topo.Mask(n32->childMask);
    topo.Zeros(kNode32MaskBytes);
    topo.Byte(kNoMaskOrInactiveValues);
    // This pass only measures. It notes where a 16^3 node starts in both blocks, then skips the
    // bytes WriteNode16 will fill: 2 leaves with 10 voxels in all move the topology cursor by 1025
    // + 128 = 1153 and the buffer cursor by 130 + 40 = 170. A change to what WriteNode16 writes
    // must be matched here and in TopologyBytes or BufferBytes.
    ForEachSetBit(n32->childMask, [&](size_t c32) {
      const Tree::Node16& n16 = *n32->children[c32];
      jobs.push_back({&n16, topo.Pos(), buf.Pos()});
      size_t leaves = 0, voxels = 0;
      ForEachSetBit(n16.childMask, [&](size_t c16) {
        ++leaves;
        voxels += CountBits(n16.leaves[c16]->valueMask);
      });
      topo.Skip(2 * kNode16MaskBytes + 1 + leaves * kLeafMaskBytes);
      buf.Skip(leaves * (kLeafMaskBytes + 1) + voxels * sizeof(float));
    });
  }
  // Runs before the jobs: when both cursors end exactly at the computed sizes, every job's range
  // lies inside its block.
  if (topo.Pos() != topology + TopologyBytes(tree) || buf.Pos() != buffers + BufferBytes(tree)) {
    return false;
  }
  tbb::parallel_for(size_t(0), jobs.size(), [&jobs](size_t i) {
    WriteNode16(*jobs[i].node, Cursor(jobs[i].topology), Cursor(jobs[i].buffers));
  });
  return true;
}

void AppendGridHeader(std::vector<char>& out, double voxelSize, const std::int32_t bboxMin[3],
                      const std::int32_t bboxMax[3], const double* translation,
                      std::int64_t memBytes, std::int64_t voxelCount) {
  using namespace tn::bytes;
  AppendLE32(out, kVdbCompressActiveMask);
  AppendLE32(out, kVdbGridMetaCount);
  VdbAppendStringMeta(out, "class", kVdbGridClass);
  VdbAppendVec3iMeta(out, "file_bbox_max", bboxMax);
  VdbAppendVec3iMeta(out, "file_bbox_min", bboxMin);
  VdbAppendStringMeta(out, "file_compression", "active values");
  VdbAppendInt64Meta(out, "file_mem_bytes", memBytes);
  VdbAppendInt64Meta(out, "file_voxel_count", voxelCount);
  VdbAppendStringMeta(out, "name", kVdbGridName);
  // OpenVDB's ScaleTranslateMap stores its translation ahead of the scale terms.
  VdbAppendName(out, translation ? kVdbTranslateMapType : kVdbMapType);
  if (translation) {
    for (int axis = 0; axis < 3; ++axis) AppendDoubleLE(out, translation[axis]);
  }
  const double inv = 1.0 / voxelSize;
  // The map's terms are scale, voxel size, inverse, inverse square and half the inverse, each
  // repeated for X, Y and Z: a voxel size of 0.5 gives 0.5, 0.5, 2, 4 and 1.
  const double values[5] = {voxelSize, voxelSize, inv, inv * inv, 0.5 * inv};
  for (double v : values) {
    for (int axis = 0; axis < 3; ++axis) AppendDoubleLE(out, v);
  }
}

}  // namespace

void VdbAppendBytes(std::vector<char>& out, const void* data, size_t length) {
  tn::bytes::AppendRaw(out, data, length);
}

void VdbAppendInt32(std::vector<char>& out, std::int32_t value) {
  tn::bytes::AppendLE32(out, std::uint32_t(value));
}

void VdbAppendFloat(std::vector<char>& out, float value) {
  tn::bytes::AppendFloatLE(out, value);
}

void VdbAppendMagic(std::vector<char>& out) {
  tn::bytes::AppendLE64(out, kVdbMagic);
}

void VdbAppendName(std::vector<char>& out, std::string_view text) {
  tn::bytes::AppendLE32(out, std::uint32_t(text.size()));
  tn::bytes::AppendRaw(out, text.data(), text.size());
}

void VdbAppendStringMeta(std::vector<char>& out, std::string_view name, std::string_view value) {
  VdbAppendName(out, name);
  VdbAppendName(out, "string");
  VdbAppendName(out, value);  // the value size, then the text
}

void VdbAppendInt64Meta(std::vector<char>& out, std::string_view name, std::int64_t value) {
  VdbAppendName(out, name);
  VdbAppendName(out, "int64");
  tn::bytes::AppendLE32(out, 8);
  tn::bytes::AppendLE64(out, std::uint64_t(value));
}

void VdbAppendVec3iMeta(std::vector<char>& out, std::string_view name, const std::int32_t v[3]) {
  VdbAppendName(out, name);
  VdbAppendName(out, "vec3i");
  tn::bytes::AppendLE32(out, 12);
  for (int axis = 0; axis < 3; ++axis) VdbAppendInt32(out, v[axis]);
}

std::string MakeUuidText() {
  // Time and a stack address vary between runs; the call counter keeps files written within the
  // same second by the same thread apart.
  static std::atomic<std::uint64_t> calls{0};
  const int anchor = 0;
  std::uint64_t x = std::uint64_t(std::time(nullptr)) * 0x5851f42d4c957f2dull ^
                    std::uint64_t(reinterpret_cast<std::uintptr_t>(&anchor));
  // Multiplying by an odd constant maps different counts to different 64-bit values, and the + 1
  // keeps the first call from mixing in 0.
  x ^= (calls.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9e3779b97f4a7c15ull;
  if (x == 0) x = 0x9e3779b97f4a7c15ull;  // xorshift never leaves 0
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(kVdbUuidChars, '-');
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    text[i] = kHex[x & 15];
  }
  // Two digits are fixed by the UUID format: the version, 4, and the variant, whose top two bits
  // must be 10, hence one of 8, 9, a and b.
  text[14] = '4';
  text[19] = "89ab"[x & 3];
  return text;
}

bool WriteVdb(const VdbFloatTree& tree, const std::wstring& path, double voxelSize,
              const std::int32_t bboxMin[3], const std::int32_t bboxMax[3],
              const double* translation) {
  if (!bboxMin || !bboxMax) return false;
  if (translation && !(std::isfinite(translation[0]) && std::isfinite(translation[1]) &&
                       std::isfinite(translation[2])))
    return false;
  if (!std::isfinite(voxelSize) || !(voxelSize > 0.0)) return false;
  const double inv = 1.0 / voxelSize;
  // A tiny voxel size passes the test above but overflows here: 1e-160 would put an inverse square
  // of 1e320, infinite as a double, into the map.
  if (!std::isfinite(inv * inv)) return false;
  try {
    const size_t topologySize = TopologyBytes(tree);
    const size_t buffersSize = BufferBytes(tree);
    const auto topology = std::make_unique_for_overwrite<char[]>(topologySize);
    const auto buffers = std::make_unique_for_overwrite<char[]>(buffersSize);
    // Counts that disagree with the nodes would make a corrupt file; never write one.
    if (!WriteTreeParts(tree, topology.get(), buffers.get())) return false;
    const std::uint64_t voxels = tree.VoxelCount();

    std::vector<char> gridHeader;
    AppendGridHeader(gridHeader, voxelSize, bboxMin, bboxMax, translation,
                     std::int64_t(topologySize + buffersSize), std::int64_t(voxels));

    using namespace tn::bytes;
    std::vector<char> head;
    VdbAppendMagic(head);
    AppendLE32(head, kVdbFileVersion);
    AppendLE32(head, kVdbLibraryMajor);
    AppendLE32(head, kVdbLibraryMinor);
    head.push_back(char(kVdbHasGridOffsets));
    const std::string uuid = MakeUuidText();
    AppendRaw(head, uuid.data(), uuid.size());
    AppendLE32(head, 0);  // file metadata entries
    AppendLE32(head, 1);  // grids
    VdbAppendName(head, kVdbGridName);
    VdbAppendName(head, kVdbTreeType);
    VdbAppendName(head, "");  // no instance parent
    // Positions count from the start of the file. The three 8-byte positions are not yet in head,
    // so their 24 bytes are added here; with gridPos at 200, a 500-byte grid header and 3000 bytes
    // of topology, blockPos is 3700.
    const std::uint64_t gridPos = head.size() + 3 * sizeof(std::int64_t);
    const std::uint64_t blockPos = gridPos + gridHeader.size() + topologySize;
    const std::uint64_t endPos = blockPos + buffersSize;
    AppendLE64(head, gridPos);
    AppendLE64(head, blockPos);
    AppendLE64(head, endPos);

    // Opened only now, so running out of memory while building the parts leaves the path
    // untouched.
    platform::AtomicFile file;
    if (!file.Open(path)) return false;
    // The order must match the positions in head, and && stops at the first failed write, so
    // Commit is reached only with all four parts written.
    const bool written =
        file.Write(head.data(), head.size()) && file.Write(gridHeader.data(), gridHeader.size()) &&
        file.Write(topology.get(), topologySize) && file.Write(buffers.get(), buffersSize);
    return written && file.Commit();
  } catch (const std::bad_alloc&) {
    return false;
  }
}
