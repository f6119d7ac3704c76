/*
 * Pins how a project's billing type turns tracked seconds and ranges of instants into money in
 * minor units. Time-based money is the running total after a piece minus the running total before
 * it, so caps, prepaid hours and rounding carry over from piece to piece. Flat money comes from a
 * retainer's covered days or a fixed fee's first start, and ends at the archive instant. The
 * project history supplies what was tracked before a range, and pricing a single entry adds the
 * earlier entries of the same day to it.
 */
#include "model/Earnings.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ModelValues.hpp"
#include "model/MoneyMath.hpp"

namespace quib {
namespace {

using modeltest::at;

Instant day(std::string_view date) {
    return at(std::string(date) + " 00:00:00.000");
}

// The fixed id is the one entry() gives its entries, so they count as this project's work. The
// creation date lies before the 2024 ranges used here and therefore does not trim a retainer.
Project earningsProject(BillingType type, std::int64_t rate, std::int64_t amount = 0,
                        std::int64_t prepaid = 0, std::optional<CapReset> reset = std::nullopt) {
    Project p;
    p.id = *Uuid::parse("00000000-0000-0000-0000-0000000000A1");
    p.billingType = type;
    p.rateMinor = rate;
    p.amountMinor = amount;
    p.prepaidSeconds = prepaid;
    p.capReset = reset;
    p.createdAt = day("2020-01-01");
    return p;
}

TEST(Earnings, HourlyMoneyRoundsHalfToEven) {
    struct Case {
        std::int64_t rate;
        double seconds;
        std::int64_t minor;
    };
    // Two roundings follow each other. Seconds first become whole milliseconds, where 0.0005 s
    // counts as 1 ms and 0.0004 s as none; then the money rounds half to even. At a rate of 1,
    // 1800 s is 0.5 and gives 0, 5400 s is 1.5 and gives 2, and 9000 s is 2.5 and gives 2.
    const Case cases[] = {
        {5000, 3600, 5000}, {10000, 1, 3},        {1, 1800, 0},         {1, 5400, 2},
        {1, 9000, 2},       {3600000, 0.0005, 1}, {3600000, 0.0004, 0}, {10000, -3600, -10000},
        {0, 3600, 0},       {-6000, 1800, -3000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Earnings::hourlyMinor(c.rate, c.seconds), c.minor)
            << c.rate << " per hour for " << c.seconds << " s";
    }
}

TEST(Earnings, HourlyMoneySaturates) {
    // Milliseconds beyond int64_t are held at its bounds before the rate applies.
    EXPECT_EQ(Earnings::hourlyMinor(3'600'000, 1e300), money::int64Max);
    // At 3,600,000 per hour one millisecond earns exactly 1, so the result shows the held
    // millisecond count itself.
    EXPECT_EQ(Earnings::hourlyMinor(3'600'000, -1e300), money::int64Min);
    EXPECT_EQ(Earnings::hourlyMinor(3'600'000, std::nan("")), money::int64Max);
    // The exact quotient has a fraction of about 0.22, so integer division agrees with rounding
    // half to even.
    EXPECT_EQ(Earnings::hourlyMinor(1, 1e300), money::int64Max / 3'600'000 + 0);
    // A product beyond int64_t is held at its bounds after it.
    EXPECT_EQ(Earnings::hourlyMinor(money::int64Max, 7200), money::int64Max);
    EXPECT_EQ(Earnings::hourlyMinor(money::int64Min, 7200), money::int64Min);
}

TEST(Earnings, TimeBasedMoneyIsTheDifferenceOfRunningTotals) {
    struct Case {
        Project project;
        double seconds;
        double prior;
        std::int64_t minor;
    };
    const Project hourly = earningsProject(BillingType::hourly, 10000);
    // The cap of 25000 is used up after 2.5 hours, or 9000 s.
    const Project capped = earningsProject(BillingType::cappedHourly, 10000, 25000);
    // The first 36000 s, ten hours, are prepaid and earn nothing.
    const Project prepaid = earningsProject(BillingType::prepaidHours, 10000, 0, 36000);
    // With 7200 s before it, the capped hour has only 25000 - 20000 = 5000 left to earn. The
    // prepaid piece of 7200 s after 32400 s spends its first hour on the last prepaid one and is
    // paid for the second. Negative or not-a-number seconds earn nothing, a negative prior counts
    // as 0, a negative cap leaves nothing to earn, and negative prepaid time counts as none.
    const Case cases[] = {
        {hourly, 1, 0, 3},
        {hourly, 1, 1, 3},  // H(2) - H(1) = 6 - 3
        {hourly, 3600, 0, 10000},
        {hourly, -5, 0, 0},
        {hourly, std::nan(""), 0, 0},
        {hourly, 3600, -100, 10000},
        {capped, 3600, 7200, 5000},
        {capped, 3600, 10800, 0},
        {capped, 36000, 0, 25000},
        {earningsProject(BillingType::cappedHourly, 10000, -5), 3600, 0, 0},
        {prepaid, 7200, 32400, 10000},
        {prepaid, 3600, 0, 0},
        {prepaid, 3600, 36000, 10000},
        {earningsProject(BillingType::prepaidHours, 10000, 0, -100), 3600, 0, 10000},
        {earningsProject(BillingType::monthlyRetainer, 10000, 5000), 3600, 0, 0},
        {earningsProject(BillingType::fixedFee, 10000, 5000), 3600, 0, 0},
        {earningsProject(BillingType::nonBillable, 10000), 3600, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Earnings::timeBasedMinor(c.project, c.seconds, c.prior), c.minor)
            << rawName(c.project.billingType) << " " << c.seconds << " after " << c.prior;
    }
    // Pieces priced one after another add up to the money of their sum.
    std::int64_t total = 0;
    double prior = 0;
    // Each piece starts where the one before ended, so the intermediate running totals cancel out.
    // The pieces come to 12404 s and cross the cap at 9000 s on the way, so both sides of the
    // comparison reach 25000.
    for (double piece : {0.4, 1.7, 1799.9, 3600.0, 2.0, 7000.0}) {
        total += Earnings::timeBasedMinor(capped, piece, prior);
        prior += piece;
    }
    EXPECT_EQ(total, Earnings::timeBasedMinor(capped, prior, 0));
    EXPECT_TRUE(Earnings::ticks(BillingType::prepaidHours));
    EXPECT_FALSE(Earnings::ticks(BillingType::fixedFee));
}

TEST(Earnings, PriorSecondsFollowTheCapReset) {
    // The first number is the seconds tracked over the project's life before the range, the second
    // those since the month began. The range starts on the first of April, so the month has none.
    const ProjectHistory history{7200, 0, std::nullopt};
    const Calendar utc;
    const InstantRange range{day("2024-04-01"), day("2024-04-02")};
    // An absent cap reset counts over the project's whole life, like never.
    for (auto reset : {std::optional<CapReset>(), std::optional(CapReset::never)}) {
        const Project capped = earningsProject(BillingType::cappedHourly, 10000, 25000, 0, reset);
        EXPECT_EQ(Earnings::minor(capped, 3600, range, history, utc, std::nullopt), 5000);
    }
    const Project monthly =
        earningsProject(BillingType::cappedHourly, 10000, 25000, 0, CapReset::monthly);
    // The monthly cap is untouched at the start of April, so the hour earns its full 10000 instead
    // of the 5000 left under a lifetime cap.
    EXPECT_EQ(Earnings::minor(monthly, 3600, range, history, utc, std::nullopt), 10000);
}

TEST(Earnings, RetainerProratesByCoveredDays) {
    struct Case {
        std::string_view lower;
        std::string_view upper;
        std::string_view created;
        std::int64_t minor;
    };
    // In April each day is worth 30000 / 30 = 1000. A day counts when its midnight lies in the
    // half-open range, which explains both the late beginning and the late end below. The creation
    // day is the exception: it counts whole even when the project was made at 13:00, so April 15
    // to 30 gives 16 days. Empty and reversed ranges earn nothing, as does a range that ends
    // before creation.
    const Case cases[] = {
        {"2024-04-01 00:00:00.000", "2024-05-01 00:00:00.000", "2020-01-01 00:00:00.000", 30000},
        {"2024-04-10 00:00:00.000", "2024-04-20 00:00:00.000", "2020-01-01 00:00:00.000", 10000},
        {"2024-04-01 00:00:00.000", "2024-05-01 00:00:00.000", "2024-04-15 13:00:00.000", 16000},
        // A range that begins after midnight does not count its first day.
        {"2024-04-01 09:00:00.000", "2024-05-01 00:00:00.000", "2020-01-01 00:00:00.000", 29000},
        // One that ends after midnight counts its last day.
        {"2024-04-01 00:00:00.000", "2024-04-20 09:00:00.000", "2020-01-01 00:00:00.000", 20000},
        // 14 of 31 days of March is 13548.39, then all of April's first half.
        {"2024-03-15 00:00:00.000", "2024-04-16 00:00:00.000", "2020-01-01 00:00:00.000",
         30000 - 13548 + 15000},
        {"2024-04-01 00:00:00.000", "2024-04-01 00:00:00.000", "2020-01-01 00:00:00.000", 0},
        {"2024-04-10 00:00:00.000", "2024-04-01 00:00:00.000", "2020-01-01 00:00:00.000", 0},
        {"2024-04-01 00:00:00.000", "2024-05-01 00:00:00.000", "2024-06-01 00:00:00.000", 0},
        {"2024-01-01 00:00:00.000", "2025-01-01 00:00:00.000", "2020-01-01 00:00:00.000",
         12 * 30000},
    };
    const Calendar utc;
    for (const auto& c : cases) {
        EXPECT_EQ(Earnings::retainerAmount(30000, at(c.created), {at(c.lower), at(c.upper)}, utc),
                  c.minor)
            << c.lower << " to " << c.upper;
    }
    EXPECT_EQ(
        Earnings::retainerAmount(0, day("2020-01-01"), {day("2024-04-01"), day("2024-05-01")}, utc),
        0);
}

TEST(Earnings, RetainerSharesRoundHalfToEvenAndTelescope) {
    const Calendar utc;
    // 1 over 30 days: 15 days is 0.5, which rounds to 0; the rest of the
    // month still makes the whole amount.
    const InstantRange firstHalf{day("2024-04-01"), day("2024-04-16")};
    const InstantRange secondHalf{day("2024-04-16"), day("2024-05-01")};
    EXPECT_EQ(Earnings::retainerAmount(1, day("2020-01-01"), firstHalf, utc), 0);
    EXPECT_EQ(Earnings::retainerAmount(1, day("2020-01-01"), secondHalf, utc), 1);
    std::int64_t total = 0;
    // One day's share is 3333.3. Rounding each day by itself would give 30 * 3333 = 99,990; taking
    // differences of the rounded running totals recovers the missing 9.
    for (int d = 1; d <= 30; ++d) {
        const Instant start = day("2024-04-01") + std::chrono::days(d - 1);
        total += Earnings::retainerAmount(99'999, day("2020-01-01"),
                                          {start, start + std::chrono::days(1)}, utc);
    }
    EXPECT_EQ(total, 99'999);
    // Sums over many months hold at the int64_t bound.
    EXPECT_EQ(Earnings::retainerAmount(money::int64Max, day("2020-01-01"),
                                       {day("2024-01-01"), day("2024-03-01")}, utc),
              money::int64Max);
}

TEST(Earnings, RetainerOverAnOpenEndedRange) {
    // The open ends are ordinary finite instants. The lower one lies long before creation, so the
    // creation day is what limits the range, and the 1200 months from April 2024 to March 2124
    // include one partial month.
    EXPECT_EQ(storedInstantText(distantPast), "0001-01-01 00:00:00.000");
    EXPECT_EQ(storedInstantText(distantFuture), "4001-01-01 00:00:00.000");
    // From the creation day (the 15th of a 30-day month) on: 16 for April
    // 2024, then 30 for every month up to March 2124.
    EXPECT_EQ(Earnings::retainerAmount(30, at("2024-04-15 13:00:00.000"),
                                       {distantPast, at("2124-04-01 00:00:00.000")}, Calendar()),
              16 + 30 * (100 * 12 - 1));
}

TEST(Earnings, RetainerDaysAreCutInTheCalendarsZone) {
    // With 31000 for 31 days, one day is worth 1000, so a single lost day is visible. Days have to
    // be counted on the calendar: this March lasts 743 hours, which divided by 24 falls short of
    // 31.
    const Calendar berlin("Europe/Berlin");
    const Instant marchStart = *berlin.instant(2024, 3, 1);
    const Instant aprilStart = *berlin.instant(2024, 4, 1);
    // March 2024 in Berlin has a 23-hour day; the month still earns the amount.
    EXPECT_EQ(Earnings::retainerAmount(31000, day("2020-01-01"), {marchStart, aprilStart}, berlin),
              31000);
    // Midnight in UTC is 01:00 in Berlin: the first day no longer counts there.
    EXPECT_EQ(
        Earnings::retainerAmount(31000, day("2020-01-01"), {day("2024-03-01"), aprilStart}, berlin),
        30000);
}

TEST(Earnings, FlatMoneyStopsAtTheArchiveInstant) {
    const Calendar utc;
    Project retainer = earningsProject(BillingType::monthlyRetainer, 0, 30000);
    const InstantRange april{day("2024-04-01"), day("2024-05-01")};
    const ProjectHistory none;
    EXPECT_EQ(Earnings::flatMinor(retainer, april, none, utc, std::nullopt), 30000);
    EXPECT_EQ(Earnings::flatMinor(retainer, april, none, utc, day("2024-03-20")), 0);
    // The archive instant cuts the range at noon on April 10. That day's midnight is still inside,
    // so ten days are paid.
    EXPECT_EQ(Earnings::flatMinor(retainer, april, none, utc, at("2024-04-10 12:00:00.000")),
              10000);

    retainer.archivedAt = at("2024-04-20 12:00:00.000");
    Company company;
    company.archivedAt = at("2024-04-10 12:00:00.000");
    // The earlier of the project's and the company's archive instants applies, here April 10
    // before April 20. A null company leaves only the project's own, and with neither set there is
    // none.
    EXPECT_EQ(Earnings::archivedAt(retainer, &company), company.archivedAt);
    EXPECT_EQ(Earnings::archivedAt(retainer, nullptr), retainer.archivedAt);
    company.archivedAt = day("2024-05-10");
    EXPECT_EQ(Earnings::archivedAt(retainer, &company), retainer.archivedAt);
    EXPECT_EQ(Earnings::archivedAt(earningsProject(BillingType::hourly, 1), nullptr), std::nullopt);

    // Hourly work has no flat part.
    EXPECT_EQ(Earnings::flatMinor(earningsProject(BillingType::hourly, 10000), april, none, utc,
                                  std::nullopt),
              0);
}

TEST(Earnings, AFixedFeeCountsInTheRangeOfTheFirstStart) {
    const Calendar utc;
    const Project fee = earningsProject(BillingType::fixedFee, 0, 120000);
    // The third field is the first start of work on the project, which alone decides the range
    // that gets the fee.
    const ProjectHistory history{0, 0, at("2024-04-05 10:00:00.000")};
    struct Case {
        InstantRange range;
        std::int64_t minor;
    };
    // The range ending exactly at the first start misses it and the one beginning there holds it,
    // so adjoining ranges count the fee once between them.
    const Case cases[] = {
        {{day("2024-04-01"), day("2024-05-01")}, 120000},
        {{day("2024-03-01"), at("2024-04-05 10:00:00.000")}, 0},
        {{at("2024-04-05 10:00:00.000"), day("2024-04-06")}, 120000},
        {{day("2024-05-01"), day("2024-06-01")}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Earnings::flatMinor(fee, c.range, history, utc, std::nullopt), c.minor);
        // The tracked hour changes nothing, because time on a fixed fee earns no money of its own.
        EXPECT_EQ(Earnings::minor(fee, 3600, c.range, history, utc, std::nullopt), c.minor);
    }
    EXPECT_EQ(Earnings::flatMinor(fee, {day("2024-04-01"), day("2024-05-01")}, ProjectHistory{},
                                  utc, std::nullopt),
              0);
    // Archived on April 2, before the first start on April 5, so the fee is not earned.
    EXPECT_EQ(Earnings::flatMinor(fee, {day("2024-04-01"), day("2024-05-01")}, history, utc,
                                  day("2024-04-02")),
              0);
}

// Without an end the entry stays open. The id is a parameter because it settles the order of
// entries that start together.
TimeEntry entry(std::string_view id, std::string_view start, std::optional<std::string_view> end) {
    TimeEntry e;
    e.id = *Uuid::parse(id);
    e.projectId = *Uuid::parse("00000000-0000-0000-0000-0000000000A1");
    e.startedAt = at(start);
    if (end) e.endedAt = at(*end);
    return e;
}

TEST(Earnings, AnEntryOfTheDayCountsTheEarlierEntriesAsPrior) {
    const Calendar utc;
    // At 6000 per hour the cap of 10000 is full after 100 minutes, so the second hour earns 4000
    // and later time nothing.
    const Project capped =
        earningsProject(BillingType::cappedHourly, 6000, 10000, 0, CapReset::never);
    const InstantRange today{day("2024-05-01"), day("2024-05-02")};
    const Instant now = at("2024-05-01 18:00:00.000");
    const std::vector<TimeEntry> entries{
        entry("00000000-0000-0000-0000-000000000002", "2024-05-01 09:00:00.000",
              "2024-05-01 10:00:00.000"),
        entry("00000000-0000-0000-0000-000000000001", "2024-05-01 10:00:00.000",
              "2024-05-01 11:00:00.000"),
        entry("00000000-0000-0000-0000-000000000003", "2024-05-01 10:00:00.000", std::nullopt),
    };
    const ProjectHistory none;
    // The start time is compared before the id: this entry has a larger id than the next but began
    // an hour earlier, so its prior is 0.
    EXPECT_EQ(Earnings::entryMinor(entries[0], capped, none, entries, today, now, utc), 6000);
    EXPECT_EQ(Earnings::entryMinor(entries[1], capped, none, entries, today, now, utc), 4000);
    // Same start: the smaller id text comes first.
    EXPECT_EQ(Earnings::entryMinor(entries[2], capped, none, entries, today, now, utc), 0);

    // An hour from before the day has used 6000 of the cap, which leaves 4000 for the day's first
    // entry.
    const ProjectHistory hourBefore{3600, 0, std::nullopt};
    EXPECT_EQ(Earnings::entryMinor(entries[0], capped, hourBefore, entries, today, now, utc), 4000);

    // An entry that began before the day: its part before the day is already
    // in the history and is not counted twice.
    const TimeEntry overnight = entry("00000000-0000-0000-0000-000000000009",
                                      "2024-04-30 23:00:00.000", "2024-05-01 01:00:00.000");
    const std::vector<TimeEntry> withOvernight{overnight};
    // The hour in the history is the entry's own part before midnight. Both hours are priced from
    // a prior of 0, giving 12000 held at the cap of 10000; counting that hour again as prior would
    // leave 4000.
    EXPECT_EQ(Earnings::entryMinor(overnight, capped, hourBefore, withOvernight, today, now, utc),
              10000);
    // Entries of other projects do not count.
    Project other = capped;
    other.id = *Uuid::parse("00000000-0000-0000-0000-0000000000FF");
    // With no entry of this project ahead of it, the hour earns the full 6000 rather than 4000.
    EXPECT_EQ(Earnings::entryMinor(entries[1], other, none, entries, today, now, utc), 6000);
}

TEST(Earnings, AnEntryOfAMonthlyCapCountsFromTheMonthsStart) {
    const Calendar utc;
    // The same overnight entry earns 10000 when the cap has no reset, because both of its hours
    // count there.
    const Project monthly =
        earningsProject(BillingType::cappedHourly, 6000, 10000, 0, CapReset::monthly);
    const InstantRange firstOfMay{day("2024-05-01"), day("2024-05-02")};
    const TimeEntry overnight = entry("00000000-0000-0000-0000-000000000009",
                                      "2024-04-30 23:00:00.000", "2024-05-01 01:00:00.000");
    const std::vector<TimeEntry> entries{overnight};
    // Only the hour in May counts, after a month prior of 0.
    EXPECT_EQ(Earnings::entryMinor(overnight, monthly, ProjectHistory{3600, 0, std::nullopt},
                                   entries, firstOfMay, at("2024-05-01 12:00:00.000"), utc),
              6000);
}

}  // namespace
}  // namespace quib
