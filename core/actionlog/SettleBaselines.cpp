#include "actionlog/SettleBaselines.hpp"

namespace quib::Settle {

// Not built yet: the run passes through unchanged.
void settleBaselines(Run& /*run*/) {}

}  // namespace quib::Settle
