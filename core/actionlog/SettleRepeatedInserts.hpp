#pragma once
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A settle pass: a later insert of a record that never saw a delete of it only repeats the
// creation: its fields equal to the first live insert's are dropped. Never fails and never asks; it
// only marks the run.
void settleInserts(Run& run);

}  // namespace quib::Settle
