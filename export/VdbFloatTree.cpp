/*
 * Keeps voxels in leaves reached from a sorted map of 4096^3 blocks through two levels of nodes,
 * made on first use. SetVoxel builds the path down and updates masks and counts; GetVoxel walks it
 * without making anything. WriteVdb sizes its buffers from the counts, so these must agree with
 * the mask bits.
 */
#include "export/VdbFloatTree.h"

#include <new>

namespace {

constexpr std::uint64_t kKeyFieldMask = (std::uint64_t(1) << kVdbRootKeyBits) - 1;

std::uint64_t KeyField(int v) {
  // Clearing the low 12 bits rounds down for negatives too: -1 gives -4096, and the bias makes
  // that 1044480, below the 1048576 of origin 0.
  const std::int64_t origin = std::int64_t(v) & ~std::int64_t(4095);
  return std::uint64_t(origin + kVdbRootKeyBias) & kKeyFieldMask;
}

}  // namespace

std::uint64_t VdbRootKey(int x, int y, int z) {
  return KeyField(x) << (2 * kVdbRootKeyBits) | KeyField(y) << kVdbRootKeyBits | KeyField(z);
}

void VdbRootKeyOrigin(std::uint64_t key, std::int32_t outOrigin[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    const int shift = (2 - axis) * kVdbRootKeyBits;
    outOrigin[axis] = std::int32_t(std::int64_t((key >> shift) & kKeyFieldMask) - kVdbRootKeyBias);
  }
}

VdbFloatTree& VdbFloatTree::operator=(VdbFloatTree&& other) noexcept {
  if (this == &other) return *this;
  root_ = std::move(other.root_);
  node16Count_ = std::exchange(other.node16Count_, 0);
  leafCount_ = std::exchange(other.leafCount_, 0);
  voxelCount_ = std::exchange(other.voxelCount_, 0);
  rejectedCount_ = std::exchange(other.rejectedCount_, 0);
  // Both trees forget their last leaf: this one's was freed with its old root, and the other's now
  // belongs here.
  lastLeaf_ = nullptr;
  other.root_.clear();
  other.lastLeaf_ = nullptr;
  return *this;
}

VdbFloatTree::Leaf* VdbFloatTree::FindLeaf(int x, int y, int z) const {
  const auto it = root_.find(VdbRootKey(x, y, z));
  if (it == root_.end()) return nullptr;
  const Node16* n16 = it->second->children[Child32Index(x, y, z)].get();
  return n16 ? n16->leaves[Child16Index(x, y, z)].get() : nullptr;
}

VdbFloatTree::Leaf* VdbFloatTree::MakeLeaf(int x, int y, int z) {
  std::unique_ptr<Node32>& n32 = root_[VdbRootKey(x, y, z)];
  if (!n32) n32 = std::make_unique<Node32>();
  const int c32 = Child32Index(x, y, z);
  std::unique_ptr<Node16>& n16 = n32->children[c32];
  if (!n16) {
    n16 = std::make_unique<Node16>();
    // Set only once the child exists, as the writer follows the pointer behind each set bit; index
    // 70 is bit 6 of word 1.
    n32->childMask[c32 >> 6] |= std::uint64_t(1) << (c32 & 63);
    ++node16Count_;
  }
  const int c16 = Child16Index(x, y, z);
  std::unique_ptr<Leaf>& leaf = n16->leaves[c16];
  if (!leaf) {
    leaf = std::make_unique<Leaf>();
    n16->childMask[c16 >> 6] |= std::uint64_t(1) << (c16 & 63);
    ++leafCount_;
  }
  return leaf.get();
}

bool VdbFloatTree::SetVoxel(int x, int y, int z, float value) {
  // Comes before the range check, so a zero out of range is not counted as refused, and a zero
  // leaves an earlier value in place.
  if (value == 0.0f) return true;
  if (!VdbVoxelInRange(x, y, z)) {
    ++rejectedCount_;
    return false;
  }
  const int ox = x & ~7, oy = y & ~7, oz = z & ~7;
  Leaf* leaf = lastLeaf_;
  if (!leaf || ox != lastLeafOrigin_[0] || oy != lastLeafOrigin_[1] || oz != lastLeafOrigin_[2]) {
    try {
      leaf = MakeLeaf(x, y, z);
    } catch (const std::bad_alloc&) {
      ++rejectedCount_;
      return false;
    }
    lastLeaf_ = leaf;
    lastLeafOrigin_[0] = ox;
    lastLeafOrigin_[1] = oy;
    lastLeafOrigin_[2] = oz;
  }
  const int n = LeafVoxelIndex(x, y, z);
  std::uint64_t& word = leaf->valueMask[n >> 6];
  const std::uint64_t bit = std::uint64_t(1) << (n & 63);
  if (!(word & bit)) {
    word |= bit;
    ++voxelCount_;
  }
  leaf->values[n] = value;
  return true;
}

float VdbFloatTree::GetVoxel(int x, int y, int z) const {
  if (!VdbVoxelInRange(x, y, z)) return 0.0f;
  const Leaf* leaf = FindLeaf(x, y, z);
  return leaf ? leaf->values[LeafVoxelIndex(x, y, z)] : 0.0f;
}
