#pragma once
#include <string_view>

#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// A company's currency change (with the rescales of its write) against money changes
// of its projects made without knowledge of it: one side gives way and a `money`
// question on "currency" asks.
void settleCurrency(Run& run, const Rec& company);

// The entries whose unit in the table is "money".
Fields moneyFields(const Fields& fields, std::string_view table);

}  // namespace quib::Settle
