/*
 * Prices a project in two halves that minor() adds: money from tracked seconds and flat money from
 * the dates of a range. Tracked time is the difference of two rounded running totals, and a
 * retainer month the difference of two rounded shares, so neighbouring pieces add up without
 * drift. ProjectHistory supplies the seconds already counted, and entryMinor rebuilds that prior
 * time for one entry before using the same pricing.
 */
#include "model/Earnings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include "model/MoneyMath.hpp"

namespace quib {

namespace {

// 2^63 is exact as a double, while the largest int64_t is not, so the upper bound below is
// exclusive.
constexpr double twoTo63 = 9223372036854775808.0;

std::int64_t milliseconds(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    if (ms >= -twoTo63 && ms < twoTo63) return static_cast<std::int64_t>(ms);
    return seconds < 0 ? money::int64Min : money::int64Max;
}

int daysInMonth(int year, int month) {
    using namespace std::chrono;
    const year_month_day_last last{std::chrono::year{year} /
                                   std::chrono::month{static_cast<unsigned>(month)} /
                                   std::chrono::last};
    return static_cast<int>(static_cast<unsigned>(last.day()));
}

}  // namespace

std::int64_t Earnings::hourlyMinor(std::int64_t rateMinor, double seconds) {
    // Two 64-bit factors can exceed 64 bits, so the product is taken in 128. At 5000 an hour, 90
    // seconds are 90,000 ms: 450,000,000 / 3,600,000 = 125.
    const money::Int128 product =
        static_cast<money::Int128>(rateMinor) * static_cast<money::Int128>(milliseconds(seconds));
    return money::saturate(money::divideHalfEven(product, 3'600'000));
}

double Earnings::countableSeconds(double seconds) {
    return std::isnan(seconds) || seconds < 0 ? 0.0 : seconds;
}

std::int64_t Earnings::timeBasedMinor(const Project& project, double seconds, double priorSeconds) {
    const double s = countableSeconds(seconds);
    // Both running totals would be the same: most projects have no time today, and their
    // money is read every second.
    if (s == 0) return 0;
    const double p = countableSeconds(priorSeconds);
    const std::int64_t rate = project.rateMinor;
    switch (project.billingType) {
        case BillingType::hourly:
            // At 100 an hour, three pieces of 18 seconds have running totals 0, 1 and 2 (0.5 and
            // 1.5 round to even), so they earn 0, 1 and 1; priced alone, each would earn 0.
            return money::saturatingSubtract(hourlyMinor(rate, p + s), hourlyMinor(rate, p));
        case BillingType::cappedHourly: {
            const std::int64_t cap = std::max<std::int64_t>(project.amountMinor, 0);
            // With rate 6000, cap 10000 and one hour already counted, a second hour earns 10000 -
            // 6000 = 4000, and later time earns 0.
            return money::saturatingSubtract(std::min(hourlyMinor(rate, p + s), cap),
                                             std::min(hourlyMinor(rate, p), cap));
        }
        case BillingType::prepaidHours: {
            const double prepaid =
                static_cast<double>(std::max<std::int64_t>(project.prepaidSeconds, 0));
            // With one hour prepaid and half of it used, a further hour is charged for its last
            // half only.
            return money::saturatingSubtract(hourlyMinor(rate, std::max(p + s - prepaid, 0.0)),
                                             hourlyMinor(rate, std::max(p - prepaid, 0.0)));
        }
        case BillingType::monthlyRetainer:
        case BillingType::fixedFee:
        case BillingType::nonBillable:
            return 0;
    }
    return 0;
}

bool Earnings::ticks(BillingType type) {
    return type == BillingType::hourly || type == BillingType::cappedHourly ||
           type == BillingType::prepaidHours;
}

std::optional<Instant> Earnings::archivedAt(const Project& project, const Company* company) {
    std::optional<Instant> result = project.archivedAt;
    if (company != nullptr && company->archivedAt) {
        if (!result || *company->archivedAt < *result) result = company->archivedAt;
    }
    return result;
}

Instant Earnings::nextDay(Instant instant, const Calendar& calendar) {
    // The one-second floor makes the result later than `instant` whatever the calendar returns, so
    // stepping from day to day moves forward.
    return std::max(calendar.startOfNextDay(instant), instant + std::chrono::seconds(1));
}

std::int64_t Earnings::retainerAmount(std::int64_t monthlyMinor, Instant createdAt,
                                      const InstantRange& range, const Calendar& calendar) {
    if (monthlyMinor < 1 || !(range.lower < range.upper)) return 0;
    struct Month {
        int first = 0;
        int last = 0;
        int length = 0;
    };
    std::map<std::pair<int, int>, Month> months;
    Instant day = std::max(calendar.startOfDay(range.lower), calendar.startOfDay(createdAt));
    // A range from noon on the 5th starts counting on the 6th, because the 5th began before it.
    if (day < range.lower) day = nextDay(day, calendar);
    // A day counts when its start lies in the range. Within one month those
    // days run without a gap, so each month is visited once: from its first
    // counted day to its last day, or to the day holding the range's end.
    while (day < range.upper) {
        const CivilDateTime civil = calendar.fields(day);
        Month month{civil.day, daysInMonth(civil.year, civil.month),
                    daysInMonth(civil.year, civil.month)};
        const Instant monthEnd =
            std::max(calendar.startOfNextMonth(day), day + std::chrono::seconds(1));
        if (range.upper < monthEnd) {
            // The range's end is exclusive: an end at midnight on the 11th makes the 10th the last
            // counted day.
            month.last = calendar.fields(range.upper - std::chrono::milliseconds(1)).day;
            day = range.upper;
        } else {
            day = monthEnd;
        }
        const auto key = std::make_pair(civil.year, civil.month);
        auto [found, inserted] = months.try_emplace(key, month);
        // A month met twice widens its entry, so no day is paid twice.
        if (!inserted) {
            found->second.first = std::min(found->second.first, month.first);
            found->second.last = std::max(found->second.last, month.last);
        }
    }
    // The share of the first k days of a month; a whole month earns exactly
    // the amount, and adjacent ranges of one month add up to it.
    auto share = [monthlyMinor](int k, int length) -> std::int64_t {
        if (k < 1 || length < 1) return 0;
        if (k >= length) return monthlyMinor;
        return money::saturate(money::divideHalfEven(static_cast<money::Int128>(monthlyMinor) * k,
                                                     static_cast<money::Int128>(length)));
    };
    std::int64_t total = 0;
    for (const auto& [key, month] : months) {
        // For 1000 in a 31-day month, days 11 to 20 earn 645 - 323 = 322; days 1 to 10 earn 323
        // and days 21 to 31 earn 355, together 1000.
        const std::int64_t earned = money::saturatingSubtract(share(month.last, month.length),
                                                              share(month.first - 1, month.length));
        total = money::saturatingAdd(total, earned);
    }
    return total;
}

std::int64_t Earnings::flatMinor(const Project& project, const InstantRange& range,
                                 const ProjectHistory& history, const Calendar& calendar,
                                 std::optional<Instant> archivedAt) {
    const Instant end = archivedAt && *archivedAt < range.upper ? *archivedAt : range.upper;
    if (!(range.lower < end)) return 0;
    switch (project.billingType) {
        case BillingType::monthlyRetainer:
            return retainerAmount(project.amountMinor, project.createdAt, {range.lower, end},
                                  calendar);
        case BillingType::fixedFee:
            // The whole fee belongs to the range holding the project's first start. The end is
            // exclusive, so of two adjacent ranges only one earns it.
            if (history.firstStartedAt && range.lower <= *history.firstStartedAt &&
                *history.firstStartedAt < end) {
                return project.amountMinor;
            }
            return 0;
        case BillingType::hourly:
        case BillingType::cappedHourly:
        case BillingType::prepaidHours:
        case BillingType::nonBillable:
            return 0;
    }
    return 0;
}

std::int64_t Earnings::minor(const Project& project, double seconds, const InstantRange& range,
                             const ProjectHistory& history, const Calendar& calendar,
                             std::optional<Instant> archivedAt) {
    // `seconds` and `range` are not checked against each other: the first feeds only the
    // time-based part, the second only the flat part.
    return money::saturatingAdd(timeBasedMinor(project, seconds, history.priorSecondsFor(project)),
                                flatMinor(project, range, history, calendar, archivedAt));
}

std::int64_t Earnings::entryMinor(const TimeEntry& entry, const Project& project,
                                  const ProjectHistory& history,
                                  std::span<const TimeEntry> dayEntries, const InstantRange& day,
                                  Instant now, const Calendar& calendar) {
    // For projects that reset monthly, time before the start of the day's month is left out of
    // every sum below.
    const Instant windowStart =
        project.resetsMonthly() ? calendar.startOfMonth(day.lower) : distantPast;
    const InstantRange beforeDay{windowStart, std::max(day.lower, windowStart)};
    const InstantRange untilNow{windowStart, std::max(now, windowStart)};

    // An entry of the day may have begun before midnight, and the history already holds that part.
    // It is taken out of the prior time because this entry is priced in full and earlier ones are
    // added back in full. For 23:00 to 01:00, the hour before midnight leaves the prior time and
    // the entry is priced as two hours.
    double beforeDaySeconds = entry.duration(beforeDay, now);
    double earlierSeconds = 0;
    const std::string entryIdText = entry.id.text();
    for (const TimeEntry& other : dayEntries) {
        if (other.projectId != project.id || other.id == entry.id) continue;
        beforeDaySeconds += other.duration(beforeDay, now);
        // Equal starts are ordered by id text, so of two such entries exactly one counts as prior
        // time for the other.
        const bool earlier = other.startedAt < entry.startedAt ||
                             (other.startedAt == entry.startedAt && other.id.text() < entryIdText);
        if (earlier) earlierSeconds += other.duration(untilNow, now);
    }
    const double prior =
        std::max(history.priorSecondsFor(project) - beforeDaySeconds, 0.0) + earlierSeconds;
    const double seconds = entry.duration(InstantRange{windowStart, distantFuture}, now);
    return timeBasedMinor(project, seconds, prior);
}

}  // namespace quib
