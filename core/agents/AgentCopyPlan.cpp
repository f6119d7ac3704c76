/*
 * Derives two further figures from the plan's stored sums, holding each at zero or above.
 */
#include "agents/AgentCopyPlan.hpp"

#include <algorithm>

namespace quib {

double AgentCopyPlan::extendSeconds() const { return std::max(0.0, seconds - overlapSeconds); }

double AgentCopyPlan::coveredSeconds() const {
    return std::max(0.0, overlapSeconds - selfOverlapSeconds);
}

}  // namespace quib
