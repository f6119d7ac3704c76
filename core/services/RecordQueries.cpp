#include "services/RecordQueries.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "actionlog/AppDatabase.hpp"
#include "database/AppMigrations.hpp"
#include "database/ColumnBytes.hpp"
#include "database/SqlFunction.hpp"
#include "model/Calendar.hpp"
#include "services/PriorTime.hpp"
#include "services/StoredTimeReader.hpp"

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
    return sortedInListOrder(fetchRecords<Company>(db, includeArchived ? "" : "isArchived = 0"));
}

std::vector<Project> RecordQueries::activeProjects(Database& db, bool includeArchived) {
    return sortedInListOrder(fetchRecords<Project>(db, includeArchived ? "" : "isArchived = 0"));
}

void RecordQueries::eachOverlapping(Database& db, const InstantRange& range,
                                    std::span<const std::string_view> columns,
                                    const OverlappingRow& visit, Running running) {
    // A finished entry that reaches into the range started at most the longest span of any
    // entry before the range's start, so the start index answers from there on: the span
    // index gives that longest span at once, and the rows before it are never read. Running
    // entries, and rows whose times do not read as times, have no span; that index gives
    // them too.
    static constexpr std::string_view span = entrySpanSQL;
    std::string list;
    for (const std::string_view column : columns) {
        if (!list.empty()) list += ", ";
        list += quoteIdentifier(column);
    }
    list += ", rowid";
    const DatabaseValue longest = db.scalar("SELECT MAX" + std::string(span) + " FROM time_entry");
    const std::int64_t* longestSeconds = std::get_if<std::int64_t>(&longest);
    // A second more: the span counts whole seconds of both ends. Never before the first
    // day a time can be stored on.
    constexpr std::int64_t beyondAnySpan = std::int64_t{100'000} * 366 * 86'400;
    const std::int64_t reach =
        longestSeconds ? std::clamp<std::int64_t>(*longestSeconds, 0, beyondAnySpan) + 1 : 0;
    const Instant from = std::max(distantPast, range.lower - std::chrono::seconds(reach));

    // The few rows without a span are held as values and given last: the rest come in the
    // order of the start index, whose row lookups SQLite makes cheaply one after another.
    const std::size_t count = columns.size();
    std::vector<std::vector<ColumnValue>> spanlessRows;
    std::unordered_set<std::int64_t> withoutSpan;
    const auto rowIdOf = [](const ColumnValue& value) {
        const auto* id = std::get_if<std::int64_t>(&value);
        return id ? *id : std::int64_t{0};
    };
    {
        // Running entries starting later are read here too, where asked: they have no span
        // either, so this one statement answers, and only text starts (the stored form of a
        // time) are taken.
        const std::string starts =
            running == Running::fromLater
                ? "(+startedAt < ? OR (endedAt IS NULL AND +startedAt < x''))"
                : "+startedAt < ?";
        Statement spanless =
            db.prepare("SELECT " + list + " FROM time_entry WHERE " + std::string(span) +
                       " IS NULL AND (endedAt IS NULL OR +endedAt > ?) AND " + starts);
        spanless.bindAll(
            std::vector<ColumnValue>{boundValue(range.lower), boundValue(range.upper)});
        std::vector<ColumnValue> values;
        while (spanless.step()) {
            spanless.readValues(values);
            withoutSpan.insert(rowIdOf(values.at(count)));
            spanlessRows.push_back(values);
        }
    }
    {
        Statement spanned =
            db.prepare("SELECT " + list +
                       " FROM time_entry WHERE startedAt >= ? AND startedAt < ? AND +endedAt > ?");
        spanned.bindAll(std::vector<ColumnValue>{boundValue(from), boundValue(range.upper),
                                                 boundValue(range.lower)});
        // Each row read where it stands, under one hold of the connection for the scan.
        std::vector<ColumnView> views;
        const Statement::Hold hold(spanned);
        while (spanned.step()) {
            spanned.readViews(views);
            const ColumnView& rowId = views.at(count);
            const std::int64_t id = rowId.kind == ColumnView::Kind::integer ? rowId.integer : 0;
            if (!withoutSpan.empty() && withoutSpan.contains(id)) continue;
            const std::span<const ColumnView> row = std::span<const ColumnView>(views).first(count);
            visit(ColumnReader(TimeEntry::databaseTableName, columns, row), row, id);
        }
    }
    std::vector<ColumnView> views(count);
    for (const std::vector<ColumnValue>& values : spanlessRows) {
        const ColumnReader row(TimeEntry::databaseTableName, columns,
                               std::span<const ColumnValue>(values).first(count));
        for (std::size_t i = 0; i < count; ++i) views[i] = ColumnView::of(values[i]);
        visit(row, views, rowIdOf(values.at(count)));
    }
}

std::vector<TimeEntry> RecordQueries::overlapping(Database& db, const InstantRange& range,
                                                  Running running) {
    std::vector<TimeEntry> read;
    std::vector<std::int64_t> rowIds;
    eachOverlapping(
        db, range, TimeEntry::columnNames,
        [&](const ColumnReader& row, std::span<const ColumnView>, std::int64_t rowId) {
            read.push_back(TimeEntry::fromRow(row));
            rowIds.push_back(rowId);
        },
        running);
    // Equal starts in the order of their ids, which every machine holding the entries shares
    // (row ids are each machine's own); rows of one id in the order of their row ids.
    // Positions are sorted, not the entries, which are large to move.
    std::vector<std::size_t> order(read.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (read[a].startedAt != read[b].startedAt) return read[a].startedAt < read[b].startedAt;
        if (read[a].id != read[b].id) return read[a].id < read[b].id;
        return rowIds[a] < rowIds[b];
    });
    std::vector<TimeEntry> entries;
    entries.reserve(read.size());
    for (const std::size_t i : order) entries.push_back(std::move(read[i]));
    return entries;
}

std::vector<TimeEntry> RecordQueries::running(Database& db) {
    return fetchRecords<TimeEntry>(db, "endedAt IS NULL AND agentSession IS NULL", {},
                                   "startedAt, id");
}

std::vector<TimeEntry> RecordQueries::runningAgentTime(Database& db) {
    return fetchRecords<TimeEntry>(db, "endedAt IS NULL AND agentSession IS NOT NULL", {},
                                   "startedAt, id");
}

std::vector<TimeEntry> RecordQueries::runningHere(Database& db,
                                                  const std::optional<std::string>& deviceKey) {
    if (deviceKey) {
        return fetchRecords<TimeEntry>(
            db, "endedAt IS NULL AND agentSession IS NULL AND (deviceKey IS NULL OR deviceKey = ?)",
            {columnValue(*deviceKey)}, "startedAt, id");
    }
    return fetchRecords<TimeEntry>(
        db, "endedAt IS NULL AND agentSession IS NULL AND deviceKey IS NULL", {}, "startedAt, id");
}

namespace {

// What a statement orders to-dos by, as it compares the stored values. A row decodes only
// with its order as an integer and its day and creation as texts: a day in the date form
// orders as the number of its digits, any other day by its bytes; a creation is stored with
// its milliseconds, ordering as its time, or in the whole seconds SQLite's own datetime()
// writes, ordering before the same second with milliseconds.
struct TodoRowKey {
    std::int64_t day = -1;
    std::int64_t created = 0;
    std::int64_t rowId = 0;
    bool wholeSeconds = false;
};

// A day stored as "YYYY-MM-DD" as the number its digits make, which orders as the text does;
// -1 for any other text.
std::int64_t todoDayNumber(std::string_view day) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return -1;
    std::int64_t number = 0;
    for (std::size_t i = 0; i < day.size(); ++i) {
        if (i == 4 || i == 7) continue;
        const int digit = static_cast<unsigned char>(day[i]) - '0';
        if (digit < 0 || digit > 9) return -1;
        number = number * 10 + digit;
    }
    return number;
}

// Milliseconds since 1970 down to the whole second before.
std::int64_t todoWholeSecond(std::int64_t milliseconds) {
    const std::int64_t seconds =
        milliseconds >= 0 ? milliseconds / 1000 : -((999 - milliseconds) / 1000);
    return seconds * 1000;
}

// -1, 0 or 1 as the creation of `a` orders before, with or after that of `b`.
int compareTodoCreation(const TodoRowKey& a, const TodoRowKey& b) {
    if (a.wholeSeconds == b.wholeSeconds) {
        return a.created == b.created ? 0 : (a.created < b.created ? -1 : 1);
    }
    // The whole second is the other's text cut before its milliseconds, so orders first.
    const std::int64_t first = a.wholeSeconds ? a.created : todoWholeSecond(a.created);
    const std::int64_t second = b.wholeSeconds ? b.created : todoWholeSecond(b.created);
    if (first != second) return first < second ? -1 : 1;
    return a.wholeSeconds ? -1 : 1;
}

// The to-dos whose rows match `condition` (every row without one), in `order`, each with its
// sort key in `keys`.
std::vector<PlanItem> readTodoRows(Database& db, std::string_view condition,
                                   const std::vector<ColumnValue>& values, std::string_view order,
                                   std::vector<TodoRowKey>& keys) {
    constexpr std::size_t count = PlanItem::columnNames.size();
    constexpr std::size_t createdColumn = 6;
    static_assert(PlanItem::columnNames[createdColumn] == "createdAt");
    constexpr std::size_t wholeSecondsForm = 19;
    std::string sql = "SELECT " + recordaccess::columnList<PlanItem>() + ", rowid FROM " +
                      quoteIdentifier(PlanItem::databaseTableName);
    if (!condition.empty()) sql += " WHERE " + std::string(condition);
    if (!order.empty()) sql += " ORDER BY " + std::string(order);
    Statement statement = db.prepare(sql);
    statement.bindAll(values);
    std::vector<PlanItem> read;
    std::vector<ColumnView> views;
    const Statement::Hold hold(statement);
    while (statement.step()) {
        statement.readViews(views);
        read.push_back(PlanItem::fromRow(ColumnReader(
            PlanItem::databaseTableName, PlanItem::columnNames, std::span(views).first(count))));
        const PlanItem& item = read.back();
        keys.push_back({todoDayNumber(item.plannedDay), item.createdAt.time_since_epoch().count(),
                        views[count].integer,
                        views[createdColumn].bytes.size() == wholeSecondsForm});
    }
    return read;
}

std::vector<PlanItem> inTodoOrder(std::vector<PlanItem> read,
                                  const std::vector<std::size_t>& order) {
    std::vector<PlanItem> items;
    items.reserve(read.size());
    for (const std::size_t i : order) items.push_back(std::move(read[i]));
    return items;
}

// The to-dos shown on a day sorted stably by order, creation and id: the id settles ties the
// same way on every machine, whose row orders differ.
std::vector<PlanItem> inVisibleOrder(std::vector<PlanItem> read,
                                     const std::vector<TodoRowKey>& keys) {
    std::vector<std::size_t> order(read.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (read[a].sortOrder != read[b].sortOrder) return read[a].sortOrder < read[b].sortOrder;
        if (const int made = compareTodoCreation(keys[a], keys[b]); made != 0) return made < 0;
        return read[a].id < read[b].id;
    });
    return inTodoOrder(std::move(read), order);
}

}  // namespace

std::vector<PlanItem> RecordQueries::visible(Database& db, const DayKey& day) {
    // As "completedAt IS NULL OR plannedDay = ? ORDER BY sortOrder, createdAt, id" gives them
    // through the open to-dos' index and the day's: the open ones, then the day's finished
    // ones. Read apart and sorted here: the statement would gather the two indexes' rows in a
    // row set and copy every whole row through its sorter.
    std::vector<TodoRowKey> keys;
    std::vector<PlanItem> read = readTodoRows(db, "completedAt IS NULL", {}, "rowid", keys);
    std::vector<PlanItem> finished = readTodoRows(db, "plannedDay = ? AND completedAt IS NOT NULL",
                                                  {columnValue(day.string())}, "rowid", keys);
    std::move(finished.begin(), finished.end(), std::back_inserter(read));
    return inVisibleOrder(std::move(read), keys);
}

std::vector<PlanItem> RecordQueries::visibleAmong(Database& db, const DayKey& day,
                                                  const std::vector<ColumnValue>& keys) {
    if (keys.empty()) return {};
    std::vector<ColumnValue> values;
    values.reserve(keys.size() + 1);
    values.push_back(columnValue(day.string()));
    values.insert(values.end(), keys.begin(), keys.end());
    std::vector<TodoRowKey> rowKeys;
    std::vector<PlanItem> read = readTodoRows(
        db, "(completedAt IS NULL OR plannedDay = ?) AND id IN (" + valueMarks(keys.size()) + ")",
        values, {}, rowKeys);
    return inVisibleOrder(std::move(read), rowKeys);
}

std::vector<PlanItem> RecordQueries::todosNewestDayFirst(Database& db) {
    // In the order of "plannedDay DESC, sortOrder, createdAt, id", the id settling ties the
    // same way on every machine, then the row id between rows of one id. The table is read in
    // its own order and sorted here: a statement ordering it would seek every row through the
    // day's index and copy each whole row through SQLite's sorter, most of the cost for years
    // of to-dos.
    std::vector<TodoRowKey> keys;
    std::vector<PlanItem> read = readTodoRows(db, {}, {}, {}, keys);
    std::vector<std::size_t> order(read.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const TodoRowKey& x = keys[a];
        const TodoRowKey& y = keys[b];
        if (x.day >= 0 && y.day >= 0) {
            if (x.day != y.day) return x.day > y.day;
        } else if (const int day = read[a].plannedDay.compare(read[b].plannedDay); day != 0) {
            return day > 0;
        }
        if (read[a].sortOrder != read[b].sortOrder) return read[a].sortOrder < read[b].sortOrder;
        if (const int made = compareTodoCreation(x, y); made != 0) return made < 0;
        if (read[a].id != read[b].id) return read[a].id < read[b].id;
        return x.rowId < y.rowId;
    });
    return inTodoOrder(std::move(read), order);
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

// The walk the summing function below adds to: one at a time on a thread, set around the
// statement that calls it.
thread_local PriorTime* walking = nullptr;

struct Walking {
    explicit Walking(PriorTime& walk) { walking = &walk; }
    ~Walking() { walking = nullptr; }
    Walking(const Walking&) = delete;
    Walking& operator=(const Walking&) = delete;
};

constexpr const char* priorTimeFunction = "quib_prior_time";

void priorTimeStep(sqlite3_context*, int, sqlite3_value** values) {
    if (walking != nullptr) walking->addEarlier(values[0], values[1]);
}

void priorTimeFinal(sqlite3_context* context) {
    sqlite3_result_null(context);
}

void definePriorTime(Database& db) {
    SqlFunction{priorTimeFunction, 2, SQLITE_UTF8, nullptr, priorTimeStep, priorTimeFinal}.defineOn(
        db);
}

// The longest span of any entry as the span index gives it at once, and a second more, the
// span counting whole seconds of both ends; none without any span.
std::int64_t entryReachSeconds(Database& db) {
    const DatabaseValue longest =
        db.scalar("SELECT MAX" + std::string(entrySpanSQL) + " FROM time_entry");
    const std::int64_t* longestSeconds = std::get_if<std::int64_t>(&longest);
    constexpr std::int64_t beyondAnySpan = std::int64_t{100'000} * 366 * 86'400;
    return longestSeconds ? std::clamp<std::int64_t>(*longestSeconds, 0, beyondAnySpan) + 1 : 0;
}

// The first start of the rows `starts` gives in the order of the start index: a row with a
// start counts the project in, and the first of them that reads as a time dates it.
void takeFirstStart(Statement& starts, PriorTime& walk) {
    sqlite3_stmt* const row = starts.handle();
    while (starts.step()) {
        sqlite3_value* const startValue = sqlite3_column_value(row, 0);
        const int startType = sqlite3_value_type(startValue);
        if (startType == SQLITE_NULL) continue;
        walk.found = true;
        if (startType != SQLITE_TEXT && startType != SQLITE_BLOB) continue;
        std::int64_t started = 0;
        if (walk.times.read(valueBytes(startValue), started)) {
            walk.hasFirst = true;
            walk.first = started;
            return;
        }
    }
}

}  // namespace

std::map<Uuid, ProjectHistory> RecordQueries::projectHistories(Database& db,
                                                               const std::vector<Uuid>& projectIds,
                                                               Instant before,
                                                               const Calendar& calendar,
                                                               int billingIncrementMinutes) {
    PriorTime base = PriorTime::until(before, calendar, billingIncrementMinutes);
    const ColumnValue beforeValue = columnValue(before);
    const Instant monthStart = calendar.startOfMonth(before);

    // A row whose times both read ends at most the longest span of any entry after its start
    // (and a second more: the span counts whole seconds of both ends), so the rows that
    // started before that reach from the month's start ended before it, and before the
    // instant: each adds its span, rounded up to the step, and nothing to the month. Those
    // spans are summed from the index that keeps them. Of the other rows started then, only
    // ones without an end, or with one stored as a number or as bytes, add anything: they
    // are read time by time from the end index, as are all the rows from the reach on. A text
    // time that does not read adds nothing, wherever it is. The first rows of the project in
    // the start index count it in and date it.
    definePriorTime(db);
    const Instant from =
        std::max(distantPast, monthStart - std::chrono::seconds(entryReachSeconds(db)));
    const ColumnValue fromValue = columnValue(from);
    const std::string span(entryStoredSpanSQL);
    Statement settled =
        db.prepare("SELECT sum(" + (base.step > 0 ? "(" + span + " + ?3) / ?4 * ?4" : span) +
                   ") FROM time_entry INDEXED BY time_entry_stored_spans WHERE projectId = ?1 AND "
                   "startedAt < ?2");
    Statement near = db.prepare(std::string("SELECT ") + priorTimeFunction +
                                "(startedAt, endedAt) FROM time_entry WHERE projectId = ? AND "
                                "startedAt >= ? AND startedAt < ?");
    Statement endless = db.prepare(std::string("SELECT ") + priorTimeFunction +
                                   "(startedAt, endedAt) FROM time_entry INDEXED BY "
                                   "time_entry_on_endedAt WHERE (endedAt IS NULL OR endedAt < '' "
                                   "OR endedAt >= x'') AND projectId = ? AND startedAt < ?");
    Statement firsts =
        db.prepare("SELECT startedAt FROM time_entry WHERE projectId = ? ORDER BY startedAt");
    std::map<Uuid, ProjectHistory> histories;
    for (const Uuid& projectId : projectIds) {
        if (histories.count(projectId)) continue;
        const ColumnValue key = columnValue(projectId);
        // The times read keep the month and day last held from one project to the next.
        PriorTime walk = base;
        firsts.reset();
        firsts.bind(1, key);
        takeFirstStart(firsts, walk);
        if (walk.found) {
            settled.reset();
            settled.bind(1, key);
            settled.bind(2, fromValue);
            if (base.step > 0) {
                settled.bind(3, base.step - 1);
                settled.bind(4, base.step);
            }
            if (settled.step()) {
                const DatabaseValue sum = settled.value(0);
                if (const auto* seconds = std::get_if<std::int64_t>(&sum)) walk.prior += *seconds;
            }
            settled.reset();
            const Walking on(walk);
            near.reset();
            near.bind(1, key);
            near.bind(2, fromValue);
            near.bind(3, beforeValue);
            near.run();
            endless.reset();
            endless.bind(1, key);
            endless.bind(2, fromValue);
            endless.run();
        }
        base.times = walk.times;
        if (!walk.found) continue;
        histories[projectId] = walk.history();
    }
    return histories;
}

std::map<Uuid, ProjectHistory> RecordQueries::pricingHistories(
    Database& db, std::span<const Project* const> projects, Instant before,
    const Calendar& calendar, int billingIncrementMinutes) {
    std::vector<Uuid> walked;
    std::vector<const Project*> dated;
    for (const Project* project : projects) {
        if (project->billingType == BillingType::fixedFee || project->resetsMonthly()) {
            dated.push_back(project);
        } else {
            walked.push_back(project->id);
        }
    }
    std::map<Uuid, ProjectHistory> histories =
        projectHistories(db, walked, before, calendar, billingIncrementMinutes);
    if (dated.empty()) return histories;

    PriorTime base = PriorTime::until(before, calendar, billingIncrementMinutes);
    const ColumnValue beforeValue = columnValue(before);
    const ColumnValue monthStartValue = columnValue(calendar.startOfMonth(before));

    // The first rows of the project in the start index date it. A month's time comes only
    // from rows whose end lies after the month's start, or that have no end that reads as a
    // time (running ones among them). A row whose times both read ends at most the longest
    // span of any entry after its start, as the span index gives it at once (and a second
    // more: the span counts whole seconds of both ends), so the rows that started before
    // that reach ended by the month's start and add nothing to it: of those only the ones
    // without an end, or with one stored as a number or as bytes, are read, from the end
    // index. A text end before them is no time that reads, or no later than the month.
    Statement firsts =
        db.prepare("SELECT startedAt FROM time_entry WHERE projectId = ? ORDER BY startedAt");
    std::optional<Statement> nearMonth;
    std::optional<Statement> endless;
    ColumnValue fromValue;
    for (const Project* project : dated) {
        if (histories.count(project->id)) continue;
        const ColumnValue key = columnValue(project->id);
        PriorTime walk = base;
        firsts.reset();
        firsts.bind(1, key);
        takeFirstStart(firsts, walk);
        if (!walk.found) continue;
        ProjectHistory history;
        if (walk.hasFirst) history.firstStartedAt = Instant{std::chrono::milliseconds{walk.first}};
        if (project->resetsMonthly()) {
            if (!nearMonth) {
                definePriorTime(db);
                const std::int64_t reach = entryReachSeconds(db);
                fromValue = columnValue(std::max(
                    distantPast, calendar.startOfMonth(before) - std::chrono::seconds(reach)));
                nearMonth = db.prepare(std::string("SELECT ") + priorTimeFunction +
                                       "(startedAt, endedAt) FROM time_entry WHERE projectId = ? "
                                       "AND startedAt >= ? AND startedAt < ?");
                endless = db.prepare(std::string("SELECT ") + priorTimeFunction +
                                     "(startedAt, endedAt) FROM time_entry INDEXED BY "
                                     "time_entry_on_endedAt WHERE (endedAt IS NULL OR endedAt < '' "
                                     "OR endedAt >= x'') AND projectId = ? AND startedAt < ?");
            }
            PriorTime month = base;
            month.times = walk.times;
            {
                const Walking on(month);
                nearMonth->reset();
                nearMonth->bind(1, key);
                nearMonth->bind(2, fromValue);
                nearMonth->bind(3, beforeValue);
                nearMonth->run();
                endless->reset();
                endless->bind(1, key);
                endless->bind(2, fromValue);
                endless->run();
            }
            history.monthPriorSeconds = static_cast<double>(month.monthPrior);
            base.times = month.times;
        } else {
            base.times = walk.times;
        }
        histories[project->id] = history;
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
