#include "services/RecordQueries.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "actionlog/AppDatabase.hpp"
#include "model/Calendar.hpp"

namespace quib {

RecordNotFoundError::RecordNotFoundError(std::string_view table)
    : DatabaseError("No row of " + std::string(table) + " to save: the record no longer exists.",
                    SQLITE_NOTFOUND),
      table_(table) {}

namespace recordupdate {
std::string conflictClause(ConflictResolution resolution) {
    switch (resolution) {
        case ConflictResolution::none:
            return "";
        case ConflictResolution::rollback:
            return "OR ROLLBACK ";
        case ConflictResolution::abort:
            return "OR ABORT ";
        case ConflictResolution::fail:
            return "OR FAIL ";
        case ConflictResolution::ignore:
            return "OR IGNORE ";
        case ConflictResolution::replace:
            return "OR REPLACE ";
    }
    return "";
}
}  // namespace recordupdate

std::string RecordQueries::marks(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text;
}

std::vector<Company> RecordQueries::activeCompanies(Database& db, bool includeArchived) {
    return fetchRecords<Company>(db, includeArchived ? "" : "isArchived = 0", {},
                                 "sortOrder, name");
}

std::vector<Project> RecordQueries::activeProjects(Database& db, bool includeArchived) {
    return fetchRecords<Project>(db, includeArchived ? "" : "isArchived = 0", {},
                                 "sortOrder, name");
}

std::vector<TimeEntry> RecordQueries::overlapping(Database& db, const InstantRange& range) {
    // Led by the end: the entries that end after a day's start are few, while those that
    // start before its end are all of them. The unary plus keeps the planner off the start
    // index, and the row id orders equal starts as that index would.
    return fetchRecords<TimeEntry>(db, "(endedAt IS NULL OR endedAt > ?) AND +startedAt < ?",
                                   {columnValue(range.lower), columnValue(range.upper)},
                                   "+startedAt, rowid");
}

std::vector<TimeEntry> RecordQueries::running(Database& db) {
    return fetchRecords<TimeEntry>(db, "endedAt IS NULL AND agentSession IS NULL", {}, "startedAt");
}

std::vector<TimeEntry> RecordQueries::runningAgentTime(Database& db) {
    return fetchRecords<TimeEntry>(db, "endedAt IS NULL AND agentSession IS NOT NULL", {},
                                   "startedAt");
}

std::vector<TimeEntry> RecordQueries::runningHere(Database& db,
                                                  const std::optional<std::string>& deviceKey) {
    if (deviceKey) {
        return fetchRecords<TimeEntry>(
            db, "endedAt IS NULL AND agentSession IS NULL AND (deviceKey IS NULL OR deviceKey = ?)",
            {columnValue(*deviceKey)}, "startedAt");
    }
    return fetchRecords<TimeEntry>(
        db, "endedAt IS NULL AND agentSession IS NULL AND deviceKey IS NULL", {}, "startedAt");
}

std::vector<PlanItem> RecordQueries::visible(Database& db, const DayKey& day) {
    return fetchRecords<PlanItem>(db, "completedAt IS NULL OR plannedDay = ?",
                                  {columnValue(day.string())}, "sortOrder, createdAt");
}

std::vector<PlanItem> RecordQueries::todosNewestDayFirst(Database& db) {
    // The row id settles ties the same way on every run.
    return fetchRecords<PlanItem>(db, "", {}, "plannedDay DESC, sortOrder, createdAt, rowid");
}

std::vector<PlanItem> RecordQueries::todosNewestDayFirst(AppDatabase& app) {
    return app.read([&] { return todosNewestDayFirst(app.writer()); });
}

std::vector<Company> RecordQueries::companies(AppDatabase& app, bool includeArchived) {
    return app.read([&] { return activeCompanies(app.writer(), includeArchived); });
}

std::vector<Project> RecordQueries::projects(AppDatabase& app, bool includeArchived) {
    return app.read([&] { return activeProjects(app.writer(), includeArchived); });
}

std::vector<TimeEntry> RecordQueries::runningEntries(AppDatabase& app) {
    return app.read([&] { return running(app.writer()); });
}

std::vector<TimeEntry> RecordQueries::entries(AppDatabase& app, const DayKey& day,
                                              const Calendar& calendar) {
    const InstantRange range = day.range(calendar);
    return app.read([&] { return overlapping(app.writer(), range); });
}

std::map<Uuid, ProjectHistory> RecordQueries::projectHistories(AppDatabase& app, Instant before,
                                                               const Calendar& calendar,
                                                               int billingIncrementMinutes) {
    return app.read(
        [&] { return projectHistories(app.writer(), before, calendar, billingIncrementMinutes); });
}

std::map<Uuid, ProjectHistory> RecordQueries::projectHistories(Database& db, Instant before,
                                                               const Calendar& calendar,
                                                               int billingIncrementMinutes) {
    static constexpr std::string_view sql =
        "SELECT projectId,\n"
        "       SUM(CASE WHEN :step > 0 AND endedAt IS NOT NULL AND endedAt <= :start\n"
        "           THEN (MAX(0, CAST(strftime('%s', endedAt) AS INTEGER) - CAST(strftime('%s', "
        "startedAt) AS INTEGER)) + :step - 1) / :step * :step\n"
        "           ELSE MAX(0, CAST(strftime('%s', MIN(COALESCE(endedAt, :start), :start)) AS "
        "INTEGER) - CAST(strftime('%s', startedAt) AS INTEGER))\n"
        "           END) AS priorSeconds,\n"
        "       SUM(CASE WHEN :step > 0 AND endedAt IS NOT NULL AND endedAt <= :monthStart THEN 0\n"
        "           WHEN :step > 0 AND endedAt IS NOT NULL AND endedAt <= :start\n"
        "           THEN MAX(0,\n"
        "                ((MAX(0, CAST(strftime('%s', endedAt) AS INTEGER) - CAST(strftime('%s', "
        "startedAt) AS INTEGER)) + :step - 1) / :step * :step)\n"
        "                - MAX(0, CAST(strftime('%s', MIN(endedAt, :monthStart)) AS INTEGER) - "
        "CAST(strftime('%s', startedAt) AS INTEGER)))\n"
        "           ELSE MAX(0, CAST(strftime('%s', MIN(COALESCE(endedAt, :start), :start)) AS "
        "INTEGER) - CAST(strftime('%s', MAX(startedAt, :monthStart)) AS INTEGER))\n"
        "           END) AS monthPriorSeconds,\n"
        "       MIN(startedAt) AS firstStartedAt\n"
        "FROM time_entry\n"
        "GROUP BY projectId";
    const Instant monthStart = calendar.startOfMonth(before);
    const std::int64_t step =
        billingIncrementMinutes >= 1 ? std::int64_t{billingIncrementMinutes} * 60 : 0;
    Statement statement = db.prepare(sql);
    statement.bind(":start", columnValue(before));
    statement.bind(":monthStart", columnValue(monthStart));
    statement.bind(":step", step);
    std::map<Uuid, ProjectHistory> histories;
    while (statement.step()) {
        const Row row = statement.row();
        ProjectHistory history;
        history.priorSeconds = isNull(row.value("priorSeconds")) ? 0.0 : row.real("priorSeconds");
        history.monthPriorSeconds =
            isNull(row.value("monthPriorSeconds")) ? 0.0 : row.real("monthPriorSeconds");
        if (auto first = row.optionalText("firstStartedAt")) {
            history.firstStartedAt = parseStoredInstant(*first);
        }
        histories[row.uuid("projectId")] = history;
    }
    return histories;
}

namespace {

// Whole seconds since 1970, the fraction dropped towards the past.
std::int64_t wholeSeconds(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

}  // namespace

std::map<Uuid, ProjectHistory> RecordQueries::projectHistories(Database& db,
                                                               const std::vector<Uuid>& projectIds,
                                                               Instant before,
                                                               const Calendar& calendar,
                                                               int billingIncrementMinutes) {
    const Instant monthStart = calendar.startOfMonth(before);
    const std::int64_t step =
        billingIncrementMinutes >= 1 ? std::int64_t{billingIncrementMinutes} * 60 : 0;
    auto rounded = [step](std::int64_t seconds) { return (seconds + step - 1) / step * step; };

    Statement statement = db.prepare(
        "SELECT startedAt, endedAt FROM time_entry WHERE projectId = ? ORDER BY startedAt");
    std::map<Uuid, ProjectHistory> histories;
    for (const Uuid& projectId : projectIds) {
        if (histories.count(projectId)) continue;
        statement.reset();
        statement.bind(1, columnValue(projectId));
        bool found = false;
        std::int64_t prior = 0;
        std::int64_t monthPrior = 0;
        ProjectHistory history;
        while (statement.step()) {
            found = true;
            const std::optional<std::string_view> startText = statement.bytes(0);
            const std::optional<std::string_view> endText = statement.bytes(1);
            const std::optional<Instant> started =
                startText ? parseStoredInstant(*startText) : std::nullopt;
            // Times that do not read add nothing.
            if (!started) continue;
            if (!history.firstStartedAt || *started < *history.firstStartedAt) {
                history.firstStartedAt = started;
            }
            std::optional<Instant> ended;
            if (endText) {
                ended = parseStoredInstant(*endText);
                if (!ended) continue;
            }
            const std::int64_t from = wholeSeconds(*started);
            const std::int64_t until = wholeSeconds(ended && *ended < before ? *ended : before);
            if (step > 0 && ended && *ended <= before) {
                const std::int64_t billed = rounded(std::max<std::int64_t>(0, wholeSeconds(*ended) - from));
                prior += billed;
                if (monthStart < *ended) {
                    const std::int64_t beforeMonth = std::max<std::int64_t>(
                        0, wholeSeconds(std::min(*ended, monthStart)) - from);
                    monthPrior += std::max<std::int64_t>(0, billed - beforeMonth);
                }
            } else {
                prior += std::max<std::int64_t>(0, until - from);
                monthPrior += std::max<std::int64_t>(
                    0, until - wholeSeconds(std::max(*started, monthStart)));
            }
        }
        if (!found) continue;
        history.priorSeconds = static_cast<double>(prior);
        history.monthPriorSeconds = static_cast<double>(monthPrior);
        histories[projectId] = history;
    }
    return histories;
}

void RecordQueries::writeSortOrder(Database& db, std::string_view table,
                                   const std::vector<Uuid>& ids, Instant now) {
    if (table != "company" && table != "project" && table != "plan_item") {
        throw std::logic_error("no sort order in table " + std::string(table));
    }
    const std::string name(table);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto order = static_cast<std::int64_t>(i);
        // The row's own form of the id, which an older version may have written as text.
        const std::optional<ColumnValue> key = storedKey(db, name, "id", columnValue(ids[i]));
        if (!key) continue;
        const std::optional<Row> row =
            db.queryRow("SELECT sortOrder FROM " + name + " WHERE id = ?", {*key});
        if (row && row->integer("sortOrder") == order) continue;
        db.execute("UPDATE " + name + " SET sortOrder = ?, updatedAt = ? WHERE id = ?",
                   {order, columnValue(now), *key});
    }
}

}  // namespace quib
