#include "actionlog/SettleExistence.hpp"

namespace quib::Settle {

// Not built yet: the run passes through unchanged.
void settleExistence(Run& /*run*/) {}

}  // namespace quib::Settle
