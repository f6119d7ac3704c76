#include "actionlog/SettleYields.hpp"

namespace quib::Settle {

// Not built yet: the run passes through unchanged.
void settleYields(Run& /*run*/) {}

}  // namespace quib::Settle
