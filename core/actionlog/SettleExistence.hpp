#pragma once
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A settle pass: deletes, gathered into acts with what they cascaded to, weighed against concurrent
// changes of the records they remove. Never fails and never asks; it only marks the run.
void settleExistence(Run& run);

}  // namespace quib::Settle
