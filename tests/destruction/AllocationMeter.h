#pragma once
// The most bytes this process held through operator new at once while a meter was running,
// counted from the meter's start (the test binary replaces the global operator new).
#include <cstdint>

namespace tn::test {

class AllocationMeter {
 public:
  AllocationMeter();
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;
  /// The peak of the bytes allocated and not yet freed since construction.
  int64_t PeakBytes() const;
};

}  // namespace tn::test
