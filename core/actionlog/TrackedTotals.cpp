/*
 * Sums tracked and billed seconds per project, for its lifetime and for the current month. `fetch`
 * lets SQL add up the finished entries and loads the running ones as records; `seconds` then adds
 * the running time up to the `now` it is given, without touching the database. Both halves apply
 * the same rounding, so a change to one needs the same change in the other.
 */
#include "actionlog/TrackedTotals.hpp"

#include <algorithm>
#include <cmath>

#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"

namespace quib {

namespace {

// The innermost query measures each entry in whole seconds, the middle one rounds it up to the
// step, the outer one sums per project. Time before the month is taken off the billed length, so
// the rounding falls to the month: with step 900 and a span of 1000, 400 of it this month, billed
// is 1800 and billedMonth is 1800 - 600 = 1200.
constexpr std::string_view finishedSql =
    "SELECT projectId,\n"
    "       SUM(span) AS lifetime,\n"
    "       SUM(monthSpan) AS month,\n"
    "       SUM(billed) AS billedLifetime,\n"
    "       SUM(CASE WHEN monthSpan > 0 THEN MAX(0, billed - (span - monthSpan)) ELSE 0 END) AS "
    "billedMonth\n"
    "FROM (SELECT projectId, span, monthSpan,\n"
    "             CASE WHEN :step > 0 THEN (span + :step - 1) / :step * :step ELSE span END AS "
    "billed\n"
    "      FROM (SELECT projectId,\n"
    "                   MAX(0, CAST(strftime('%s', endedAt) AS INTEGER) - CAST(strftime('%s', "
    "startedAt) AS INTEGER)) AS span,\n"
    "                   MAX(0, CAST(strftime('%s', endedAt) AS INTEGER) - CAST(strftime('%s', "
    "MAX(startedAt, :monthStart)) AS INTEGER)) AS monthSpan\n"
    "            FROM time_entry\n"
    "            WHERE endedAt IS NOT NULL))\n"
    "GROUP BY projectId";

// A null column comes back as none, which lets makeSeconds fall back to the unrounded figure.
std::optional<double> number(const Row& row, std::string_view column) {
    if (isNull(row.value(column))) return std::nullopt;
    return row.real(column);
}

Instant wholeSecond(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant);
}

}  // namespace

TrackedSeconds TrackedTotals::makeSeconds(double lifetime, double month,
                                          std::optional<double> billedLifetime,
                                          std::optional<double> billedMonth) {
    return TrackedSeconds{lifetime, month, billedLifetime.value_or(lifetime),
                          billedMonth.value_or(month)};
}

TrackedTotals TrackedTotals::fetch(Database& db, Instant now, const Calendar& calendar,
                                   int billingIncrementMinutes) {
    TrackedTotals totals;
    totals.monthStart = calendar.startOfMonth(now);
    totals.billingIncrementMinutes = billingIncrementMinutes;
    // Minutes become seconds, widened before the multiplication; an increment below 1 gives 0,
    // which turns rounding off.
    const std::int64_t step =
        billingIncrementMinutes >= 1 ? std::int64_t{billingIncrementMinutes} * 60 : 0;
    Statement statement = db.prepare(finishedSql);
    statement.bind(":monthStart", columnValue(totals.monthStart));
    statement.bind(":step", step);
    while (statement.step()) {
        const Row row = statement.row();
        totals.finished[row.uuid("projectId")] =
            makeSeconds(number(row, "lifetime").value_or(0), number(row, "month").value_or(0),
                        number(row, "billedLifetime"), number(row, "billedMonth"));
    }
    // Kept as records because their length depends on the `now` passed later.
    totals.running = fetchRecords<TimeEntry>(db, "endedAt IS NULL", {}, "startedAt");
    return totals;
}

TrackedSeconds TrackedTotals::seconds(const Uuid& projectId, Instant now,
                                      const Calendar& calendar) const {
    TrackedSeconds sums;
    if (auto found = finished.find(projectId); found != finished.end()) sums = found->second;
    const Instant currentMonth = calendar.startOfMonth(now);
    // The month has turned since the fetch, so the finished month sums belong to an earlier one;
    // the lifetime sums still hold.
    if (currentMonth > monthStart) {
        sums.month = 0;
        sums.billedMonth = 0;
    }
    const std::int64_t increment =
        billingIncrementMinutes >= 1 ? std::int64_t{billingIncrementMinutes} * 60 : 0;
    for (const TimeEntry& entry : running) {
        if (entry.projectId != projectId) continue;
        const Instant end = entry.endedAt.value_or(now);
        const auto spanCount = std::chrono::duration_cast<std::chrono::seconds>(
                                   wholeSecond(end) - wholeSecond(entry.startedAt))
                                   .count();
        // A start later than `now` counts as zero.
        const std::int64_t span = std::max<std::int64_t>(0, spanCount);
        // The upper bound is kept from falling below the lower one.
        const double monthPart =
            entry.duration(InstantRange{currentMonth, std::max(now, currentMonth)}, now);
        std::int64_t billed = span;
        // Integer rounding up: with 900, a span of 901 becomes 1800, while 900 and 0 stay as they
        // are.
        if (increment > 0) billed = (span + increment - 1) / increment * increment;
        sums.lifetime += static_cast<double>(span);
        sums.month += monthPart;
        sums.billedLifetime += static_cast<double>(billed);
        if (monthPart > 0) {
            sums.billedMonth += std::max(
                0.0, static_cast<double>(billed) - (static_cast<double>(span) - monthPart));
        }
    }
    return sums;
}

}  // namespace quib
