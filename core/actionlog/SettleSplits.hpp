#pragma once
#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A settle pass: the new half of a split stands only while the cut of the split entry stands. Never
// fails and never asks; it only marks the run.
void settleSplits(Run& run);

}  // namespace quib::Settle
