/*
 * Checks the parsers for typed time zones and lengths of time, both on the value they return and
 * on the exact sentence of a refusal. Zone refusals come in two kinds: one carries near names as
 * candidates, the other an example. Length refusals also come as two sentences, one for text that
 * is not a length and one for a length of zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "cli/frame/CLIError.hpp"
#include "cli/input/DurationInput.hpp"
#include "cli/input/InputFailure.hpp"
#include "cli/input/ZoneInput.hpp"

namespace quib::cli {
namespace {

using testing::failure;

bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ParseZone, AcceptsKnownNamesInAnyCase) {
    EXPECT_EQ(parseZone("Europe/London"), "Europe/London");
    // Surrounding spaces are dropped, and the result has the zone list's own spelling, not the
    // typed one.
    EXPECT_EQ(parseZone(" europe/london "), "Europe/London");
    EXPECT_EQ(parseZone("ASIA/KARACHI"), "Asia/Karachi");
}

TEST(ParseZone, OffersNearNamesForANearMiss) {
    struct Near {
        const char* typed;
        const char* expected;
    };
    // One text has two letters swapped, the other lacks its last letter.
    for (const Near& c :
         {Near{"Europe/Lodnon", "Europe/London"}, Near{"Asia/Karach", "Asia/Karachi"}}) {
        SCOPED_TRACE(c.typed);
        const std::optional<CLIError> error = failure([&] { parseZone(c.typed); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), CLIError::Case::invalid);
        EXPECT_EQ(error->message(),
                  "\"" + std::string(c.typed) +
                      "\" is not a time zone; --zone takes a zone name. Near it:");
        // The wanted name has to be among the candidates, in whatever position; their number is
        // capped at five.
        EXPECT_TRUE(holds(error->candidates(), c.expected));
        EXPECT_LE(error->candidates().size(), 5u);
        EXPECT_EQ(error->exitCode(), 1);
    }
}

TEST(ParseZone, RefusesWithAnExampleWhenNothingIsNear) {
    // Europe/London2 is a known name with one character too many, and is still expected to bring
    // no candidates.
    for (const char* typed : {"xx", "Europe/London2", "local"}) {
        SCOPED_TRACE(typed);
        const std::optional<CLIError> error = failure([&] { parseZone(typed); });
        ASSERT_TRUE(error.has_value());
        if (std::string(typed) == "local" && error->kind() == CLIError::Case::invalid) {
            // Whether anything is near "local" depends on the zone list; it is refused.
            continue;
        }
        EXPECT_EQ(error->kind(), CLIError::Case::usage);
        EXPECT_TRUE(error->candidates().empty());
        EXPECT_EQ(error->message(), "\"" + std::string(typed) +
                                        "\" is not a time zone; --zone takes a zone name, like "
                                        "Asia/Karachi or Europe/London.");
    }
}

TEST(ParseDuration, ReadsUnitsAndClockForms) {
    struct Length {
        const char* typed;
        double seconds;
    };
    // Two parts with a colon are hours and minutes, so 1:30 is 5400 seconds and not 90. In the
    // unit form minutes may pass 59, as in 90m, and a zero part is fine while the total is not
    // zero. The largest values have nine digits of hours.
    const Length cases[] = {
        {"1h30m", 5400},
        {"1h 30m", 5400},
        {"1 h 30 m", 5400},
        {"90m", 5400},
        {"45m", 2700},
        {"90s", 90},
        {"1:30", 5400},
        {"0:45", 2700},
        {"1:30:15", 5415},
        {"01h", 3600},
        {"0h30m", 1800},
        {" 2h\t", 7200},
        {"1h1s", 3601},
        {"999999999:59:59", 999999999.0 * 3600 + 3599},
        {"999999999h", 999999999.0 * 3600},
    };
    for (const Length& c : cases) {
        SCOPED_TRACE(c.typed);
        // Compared exactly: these are whole seconds far below 2^53, which a double holds without
        // rounding.
        EXPECT_EQ(parseDuration(c.typed), c.seconds);
    }
}

TEST(ParseDuration, RefusesWithTheLengthOrTheZeroSentence) {
    const auto notALength = [](const std::string& typed) {
        return "\"" + typed +
               "\" is not a length; use 1h30m, 45m, 90s, or H:MM[:SS] (1:30 is an hour and a "
               "half).";
    };
    const auto noTime = [](const std::string& typed) {
        return "\"" + typed + "\" is no time at all; a length is at least a second.";
    };
    // These read as lengths but add up to nothing. The sentence quotes the text as typed, spaces
    // included.
    for (const char* typed : {"0", "000", "0h", "0m0s", "0:00", " 0 "}) {
        SCOPED_TRACE(typed);
        const std::optional<CLIError> error = failure([&] { parseDuration(typed); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), CLIError::Case::usage);
        EXPECT_EQ(error->message(), noTime(typed));
    }
    // Among the rules shown here: units go from large to small without repeats, each number has a
    // lower-case unit, clock minutes take two digits and stay below 60, signs are refused, and a
    // number of ten digits is too long.
    for (const char* typed :
         {"", "  ", "1h30", "30m 1h", "1h1h", "1.5h", "1H", "1d", "h", "1:5", "1:60", ":30",
          "1:", "1:30:00:00", "-1:30", "+1:30", "1:-5", "1234567890s", "1234567890:00"}) {
        SCOPED_TRACE(typed);
        const std::optional<CLIError> error = failure([&] { parseDuration(typed); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), CLIError::Case::usage);
        EXPECT_EQ(error->message(), notALength(typed));
    }
}

}  // namespace
}  // namespace quib::cli
