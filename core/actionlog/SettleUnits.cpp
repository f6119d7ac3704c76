#include "actionlog/SettleUnits.hpp"

namespace quib::Settle {

// Not built yet: the run passes through unchanged.
void settleUnits(Run& /*run*/) {}

}  // namespace quib::Settle
