#pragma once
#include <cstddef>
#include <vector>

#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A settle pass: concurrent changes of one unit: the line that stands, the questions, the entry's
// start against its end and the currency against project money. Never fails and never asks; it only
// marks the run.
void settleUnits(Run& run);

// Every item of the list has seen the one before it.
bool isChain(const Run& run, const std::vector<std::size_t>& list);

}  // namespace quib::Settle
