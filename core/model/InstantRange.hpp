#pragma once
// A half-open range of instants [lower, upper), and the instants before and
// after every tracked time.
#include "support/Instant.hpp"

namespace quib {

struct InstantRange {
    Instant lower{};
    Instant upper{};

    bool contains(Instant instant) const { return lower <= instant && instant < upper; }
    friend bool operator==(const InstantRange&, const InstantRange&) = default;
};

// 0001-01-01 and 4001-01-01 UTC: far enough out for any tracked time, and
// near enough that arithmetic on them never overflows.
inline constexpr Instant distantPast{Milliseconds{-62135596800000}};
inline constexpr Instant distantFuture{Milliseconds{64092211200000}};

}  // namespace quib
