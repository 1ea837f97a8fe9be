#pragma once
// A sparse float grid with OpenVDB's 5-4-3 layout (root -> 32^3 internal -> 16^3 internal ->
// 8^3 leaf), background 0, kept only to be written by WriteVdb without the OpenVDB library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

/// Root keys pack each block origin + kVdbRootKeyBias into 21 bits, so voxel coordinates must
/// lie in [-kVdbRootKeyBias, kVdbRootKeyBias).
constexpr std::int64_t kVdbRootKeyBias = std::int64_t(1) << 20;
constexpr int kVdbRootKeyBits = 21;

/// True when the voxel lies in the range the root key can hold.
constexpr bool VdbVoxelInRange(int x, int y, int z) {
  return x >= -kVdbRootKeyBias && x < kVdbRootKeyBias && y >= -kVdbRootKeyBias &&
         y < kVdbRootKeyBias && z >= -kVdbRootKeyBias && z < kVdbRootKeyBias;
}

/// Key of the root entry whose 4096^3 block holds the voxel; ascending keys order the blocks by
/// X, then Y, then Z, as OpenVDB lists a root's children. Only for voxels in range.
std::uint64_t VdbRootKey(int x, int y, int z);
/// Origin (X, Y, Z) of the block of a root key.
void VdbRootKeyOrigin(std::uint64_t key, std::int32_t outOrigin[3]);

class VdbFloatTree {
 public:
  static constexpr int kLeafVoxels = 512;        // 8^3
  static constexpr int kNode16Children = 4096;   // 16^3
  static constexpr int kNode32Children = 32768;  // 32^3

  struct Leaf {
    std::uint64_t valueMask[kLeafVoxels / 64] = {};  // bit n of word n / 64: voxel n is stored
    float values[kLeafVoxels] = {};
  };
  struct Node16 {
    std::uint64_t childMask[kNode16Children / 64] = {};
    std::array<std::unique_ptr<Leaf>, kNode16Children> leaves;
  };
  struct Node32 {
    std::uint64_t childMask[kNode32Children / 64] = {};
    std::array<std::unique_ptr<Node16>, kNode32Children> children;
  };
  using RootMap = std::map<std::uint64_t, std::unique_ptr<Node32>>;

  VdbFloatTree() = default;
  VdbFloatTree(const VdbFloatTree&) = delete;
  VdbFloatTree& operator=(const VdbFloatTree&) = delete;
  VdbFloatTree(VdbFloatTree&& other) noexcept { *this = std::move(other); }
  VdbFloatTree& operator=(VdbFloatTree&& other) noexcept;

  /// Stores a value at voxel (x, y, z), replacing an earlier one, and marks it stored. A value
  /// of exactly 0 is ignored. False, with nothing stored, for a voxel outside the root key's
  /// range or when memory runs out; RejectedCount() counts those voxels.
  bool SetVoxel(int x, int y, int z, float value);
  /// The stored value at a voxel, else the background 0.
  float GetVoxel(int x, int y, int z) const;

  const RootMap& Root() const { return root_; }
  size_t RootEntryCount() const { return root_.size(); }
  size_t LeafCount() const { return leafCount_; }
  size_t Node16Count() const { return node16Count_; }
  /// Number of stored voxels.
  std::uint64_t VoxelCount() const { return voxelCount_; }
  /// Number of SetVoxel calls refused (out of range or out of memory).
  std::uint64_t RejectedCount() const { return rejectedCount_; }

  static int Child32Index(int x, int y, int z) {
    return ((x >> 7) & 31) * 1024 + ((y >> 7) & 31) * 32 + ((z >> 7) & 31);
  }
  static int Child16Index(int x, int y, int z) {
    return ((x >> 3) & 15) * 256 + ((y >> 3) & 15) * 16 + ((z >> 3) & 15);
  }
  static int LeafVoxelIndex(int x, int y, int z) { return (x & 7) * 64 + (y & 7) * 8 + (z & 7); }

 private:
  Leaf* FindLeaf(int x, int y, int z) const;
  Leaf* MakeLeaf(int x, int y, int z);

  RootMap root_;
  size_t node16Count_ = 0;
  size_t leafCount_ = 0;
  std::uint64_t voxelCount_ = 0;
  std::uint64_t rejectedCount_ = 0;
  // Fills run voxel after voxel through the same leaf; remembering it skips the walk down.
  Leaf* lastLeaf_ = nullptr;
  int lastLeafOrigin_[3] = {};
};
