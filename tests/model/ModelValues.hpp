#pragma once
// Values the model tests build from text: instants from stored texts and decimals.
#include <gtest/gtest.h>

#include <string_view>

#include "model/Decimal.hpp"
#include "support/Instant.hpp"

namespace quib::modeltest {

// "2024-03-05 09:30:00.000", UTC. A text that does not read fails the test rather than
// giving an instant the test did not mean.
inline Instant at(std::string_view text) {
    auto parsed = parseStoredInstant(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Instant{});
}

inline Decimal d(std::string_view text) {
    return *Decimal::fromText(text);
}

}  // namespace quib::modeltest
