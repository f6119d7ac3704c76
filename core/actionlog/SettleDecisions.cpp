#include "actionlog/SettleDecisions.hpp"

namespace quib::Settle {

// Not built yet: the run passes through unchanged.
void applyDecisions(Run& /*run*/) {}

}  // namespace quib::Settle
