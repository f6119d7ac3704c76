#pragma once
// A moment as crash logs write it: their stamps carry up to nine fraction digits and the
// UTC text shows ten-thousandths, both finer than the millisecond Instant, so the crash code
// keeps whole seconds and nanoseconds and makes an Instant only where a store takes one.
#include <compare>
#include <cstdint>
#include <limits>

#include "support/Instant.hpp"

namespace quib {

struct CrashTime {
    std::int64_t seconds = 0;      // since 1970-01-01 00:00:00 UTC, negative before
    std::int32_t nanoseconds = 0;  // 0 to 999,999,999, always forward from `seconds`

    // Sorts before every moment a log can name.
    static constexpr CrashTime earliest() {
        return CrashTime{std::numeric_limits<std::int64_t>::min(), 0};
    }

    // Cut toward the past to whole milliseconds.
    Instant toInstant() const;
    static CrashTime fromInstant(Instant instant);

    friend constexpr auto operator<=>(const CrashTime&, const CrashTime&) = default;
};

}  // namespace quib
