#pragma once
// The debris bursts a destruction hands to the particle simulation carry the destruction tag in
// their colour's top byte (plugin/BurstEvent.h); these remove exactly those, so a rebuild, a clear
// or the city's impacts never drop the bursts that others added.
#include <vector>

#include "plugin/BurstEvent.h"

namespace tn {

/// Removes every destruction burst; the others keep their order. The count removed.
size_t DropDestructionBursts(std::vector<TnBurstEvent>& bursts);

}  // namespace tn
