#include "services/TrackedTotals.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <variant>

#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "model/WholeSecond.hpp"
#include "support/Instant.hpp"

namespace quib {

namespace {

// The finished entries in project order; the sums are made below rather than in SQL, where
// every reuse of a computed column parsed both dates again and the totals of years of
// entries spent most of a list's time reading dates.
constexpr std::string_view finishedSql =
    "SELECT projectId, startedAt, endedAt\n"
    "FROM time_entry\n"
    "WHERE endedAt IS NOT NULL\n"
    "ORDER BY projectId";

// Whole seconds since 1970 of a stored time, as SQLite's unixepoch reads it: the usual text
// at once, any other form through SQLite itself; none when it does not read as a time.
class EpochSeconds {
public:
    explicit EpochSeconds(Database& db) : db_(db) {}

    std::optional<std::int64_t> operator()(const Statement& row, int column) {
        if (const auto text = row.bytes(column)) {
            if (auto instant = parseStoredInstant(*text)) {
                return std::chrono::floor<std::chrono::seconds>(*instant)
                    .time_since_epoch()
                    .count();
            }
        }
        if (!other_) other_.emplace(db_.prepare("SELECT unixepoch(?1)"));
        other_->reset();
        other_->bind(1, row.value(column));
        if (!other_->step()) return std::nullopt;
        const DatabaseValue read = other_->value(0);
        const auto* seconds = std::get_if<std::int64_t>(&read);
        return seconds ? std::optional<std::int64_t>(*seconds) : std::nullopt;
    }

private:
    Database& db_;
    std::optional<Statement> other_;
};

}  // namespace

TrackedSeconds TrackedTotals::makeSeconds(double lifetime, double month,
                                          std::optional<double> billedLifetime,
                                          std::optional<double> billedMonth) {
    return TrackedSeconds{lifetime, month, billedLifetime.value_or(lifetime),
                          billedMonth.value_or(month)};
}

namespace {

// Sums of whole seconds, exact; the totals carry them as the reals they always were.
struct Sums {
    std::int64_t lifetime = 0, month = 0, billedLifetime = 0, billedMonth = 0;

    void add(std::int64_t startedAt, std::int64_t endedAt, std::int64_t monthStart,
             std::int64_t step) {
        const std::int64_t span = std::max<std::int64_t>(0, endedAt - startedAt);
        const std::int64_t monthSpan =
            std::max<std::int64_t>(0, endedAt - std::max(startedAt, monthStart));
        const std::int64_t billed = step > 0 ? (span + step - 1) / step * step : span;
        lifetime += span;
        month += monthSpan;
        billedLifetime += billed;
        if (monthSpan > 0) billedMonth += std::max<std::int64_t>(0, billed - (span - monthSpan));
    }

    TrackedSeconds seconds() const {
        return TrackedTotals::makeSeconds(
            static_cast<double>(lifetime), static_cast<double>(month),
            static_cast<double>(billedLifetime), static_cast<double>(billedMonth));
    }
};

std::int64_t stepOf(int billingIncrementMinutes) {
    return billingIncrementMinutes >= 1 ? std::int64_t{billingIncrementMinutes} * 60 : 0;
}

std::int64_t epochOf(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
}

}  // namespace

TrackedTotals TrackedTotals::fetch(Database& db, Instant now, const Calendar& calendar,
                                   int billingIncrementMinutes) {
    TrackedTotals totals;
    totals.monthStart = calendar.startOfMonth(now);
    totals.billingIncrementMinutes = billingIncrementMinutes;
    const std::int64_t step = stepOf(billingIncrementMinutes);
    const std::int64_t monthStart = epochOf(totals.monthStart);
    Statement statement = db.prepare(finishedSql);
    EpochSeconds epochSeconds(db);
    std::optional<std::string> currentKey;  // the project id's bytes as stored
    std::optional<Uuid> currentId;
    Sums sums;
    const auto flush = [&] {
        if (!currentId) return;
        totals.finished[*currentId] = sums.seconds();
    };
    while (statement.step()) {
        const auto key = statement.bytes(0);
        if (!key || !currentKey || *key != *currentKey) {
            flush();
            currentId = Row({"projectId"}, {statement.value(0)}).uuid("projectId");
            currentKey = key ? std::optional<std::string>(*key) : std::nullopt;
            sums = {};
        }
        const auto startedAt = epochSeconds(statement, 1);
        const auto endedAt = epochSeconds(statement, 2);
        if (!startedAt || !endedAt) continue;
        sums.add(*startedAt, *endedAt, monthStart, step);
    }
    flush();
    totals.running = fetchRecords<TimeEntry>(db, "endedAt IS NULL", {}, "startedAt");
    return totals;
}

TrackedTotals TrackedTotals::fetch(Database& db, const std::vector<Uuid>& projectIds, Instant now,
                                   const Calendar& calendar, int billingIncrementMinutes) {
    TrackedTotals totals;
    totals.monthStart = calendar.startOfMonth(now);
    totals.billingIncrementMinutes = billingIncrementMinutes;
    const std::int64_t step = stepOf(billingIncrementMinutes);
    const std::int64_t monthStart = epochOf(totals.monthStart);
    // Answered from the index of every entry's project, start and end alone.
    Statement statement = db.prepare(
        "SELECT startedAt, endedAt FROM time_entry WHERE projectId = ? AND endedAt IS NOT NULL");
    EpochSeconds epochSeconds(db);
    for (const Uuid& projectId : projectIds) {
        if (totals.finished.count(projectId)) continue;
        statement.reset();
        statement.bind(1, columnValue(projectId));
        bool found = false;
        Sums sums;
        while (statement.step()) {
            found = true;
            const auto startedAt = epochSeconds(statement, 0);
            const auto endedAt = epochSeconds(statement, 1);
            if (!startedAt || !endedAt) continue;
            sums.add(*startedAt, *endedAt, monthStart, step);
        }
        if (found) totals.finished[projectId] = sums.seconds();
    }
    totals.running = fetchRecords<TimeEntry>(db, "endedAt IS NULL", {}, "startedAt");
    return totals;
}

TrackedSeconds TrackedTotals::seconds(const Uuid& projectId, Instant now,
                                      const Calendar& calendar) const {
    TrackedSeconds sums;
    if (auto found = finished.find(projectId); found != finished.end()) sums = found->second;
    const Instant currentMonth = calendar.startOfMonth(now);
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
        const std::int64_t span = std::max<std::int64_t>(0, spanCount);
        const double monthPart =
            entry.duration(InstantRange{currentMonth, std::max(now, currentMonth)}, now);
        std::int64_t billed = span;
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
