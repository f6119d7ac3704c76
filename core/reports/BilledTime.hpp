#pragma once
// The seconds of one entry as billed under the billing increment, and the
// note that explains the rounding.
#include <cstdint>
#include <optional>
#include <string>

namespace quib {

struct BilledTime {
    // Negative or not-a-number seconds bill 0. Without an increment the
    // seconds are billed as they are; with one they are cut to whole seconds
    // and raised to the next whole multiple of it.
    static double seconds(double seconds, int incrementMinutes);
    // The increment's length; one too long to count in seconds bills in the
    // longest step that can be counted.
    static std::int64_t incrementSeconds(int incrementMinutes);
    static std::optional<std::string> note(int incrementMinutes);
};

}  // namespace quib
