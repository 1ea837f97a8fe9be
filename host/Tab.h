#pragma once
// Tab<T>: the host's growable table of plain values (counts are ints, as the host uses them).
#include <algorithm>
#include <cstdlib>
#include <vector>

template <class T>
class Tab {
 public:
  using CompareFnc = int (*)(const void*, const void*);

  Tab() = default;

  int Count() const { return static_cast<int>(v_.size()); }
  bool empty() const { return v_.empty(); }
  /// Sets the count; new entries are value-initialised.
  int SetCount(int n, bool /*resize*/ = true) {
    v_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return Count();
  }
  void ZeroCount() { v_.clear(); }
  void Init() { v_.clear(); }
  /// Reserves room for n entries.
  int Resize(int n) {
    if (n > 0) v_.reserve(static_cast<size_t>(n));
    return Count();
  }
  void Shrink() { v_.shrink_to_fit(); }

  /// Appends num entries from el (nullptr appends value-initialised ones); returns the index of
  /// the first.
  int Append(int num, const T* el, int /*allocExtra*/ = 0) {
    const int at = Count();
    for (int i = 0; i < num; ++i) v_.push_back(el ? el[i] : T());
    return at;
  }
  /// Inserts num entries at index at (clamped to the table); returns the index.
  int Insert(int at, int num, const T* el) {
    at = std::clamp(at, 0, Count());
    for (int i = 0; i < num; ++i) v_.insert(v_.begin() + at + i, el ? el[i] : T());
    return at;
  }
  /// Removes num entries from start (clamped); returns the new count.
  int Delete(int start, int num) {
    if (start < 0 || start >= Count() || num <= 0) return Count();
    const int end = std::min(Count(), start + num);
    // Copied into a new table: GCC 12 misreads a range erase or shift here as an overflow.
    std::vector<T> kept;
    kept.reserve(v_.size());
    for (int i = 0; i < Count(); ++i)
      if (i < start || i >= end) kept.push_back(v_[static_cast<size_t>(i)]);
    v_.swap(kept);
    return Count();
  }
  void Sort(CompareFnc cmp) {
    if (!v_.empty()) std::qsort(v_.data(), v_.size(), sizeof(T), cmp);
  }

  T& operator[](int i) { return v_[static_cast<size_t>(i)]; }
  const T& operator[](int i) const { return v_[static_cast<size_t>(i)]; }
  T* Addr(int i) { return v_.data() + i; }
  const T* Addr(int i) const { return v_.data() + i; }

  typename std::vector<T>::iterator begin() { return v_.begin(); }
  typename std::vector<T>::iterator end() { return v_.end(); }
  typename std::vector<T>::const_iterator begin() const { return v_.begin(); }
  typename std::vector<T>::const_iterator end() const { return v_.end(); }

 private:
  std::vector<T> v_;
};
