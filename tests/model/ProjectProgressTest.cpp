/*
 * Checks how ProjectProgress::make measures tracked time against a project's cap or prepaid hours,
 * and how the result is put into words. progressProject builds the billing terms and billed builds
 * the tracked seconds; both go to make with an instant and a calendar, which together fix the
 * current month and the next reset. The returned optional is empty when there is no limit to
 * measure against, so tests read its fields after that has been settled. Money is in minor units
 * and time in seconds, and the limit of a cap is converted between the two through the hourly
 * rate.
 */
#include "model/ProjectProgress.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "ModelValues.hpp"

namespace quib {
namespace {

using modeltest::at;

// Zero stands for "no amount" and "no prepaid hours", which is why both default to it. The three
// integers share a type, so the compiler won't notice swapped arguments: prepaid cases must pass
// an explicit 0 for the amount before the seconds.
Project progressProject(BillingType type, std::int64_t rate, std::int64_t amount = 0,
                        std::int64_t prepaid = 0, std::optional<CapReset> reset = std::nullopt) {
    Project p;
    p.billingType = type;
    p.rateMinor = rate;
    p.amountMinor = amount;
    p.prepaidSeconds = prepaid;
    p.capReset = reset;
    return p;
}

// Fills both lifetime/month pairs with the same numbers, so the result does not depend on which
// pair make reads. The two arguments still differ from each other, which lets a test tell a
// lifetime count from a monthly one.
TrackedSeconds billed(double lifetime, double month) {
    return TrackedSeconds{lifetime, month, lifetime, month};
}

// Midday in the middle of a month, so no time zone offset can push it into January or March.
const Instant february = at("2024-02-14 12:00:00.000");

TEST(ProjectProgress, OnlyCapsAndPrepaidHoursHaveProgress) {
    const Calendar utc;
    // Each project lacks a usable limit: a cap without a rate can't be turned into hours, a cap
    // without an amount has no ceiling, and prepaid time of zero leaves nothing to use up. The
    // other types have no progress even when an amount is set.
    const Project without[] = {
        progressProject(BillingType::cappedHourly, 0, 50000),
        progressProject(BillingType::cappedHourly, 10000, 0),
        progressProject(BillingType::prepaidHours, 10000, 0, 0),
        progressProject(BillingType::hourly, 10000),
        progressProject(BillingType::monthlyRetainer, 0, 50000),
        progressProject(BillingType::fixedFee, 0, 50000),
        progressProject(BillingType::nonBillable, 0),
    };
    // An hour of tracked time is passed in, so an empty result comes from the terms and not from a
    // lack of work.
    for (const auto& p : without) {
        EXPECT_EQ(ProjectProgress::make(p, billed(3600, 3600), february, utc), std::nullopt)
            << rawName(p.billingType);
    }
    // A prepaid project without a rate still shows its hours.
    EXPECT_TRUE(ProjectProgress::make(progressProject(BillingType::prepaidHours, 0, 0, 3600),
                                      billed(60, 60), february, utc));
}

TEST(ProjectProgress, AMonthlyCapIsReachedAtItsAmount) {
    const Calendar utc;
    // 50000 at 10000 an hour buys 5 hours, which is the 18000 seconds expected as the limit.
    const Project capped =
        progressProject(BillingType::cappedHourly, 10000, 50000, 0, CapReset::monthly);
    // The lifetime of 99999 seconds is far beyond the cap. If make counted it instead of the
    // month, the cap would show as exceeded and overSeconds could not be 0.
    const auto reached = ProjectProgress::make(capped, billed(99999, 5 * 3600), february, utc);
    ASSERT_TRUE(reached);
    EXPECT_EQ(reached->kind, ProjectProgress::Kind::cap(CapReset::monthly));
    EXPECT_EQ(reached->limitSeconds, 18000);
    EXPECT_EQ(reached->usedMinor, 50000);
    EXPECT_EQ(reached->limitMinor, 50000);
    // Reaching is inclusive: exactly 18000 of 18000 seconds counts as reached, with nothing over
    // yet.
    EXPECT_TRUE(reached->isReached);
    EXPECT_EQ(reached->fraction(), 1);
    EXPECT_EQ(reached->overSeconds, 0);
    EXPECT_EQ(reached->nextReset, at("2024-03-01 00:00:00.000"));
    EXPECT_EQ(reached->usedText(Currency::usd(), "en_US"), "$500.00 of $500.00 \u00B7 cap reached");
    EXPECT_EQ(reached->detailText(Currency::usd(), "en_US", utc), "resets 1 Mar");

    // One hour past the cap. The money stops at the cap of 50000, and the excess appears solely as
    // 21600 - 18000 = 3600 seconds over.
    const auto over = ProjectProgress::make(capped, billed(99999, 6 * 3600), february, utc);
    EXPECT_EQ(over->usedMinor, 50000);
    EXPECT_EQ(over->overSeconds, 3600);

    const auto halfway = ProjectProgress::make(capped, billed(99999, 9000), february, utc);
    EXPECT_FALSE(halfway->isReached);
    // 9000 of 18000 seconds is exactly one half, which a double holds without error, so plain
    // equality works here.
    EXPECT_EQ(halfway->fraction(), 0.5);
    EXPECT_EQ(halfway->leftSeconds, 9000);
    EXPECT_EQ(halfway->usedText(Currency::usd(), "en_US"), "$250.00 of $500.00 this month");
}

TEST(ProjectProgress, ACapThatNeverResetsCountsTheLifetime) {
    const Calendar utc;
    // An absent reset and an explicit never must behave alike; the kind reported is never for
    // both.
    for (auto reset : {std::optional<CapReset>(), std::optional(CapReset::never)}) {
        const Project capped = progressProject(BillingType::cappedHourly, 10000, 50000, 0, reset);
        // The month is 0 and the lifetime one hour, so a used amount of 10000 can come only from
        // the lifetime.
        const auto progress = ProjectProgress::make(capped, billed(3600, 0), february, utc);
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->kind, ProjectProgress::Kind::cap(CapReset::never));
        EXPECT_EQ(progress->usedMinor, 10000);
        EXPECT_EQ(progress->nextReset, std::nullopt);
        EXPECT_EQ(progress->usedText(Currency::usd(), "en_US"), "$100.00 of $500.00");
        // With no reset day to announce there is no detail line at all, rather than an empty one.
        EXPECT_EQ(progress->detailText(Currency::usd(), "en_US", utc), std::nullopt);
    }
}

TEST(ProjectProgress, PrepaidHoursUsedAndOver) {
    const Calendar utc;
    const Project prepaid = progressProject(BillingType::prepaidHours, 6000, 0, 36000);
    // 40000 - 36000 leaves 4000 seconds over. At 6000 an hour that is 6666.67 minor units, rounded
    // to 6667. Hours inside the prepaid block carry no money, so usedMinor stays 0.
    const auto over = ProjectProgress::make(prepaid, billed(40000, 0), february, utc);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->kind, ProjectProgress::Kind::prepaid());
    EXPECT_TRUE(over->isReached);
    EXPECT_EQ(over->overSeconds, 4000);
    EXPECT_EQ(over->overMinor, 6667);
    EXPECT_EQ(over->usedMinor, 0);
    EXPECT_EQ(over->fraction(), 1);
    // 4000 seconds is 1h 6m 40s; the text drops the odd seconds instead of rounding up to 1h 07m.
    EXPECT_EQ(over->usedText(Currency::usd(), "en_US"), "10h of 10h used \u00B7 1h 06m over");
    EXPECT_EQ(over->detailText(Currency::usd(), "en_US", utc), "$66.67 at $60.00/hr");

    const Project short90 = progressProject(BillingType::prepaidHours, 6000, 0, 5400);
    const auto under = ProjectProgress::make(short90, billed(1800, 0), february, utc);
    ASSERT_TRUE(under);
    EXPECT_FALSE(under->isReached);
    // 1800 / 5400 has no exact binary form, hence the tolerance.
    EXPECT_NEAR(under->fraction(), 1.0 / 3.0, 1e-12);
    EXPECT_EQ(under->usedText(Currency::usd(), "en_US"), "30m of 1.5h used");
    EXPECT_EQ(under->detailText(Currency::usd(), "en_US", utc), "1h 00m left");
}

TEST(ProjectProgress, BadTrackedSecondsCountAsNothing) {
    const Calendar utc;
    const Project prepaid = progressProject(BillingType::prepaidHours, 6000, 0, 3600);
    // NaN compares false with every number, so a simple "less than zero" test would let it through
    // and spoil the fraction and what is left. It has to end up as 0 used and the full 3600 left.
    const auto progress =
        ProjectProgress::make(prepaid, TrackedSeconds{0, 0, std::nan(""), 0}, february, utc);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->usedSeconds, 0);
    EXPECT_EQ(progress->leftSeconds, 3600);
    EXPECT_EQ(progress->fraction(), 0);
    // A negative count is raised to 0, otherwise it would add to the hours left.
    const auto negative =
        ProjectProgress::make(prepaid, TrackedSeconds{0, 0, -50, 0}, february, utc);
    EXPECT_EQ(negative->usedSeconds, 0);
}

TEST(ProjectProgress, ResetDayIsWrittenInTheCalendarsZone) {
    const Calendar tokyo("Asia/Tokyo");
    const Project capped =
        progressProject(BillingType::cappedHourly, 10000, 50000, 0, CapReset::monthly);
    // 20:00 UTC on 29 February is already 1 March in Tokyo.
    const auto progress =
        ProjectProgress::make(capped, billed(0, 0), at("2024-02-29 20:00:00.000"), tokyo);
    ASSERT_TRUE(progress);
    // In Tokyo it is already 05:00 on 1 March, so the running month is March and the next reset is
    // 1 April. The same calendar has to write the day: in UTC that reset still falls on 31 March.
    EXPECT_EQ(progress->detailText(Currency::usd(), "en_US", tokyo), "resets 1 Apr");
    // Midnight on 1 April in Tokyo, nine hours ahead, is 15:00 UTC the day before.
    EXPECT_EQ(progress->nextReset, at("2024-03-31 15:00:00.000"));
}

}  // namespace
}  // namespace quib
