/*
 * Pins the exact wording of the entry sheet: titles, context line, times, durations and the notes
 * about time zones. Each text is made by a static call from an instant, one or more zones and a
 * locale, so the tests share only constants and can run in any order. The notes are optional and
 * come back as nullopt when they would tell the reader nothing new. Expected texts are compared
 * character by character, so any change of wording or spacing shows here.
 */
#include "model/EntrySheetCopy.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

const Calendar copyBerlin("Europe/Berlin");
const Calendar copyLondon("Europe/London");
const Calendar copyTokyo("Asia/Tokyo");

// The result of instant is dereferenced unchecked, so pass only dates and times that exist.
Instant copyUtc(int year, int month, int day, int hour, int minute, int second = 0) {
    return *Calendar::utc().instant(year, month, day, hour, minute, second);
}

TEST(EntrySheetCopyTest, FixedTextsAndTitles) {
    EXPECT_EQ(EntrySheetCopy::title(true), "Add Time Entry");
    EXPECT_EQ(EntrySheetCopy::title(false), "Edit Time Entry");
    EXPECT_EQ(EntrySheetCopy::primaryAction(true), "Add");
    EXPECT_EQ(EntrySheetCopy::primaryAction(false), "Save");
    EXPECT_EQ(EntrySheetCopy::noToDo, "None");
    // A new entry shows its day in place of names, so no company or project is needed.
    EXPECT_EQ(EntrySheetCopy::context(true, std::nullopt, std::nullopt, copyUtc(2025, 3, 3, 9, 0),
                                      Calendar::utc(), "en_GB"),
              "New entry \u00B7 3 Mar 2025");
    EXPECT_EQ(EntrySheetCopy::context(false, "Acme", "Site", copyUtc(2025, 3, 3, 9, 0),
                                      Calendar::utc(), "en_GB"),
              "Acme \u00B7 Site");
    // With only one of the two names the context is empty instead of half a line.
    EXPECT_EQ(EntrySheetCopy::context(false, "Acme", std::nullopt, copyUtc(2025, 3, 3, 9, 0),
                                      Calendar::utc(), "en_GB"),
              "");
}

// Some locale data puts a narrow no-break space before PM in en_US. The expected text has an
// ordinary space, so such a character would fail the comparison.
TEST(EntrySheetCopyTest, TimesUsePlainSpacesAndTheStopNoticeNamesTheEnd) {
    const std::string time =
        EntrySheetCopy::time(copyUtc(2025, 3, 3, 14, 5), Calendar::utc(), "en_US");
    EXPECT_EQ(time, "2:05 PM");
    EXPECT_EQ(
        EntrySheetCopy::stoppedElsewhere(copyUtc(2025, 3, 3, 10, 30), Calendar::utc(), "en_GB"),
        "Stopped at 10:30 while you were editing.");
}

TEST(EntrySheetCopyTest, TheDurationFloorsBothEndsAndAnEndBeforeTheStartIsADash) {
    // Each end is cut to its whole second before subtracting. From .800 to 1.200 is only 400 ms
    // but crosses a second, giving 1s, while .100 to .900 is 800 ms inside one second and gives
    // zero.
    const Instant start = copyUtc(2025, 3, 3, 10, 0);
    EXPECT_EQ(EntrySheetCopy::duration(start + Milliseconds{800}, start + Milliseconds{1200}),
              "1s");
    EXPECT_EQ(EntrySheetCopy::duration(start + Milliseconds{100}, start + Milliseconds{900}),
              "0m 00s");
    EXPECT_EQ(EntrySheetCopy::duration(start, start - Milliseconds{1}), "\u2014");
}

TEST(EntrySheetCopyTest, TheRecordedZoneShowsOnlyWhenItsClockDiffers) {
    // A January instant, so London is on UTC and reads 09:00 while Berlin reads 10:00.
    const Instant nine = copyUtc(2025, 1, 6, 9, 0);
    EXPECT_EQ(EntrySheetCopy::recordedTime(nine, copyLondon, "Europe/Berlin", "en_GB"),
              "09:00 (10:00 Berlin time, where it was recorded)");
    // Berlin and Paris both read 10:00 at this instant. The zone names differ but the clocks do
    // not, so there is no note.
    EXPECT_EQ(EntrySheetCopy::recordedTime(nine, copyBerlin, "Europe/Paris", "en_GB"),
              std::nullopt);
    // A missing zone and an unknown zone name both give no note, not an error.
    EXPECT_EQ(EntrySheetCopy::recordedTime(nine, copyLondon, std::nullopt, "en_GB"), std::nullopt);
    EXPECT_EQ(EntrySheetCopy::recordedTime(nine, copyLondon, "Not/AZone", "en_GB"), std::nullopt);
}

TEST(EntrySheetCopyTest, ARepeatedHourSaysWhichOfTheTwoItIs) {
    // 27 October 2024 in Berlin: 02:30 CEST is 00:30 UTC, 02:30 CET is 01:30 UTC.
    EXPECT_EQ(EntrySheetCopy::repeatedHour(copyUtc(2024, 10, 27, 1, 30), copyBerlin, "en_GB"),
              "02:30 comes twice that night in Europe/Berlin; this is the second (CET).");
    const std::optional<std::string> first =
        EntrySheetCopy::repeatedHour(copyUtc(2024, 10, 27, 0, 30), copyBerlin, "en_GB");
    // Stops the test here if there is no text, since the next line dereferences it.
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("this is the first"), std::string::npos);
    // 09:00 UTC on the day before is 11:00 in Berlin, a time that comes only once.
    EXPECT_EQ(EntrySheetCopy::repeatedHour(copyUtc(2024, 10, 26, 9, 0), copyBerlin, "en_GB"),
              std::nullopt);
}

TEST(EntrySheetCopyTest, TheDaysZoneNamesTheDayWhenItDiffers) {
    // 16:00 on 2 March in London is 01:00 on 3 March in Tokyo.
    EXPECT_EQ(EntrySheetCopy::daysZoneTime(copyUtc(2025, 3, 2, 16, 0), copyLondon, copyTokyo,
                                           "Asia/Tokyo", "en_GB"),
              "Reports shows it 3 Mar 2025 at 01:00 Tokyo time.");
    // 01:00 in London is 10:00 in Tokyo on the same 2 March, so the date is left out.
    EXPECT_EQ(EntrySheetCopy::daysZoneTime(copyUtc(2025, 3, 2, 1, 0), copyLondon, copyTokyo,
                                           "Asia/Tokyo", "en_GB"),
              "Reports shows it at 10:00 Tokyo time.");
    EXPECT_EQ(EntrySheetCopy::daysZoneTime(copyUtc(2025, 3, 2, 1, 0), copyLondon, copyLondon,
                                           "Europe/London", "en_GB"),
              std::nullopt);
}

}  // namespace
}  // namespace quib
