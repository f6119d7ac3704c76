/*
 * Converts between whole seconds with nanoseconds and a millisecond instant, rounding toward the
 * past on both sides of 1970.
 */
#include "crash/CrashTime.hpp"

#include <limits>

namespace quib {

Instant CrashTime::toInstant() const {
    // Moments past what milliseconds in 64 bits hold (earliest() among them) stop at the ends.
    std::int64_t millis = 0;
    // Nanoseconds run forward even before 1970, so plain division cuts toward the past: -2 s and
    // 999,999,999 ns give -2000 + 999 = -1001 ms.
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &millis) ||
        __builtin_add_overflow(millis, std::int64_t{nanoseconds / 1'000'000}, &millis)) {
        millis = seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                             : std::numeric_limits<std::int64_t>::max();
    }
    return Instant(Milliseconds(millis));
}

CrashTime CrashTime::fromInstant(Instant instant) {
    const std::int64_t millis = instant.time_since_epoch().count();
    std::int64_t whole = millis / 1000;
    std::int64_t rest = millis % 1000;
    // The remainder takes the sign of the dividend: -1500 ms gives -1 and -500, corrected to -2 s
    // and 500 ms.
    if (rest < 0) {
        rest += 1000;
        --whole;
    }
    return CrashTime{whole, static_cast<std::int32_t>(rest * 1'000'000)};
}

}  // namespace quib
