#include "actionlog/SettleRepeatedInserts.hpp"

namespace quib::Settle {

// Not built yet: the run passes through unchanged.
void settleInserts(Run& /*run*/) {}

}  // namespace quib::Settle
