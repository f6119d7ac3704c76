/*
 * Pins down a calendar day held as yyyy-MM-dd text: how it is parsed, derived from an instant in a
 * calendar's zone, turned into a half-open range of instants and written as JSON. The strict
 * routes, parse and fromJson, refuse text that names no real day, while unchecked takes the text
 * as it is and leaves start and range to cope with it. Expected instants are spelled in UTC, so a
 * local midnight appears with its zone offset taken off.
 */
#include "model/DayKey.hpp"

#include <gtest/gtest.h>

#include "ModelValues.hpp"
#include "model/JsonDecodeError.hpp"

namespace quib {
namespace {

using modeltest::at;

struct DayKeyParseCase {
    std::string text;
    bool accepted;
};

class DayKeyParsing : public ::testing::TestWithParam<DayKeyParseCase> {};

TEST_P(DayKeyParsing, IsStrict) {
    auto key = DayKey::parse(GetParam().text);
    EXPECT_EQ(key.has_value(), GetParam().accepted) << GetParam().text;
    // Accepted text must come back unchanged, which shows that parsing does not normalise; a
    // refused text has no key to compare.
    if (key) {
        EXPECT_EQ(key->string(), GetParam().text);
    }
}

// 2024 is a leap year and 2023 is not, so February 29 exists only in the first. The signed fields
// "+024" and "+2" keep the total length at ten, so they catch a parser that checks the length and
// then reads integers leniently.
INSTANTIATE_TEST_SUITE_P(
    DayKey, DayKeyParsing,
    ::testing::Values(DayKeyParseCase{"2024-02-29", true}, DayKeyParseCase{"2023-02-29", false},
                      DayKeyParseCase{"2024-04-31", false}, DayKeyParseCase{"2024-13-01", false},
                      DayKeyParseCase{"2024-00-10", false}, DayKeyParseCase{"2024-01-00", false},
                      DayKeyParseCase{"2024-12-31", true}, DayKeyParseCase{"0001-01-01", true},
                      DayKeyParseCase{"2024-2-5", false}, DayKeyParseCase{"24-02-05", false},
                      DayKeyParseCase{"2024/02/05", false}, DayKeyParseCase{" 2024-02-05", false},
                      DayKeyParseCase{"2024-02-05 ", false}, DayKeyParseCase{"2024-02-05-", false},
                      DayKeyParseCase{"+024-02-05", false}, DayKeyParseCase{"2024-+2-05", false},
                      // full-width digits
                      DayKeyParseCase{"\uff12\uff10\uff12\uff14-02-05", false},
                      DayKeyParseCase{"", false}, DayKeyParseCase{"2024-02-05\n", false}));

TEST(DayKey, FromAnInstantInTheCalendarsZone) {
    Calendar berlin("Europe/Berlin");
    // Berlin is still at UTC+1 here, so 23:30 UTC is already 00:30 on the next day.
    EXPECT_EQ(DayKey(at("2024-03-30 23:30:00.000"), berlin).string(), "2024-03-31");
    // One instant, two keys: 01:30 UTC is 21:30 the evening before in New York and 03:30 in
    // Berlin.
    Instant instant = at("2024-03-31 01:30:00.000");
    EXPECT_EQ(DayKey(instant, Calendar("America/New_York")).string(), "2024-03-30");
    EXPECT_EQ(DayKey(instant, berlin).string(), "2024-03-31");
    EXPECT_EQ(DayKey::today(berlin, instant), DayKey(instant, berlin));
    // One millisecond before the Unix epoch has a negative count; rounding it toward zero instead
    // of down would give 1970-01-01.
    EXPECT_EQ(DayKey(at("1969-12-31 23:59:59.999"), Calendar()).string(), "1969-12-31");
}

TEST(DayKey, AYearAfter9999IsNotAParsableKey) {
    Instant far = fromUnixSeconds(253402300800);  // 10000-01-01 00:00:00 UTC
    DayKey key(far, Calendar());
    EXPECT_EQ(key.string(), "10000-01-01");
    EXPECT_FALSE(DayKey::parse(key.string()).has_value());
}

TEST(DayKey, RangesFollowClockChanges) {
    Calendar berlin("Europe/Berlin");
    // This midnight falls at UTC+1 and the next at UTC+2, so the day is 23 hours long. The upper
    // bound has to be the next local midnight, not the lower bound plus 24 hours.
    auto spring = DayKey::parse("2024-03-31")->range(berlin);
    EXPECT_EQ(storedInstantText(spring.lower), "2024-03-30 23:00:00.000");
    EXPECT_EQ(storedInstantText(spring.upper), "2024-03-31 22:00:00.000");
    EXPECT_EQ(spring.upper - spring.lower, std::chrono::hours(23));
    auto autumn = DayKey::parse("2024-10-27")->range(berlin);
    EXPECT_EQ(autumn.upper - autumn.lower, std::chrono::hours(25));
    auto plain = DayKey::parse("2024-07-01")->range(berlin);
    EXPECT_EQ(plain.upper - plain.lower, std::chrono::hours(24));
    // Every instant of the range has this key, and the next does not.
    EXPECT_EQ(DayKey(autumn.lower, berlin).string(), "2024-10-27");
    EXPECT_EQ(DayKey(autumn.upper - Milliseconds(1), berlin).string(), "2024-10-27");
    EXPECT_EQ(DayKey(autumn.upper, berlin).string(), "2024-10-28");
}

TEST(DayKey, StartOfAKeyThatNamesNoDay) {
    // Text without a number does not fail: the start falls back to a fixed reference instant, and
    // the range still spans one day from there.
    EXPECT_EQ(DayKey::unchecked("today").start(Calendar()), dayKeyReferenceInstant);
    EXPECT_EQ(storedInstantText(dayKeyReferenceInstant), "2001-01-01 00:00:00.000");
    auto range = DayKey::unchecked("nothing").range(Calendar());
    EXPECT_EQ(range.lower, dayKeyReferenceInstant);
    EXPECT_EQ(range.upper - range.lower, std::chrono::hours(24));
    // Empty pieces are dropped when reading the numbers.
    EXPECT_EQ(storedInstantText(DayKey::unchecked("2024--03-05").start(Calendar())),
              "2024-03-05 00:00:00.000");
}

// A key that names no real date starts the day it rolls over to, at the first instant of
// that day in the zone, even when the zone skips its midnight.
TEST(DayKey, StartOfAKeyRollsOverLeniently) {
    struct Case {
        const char* key;
        const char* zone;
        const char* start;
    };
    // February 30 is one day past the 29th, hence March 1; day 0 of March is the day before March
    // 1; month 13 is January of the next year. Havana's clocks jump from 00:00 to 01:00 on this
    // date, so its first instant is 01:00 at UTC-4, which is 05:00 UTC.
    const Case cases[] = {
        {"2024-02-30", "UTC", "2024-03-01 00:00:00.000"},
        {"2024-03-00", "UTC", "2024-02-29 00:00:00.000"},
        {"2023-12-32", "Europe/Berlin", "2023-12-31 23:00:00.000"},
        {"2024-13-01", "UTC", "2025-01-01 00:00:00.000"},
        {"2024-03-10", "America/Havana", "2024-03-10 05:00:00.000"},
        {"2024-03-31", "Europe/Berlin", "2024-03-30 23:00:00.000"},
        {"0001-01-01", "UTC", "0001-01-01 00:00:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storedInstantText(DayKey::unchecked(c.key).start(Calendar(c.zone))), c.start)
            << c.key << " in " << c.zone;
    }
}

TEST(DayKey, OrdersAndHashesAsText) {
    // Zero-padded fields running from year to day make text order the same as date order.
    EXPECT_LT(*DayKey::parse("2023-12-31"), *DayKey::parse("2024-01-01"));
    EXPECT_EQ(*DayKey::parse("2024-01-01"), DayKey::unchecked("2024-01-01"));
    // Equal keys must hash alike however they were made, or a lookup in a hashed container would
    // miss.
    EXPECT_EQ(std::hash<DayKey>{}(*DayKey::parse("2024-01-01")),
              std::hash<DayKey>{}(DayKey::unchecked("2024-01-01")));
    EXPECT_EQ(DayKey::parse("2024-01-01")->description(), "2024-01-01");
}

TEST(DayKey, CodingForm) {
    DayKey key = *DayKey::parse("2024-03-31");
    EXPECT_EQ(writeJson(key.toJson()), R"({"string":"2024-03-31"})");
    EXPECT_EQ(DayKey::fromJson(key.toJson()), key);
    // A plain catch is used because the error's key and message are examined, not just its type.
    try {
        DayKey::fromJson(Json{{"string", "2024-02-30"}});
        FAIL() << "decoded an impossible day";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.key(), "string");
        EXPECT_STREQ(error.what(), "2024-02-30 is not a yyyy-MM-dd day");
    }
    // A missing member, a number in place of text and a value that is no object all raise the same
    // exception type, so one handler covers them.
    EXPECT_THROW(DayKey::fromJson(Json::object()), JsonDecodeError);
    EXPECT_THROW(DayKey::fromJson(Json{{"string", 20240331}}), JsonDecodeError);
    EXPECT_THROW(DayKey::fromJson(Json::array()), JsonDecodeError);
}

}  // namespace
}  // namespace quib
