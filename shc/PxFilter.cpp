/*
 * Decides which shape pairs are kept, solved and reported. PxFilterShader turns the kinematic
 * states, the words and the switches into pair flags; PxPairReportable and PairReported test such
 * flags, while PxPairKept works on the two sides directly.
 */
#include "shc/PxFilter.h"

namespace shc {

std::uint32_t PxFilterShader(const FilterObject& a, const FilterObject& b,
                             const ContactSwitches& switches) {
  // Two kinematic shapes report their touch but are not solved, whatever the switches say.
  if (a.kinematic && b.kinematic) {
    return kPairNotifyTouchFound | kPairNotifyTouchPersists | kPairNotifyContactPoints |
           kPairDetectDiscrete;
  }
  std::uint32_t flags = kPairSolveContact | kPairDetectDiscrete | kPairDetectCcd;
  const bool reports = !switches.noReport;
  // A nonzero word1 on either side brings reports of lasting touches too; with word0 alone these
  // depend on switches.persist.
  if (reports && (a.word1 != 0 || b.word1 != 0)) {
    flags |= kPairNotifyTouchFound | kPairNotifyTouchPersists | kPairNotifyContactPoints;
  } else if (reports && (a.word0 != 0 || b.word0 != 0)) {
    flags |= kPairNotifyTouchFound | kPairNotifyContactPoints;
    if (switches.persist) flags |= kPairNotifyTouchPersists;
  }
  return flags;
}

bool PairReported(std::uint32_t flags, bool newTouch) {
  if ((flags & kPairNotifyContactPoints) == 0) return false;
  // A new touch needs the found flag, a continuing one the persists flag.
  return (flags & (newTouch ? kPairNotifyTouchFound : kPairNotifyTouchPersists)) != 0;
}

bool PxPairKept(const engine::PairSide& a, const engine::PairSide& b) {
  if ((a.isStatic && b.kinematic) || (a.kinematic && b.isStatic)) return false;
  if (a.kinematic && b.kinematic) return a.word1 != 0 || b.word1 != 0;
  return true;
}

bool PxPairReportable(const engine::PairSide& a, const engine::PairSide& b) {
  const FilterObject x{a.kinematic, a.word0, a.word1};
  const FilterObject y{b.kinematic, b.word0, b.word1};
  const std::uint32_t flags = PxFilterShader(x, y);
  return (flags & kPairNotifyContactPoints) != 0 &&
         (flags & (kPairNotifyTouchFound | kPairNotifyTouchPersists)) != 0;
}

}  // namespace shc
