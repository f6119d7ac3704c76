// The keep-the-stored-time rules on their own: a time typed to the minute (or to the second)
// that holds the stored one leaves it as it was.
#include "cli/commands/entry/EntryTimes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/entry/EntryCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

TEST(EntryTimesTest, KeepStoredMinuteKeepsWhatTheTypedPrecisionHolds) {
    const Instant stored = utc("2024-03-04", "17:30:45") + Milliseconds{500};
    struct Case {
        std::string clock;  // typed, as the text shows it
        std::string text;
        bool keeps;
    };
    const std::vector<Case> cases = {
        {"17:30", "17:30", true},          // the stored second lies in the typed minute
        {"17:31", "17:31", false},         // later than the stored end
        {"17:30:00", "17:30:00", false},   // typed with seconds: only its own second counts
        {"17:30:45", "17:30:45", true},    // the stored second itself, its fraction kept
        {"17:29", "17:29", false},         // a whole minute or more before
        {"17:30", "2024-03-04 17:30", true},
    };
    for (const Case& c : cases) {
        const Instant typed = utc("2024-03-04", c.clock);
        EXPECT_EQ(keepStoredMinute(typed, stored, c.text), c.keeps ? stored : typed) << c.text;
    }
    const Instant typed = utc("2024-03-04", "17:30");
    EXPECT_EQ(keepStoredMinute(typed, std::nullopt, "17:30"), typed);
}

TEST(EntryTimesTest, KeepStoredSecondKeepsTheFractionOfTheSameSecond) {
    const Instant stored = utc("2024-03-04", "09:12:37") + Milliseconds{250};
    EXPECT_EQ(keepStoredSecond(utc("2024-03-04", "09:12:37"), stored), stored);
    EXPECT_EQ(keepStoredSecond(utc("2024-03-04", "09:12:38"), stored),
              utc("2024-03-04", "09:12:38"));
    EXPECT_EQ(keepStoredSecond(utc("2024-03-04", "09:12:37"), std::nullopt),
              utc("2024-03-04", "09:12:37"));
}

}  // namespace
}  // namespace quib::cli::testing
