#pragma once
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A time entry's standing start and end, set by concurrent changes, must not leave it
// ending before it starts: one side gives way and a `time` question on "end" asks.
void settleEntrySpan(Run& run, const Rec& entry);

}  // namespace quib::Settle
