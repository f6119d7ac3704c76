#pragma once
// The money rules: what a project earns, in minor units of its currency, for
// tracked seconds, for a range of dates and for one entry of a day. Every
// amount is an exact integer computation; results hold at the int64_t bounds.
#include <cstdint>
#include <optional>
#include <span>

#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/InstantRange.hpp"
#include "model/Project.hpp"
#include "model/ProjectHistory.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"

namespace quib {

struct Earnings {
    // The money of `seconds` at `rateMinor` per hour: the seconds are taken to
    // whole milliseconds (halves away from zero), the product is divided by
    // 3,600,000 and rounded half to even.
    static std::int64_t hourlyMinor(std::int64_t rateMinor, double seconds);

    // The money of `seconds` tracked after `priorSeconds` already counted: the
    // difference of two running totals, so pieces priced one after another add
    // up to the money of their sum, and caps and prepaid hours end at the exact
    // second. Negative or not-a-number seconds count as 0.
    static std::int64_t timeBasedMinor(const Project& project, double seconds, double priorSeconds);

    // The seconds that count toward money and caps: negative or not-a-number ones are 0.
    static double countableSeconds(double seconds);

    // Whether the kind earns by tracked time.
    static bool ticks(BillingType type);

    // The earlier of the project's and the company's archive instants.
    static std::optional<Instant> archivedAt(const Project& project, const Company* company);

    // A monthly amount prorated by the days of each month whose start lies in
    // the range, the creation day counting in full.
    static std::int64_t retainerAmount(std::int64_t monthlyMinor, Instant createdAt,
                                       const InstantRange& range, const Calendar& calendar);

    // Retainer and fixed-fee money in the range, stopping at the archive instant.
    static std::int64_t flatMinor(const Project& project, const InstantRange& range,
                                  const ProjectHistory& history, const Calendar& calendar,
                                  std::optional<Instant> archivedAt);

    // Time-based money for `seconds` after the history's prior time plus the
    // flat money of the range.
    static std::int64_t minor(const Project& project, double seconds, const InstantRange& range,
                              const ProjectHistory& history, const Calendar& calendar,
                              std::optional<Instant> archivedAt);

    // The time-based money of one entry of a day whose history holds the time
    // before the day; the day's other entries of the project that come earlier
    // count as prior time.
    static std::int64_t entryMinor(const TimeEntry& entry, const Project& project,
                                   const ProjectHistory& history,
                                   std::span<const TimeEntry> dayEntries, const InstantRange& day,
                                   Instant now, const Calendar& calendar);

    // The start of the day after the one holding `instant`; never earlier than
    // one second later.
    static Instant nextDay(Instant instant, const Calendar& calendar);
};

}  // namespace quib
