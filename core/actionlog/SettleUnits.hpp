#pragma once
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A settle pass: concurrent changes of one unit: the line that stands, the questions, the entry's
// start against its end and the currency against project money. Never fails and never asks; it only
// marks the run.
void settleUnits(Run& run);

}  // namespace quib::Settle
