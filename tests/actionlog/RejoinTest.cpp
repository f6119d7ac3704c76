/*
 * Checks that each listed rejoin reason converts to its raw text and back unchanged, and that
 * other text yields no reason.
 */
#include "actionlog/Rejoin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quib {
namespace {

using Reason = Rejoin::Reason;

TEST(RejoinTest, ReasonsTravelAsTheirRawText) {
    struct Case {
        Reason reason;
        const char* raw;
    };
    const Case cases[] = {
        {Reason::forgotten, "forgotten"},
        {Reason::overtaken, "overtaken"},
        {Reason::rivalLost, "rivalLost"},
        {Reason::behind, "behind"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rejoin::rawValue(c.reason), c.raw);
        EXPECT_EQ(Rejoin::reasonFromRawValue(c.raw), c.reason);
    }
    // Near misses show that the match is exact: case, an added hyphen and a trailing space each
    // count.
    for (const char* other : {"", "Behind", "rival-lost", "forgotten "}) {
        EXPECT_EQ(Rejoin::reasonFromRawValue(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace quib
