#pragma once
// Class identifiers: a class is named by its super class id and a two-part class id.
#include <compare>

#include "host/HostTypes.h"

using SClass_ID = ULONG;

class Class_ID {
 public:
  constexpr Class_ID() = default;
  constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}

  constexpr ULONG PartA() const { return a_; }
  constexpr ULONG PartB() const { return b_; }
  constexpr void SetPartA(ULONG a) { a_ = a; }
  constexpr void SetPartB(ULONG b) { b_ = b; }

  constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
  constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
  constexpr std::strong_ordering operator<=>(const Class_ID& o) const {
    if (auto c = a_ <=> o.a_; c != 0) return c;
    return b_ <=> o.b_;
  }

 private:
  ULONG a_ = 0xFFFFFFFFu;
  ULONG b_ = 0xFFFFFFFFu;
};

/// A class id that names no class (the default of Class_ID()).
inline constexpr Class_ID NULL_CLASS_ID(0xFFFFFFFFu, 0xFFFFFFFFu);
