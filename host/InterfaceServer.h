#pragma once
// Interfaces an object can offer by id, beside its class hierarchy.
#include <compare>

#include "host/HostTypes.h"

class Interface_ID {
 public:
  constexpr Interface_ID() = default;
  constexpr Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
  constexpr ULONG PartA() const { return a_; }
  constexpr ULONG PartB() const { return b_; }
  constexpr bool operator==(const Interface_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
  constexpr bool operator!=(const Interface_ID& o) const { return !(*this == o); }
  constexpr std::strong_ordering operator<=>(const Interface_ID& o) const {
    if (auto c = a_ <=> o.a_; c != 0) return c;
    return b_ <=> o.b_;
  }

 private:
  ULONG a_ = 0;
  ULONG b_ = 0;
};

/// The base of every interface handed out by GetInterface(Interface_ID).
class BaseInterface {
 public:
  virtual ~BaseInterface() = default;
  virtual Interface_ID GetID() { return Interface_ID(); }
};

/// Something that answers GetInterface by id; none by default.
class InterfaceServer {
 public:
  virtual ~InterfaceServer() = default;
  virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
};
