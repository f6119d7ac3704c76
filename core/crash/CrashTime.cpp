#include "crash/CrashTime.hpp"

namespace quib {

Instant CrashTime::toInstant() const {
    return Instant(Milliseconds(seconds * 1000 + nanoseconds / 1'000'000));
}

CrashTime CrashTime::fromInstant(Instant instant) {
    const std::int64_t millis = instant.time_since_epoch().count();
    std::int64_t whole = millis / 1000;
    std::int64_t rest = millis % 1000;
    if (rest < 0) {
        rest += 1000;
        --whole;
    }
    return CrashTime{whole, static_cast<std::int32_t>(rest * 1'000'000)};
}

}  // namespace quib
