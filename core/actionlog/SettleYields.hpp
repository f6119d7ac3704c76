#pragma once
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A settle pass: concurrent changes that give way by fixed rules, without a question; marks are
// applied only when every record has been looked at. Never fails and never asks; it only marks the
// run.
void settleYields(Run& run);

}  // namespace quib::Settle
