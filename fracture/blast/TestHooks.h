#pragma once
// Failure injection of the authoring layer, process-wide, for tests of its callers.
#include <cstdint>

namespace shc::blast::test {

/// The next FractureTool::Create returns null.
void FailNextToolCreate();
/// The next fracturing call (Voronoi or slicing) does nothing and returns code.
void FailNextFracture(std::int32_t code);
/// Nothing pending.
void Reset();

/// For the layer itself: true once when a failure is pending, clearing it.
bool TakeToolCreateFailure();
bool TakeFractureFailure(std::int32_t& outCode);

}  // namespace shc::blast::test
