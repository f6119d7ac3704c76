/*
 * Checks the pricing of time entries that are charged one after another against caps and prepaid
 * hours. A ledger starts from the seconds each project had used before the range, and every call
 * to price adds the entry's time to that project's count. The same entry can therefore cost less
 * the second time, and the order of calls within a test matters. Entries are clipped to the range,
 * and for a monthly cap they are cut at month boundaries in the calendar's zone, each month having
 * its own count.
 */
#include "model/PriorTimeLedger.hpp"

#include <gtest/gtest.h>

#include "ModelValues.hpp"

namespace quib {
namespace {

using modeltest::at;

// One id shared by the projects, entries and histories below, so that a history is found for the
// project being priced.
const Uuid projectId = *Uuid::parse("00000000-0000-0000-0000-0000000000A1");

// The rate is per hour in minor units: 6000 means 100 a minute. The amount serves as the cap for
// capped projects, and prepaid is in seconds.
Project ledgerProject(BillingType type, std::int64_t rate, std::int64_t amount = 0,
                      std::int64_t prepaid = 0, std::optional<CapReset> reset = std::nullopt) {
    Project p;
    p.id = projectId;
    p.billingType = type;
    p.rateMinor = rate;
    p.amountMinor = amount;
    p.prepaidSeconds = prepaid;
    p.capReset = reset;
    return p;
}

// Leaving out the end makes a running entry, which is priced up to the "now" passed to price.
TimeEntry entry(std::string_view start, std::optional<std::string_view> end) {
    TimeEntry e;
    e.projectId = projectId;
    e.startedAt = at(start);
    if (end) e.endedAt = at(*end);
    return e;
}

const InstantRange aprilAndMay{at("2024-04-01 00:00:00.000"), at("2024-06-01 00:00:00.000")};
// Serves as "now" and lies after the whole range, so it never shortens an entry.
const Instant later = at("2024-07-01 00:00:00.000");

TEST(PriorTimeLedger, AProjectWithoutHistoryStartsFromZero) {
    PriorTimeLedger ledger({}, aprilAndMay.lower, Calendar());
    // The cap of 9000 is worth an hour and a half. The first hour takes 6000 of it, and the second
    // gets only the 3000 left.
    const Project capped =
        ledgerProject(BillingType::cappedHourly, 6000, 9000, 0, CapReset::monthly);
    EXPECT_EQ(ledger.firstMonth(), at("2024-04-01 00:00:00.000"));
    EXPECT_EQ(ledger.price(entry("2024-04-02 09:00:00.000", "2024-04-02 10:00:00.000"), capped,
                           aprilAndMay, later),
              6000);
    EXPECT_EQ(ledger.price(entry("2024-04-03 09:00:00.000", "2024-04-03 10:00:00.000"), capped,
                           aprilAndMay, later),
              3000);
}

TEST(PriorTimeLedger, AMonthlyCapIsChargedMonthByMonth) {
    const Project monthly =
        ledgerProject(BillingType::cappedHourly, 10000, 10000, 0, CapReset::monthly);
    // The 99999 seconds before the range would use up a cap of one hour many times over. A monthly
    // cap ignores them and counts only the 1800 seconds of the current month.
    std::unordered_map<Uuid, ProjectHistory> histories{{projectId, {99999, 1800, std::nullopt}}};
    PriorTimeLedger ledger(histories, aprilAndMay.lower, Calendar());
    // April's hour after the month's 30 minutes reaches the cap (5000); May's
    // hour starts again from 0 (10000).
    EXPECT_EQ(ledger.price(entry("2024-04-30 23:00:00.000", "2024-05-01 01:00:00.000"), monthly,
                           aprilAndMay, later),
              15000);
    // The cap of May is now used up; April's too.
    EXPECT_EQ(ledger.price(entry("2024-05-02 09:00:00.000", "2024-05-02 10:00:00.000"), monthly,
                           aprilAndMay, later),
              0);
}

TEST(PriorTimeLedger, ACapThatNeverResetsIsChargedInOnePiece) {
    // No reset and an explicit never must behave alike.
    for (auto reset : {std::optional<CapReset>(), std::optional(CapReset::never)}) {
        const Project capped = ledgerProject(BillingType::cappedHourly, 10000, 10000, 0, reset);
        // These 1800 seconds have used 5000 of the cap. The two hours get the remaining 5000, and
        // May brings no new allowance.
        std::unordered_map<Uuid, ProjectHistory> histories{{projectId, {1800, 0, std::nullopt}}};
        PriorTimeLedger ledger(histories, aprilAndMay.lower, Calendar());
        EXPECT_EQ(ledger.price(entry("2024-04-30 23:00:00.000", "2024-05-01 01:00:00.000"), capped,
                               aprilAndMay, later),
                  5000);
    }
}

TEST(PriorTimeLedger, BilledSecondsChangeTheLastMonthsPiece) {
    // The cap is far above anything charged here, so only the billed seconds affect the result.
    const Project monthly =
        ledgerProject(BillingType::cappedHourly, 6000, 1'000'000, 0, CapReset::monthly);
    // 50 minutes in all: 30 in April, worth 3000, and 20 in May, worth 2000.
    const TimeEntry overnight = entry("2024-04-30 23:30:00.000", "2024-05-01 00:20:00.000");
    struct Case {
        std::optional<double> billed;
        std::int64_t minor;
    };
    // The difference between billed and worked seconds goes to the last piece. Billing 3600 for
    // 3000 worked adds 600 to May's 1200, giving 1800 seconds or 3000. Billing 600 would take 2400
    // away from May, so that piece stops at 0 while April keeps its 3000.
    const Case cases[] = {
        {std::nullopt, 3000 + 2000},
        {3600.0, 3000 + 3000},  // rounded up to the hour: the extra 10 minutes go to May
        {600.0, 3000},          // less than May's part: May's piece is 0, never negative
    };
    for (const auto& c : cases) {
        // A new ledger for each case, so that no case counts the time of the one before.
        PriorTimeLedger ledger({}, aprilAndMay.lower, Calendar());
        EXPECT_EQ(ledger.price(overnight, monthly, aprilAndMay, later, c.billed), c.minor);
    }
    PriorTimeLedger ledger({}, aprilAndMay.lower, Calendar());
    const Project hourly = ledgerProject(BillingType::hourly, 6000);
    // An entry in a single piece takes the billed time whole: 50 minutes worked would be 5000, but
    // the billed hour makes 6000.
    EXPECT_EQ(ledger.price(entry("2024-04-02 09:00:00.000", "2024-04-02 09:50:00.000"), hourly,
                           aprilAndMay, later, 3600.0),
              6000);
}

TEST(PriorTimeLedger, PricesOnlyTheTimeInsideTheRange) {
    const Project hourly = ledgerProject(BillingType::hourly, 3600);  // 1 per second
    // One ledger can serve all four checks because a plain hourly price does not depend on earlier
    // time. In the last one, 09:00:00.900 to 10:00:00.100 lasts 3599.2 seconds, but dropping the
    // fraction at each end first gives a full 3600.
    PriorTimeLedger ledger({}, aprilAndMay.lower, Calendar());
    // Begun before the range: priced from the range's start.
    EXPECT_EQ(ledger.price(entry("2024-03-31 23:00:00.000", "2024-04-01 00:10:00.000"), hourly,
                           aprilAndMay, later),
              600);
    // Running: priced up to now.
    EXPECT_EQ(ledger.price(entry("2024-05-31 23:00:00.000", std::nullopt), hourly, aprilAndMay,
                           at("2024-05-31 23:00:30.000")),
              30);
    // Outside the range: nothing.
    EXPECT_EQ(ledger.price(entry("2024-06-02 09:00:00.000", "2024-06-02 10:00:00.000"), hourly,
                           aprilAndMay, later),
              0);
    // Fractions of a second at both ends are dropped.
    EXPECT_EQ(ledger.price(entry("2024-04-02 09:00:00.900", "2024-04-02 10:00:00.100"), hourly,
                           aprilAndMay, later),
              3600);
}

TEST(PriorTimeLedger, PrepaidHoursRunOutInsideTheEntryThatCrossesThem) {
    const Project prepaid = ledgerProject(BillingType::prepaidHours, 6000, 0, 3600);
    PriorTimeLedger ledger({}, aprilAndMay.lower, Calendar());
    // All 40 minutes fit in the prepaid hour, leaving 20 for the next entry.
    EXPECT_EQ(ledger.price(entry("2024-04-02 09:00:00.000", "2024-04-02 09:40:00.000"), prepaid,
                           aprilAndMay, later),
              0);
    // The first 20 minutes use up the prepaid time and the other 20 are charged at 100 a minute.
    EXPECT_EQ(ledger.price(entry("2024-04-02 10:00:00.000", "2024-04-02 10:40:00.000"), prepaid,
                           aprilAndMay, later),
              2000);
}

TEST(PriorTimeLedger, MonthsAreCutInTheCalendarsZone) {
    const Calendar berlin("Europe/Berlin");
    const Project monthly =
        ledgerProject(BillingType::cappedHourly, 10000, 10000, 0, CapReset::monthly);
    // The ledger starts at midnight in Berlin, which is 22:00 UTC on 31 March, so that its first
    // month is a whole local one.
    PriorTimeLedger ledger({}, *berlin.instant(2024, 4, 1), berlin);
    // 23:30 to 00:30 UTC on 30 April is 01:30 to 02:30 on 1 May in Berlin:
    // all of it is in May there, so it is one piece.
    const InstantRange range{*berlin.instant(2024, 4, 1), *berlin.instant(2024, 6, 1)};
    EXPECT_EQ(ledger.price(entry("2024-04-30 23:30:00.000", "2024-05-01 00:30:00.000"), monthly,
                           range, later),
              10000);
    // This is the check that tells the zones apart. Cut in UTC, the first entry would also cost
    // 10000, as 5000 in each month, but May would have 5000 of its cap left. Cut in Berlin, May's
    // cap is already used up.
    EXPECT_EQ(ledger.price(entry("2024-05-02 09:00:00.000", "2024-05-02 10:00:00.000"), monthly,
                           range, later),
              0);
}

TEST(PriorTimeLedger, InterleavedProjectsEachKeepTheirOwnCount) {
    Project capped = ledgerProject(BillingType::cappedHourly, 6000, 9000, 0, CapReset::monthly);
    Project prepaid = ledgerProject(BillingType::prepaidHours, 3600, 0, 3600);  // 1 per second
    // The entries all carry the shared project id, so the separate counts must come from the id of
    // the project passed to price.
    prepaid.id = *Uuid::parse("00000000-0000-0000-0000-0000000000B2");
    std::unordered_map<Uuid, ProjectHistory> histories;
    // Half an hour is used of the 90 minutes the cap is worth, so one more hour reaches it
    // exactly.
    histories[capped.id].monthPriorSeconds = 1800;
    // 3000 of the 3600 prepaid seconds are gone, leaving ten minutes.
    histories[prepaid.id].priorSeconds = 3000;
    PriorTimeLedger ledger(histories, aprilAndMay.lower, Calendar());
    // Captures the ledger by reference, so all the calls below build on the same counts and cannot
    // be reordered freely.
    const auto price = [&](const Project& project, std::string_view start, std::string_view end) {
        return ledger.price(entry(start, end), project, aprilAndMay, later);
    };
    // After half an hour of April before the range.
    EXPECT_EQ(price(capped, "2024-04-02 09:00:00.000", "2024-04-02 10:00:00.000"), 6000);
    // Ten of its 20 minutes are past the prepaid hour.
    EXPECT_EQ(price(prepaid, "2024-04-02 10:00:00.000", "2024-04-02 10:20:00.000"), 600);
    // The cap is reached, then May starts afresh.
    EXPECT_EQ(price(capped, "2024-04-03 09:00:00.000", "2024-04-03 10:00:00.000"), 0);
    // A full hour fits under May's new cap of 9000.
    EXPECT_EQ(price(capped, "2024-05-03 09:00:00.000", "2024-05-03 10:00:00.000"), 6000);
    // Prepaid time does not come back with a new month: it ran out in April, so all ten minutes
    // are charged.
    EXPECT_EQ(price(prepaid, "2024-05-03 10:00:00.000", "2024-05-03 10:10:00.000"), 600);
    // An entry begun in April after May's has been counted still meets April's full cap.
    EXPECT_EQ(price(capped, "2024-04-30 22:00:00.000", "2024-04-30 23:00:00.000"), 0);
}

}  // namespace
}  // namespace quib
