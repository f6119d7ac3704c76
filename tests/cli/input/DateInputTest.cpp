/*
 * Checks how typed dates and times become instants, and which exact sentence answers text that
 * can't be read. Most tests go through parseDateTime with a fixed zone and a fixed "now", so
 * results don't depend on the machine's clock. Expected instants are written with explicit offsets
 * and read by internetAt, which keeps them independent of the calendar under test. Refusals are
 * caught as a CLIError and compared word for word. Later tests call the smaller steps in dateinput
 * directly, where a shape that doesn't fit gives back nullopt or the unchanged text instead of an
 * error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "cli/frame/CLIError.hpp"
#include "cli/input/DateInput.hpp"
#include "cli/input/InputFailure.hpp"
#include "model/WallTime.hpp"

namespace quib::cli {
namespace {

// EXPECT_TRUE doesn't stop the caller, so value_or supplies a default Instant where value() would
// throw on an empty optional. A mistyped literal is then reported with its text while the
// remaining cases still run.
Instant internetAt(const char* internet) {
    const std::optional<Instant> instant = parseInternetDateTime(internet);
    EXPECT_TRUE(instant.has_value()) << internet;
    return instant.value_or(Instant{});
}

// New York: 2026-03-08 02:00-03:00 is skipped, 2026-11-01 01:00-02:00 comes twice.
const Calendar newYork("America/New_York", 2);
// Two days after the spring change, so relative days cross it: "-2d 5pm" lands on 2026-03-08 after
// the jump, at -04:00, while "-9d 9:00" lands on 2026-03-01, still at -05:00.
const Instant newYorkNow = internetAt("2026-03-10T12:00:00-04:00");

using testing::failure;

// Expected when no anchor is given, so it doesn't offer a bare time. The typed text is quoted
// untrimmed: " 9:30" keeps its leading blank.
std::string shortSentence(const std::string& text) {
    return "\"" + text +
           "\" is not a date and time; use \"YYYY-MM-DD HH:MM\", \"yesterday 09:00\" or "
           "\"-2d 5pm\".";
}

// The counterpart of shortSentence for calls with an anchor, where "HH:MM" or "5pm" alone would
// have been readable.
std::string longSentence(const std::string& text) {
    return "\"" + text +
           "\" is not a date and time; use \"YYYY-MM-DD HH:MM\", \"yesterday 09:00\", \"-2d "
           "5pm\", or a bare \"HH:MM\" or \"5pm\" for a time that day.";
}

// Expected once the text carries an offset or Z, with or without an anchor. It also covers
// well-shaped text that names no real moment, such as 2026-02-30T10:00Z.
std::string offsetSentence(const std::string& text) {
    return "\"" + text +
           "\" is not a date and time; with an offset it is written 2026-10-05T11:00:00+05:00 "
           "(or with Z), on a day and at a time that exist.";
}

// Both sides are compared as instants, not as text, so expected may use any offset: 11:00 at
// +05:00 matches 06:00Z.
struct Accepted {
    const char* typed;
    const char* expected;
};

// An offset in the text overrides the calendar's zone: 11:00-03:30 is 14:30Z even though newYork
// is passed. Fractions of a second are dropped, after a point or a comma alike. A lower-case "t"
// is accepted only along with an offset; without one the same letter is refused in
// RefusesWithTheSentenceThatFits. In the twelve-hour form 12am is 00:00 and 12pm is 12:00.
TEST(ParseDateTime, ReadsTheTypedForms) {
    const Accepted cases[] = {
        {"2026-03-10 09:15", "2026-03-10T09:15:00-04:00"},
        {"2026-03-10T09:15", "2026-03-10T09:15:00-04:00"},
        {"2026-03-10  09:15", "2026-03-10T09:15:00-04:00"},
        {"2026-03-10 9:15", "2026-03-10T09:15:00-04:00"},
        {" \t2026-03-10 09:15 ", "2026-03-10T09:15:00-04:00"},
        {"2026-03-10 09:15:07", "2026-03-10T09:15:07-04:00"},
        {"2026-03-01 09:15", "2026-03-01T09:15:00-05:00"},
        {"2026-10-05T11:00:00+05:00", "2026-10-05T06:00:00Z"},
        {"2026-10-05 11:00+0500", "2026-10-05T06:00:00Z"},
        {"2026-10-05T11:00+05", "2026-10-05T06:00:00Z"},
        {"2026-10-05t11:00-03:30", "2026-10-05T14:30:00Z"},
        {"2026-10-05T11:00:00.75Z", "2026-10-05T11:00:00Z"},
        {"2026-10-05T11:00:00,5z", "2026-10-05T11:00:00Z"},
        {"yesterday 09:00", "2026-03-09T09:00:00-04:00"},
        {"Yesterday 9am", "2026-03-09T09:00:00-04:00"},
        {"today 17:30", "2026-03-10T17:30:00-04:00"},
        {"TODAY 5:30:15 PM", "2026-03-10T17:30:15-04:00"},
        {"-1d 09:00", "2026-03-09T09:00:00-04:00"},
        {"-0d 9:00", "2026-03-10T09:00:00-04:00"},
        {"-9d 9:00", "2026-03-01T09:00:00-05:00"},
        {"2026-03-01 5pm", "2026-03-01T17:00:00-05:00"},
        {"-2d 5 pm", "2026-03-08T17:00:00-04:00"},
        {"2026-03-10 12am", "2026-03-10T00:00:00-04:00"},
        {"2026-03-10 12pm", "2026-03-10T12:00:00-04:00"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.typed);
        // No anchor, no place for notes, and false for the last argument, which makes a skipped
        // time an error instead of converting it.
        EXPECT_EQ(parseDateTime(c.typed, newYork, std::nullopt, newYorkNow, nullptr, false),
                  internetAt(c.expected));
    }
}

// The anchor's day, March 5, differs from today, March 10, and has another offset, so using the
// wrong day would show. The anchor serves bare times only: "yesterday 8am" still counts from now
// and gives March 9, not March 4.
TEST(ParseDateTime, ReadsABareTimeOnTheAnchorsDay) {
    const Instant anchor = internetAt("2026-03-05T10:00:00-05:00");
    const Accepted cases[] = {
        {"5pm", "2026-03-05T17:00:00-05:00"},           {"17:30", "2026-03-05T17:30:00-05:00"},
        {"9:30", "2026-03-05T09:30:00-05:00"},          {"12am", "2026-03-05T00:00:00-05:00"},
        {"12pm", "2026-03-05T12:00:00-05:00"},          {"9:05:30 AM", "2026-03-05T09:05:30-05:00"},
        {"yesterday 8am", "2026-03-09T08:00:00-04:00"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(parseDateTime(c.typed, newYork, anchor, newYorkNow, nullptr, false),
                  internetAt(c.expected));
    }
}

TEST(ParseDateTime, RefusesWithTheSentenceThatFits) {
    // The anchored flag decides which sentence is due: "tomorrow 9:00" appears twice, with the
    // short sentence unanchored and the long one anchored. The sentences about offsets and about
    // too many days don't depend on it.
    struct Refused {
        const char* typed;
        bool anchored;
        std::string sentence;
    };
    const Refused cases[] = {
        {"2026-03-10t09:15", false, shortSentence("2026-03-10t09:15")},
        {"2026-03-10 09:15:60", false, shortSentence("2026-03-10 09:15:60")},
        {"2026-03-10 24:00", false, shortSentence("2026-03-10 24:00")},
        {"2026-02-30 10:00", false, shortSentence("2026-02-30 10:00")},
        // A count of days the form does not take is named, not mistaken for another form.
        {"-10000d 9:00", false,
         "\"-10000d 9:00\" goes back more than 9999 days; give a day that far back as "
         "YYYY-MM-DD."},
        {"-99999d 9am", true,
         "\"-99999d 9am\" goes back more than 9999 days; give a day that far back as "
         "YYYY-MM-DD."},
        {"-d 9:00", false, shortSentence("-d 9:00")},
        {"tomorrow 9:00", false, shortSentence("tomorrow 9:00")},
        {"5pm", false, shortSentence("5pm")},
        {"17:30", false, shortSentence("17:30")},
        {" 9:30", false, shortSentence(" 9:30")},
        {"", false, shortSentence("")},
        {"0am", true, longSentence("0am")},
        {"13pm", true, longSentence("13pm")},
        {"5:5pm", true, longSentence("5:5pm")},
        {"tomorrow 9:00", true, longSentence("tomorrow 9:00")},
        {"2026-03-10t09:15", true, longSentence("2026-03-10t09:15")},
        {"2026-10-05T11:00+19:00", false, offsetSentence("2026-10-05T11:00+19:00")},
        {"2026-02-30T10:00Z", false, offsetSentence("2026-02-30T10:00Z")},
        {"2026-10-05 11:00 +05:00", true, offsetSentence("2026-10-05 11:00 +05:00")},
        {"2026-10-05T24:00Z", false, offsetSentence("2026-10-05T24:00Z")},
    };
    const Instant anchor = internetAt("2026-03-05T10:00:00-05:00");
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<CLIError> error = failure([&] {
            // The explicit optional gives both branches of the conditional one type; a plain
            // Instant and nullopt have none in common.
            parseDateTime(c.typed, newYork,
                          c.anchored ? std::optional<Instant>(anchor) : std::nullopt, newYorkNow,
                          nullptr, false);
        });
        // ASSERT, not EXPECT, because the lines below dereference error; a case that wrongly
        // succeeds ends the test here.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), CLIError::Case::usage);
        EXPECT_EQ(error->message(), c.sentence);
        EXPECT_EQ(error->exitCode(), 1);
    }
}

// Clocks jump from 02:00 to 03:00, so 02:30 names no moment that day. The refusal must leave the
// notes empty even though a place for them was passed.
TEST(ParseDateTime, RefusesATimeTheClocksSkipped) {
    TimeNotes notes;
    const std::optional<CLIError> error = failure([&] {
        parseDateTime("2026-03-08 02:30", newYork, std::nullopt, newYorkNow, &notes, false);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), CLIError::Case::usage);
    EXPECT_EQ(error->message(),
              "02:30 does not exist on 2026-03-08 in America/New_York: the clocks went forward "
              "from 02:00 to 03:00.");
    EXPECT_TRUE(notes.lines.empty());

    // A bare time on the day of the change goes the same way.
    const std::optional<CLIError> bare = failure([&] {
        // The anchor lies on the day of the change while now is two days later, so the gap is met
        // only if the anchor's day is used.
        parseDateTime("2:30:15am", newYork, internetAt("2026-03-08T12:00:00-04:00"), newYorkNow,
                      &notes, false);
    });
    ASSERT_TRUE(bare.has_value());
    // The 41 characters stop just before the zone's name. They show that "2:30:15am" is reported
    // in padded 24-hour form, with the seconds kept because they were typed.
    EXPECT_EQ(bare->message().substr(0, 41), "02:30:15 does not exist on 2026-03-08 in ");
}

// With true as the last argument the gap is bridged: 02:30 at -05:00 is 07:30Z, which the clocks
// show as 03:30 at -04:00.
TEST(ParseDateTime, ConvertsASkippedTimeWhenAskedToAndWritesNoNote) {
    TimeNotes notes;
    const Instant instant =
        parseDateTime("2026-03-08 02:30", newYork, std::nullopt, newYorkNow, &notes, true);
    // Read with the offset in force before the change: 02:30 EST is 03:30 EDT.
    EXPECT_EQ(instant, internetAt("2026-03-08T03:30:00-04:00"));
    EXPECT_TRUE(notes.lines.empty());
}

// 01:30 happens first at -04:00 (05:30Z) and again at -05:00 (06:30Z); the later one is taken.
// Both calls share one TimeNotes, so reading the same text twice must not add a second line.
TEST(ParseDateTime, TakesTheSecondOfARepeatedTimeWithOneNote) {
    TimeNotes notes;
    const Instant first =
        parseDateTime("2026-11-01 01:30", newYork, std::nullopt, newYorkNow, &notes, false);
    const Instant again =
        parseDateTime("2026-11-01 01:30", newYork, std::nullopt, newYorkNow, &notes, false);
    EXPECT_EQ(first, internetAt("2026-11-01T01:30:00-05:00"));
    EXPECT_EQ(again, first);
    // Must hold before lines[0] is read, hence ASSERT.
    ASSERT_EQ(notes.lines.size(), 1u);
    // The note names both candidates, the earlier instant first and then the one taken.
    EXPECT_EQ(notes.lines[0],
              WallTime::repeated("01:30", "2026-11-01", internetAt("2026-11-01T01:30:00-04:00"),
                                 first, "America/New_York"));

    TimeNotes quiet;
    // The last argument silences the note but doesn't change the choice: it is still the second
    // 01:30.
    EXPECT_EQ(parseDateTime("2026-11-01 01:30", newYork, std::nullopt, newYorkNow, &quiet, true),
              first);
    EXPECT_TRUE(quiet.lines.empty());
}

// Blanks around the day are ignored when reading but kept when quoting, as " 0001-01-01" shows.
// Whether the day exists is settled before its range: 0000-02-30 is "not a day", while 0000-01-01
// is a day outside the range.
TEST(ParseDay, AcceptsReportableDaysOnly) {
    EXPECT_EQ(parseDay(" 2026-03-10 ").string(), "2026-03-10");
    EXPECT_EQ(parseDay("1000-01-01").string(), "1000-01-01");
    EXPECT_EQ(parseDay("9999-12-31").string(), "9999-12-31");
    // Both tails begin with the closing quote, since the expected message is an opening quote, the
    // typed text and then the tail.
    const std::string notADay = "\" is not a day; use YYYY-MM-DD.";
    const std::string outside =
        "\" lands outside the days Quib can report, 1000-01-01 to 9999-12-31.";
    const std::pair<const char*, std::string> cases[] = {
        {"2026-3-10", notADay},  {"", notADay},           {"2026-02-29", notADay},
        {"yesterday", notADay},  {"0000-02-30", notADay}, {"0999-12-31", outside},
        {"0226-12-29", outside}, {" 0001-01-01", outside}, {"0000-01-01", outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::optional<CLIError> error = failure([&] { parseDay(c.first); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), CLIError::Case::usage);
        EXPECT_EQ(error->message(), "\"" + std::string(c.first) + c.second);
    }
}

// Both ends of the range are inclusive, down to the last second of 9999-12-31.
TEST(ParseDateTime, RefusesATimeOutsideTheReportableDays) {
    const Calendar utc = Calendar::utc();
    const Instant now = internetAt("2026-12-30T12:00:00Z");
    EXPECT_EQ(parseDateTime("1000-01-01 00:00", utc, std::nullopt, now, nullptr, false),
              internetAt("1000-01-01T00:00:00Z"));
    EXPECT_EQ(parseDateTime("9999-12-31 23:59:59", utc, std::nullopt, now, nullptr, false),
              internetAt("9999-12-31T23:59:59Z"));
    // The day counts in the calendar's zone: 1000-01-01 begins five hours later in New York.
    EXPECT_EQ(parseDateTime("1000-01-01 00:00", newYork, std::nullopt, now, nullptr, false),
              internetAt("1000-01-01T04:56:02Z"));
    // 375,102 days back from 2026-12-30 is 1000-01-01; one more is the day before it.
    for (const char* typed :
         {"0226-12-29 09:00", "0999-12-31 23:59", "0226-12-29T09:00:00Z", "1000-01-01T03:00:00Z",
          "0001-01-01 5pm", "-375103d 09:00", "-99999999999999999999d 09:00"}) {
        // Text with an offset is judged by its day in the calendar too: 1000-01-01T03:00:00Z is
        // still 22:03:58 on 0999-12-31 in New York. The longest day count doesn't fit a signed
        // 64-bit integer and must still be answered as outside the range.
        SCOPED_TRACE(typed);
        const std::optional<CLIError> error =
            failure([&] { parseDateTime(typed, newYork, std::nullopt, now, nullptr, false); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), CLIError::Case::usage);
        EXPECT_EQ(error->message(), "\"" + std::string(typed) +
                                        "\" lands outside the days Quib can report, 1000-01-01 "
                                        "to 9999-12-31.");
    }
}

// This count reaches exactly 1000-01-01, which can be reported, so the complaint is about the
// form's limit of 9999 days. One day more, -375103d, gets the "outside" sentence in the test
// above.
TEST(ParseDateTime, ADayOffsetTooLongForTheFormIsNotCalledOutsideWhenItIsNot) {
    const Instant now = internetAt("2026-12-30T12:00:00Z");
    const std::optional<CLIError> error = failure([&] {
        parseDateTime("-375102d 09:00", Calendar::utc(), std::nullopt, now, nullptr, false);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(),
              "\"-375102d 09:00\" goes back more than 9999 days; give a day that far back as "
              "YYYY-MM-DD.");
}

// A false result doesn't promise that the text can be read: "todays" and "today" without a time
// also give false. Blanks around a bare time don't matter.
TEST(NamesNoDay, TellsBareTimesFromDays) {
    for (const char* typed : {"17:30", "5pm", " 9:00 "}) EXPECT_TRUE(namesNoDay(typed)) << typed;
    for (const char* typed :
         {"yesterday 9:00", "today", "todays", "-1d 9:00", "2026-03-10 9:00", "Today 9am"}) {
        EXPECT_FALSE(namesNoDay(typed)) << typed;
    }
}

// The twelve-hour step takes hours 1 to 12 only and returns padded 24-hour text, with seconds only
// if typed. Text without am or pm, such as "5", is not its form and gives nullopt.
TEST(DateInputSteps, ReadTheirOwnForms) {
    using namespace dateinput;
    EXPECT_EQ(twelveHourTime("5pm"), "17:00");
    EXPECT_EQ(twelveHourTime("9:05:30 AM"), "09:05:30");
    EXPECT_EQ(twelveHourTime("12am"), "00:00");
    EXPECT_EQ(twelveHourTime("11:59pm"), "23:59");
    for (const char* typed : {"0am", "13pm", "5:5pm", "5", "pm", "5:60pm", "1:00:00:00am"}) {
        EXPECT_EQ(twelveHourTime(typed), std::nullopt) << typed;
    }
    EXPECT_EQ(paddedHour("9:30"), "09:30");
    EXPECT_EQ(paddedHour("9:30:15"), "09:30:15");
    EXPECT_EQ(paddedHour("930"), "930");

    // A blank may sit inside the time itself, so splitting can't simply cut at the last one: "5
    // pm" stays whole, and on its own it has no day part.
    const auto [day, time] = splitDayAndTime("-2d   5 pm");
    EXPECT_EQ(day, "-2d");
    EXPECT_EQ(time, "5 pm");
    EXPECT_EQ(splitDayAndTime("5 pm").first, std::nullopt);
    EXPECT_EQ(splitDayAndTime("5 pm").second, "5 pm");

    EXPECT_EQ(parseDayPart("-9999d", newYork, newYorkNow)->string(), "1998-10-24");
    // Five digits are already too many for this step, which answers nullopt; the sentence about
    // 9999 days comes from parseDateTime.
    EXPECT_EQ(parseDayPart("-12345d", newYork, newYorkNow), std::nullopt);
    EXPECT_EQ(parseDayPart("-2x d", newYork, newYorkNow), std::nullopt);
    EXPECT_EQ(parseDayPart("2026-02-30", newYork, newYorkNow), std::nullopt);
}

// These steps match the whole text and trim nothing: a trailing blank fails here, though
// parseDateTime accepts one. The last wall-clock case begins with a full-width 2, so a digit
// outside ASCII doesn't count as a digit.
TEST(DateInputSteps, RefuseNearMissesOfTheirShapes) {
    using namespace dateinput;
    for (const char* typed :
         {"2026-03-10 09:1", "2026-03-10 09:15:0", "2026-03-10 09:15:007", "2026-03-10X09:15",
          "2026/03/10 09:15", "2026-3-10 09:15", "2026-03-10 09-15", "2026-03-10 09:15 ",
          "2026-03-10 09:15Z", "\uFF12026-03-10 09:15"}) {
        EXPECT_EQ(parseWallClock(typed, newYork, nullptr, false), std::nullopt) << typed;
    }
    EXPECT_EQ(parseWallClock("2026-03-10T09:15:07", newYork, nullptr, false),
              internetAt("2026-03-10T09:15:07-04:00"));
    for (const char* typed :
         {"2026-10-05T11:00:00.Z", "2026-10-05T11:00+5", "2026-10-05T11:00+05:0",
          "2026-10-05T11:00+050", "2026-10-05T11:00:5Z", "2026-10-05T11:00ZZ", "2026-10-05T11:00",
          "2026-10-05T11:00+05:00:00", "2026-10-05X11:00Z", "2026-10-05T11:00:00.5.5Z",
          "2026-10-05T1:00Z"}) {
        // An offset is required, and its hours and minutes need two digits each: +05 and +0500 are
        // read elsewhere in these tests, but +5, +050 and +05:0 are not.
        EXPECT_EQ(parseOffsetDateTime(typed), std::nullopt) << typed;
    }
    // 11:00:30 at -01:30 is 12:30:30Z; the ,125 is dropped.
    EXPECT_EQ(parseOffsetDateTime("2026-10-05 11:00:30,125-0130"),
              internetAt("2026-10-05T12:30:30Z"));
    for (const char* typed : {"9:3", "9:30:1", "a:30", "9:30:", "19:30", "9:3015"}) {
        // paddedHour has no failure result. It adds a zero only to a complete one-digit-hour time
        // and hands anything else back untouched, including "19:30", which needs no padding.
        EXPECT_EQ(paddedHour(typed), typed) << typed;
    }
}

// Seconds appear only when asked for. The zone can move the date as well as the hour: 16:05Z on
// March 10 is 01:05 on March 11 in Tokyo.
TEST(TimeTexts, AreFixedFormatInTheCalendarsZone) {
    const Instant instant = internetAt("2026-03-10T16:05:09Z");
    EXPECT_EQ(clockText(instant, newYork), "12:05");
    EXPECT_EQ(clockText(instant, newYork, true), "12:05:09");
    EXPECT_EQ(dateTimeText(instant, newYork), "2026-03-10 12:05");
    EXPECT_EQ(dateTimeText(instant, newYork, true), "2026-03-10 12:05:09");
    const Calendar tokyo("Asia/Tokyo");
    EXPECT_EQ(dateTimeText(instant, tokyo), "2026-03-11 01:05");
    EXPECT_EQ(clockText(internetAt("2026-03-10T23:59:00Z"), Calendar::utc()), "23:59");
}

// Only the zone is replaced; the first weekday, 2, carries over from newYork. An unknown zone name
// or none at all gives back an equal calendar, not an error.
TEST(ZonedCalendar, MovesToAKnownZoneOnly) {
    const Calendar zoned = zonedCalendar(newYork, "Asia/Karachi");
    EXPECT_EQ(zoned.zoneId(), "Asia/Karachi");
    EXPECT_EQ(zoned.firstWeekday(), 2);
    EXPECT_EQ(zonedCalendar(newYork, "Mars/Olympus"), newYork);
    EXPECT_EQ(zonedCalendar(newYork, std::nullopt), newYork);
}

}  // namespace
}  // namespace quib::cli
