#pragma once
// The largest figures a project takes. Money is a count of minor units in an Int64 that
// saturates rather than overflows, so a total past its largest value would stop there without
// a word. A report reads at most the days 1000-01-01 to 9999-12-31; the limits keep ten
// projects billing at the largest rate for every hour of those days, or at the largest
// retainer for every month, below that value, so that every total a report makes is exact.
#include <cstdint>
#include <limits>

namespace quib::MoneyLimits {

// Hours and months from 1000-01-01 to the end of 9999-12-31 (3,287,182 days).
inline constexpr std::int64_t reportableHours = 3'287'182LL * 24;
inline constexpr std::int64_t reportableMonths = 9'000LL * 12;

// An hourly rate, in minor units (100,000,000.00 in a currency of two digits).
inline constexpr std::int64_t maxRateMinor = 10'000'000'000LL;
// A cap, a monthly retainer or a fixed fee, in minor units (10,000,000,000.00).
inline constexpr std::int64_t maxAmountMinor = 1'000'000'000'000LL;
// Prepaid hours: more than those days hold, so a bank this large is never used up.
inline constexpr std::int64_t maxPrepaidHours = 100'000'000LL;
inline constexpr std::int64_t maxPrepaidSeconds = maxPrepaidHours * 3'600;

inline constexpr std::int64_t exactTotalLimit = std::numeric_limits<std::int64_t>::max() / 10;
static_assert(maxRateMinor * reportableHours <= exactTotalLimit);
static_assert(maxAmountMinor * reportableMonths <= exactTotalLimit);
static_assert(maxPrepaidHours > reportableHours);

}  // namespace quib::MoneyLimits
