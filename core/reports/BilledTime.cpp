/*
 * Rounds an entry's seconds up to whole billing increments and words the note that says so. The
 * step length comes from incrementSeconds, and an increment of zero or less counts as none
 * throughout.
 */
#include "reports/BilledTime.hpp"

#include <cmath>
#include <limits>

namespace quib {

std::int64_t BilledTime::incrementSeconds(int incrementMinutes) {
    if (incrementMinutes <= 0) return 0;
    std::int64_t length = 0;
    if (__builtin_mul_overflow(std::int64_t{incrementMinutes}, std::int64_t{60}, &length))
        return std::numeric_limits<std::int64_t>::max();
    return length;
}

double BilledTime::seconds(double seconds, int incrementMinutes) {
    const double plain = seconds >= 0 ? seconds : 0;  // NaN fails the test too
    if (incrementMinutes <= 0) return plain;
    const double step = static_cast<double>(incrementSeconds(incrementMinutes));
    // With 15 minutes the step is 900, so 901.7 seconds are floored to 901 and bill 1800, while
    // 900.9 bill just 900.
    return step * std::ceil(std::floor(plain) / step);
}

std::optional<std::string> BilledTime::note(int incrementMinutes) {
    if (incrementMinutes < 1) return std::nullopt;
    return "Billed time rounded up to " + std::to_string(incrementMinutes) + " min" + " per entry";
}

}  // namespace quib
