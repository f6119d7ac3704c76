#pragma once
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A settle pass: the stored decision that stands for each table, record and unit, and sets out the
// whole change group of every overruled pick. Never fails and never asks; it only marks the run.
void applyDecisions(Run& run);

}  // namespace quib::Settle
