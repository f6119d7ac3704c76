#pragma once
// How a project bills, in the words the preferences show beside it and under its billing
// fields. Progress against a cap or prepaid hours is counted at `now`, which the caller
// reads: nothing here looks at the clock.
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/Currency.hpp"
#include "model/Project.hpp"
#include "model/TrackedSeconds.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ProjectSummary {
    // "$85.00/hr", "Retainer · $2,000.00/month", "10h used · 2h 00m over at $85/hr".
    static std::string text(const Project& project, const Currency& currency,
                            const TrackedSeconds& tracked, std::string_view locale,
                            const Calendar& calendar, Instant now);
    // A prepaid project whose hours are used up.
    static bool isWarning(const Project& project, const TrackedSeconds& tracked,
                          const Calendar& calendar, Instant now);
};

struct BillingHelp {
    // The sentence under the billing fields, with how far the project has come.
    static std::string text(const Project& project, const Currency& currency,
                            const TrackedSeconds& tracked, std::string_view locale,
                            const Calendar& calendar, Instant now);
};

}  // namespace quib
