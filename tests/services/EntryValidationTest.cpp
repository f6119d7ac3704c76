/*
 * Checks the rules for an entry's times and the texts built from them, without a database.
 * Instants are given to the millisecond while several rules work on whole seconds or minutes, so
 * the inputs sit close to those borders. The overlap tests build their values by hand and compare
 * finished sentences, with the calendar and locale passed in so that the result does not depend on
 * the machine.
 */
#include "model/EntryValidation.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"
#include "model/Calendar.hpp"
#include "model/EntryFields.hpp"
#include "model/EntryOverlaps.hpp"

namespace quib {
namespace {

using testing::at;

TEST(EntryValidationTest, ChecksInOrder) {
    using Case = EntryValidation::Case;
    const Instant now = at("2025-03-10 12:00:00.000");
    struct Row {
        std::string start;
        std::optional<std::string> end;
        std::optional<Case> expected;
    };
    // An entry without an end may start exactly at now but not later. With an end, whole seconds
    // count for the length: .200 to .900 of one second is zero, while 00.900 to 01.100 passes
    // although it lasts 200 ms. An end half a second after now is already in the future. The last
    // row starts in the future too, yet having an end it is reported as futureEnd.
    const std::vector<Row> rows{
        {"2025-03-10 12:00:01.000", std::nullopt, Case::startInFuture},
        {"2025-03-10 12:00:00.000", std::nullopt, std::nullopt},
        {"2025-03-10 10:00:00.200", "2025-03-10 10:00:00.900", Case::zeroLength},
        {"2025-03-10 10:00:00.900", "2025-03-10 10:00:01.100", std::nullopt},
        {"2025-03-10 10:00:01.000", "2025-03-10 10:00:00.500", Case::endBeforeStart},
        {"2025-03-10 10:00:00.000", "2025-03-10 12:00:00.500", Case::futureEnd},
        {"2025-03-10 10:00:00.000", "2025-03-10 12:00:00.000", std::nullopt},
        {"2025-03-10 13:00:00.000", "2025-03-10 14:00:00.000", Case::futureEnd},
    };
    for (const Row& row : rows) {
        std::optional<Instant> end;
        if (row.end) end = at(*row.end);
        std::optional<EntryValidation> result = EntryValidation::check(at(row.start), end, now);
        std::optional<Case> got;
        if (result) got = result->value;
        EXPECT_EQ(got, row.expected) << row.start;
    }
    EXPECT_EQ(EntryValidation{Case::zeroLength}.message(), "End is the same as the start");
}

// The end comes first here and the start second. An end in the start's minute stays put, even 20
// seconds before it; one in an earlier minute moves on a day, so 01:15 against a start of 22:30
// becomes 01:15 the next day. An end dated on another day than the start is left alone.
TEST(EntryValidationTest, EndsTypedOnOneDay) {
    const Calendar utc = Calendar::utc();
    EXPECT_EQ(EntryValidation::endRolledPastMidnight(at("2025-03-10 23:59:10.000"),
                                                     at("2025-03-10 23:59:30.000"), utc),
              at("2025-03-10 23:59:30.000"));
    EXPECT_EQ(EntryValidation::endRolledPastMidnight(at("2025-03-10 23:58:59.000"),
                                                     at("2025-03-10 23:59:30.000"), utc),
              at("2025-03-11 23:58:59.000"));
    EXPECT_EQ(EntryValidation::endRolledPastMidnight(at("2025-03-10 01:15:00.000"),
                                                     at("2025-03-10 22:30:00.000"), utc),
              at("2025-03-11 01:15:00.000"));
    EXPECT_EQ(EntryValidation::endRolledPastMidnight(at("2025-03-09 10:00:00.000"),
                                                     at("2025-03-10 11:00:00.000"), utc),
              at("2025-03-09 10:00:00.000"));
    // Here the start comes first. The end must fall on the very next day; two days later does not
    // count.
    EXPECT_TRUE(EntryValidation::endsNextDay(at("2025-03-10 23:00:00.000"),
                                             at("2025-03-11 00:30:00.000"), utc));
    EXPECT_FALSE(EntryValidation::endsNextDay(at("2025-03-10 23:00:00.000"),
                                              at("2025-03-12 00:30:00.000"), utc));
}

TEST(EntryFieldsTest, SameTimeComparesWholeSeconds) {
    EXPECT_TRUE(EntryFields::sameTime(std::nullopt, std::nullopt));
    EXPECT_FALSE(EntryFields::sameTime(at("2025-03-10 10:00:00.000"), std::nullopt));
    EXPECT_TRUE(
        EntryFields::sameTime(at("2025-03-10 10:00:00.100"), at("2025-03-10 10:00:00.900")));
    // These are 100 ms apart but in different seconds, so they differ, while the pair above is 800
    // ms apart and equal.
    EXPECT_FALSE(
        EntryFields::sameTime(at("2025-03-10 10:00:00.900"), at("2025-03-10 10:00:01.000")));
    TimeEntry entry;
    entry.startedAt = at("2025-03-10 10:00:00.100");
    entry.note = "n";
    EntryFields fields(entry);
    EXPECT_EQ(fields.note, std::optional<std::string>("n"));
    // Comparing the whole fields is stricter than sameTime: a shift of 100 ms within one second
    // makes them unequal.
    EntryFields moved = fields;
    moved.startedAt = at("2025-03-10 10:00:00.200");
    EXPECT_NE(fields, moved);
}

// Turns pairs of texts into overlaps on project Website. A title, when given, is named in the
// sentence in place of the project.
EntryOverlaps overlapsOf(std::vector<std::pair<std::string, std::string>> ranges,
                         std::optional<std::string> title = std::nullopt) {
    EntryOverlaps overlaps;
    for (const auto& [from, to] : ranges) {
        overlaps.entries.push_back({Uuid::random(), {at(from), at(to)}});
    }
    overlaps.companyName = "Acme";
    overlaps.projectName = "Website";
    overlaps.planItemTitle = std::move(title);
    return overlaps;
}

TEST(EntryOverlapsTest, Sentences) {
    EXPECT_FALSE(EntryOverlaps::empty().message([](const InstantRange&) { return "x"; }));
    EXPECT_EQ(EntryOverlaps::empty().subject(), "");

    EntryOverlaps one =
        overlapsOf({{"2025-03-10 09:00:00.000", "2025-03-10 09:30:00.000"}}, "Design review");
    EXPECT_EQ(one.message(Calendar::utc(), "en_GB"),
              std::optional<std::string>("Overlaps 09:00\u201309:30 on Design review \u00B7 30m "
                                         "counted twice"));
    EntryOverlaps three = overlapsOf({{"2025-03-10 09:00:00.000", "2025-03-10 09:30:00.000"},
                                      {"2025-03-10 10:00:00.000", "2025-03-10 10:30:00.000"},
                                      {"2025-03-10 11:00:00.000", "2025-03-10 11:05:00.000"}});
    // With several entries the sentence gives their number and the sum, 30 + 30 + 5 minutes, so
    // the range formatter is not called.
    int calls = 0;
    EXPECT_EQ(
        three.message([&](const InstantRange&) {
            ++calls;
            return std::string("?");
        }),
        std::optional<std::string>("Overlaps 3 entries on Website \u00B7 1h 05m counted twice"));
    EXPECT_EQ(calls, 0);
    // 59.9 seconds are cut to 59s, not rounded up to a minute.
    EntryOverlaps brief = overlapsOf({{"2025-03-10 09:00:00.000", "2025-03-10 09:00:59.900"}});
    EXPECT_EQ(brief.message([](const InstantRange&) { return std::string("r"); }),
              std::optional<std::string>("Overlaps r on Website \u00B7 59s counted twice"));
    EntryOverlaps minute = overlapsOf({{"2025-03-10 09:00:00.000", "2025-03-10 09:01:00.000"}});
    EXPECT_EQ(minute.message([](const InstantRange&) { return std::string("r"); }),
              std::optional<std::string>("Overlaps r on Website \u00B7 1m counted twice"));
}

TEST(EntryOverlapsTest, AMorningRangeNamesItsDayPeriodOnce) {
    EntryOverlaps morning = overlapsOf({{"2025-03-10 09:00:00.000", "2025-03-10 10:30:00.000"}});
    std::optional<std::string> text = morning.message(Calendar::utc(), "en_US");
    ASSERT_TRUE(text);
    // Equal first and last positions rule out a second AM in the text.
    EXPECT_EQ(text->find("AM"), text->rfind("AM")) << *text;
    EXPECT_NE(text->find("9:00\u201310:30"), std::string::npos) << *text;
    // From 11:00 to 13:00 the range crosses noon, so both day periods have to appear.
    EntryOverlaps noon = overlapsOf({{"2025-03-10 11:00:00.000", "2025-03-10 13:00:00.000"}});
    std::optional<std::string> across = noon.message(Calendar::utc(), "en_US");
    ASSERT_TRUE(across);
    EXPECT_NE(across->find("AM"), std::string::npos);
    EXPECT_NE(across->find("PM"), std::string::npos);
}

}  // namespace
}  // namespace quib
