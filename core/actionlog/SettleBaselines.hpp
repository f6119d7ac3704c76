#pragma once
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A settle pass: at most one snapshot claim per record: the latest baseline insert, or a baseline
// that is not an insert. Never fails and never asks; it only marks the run.
void settleBaselines(Run& run);

}  // namespace quib::Settle
