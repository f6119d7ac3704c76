#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// One currency change of a company as the currency step met it.
struct CurrencyTurn {
    std::size_t change = 0;             // the company's update carrying "currencyCode"
    std::vector<std::size_t> rescales;  // the live "project.rescale" items of its group
    std::vector<std::size_t> clashes;   // money changes of its projects made apart from it
    bool lostBefore = false;            // it had lost in the company's currency unit already

    friend bool operator==(const CurrencyTurn&, const CurrencyTurn&) = default;
};

// A company's currency change (with the rescales of its write) against money changes
// of its projects made without knowledge of it: one side gives way and a `money`
// question on "currency" asks. Where a change was asked about or lost, the money of the
// company's projects is then kept at its worth (restateMoney).
void settleCurrency(Run& run, const Rec& company);

// The entries whose unit in the table is "money".
Fields moneyFields(const Fields& fields, std::string_view table);

}  // namespace quib::Settle
