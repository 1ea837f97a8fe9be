#pragma once
// Which shape pairs of the engine world are solved and which report their contacts. Piece shapes
// of multi-piece clusters carry word0 = 1, collider shapes word0 = word1 = 1.
#include <cstdint>

#include "shc/PxStartup.h"
#include "shc/engine/EngineApi.h"

namespace shc {

/// Pair flags in PhysX's encoding.
enum PairFlag : std::uint32_t {
  kPairSolveContact = 0x1,
  kPairNotifyTouchFound = 0x4,
  kPairNotifyTouchPersists = 0x8,
  kPairNotifyContactPoints = 0x200,
  kPairDetectDiscrete = 0x400,
  kPairDetectCcd = 0x800,
};

/// One side of a pair as the filter sees it.
struct FilterObject {
  bool kinematic = false;
  std::uint32_t word0 = 0;
  std::uint32_t word1 = 0;
};

/// The pair flags of two shapes under the given switches (the load-time ones by default).
std::uint32_t PxFilterShader(const FilterObject& a, const FilterObject& b,
                             const ContactSwitches& switches = StartupContactSwitches());

/// Whether a contact pair's report reaches the contact callback this step.
bool PairReported(std::uint32_t flags, bool newTouch);

/// The scene's pair filter: static against kinematic never meets; two kinematic actors meet
/// only when one is a collider, since only then can their touch become a hit.
bool PxPairKept(const engine::PairSide& a, const engine::PairSide& b);

/// The scene's report filter: whether a touching pair can reach the contact callback at all
/// under the load-time switches (found or persisting).
bool PxPairReportable(const engine::PairSide& a, const engine::PairSide& b);

}  // namespace shc
