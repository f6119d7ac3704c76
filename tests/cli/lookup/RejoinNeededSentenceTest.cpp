/*
 * Pins the exact text given for four rejoin reasons, each ending with the command in parentheses.
 * One table drives one loop, and a mismatch is reported with the raw value of its reason.
 */
#include "cli/lookup/RejoinNeededSentence.hpp"

#include <gtest/gtest.h>

namespace quib::cli {
namespace {

TEST(RejoinNeededSentenceTest, NoteThenTheCommandThatRejoins) {
    struct Case {
        Rejoin::Reason reason;
        const char* sentence;
    };
    // The rows for overtaken and rivalLost hold the same sentence, so the text cannot tell those
    // two apart. The raw value in the failure message does.
    const Case cases[] = {
        {Rejoin::Reason::forgotten,
         "This Mac was forgotten on another Mac. What you do here stays here until it rejoins. "
         "(quib-cli machine rejoin)"},
        {Rejoin::Reason::overtaken,
         "Your other Macs moved on without this Mac's latest work. What you do here stays here "
         "until it rejoins. (quib-cli machine rejoin)"},
        {Rejoin::Reason::rivalLost,
         "Your other Macs moved on without this Mac's latest work. What you do here stays here "
         "until it rejoins. (quib-cli machine rejoin)"},
        {Rejoin::Reason::behind,
         "This Mac's data differs from what it sent. Rejoin to go on syncing. (quib-cli machine "
         "rejoin)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rejoinNeededSentence(c.reason), c.sentence) << Rejoin::rawValue(c.reason);
    }
}

}  // namespace
}  // namespace quib::cli
