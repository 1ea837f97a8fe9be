/*
 * Strips destruction-tagged bursts from a list in place, counting the leftover tail before erase
 * shortens the list.
 */
#include "destruction/DestructionBursts.h"

#include <algorithm>

namespace tn {

size_t DropDestructionBursts(std::vector<TnBurstEvent>& bursts) {
  const auto end = std::remove_if(bursts.begin(), bursts.end(), IsDestructionBurst);
  const size_t removed = static_cast<size_t>(bursts.end() - end);
  bursts.erase(end, bursts.end());
  return removed;
}

}  // namespace tn
