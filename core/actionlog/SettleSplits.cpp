#include "actionlog/SettleSplits.hpp"

namespace quib::Settle {

// Not built yet: the run passes through unchanged.
void settleSplits(Run& /*run*/) {}

}  // namespace quib::Settle
