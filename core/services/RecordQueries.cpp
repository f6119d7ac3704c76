#include "services/RecordQueries.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <stdexcept>
#include <utility>
#include <variant>

#include "actionlog/AppDatabase.hpp"
#include "database/ColumnBytes.hpp"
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
    // Sorted here rather than by SQLite, whose sorter would copy every column of every row
    // once more: by start, equal starts by row id.
    Statement statement =
        db.prepare("SELECT " + recordaccess::columnList<TimeEntry>() +
                   ", rowid FROM time_entry WHERE (endedAt IS NULL OR endedAt > ?) AND +startedAt < ?");
    statement.bindAll(std::vector<ColumnValue>{columnValue(range.lower), columnValue(range.upper)});
    std::vector<TimeEntry> read;
    std::vector<std::int64_t> rowIds;
    std::vector<DatabaseValue> slots;
    const std::size_t columns = TimeEntry::columnNames.size();
    while (statement.step()) {
        statement.readValues(slots);
        const auto* rowId = std::get_if<std::int64_t>(&slots.at(columns));
        read.push_back(TimeEntry::fromColumns(std::span(slots).first(columns)));
        rowIds.push_back(rowId ? *rowId : 0);
    }
    // Positions are sorted, not the entries, which are large to move.
    std::vector<std::size_t> order(read.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (read[a].startedAt != read[b].startedAt) return read[a].startedAt < read[b].startedAt;
        return rowIds[a] < rowIds[b];
    });
    std::vector<TimeEntry> entries;
    entries.reserve(read.size());
    for (const std::size_t i : order) entries.push_back(std::move(read[i]));
    return entries;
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

// Stored times read in the order of a project's rows: its entries start and end mostly in
// the month of the one before, so the start of the month of the last time read is kept and
// a time in the same month reads only its day and clock. Answers as parseStoredInstant does.
class StoredTimes {
public:
    std::optional<Instant> read(std::string_view text) {
        if (held_ && text.size() == 23 && text.compare(0, 8, month_, 8) == 0 &&
            text[10] == ' ' && text[13] == ':' && text[16] == ':' && text[19] == '.') {
            const auto digit = [&](std::size_t i) {
                return static_cast<unsigned>(text[i]) - unsigned{'0'};
            };
            const unsigned d[11] = {digit(8),  digit(9),  digit(11), digit(12),
                                    digit(14), digit(15), digit(17), digit(18),
                                    digit(20), digit(21), digit(22)};
            bool digits = true;
            for (const unsigned one : d) digits = digits && one <= 9;
            const unsigned day = d[0] * 10 + d[1];
            const unsigned h = d[2] * 10 + d[3];
            const unsigned mi = d[4] * 10 + d[5];
            const unsigned s = d[6] * 10 + d[7];
            if (digits && day >= 1 && day <= monthLength_ && h <= 23 && mi <= 59 && s <= 59) {
                const std::int64_t ms =
                    (((std::int64_t{day} - 1) * 24 + h) * 60 + mi) * 60'000 +
                    std::int64_t{s} * 1000 + (d[8] * 100 + d[9] * 10 + d[10]);
                return monthStart_ + std::chrono::milliseconds{ms};
            }
        }
        const std::optional<Instant> parsed = parseStoredInstant(text);
        if (parsed) {
            const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(*parsed)};
            text.copy(month_, 8);
            monthStart_ = std::chrono::sys_days{date.year() / date.month() / 1};
            monthLength_ = static_cast<unsigned>(
                std::chrono::year_month_day_last{date.year() / date.month() / std::chrono::last}
                    .day());
            held_ = true;
        }
        return parsed;
    }

private:
    char month_[8] = {};
    Instant monthStart_{};
    unsigned monthLength_ = 0;
    bool held_ = false;
};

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

    // One walk of the project's rows of the covering index, in start order: those that start
    // before `before` (as SQLite compares them: numbers before texts, texts by their bytes,
    // blobs after both) make the sums, and a project without any reads its first start from
    // the first of the later ones. The walk ends there, so a report of the last year skips
    // that year's rows.
    Statement statement = db.prepare(
        "SELECT startedAt, endedAt FROM time_entry WHERE projectId = ? ORDER BY startedAt");
    const ColumnValue beforeValue = columnValue(before);
    const std::string beforeText = std::get<std::string>(beforeValue);
    StoredTimes times;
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
            sqlite3_stmt* const row = statement.handle();
            const int startType = sqlite3_column_type(row, 0);
            // A missing start compares as neither earlier nor later.
            if (startType == SQLITE_NULL) continue;
            const std::optional<std::string_view> startText = columnBytes(row, 0, startType);
            const bool earlier = startType == SQLITE_INTEGER || startType == SQLITE_FLOAT ||
                                 (startType == SQLITE_TEXT && *startText < beforeText);
            found = true;
            if (!earlier) {
                if (history.firstStartedAt) break;
                if (!startText) continue;
                if (const std::optional<Instant> started = times.read(*startText)) {
                    history.firstStartedAt = started;
                    break;
                }
                continue;
            }
            const std::optional<Instant> started =
                startText ? times.read(*startText) : std::nullopt;
            // Times that do not read add nothing.
            if (!started) continue;
            if (!history.firstStartedAt || *started < *history.firstStartedAt) {
                history.firstStartedAt = started;
            }
            const std::optional<std::string_view> endText =
                columnBytes(row, 1, sqlite3_column_type(row, 1));
            std::optional<Instant> ended;
            if (endText) {
                ended = times.read(*endText);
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
