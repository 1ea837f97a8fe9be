#pragma once
// A reusable open-addressing map from a 64-bit key (a vertex pair or a grid cell) to an int32.
// Clearing costs what was inserted, so one map serves every cell a worker cuts.
#include <cstdint>
#include <vector>

namespace shc {

class EdgeMap {
 public:
  static std::uint64_t PairKey(std::int32_t from, std::int32_t to) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32) |
           static_cast<std::uint32_t>(to);
  }

  /// Empties the map and makes room for about expected keys.
  void Reset(std::size_t expected) {
    for (std::uint32_t slot : used_) slots_[slot].state = 0;
    used_.clear();
    std::size_t capacity = 64;
    while (capacity < expected * 2) capacity *= 2;
    if (capacity > slots_.size()) slots_.assign(capacity, Slot());
    mask_ = slots_.size() - 1;
  }

  /// The value under key, or nullptr.
  std::int32_t* Find(std::uint64_t key) {
    for (std::size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.state == 0) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

  /// The value under key, inserted as fallback when absent; inserted tells which.
  std::int32_t& Insert(std::uint64_t key, std::int32_t fallback, bool& inserted) {
    if ((used_.size() + 1) * 2 > slots_.size()) Grow();
    for (std::size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.state == 0) {
        s.state = 1;
        s.key = key;
        s.value = fallback;
        used_.push_back(static_cast<std::uint32_t>(i));
        inserted = true;
        return s.value;
      }
      if (s.key == key) {
        inserted = false;
        return s.value;
      }
    }
  }

  std::size_t Size() const { return used_.size(); }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::int32_t value = 0;
    std::int32_t state = 0;
  };

  static std::size_t Hash(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    std::vector<std::uint32_t> oldUsed;
    oldUsed.swap(used_);
    slots_.assign(old.size() * 2, Slot());
    mask_ = slots_.size() - 1;
    for (std::uint32_t slot : oldUsed) {
      bool inserted = false;
      Insert(old[slot].key, old[slot].value, inserted);
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(64);
  std::vector<std::uint32_t> used_;
  std::size_t mask_ = 63;
};

}  // namespace shc
