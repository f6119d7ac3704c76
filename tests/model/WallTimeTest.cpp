/*
 * Checks the way back from a wall-clock time to instants, and the texts that explain zones to a
 * user. A local time can match no instant, one or two, so the lookup returns a list, and separate
 * sentences explain a skipped or a repeated time. The zone tests cover display names, offsets and
 * two different comparisons of zones. Instants are written in UTC, which makes shifts in the
 * expected values easy to work out.
 */
#include "model/WallTime.hpp"

#include <gtest/gtest.h>

#include "ModelValues.hpp"
#include "model/ZoneText.hpp"

namespace quib {
namespace {

using modeltest::at;

// Keeps the order of the list, so the comparisons also check that the earlier instant comes first.
std::vector<std::string> texts(const std::vector<Instant>& instants) {
    std::vector<std::string> out;
    for (Instant i : instants) out.push_back(storedInstantText(i));
    return out;
}

// An empty expected list means that no instant shows this time: it was skipped, its fields are out
// of range, or the zone is unknown.
struct WallCase {
    int year, month, day, hour, minute, second;
    const char* zone;
    std::vector<std::string> expected;
};

class WallTimes : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallTimes, InstantsThatShowTheTime) {
    const auto& c = GetParam();
    EXPECT_EQ(texts(WallTime::instants(c.year, c.month, c.day, c.hour, c.minute, c.second, c.zone)),
              c.expected);
}

// In Berlin 02:30 is missing on 31 March and comes twice on 27 October, first at UTC+2 (00:30
// UTC), then at UTC+1 (01:30 UTC). Apia left out 30 December 2011 altogether, so midnight on the
// 31st is 10:00 UTC on the 30th. 30 February, hour 24 and second 60 are refused rather than
// carried over into the next day or minute. An unknown zone gives nothing and does not fall back
// to UTC.
INSTANTIATE_TEST_SUITE_P(
    WallTime, WallTimes,
    ::testing::Values(WallCase{2024, 3, 31, 2, 30, 0, "Europe/Berlin", {}},
                      WallCase{2024,
                               10,
                               27,
                               2,
                               30,
                               0,
                               "Europe/Berlin",
                               {"2024-10-27 00:30:00.000", "2024-10-27 01:30:00.000"}},
                      WallCase{2024, 7, 1, 12, 0, 0, "Europe/Berlin", {"2024-07-01 10:00:00.000"}},
                      WallCase{2024, 3, 10, 2, 30, 0, "America/New_York", {}},
                      WallCase{2024,
                               11,
                               3,
                               1,
                               30,
                               0,
                               "America/New_York",
                               {"2024-11-03 05:30:00.000", "2024-11-03 06:30:00.000"}},
                      WallCase{2011, 12, 30, 0, 0, 0, "Pacific/Apia", {}},
                      WallCase{2011, 12, 30, 12, 0, 0, "Pacific/Apia", {}},
                      WallCase{2011, 12, 30, 23, 59, 59, "Pacific/Apia", {}},
                      WallCase{2011, 12, 31, 0, 0, 0, "Pacific/Apia", {"2011-12-30 10:00:00.000"}},
                      WallCase{2024, 2, 30, 10, 0, 0, "UTC", {}},
                      WallCase{2024, 2, 30, 10, 0, 0, "Asia/Tokyo", {}},
                      WallCase{2024, 1, 1, 24, 0, 0, "Europe/Berlin", {}},
                      WallCase{2024, 1, 1, 10, 60, 0, "Europe/Berlin", {}},
                      WallCase{2024, 1, 1, 10, 0, 60, "Europe/Berlin", {}},
                      WallCase{2024, 7, 1, 12, 0, 0, "Mars/Base", {}}));

TEST(WallTime, ClockTimeOnTheDayOfAnotherInstant) {
    Calendar berlin("Europe/Berlin");
    // 02:30 local (taken from a January instant) on 2024-10-27: comes twice.
    auto result =
        WallTime::instants(at("2024-01-05 01:30:00.000"), at("2024-10-27 12:00:00.000"), berlin);
    EXPECT_EQ(texts(result),
              (std::vector<std::string>{"2024-10-27 00:30:00.000", "2024-10-27 01:30:00.000"}));
    // The same clock time falls into the gap on 31 March. The first instant supplies the time of
    // day and the second the date, both read in the calendar's zone.
    EXPECT_TRUE(
        WallTime::instants(at("2024-01-05 01:30:00.000"), at("2024-03-31 12:00:00.000"), berlin)
            .empty());
}

TEST(WallTime, SkippedSentences) {
    // The hours in the ending come from the zone's change on that day, not from the time asked
    // for.
    EXPECT_EQ(WallTime::skipped("02:30", "2024-03-31", "Europe/Berlin"),
              "02:30 does not exist on 2024-03-31 in Europe/Berlin: the clocks went forward from "
              "02:00 to 03:00.");
    EXPECT_EQ(WallTime::skipped("02:30", "2024-03-10", "America/New_York"),
              "02:30 does not exist on 2024-03-10 in America/New_York: the clocks went forward "
              "from 02:00 to 03:00.");
    EXPECT_EQ(WallTime::skipped("10:00", "2011-12-30", "Pacific/Apia"),
              "10:00 does not exist on 2011-12-30 in Pacific/Apia: the whole day was skipped.");
    // No three numbers, or no forward change that day: no ending.
    EXPECT_EQ(WallTime::skipped("02:30", "someday", "Europe/Berlin"),
              "02:30 does not exist on someday in Europe/Berlin.");
    // On this day the clocks go back, and a backward change skips nothing, so the sentence has no
    // ending.
    EXPECT_EQ(WallTime::skipped("02:30", "2024-10-27", "Europe/Berlin"),
              "02:30 does not exist on 2024-10-27 in Europe/Berlin.");
    EXPECT_EQ(WallTime::skipped("02:30", "2024-07-01", "Europe/Berlin"),
              "02:30 does not exist on 2024-07-01 in Europe/Berlin.");
}

TEST(WallTime, RepeatedSentence) {
    std::string sentence = WallTime::repeated("02:30", "2024-10-27", at("2024-10-27 00:30:00.000"),
                                              at("2024-10-27 01:30:00.000"), "Europe/Berlin");
    // Only the beginning and the end are compared, which leaves the zone's short name in the
    // brackets open; the New York check below does pin it.
    EXPECT_TRUE(sentence.starts_with(
        "02:30 comes twice on 2024-10-27 in Europe/Berlin; this is the second ("))
        << sentence;
    // The suggested text carries the offset of the first instant, so it can mean just one of the
    // two: 02:30 at +02:00 is 00:30 UTC.
    EXPECT_TRUE(sentence.ends_with("). For the first, give 2024-10-27T02:30:00+02:00."))
        << sentence;
    EXPECT_EQ(WallTime::repeated("01:30", "2024-11-03", at("2024-11-03 05:30:00.000"),
                                 at("2024-11-03 06:30:00.000"), "America/New_York"),
              "01:30 comes twice on 2024-11-03 in America/New_York; this is the second (EST). For "
              "the first, give 2024-11-03T01:30:00-04:00.");
}

TEST(WallTime, SignedOffset) {
    EXPECT_EQ(WallTime::signedOffset(7200), "+02:00");
    EXPECT_EQ(WallTime::signedOffset(-12600), "-03:30");
    EXPECT_EQ(WallTime::signedOffset(0), "+00:00");
    // 19,859 seconds are 5 hours, 30 minutes and 59 seconds. The seconds are cut off, not rounded
    // up to 31 minutes.
    EXPECT_EQ(WallTime::signedOffset(19859), "+05:30");
}

TEST(ZoneText, CitiesNamesAndLabels) {
    // The city is the part after the last slash, with underscores turned into spaces. An
    // identifier without a slash is used whole.
    EXPECT_EQ(ZoneText::city("America/Argentina/Buenos_Aires"), "Buenos Aires");
    EXPECT_EQ(ZoneText::city("Europe/Paris"), "Paris");
    EXPECT_EQ(ZoneText::city("Etc/Zulu"), "UTC");
    EXPECT_EQ(ZoneText::city("EST"), "EST");
    EXPECT_EQ(ZoneText::label("Europe/Paris"), "Paris time");
    EXPECT_EQ(ZoneText::label("America/New_York"), "New York time");
    EXPECT_EQ(ZoneText::label("EST"), "EST time");
    for (const char* utc : {"Etc/UTC", "GMT", "Zulu", "UTC", "Universal"}) {
        EXPECT_EQ(ZoneText::label(utc), "UTC") << utc;
    }
    // The last part alone decides that this is UTC, even behind an unknown region.
    EXPECT_EQ(ZoneText::label("Foo/UTC"), "UTC");
    // Names for UTC are folded into one; other identifiers stay complete, unlike in the city.
    EXPECT_EQ(ZoneText::name("Etc/Universal"), "UTC");
    EXPECT_EQ(ZoneText::name("Europe/Paris"), "Europe/Paris");
}

TEST(ZoneText, Offsets) {
    Instant winter = at("2024-01-15 12:00:00.000");
    Instant summer = at("2024-07-15 12:00:00.000");
    EXPECT_EQ(ZoneText::offset("UTC", winter), "UTC");
    // London in January has no offset, so it reads the same as UTC itself. Minutes appear only
    // when they are not zero.
    EXPECT_EQ(ZoneText::offset("Europe/London", winter), "UTC");
    EXPECT_EQ(ZoneText::offset("Europe/Paris", summer), "UTC+2");
    EXPECT_EQ(ZoneText::offset("America/New_York", winter), "UTC\u22125");
    EXPECT_EQ(ZoneText::offset("Asia/Kolkata", winter), "UTC+5:30");
    EXPECT_EQ(ZoneText::offset("America/St_Johns", winter), "UTC\u22123:30");
    // January is summer in the southern hemisphere, so Chatham has its larger offset under the
    // variable named winter.
    EXPECT_EQ(ZoneText::offset("Pacific/Chatham", winter), "UTC+13:45");
    EXPECT_EQ(ZoneText::offset("Pacific/Chatham", summer), "UTC+12:45");
}

TEST(ZoneText, SameClock) {
    Instant winter = at("2024-01-15 12:00:00.000");
    Instant summer = at("2024-07-15 12:00:00.000");
    // Two absent zones count as the same clock, but an absent zone never matches a named one here.
    EXPECT_TRUE(ZoneText::sameClock(std::nullopt, std::nullopt, winter));
    EXPECT_FALSE(ZoneText::sameClock(std::nullopt, "Europe/Paris", winter));
    EXPECT_FALSE(ZoneText::sameClock("Europe/Paris", std::nullopt, winter));
    EXPECT_TRUE(ZoneText::sameClock("Europe/Paris", "Europe/Berlin", winter));
    EXPECT_TRUE(ZoneText::sameClock("America/New_York", "America/Toronto", summer));
    // Paris and Lagos are both at UTC+1 in January, yet this is false: an equal offset at the
    // given instant is not enough, since the two part in summer.
    EXPECT_FALSE(ZoneText::sameClock("Europe/Paris", "Africa/Lagos", winter));
    EXPECT_FALSE(ZoneText::sameClock("Europe/Paris", "Africa/Lagos", summer));
    EXPECT_FALSE(ZoneText::sameClock("Europe/Paris", "Mars/Base", winter));
}

TEST(ZoneText, Differs) {
    Instant winter = at("2024-01-15 12:00:00.000");
    Instant summer = at("2024-07-15 12:00:00.000");
    EXPECT_FALSE(ZoneText::differs(std::nullopt, "Africa/Lagos", summer));
    // An absent or unknown zone does not count as different, so there is no difference to report.
    EXPECT_FALSE(ZoneText::differs("Mars/Base", "Africa/Lagos", summer));
    // Identifiers are case-sensitive: in lower case this one is treated like an unknown zone,
    // while the proper spelling on the next line differs.
    EXPECT_FALSE(ZoneText::differs("europe/paris", "Africa/Lagos", summer));
    EXPECT_TRUE(ZoneText::differs("Europe/Paris", "Africa/Lagos", summer));
    // Here the offset at the instant decides. In January both are at UTC+1, so they do not differ,
    // although sameClock is false for the same pair and instant; the two are not opposites.
    EXPECT_FALSE(ZoneText::differs("Europe/Paris", "Africa/Lagos", winter));
}

}  // namespace
}  // namespace quib
