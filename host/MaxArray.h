/*
 * Wraps std::vector under the host's array interface, so growing the array can move its elements
 * and invalidates pointers from asArrayPtr and iterators taken earlier.
 */
#pragma once
// MaxSDK::Array<T>: the host's array of values (size_t counts).
#include <cstddef>
#include <vector>

namespace MaxSDK {

template <class T>
class Array {
 public:
  Array() = default;
  explicit Array(size_t n, const T& value = T()) : v_(n, value) {}

  size_t length() const { return v_.size(); }
  bool isEmpty() const { return v_.empty(); }
  // Changes the number of elements, not just the capacity: shrinking drops the tail, and growing
  // appends copies of fill.
  void setLengthUsed(size_t n, const T& fill = T()) { v_.resize(n, fill); }
  void reserve(size_t n) { v_.reserve(n); }
  Array& append(const T& value) {
    v_.push_back(value);
    return *this;
  }
  bool removeAt(size_t i) {
    // An index past the end is refused with false, unlike operator[], which does not check its
    // index. Later elements move down by one.
    if (i >= v_.size()) return false;
    v_.erase(v_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  void removeAll() { v_.clear(); }
  void clear() { v_.clear(); }
  T& operator[](size_t i) { return v_[i]; }
  const T& operator[](size_t i) const { return v_[i]; }
  T* asArrayPtr() { return v_.data(); }
  const T* asArrayPtr() const { return v_.data(); }
  typename std::vector<T>::iterator begin() { return v_.begin(); }
  typename std::vector<T>::iterator end() { return v_.end(); }
  typename std::vector<T>::const_iterator begin() const { return v_.begin(); }
  typename std::vector<T>::const_iterator end() const { return v_.end(); }

 private:
  std::vector<T> v_;
};

}  // namespace MaxSDK
