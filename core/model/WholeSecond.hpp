#pragma once
#include <chrono>

#include "support/Instant.hpp"

namespace quib {

// The instant rounded down to a whole second, toward the past also before
// 1970. Every count of an entry's seconds rounds both ends this way.
constexpr Instant wholeSecond(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant);
}

}  // namespace quib
