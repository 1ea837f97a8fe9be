#pragma once
// A closed range of times [start, end]. Empty (NEVER) has both ends at TIME_NegInfinity; FOREVER
// runs from TIME_NegInfinity to TIME_PosInfinity.
#include <algorithm>

#include "host/TimeValue.h"

class Interval {
 public:
  /// The empty interval.
  constexpr Interval() = default;
  constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}

  constexpr TimeValue Start() const { return start_; }
  constexpr TimeValue End() const { return end_; }
  constexpr void Set(TimeValue s, TimeValue e) {
    start_ = s;
    end_ = e;
  }
  constexpr void SetStart(TimeValue s) { start_ = s; }
  constexpr void SetEnd(TimeValue e) { end_ = e; }
  constexpr void SetInfinite() { Set(TIME_NegInfinity, TIME_PosInfinity); }
  constexpr void SetEmpty() { Set(TIME_NegInfinity, TIME_NegInfinity); }
  constexpr void SetInstant(TimeValue t) { Set(t, t); }

  constexpr bool Empty() const {
    return (start_ == TIME_NegInfinity && end_ == TIME_NegInfinity) || start_ > end_;
  }
  constexpr bool InInterval(TimeValue t) const { return !Empty() && start_ <= t && t <= end_; }
  constexpr bool InInterval(const Interval& i) const {
    return !i.Empty() && InInterval(i.start_) && InInterval(i.end_);
  }
  /// end - start (0 for an instant or an empty interval; at most INT_MAX).
  constexpr int Duration() const {
    if (Empty()) return 0;
    const long long d = static_cast<long long>(end_) - start_;
    return d > INT_MAX ? INT_MAX : static_cast<int>(d);
  }

  /// Intersection; disjoint intervals give the empty one.
  constexpr Interval operator&(const Interval& i) const {
    if (Empty() || i.Empty()) return Interval();
    const TimeValue s = std::max(start_, i.start_), e = std::min(end_, i.end_);
    return s > e ? Interval() : Interval(s, e);
  }
  constexpr Interval& operator&=(const Interval& i) { return *this = *this & i; }
  /// Grows the interval to hold t.
  constexpr Interval& operator+=(TimeValue t) {
    if (Empty()) {
      Set(t, t);
    } else {
      start_ = std::min(start_, t);
      end_ = std::max(end_, t);
    }
    return *this;
  }
  constexpr bool operator==(const Interval& i) const {
    return (Empty() && i.Empty()) || (start_ == i.start_ && end_ == i.end_);
  }
  constexpr bool operator!=(const Interval& i) const { return !(*this == i); }

 private:
  TimeValue start_ = TIME_NegInfinity;
  TimeValue end_ = TIME_NegInfinity;
};

inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline constexpr Interval NEVER(TIME_NegInfinity, TIME_NegInfinity);
