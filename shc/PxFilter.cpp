#include "shc/PxFilter.h"

namespace shc {

std::uint32_t PxFilterShader(const FilterObject& a, const FilterObject& b,
                             const ContactSwitches& switches) {
  if (a.kinematic && b.kinematic) {
    return kPairNotifyTouchFound | kPairNotifyTouchPersists | kPairNotifyContactPoints |
           kPairDetectDiscrete;
  }
  std::uint32_t flags = kPairSolveContact | kPairDetectDiscrete | kPairDetectCcd;
  const bool reports = !switches.noReport;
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
  return (flags & (newTouch ? kPairNotifyTouchFound : kPairNotifyTouchPersists)) != 0;
}

bool PxPairKept(const engine::PairSide& a, const engine::PairSide& b) {
  if ((a.isStatic && b.kinematic) || (a.kinematic && b.isStatic)) return false;
  if (a.kinematic && b.kinematic) return a.word1 != 0 || b.word1 != 0;
  return true;
}

}  // namespace shc
