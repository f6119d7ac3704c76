#pragma once
// The shared reads over the records (lists and their order, running and
// overlapping entries, the to-dos of a day), the prior time of every project
// before an instant, and the whole-row save every service writes with.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/InstantRange.hpp"
#include "model/ListOrder.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/ProjectHistory.hpp"
#include "model/TimeEntry.hpp"

namespace quib {

class AppDatabase;
class Calendar;

// A save of a record whose row is gone.
class RecordNotFoundError : public DatabaseError {
public:
    RecordNotFoundError(std::string_view table);
    const std::string& table() const { return table_; }

private:
    std::string table_;
};

enum class ConflictResolution { none, rollback, abort, fail, ignore, replace };

struct RecordQueries {
    // Each orders ascending as named, ties by id; none of them writes.
    // Companies or projects in list order (model/ListOrder.hpp).
    static std::vector<Company> activeCompanies(Database& db, bool includeArchived);
    static std::vector<Project> activeProjects(Database& db, bool includeArchived);
    // Entries that started before the range's end and are running or ended
    // after its start, by start, then id.
    // `Running::fromLater` takes in too the running entries that start after the range (a
    // timer started on a clock that was ahead runs now, whatever day its start is on).
    enum class Running { inRange, fromLater };
    static std::vector<TimeEntry> overlapping(Database& db, const InstantRange& range,
                                              Running running = Running::inRange);
    // The same rows, each handed to `visit` as it is read, with its row id, nothing sorted:
    // in the order of the start index, then those without a span (running ones among them).
    // Only `columns` (names of the entry's columns) are read, where the row holds them, and
    // handed both as a reader and as the views it reads. The connection is held while the
    // rows are read: `visit` may not use the database.
    using OverlappingRow = std::function<void(
        const ColumnReader& row, std::span<const ColumnView> views, std::int64_t rowId)>;
    static void eachOverlapping(Database& db, const InstantRange& range,
                                std::span<const std::string_view> columns,
                                const OverlappingRow& visit, Running running = Running::inRange);
    // The user's running entries (no agent session), by start, then id.
    static std::vector<TimeEntry> running(Database& db);
    // The agents' running entries, by start, then id.
    static std::vector<TimeEntry> runningAgentTime(Database& db);
    // The user's running entries of this machine: with a key, those with that
    // key (exact text) or none; without one, those with none.
    static std::vector<TimeEntry> runningHere(Database& db,
                                              const std::optional<std::string>& deviceKey);
    // Open to-dos of any day and the completed ones planned on `day`, by order, creation and id.
    static std::vector<PlanItem> visible(Database& db, const DayKey& day);
    // The same among the to-dos whose key is one of `keys` (each id in every form a row may
    // hold it), in the same order: a seek per key instead of every open to-do.
    static std::vector<PlanItem> visibleAmong(Database& db, const DayKey& day,
                                              const std::vector<ColumnValue>& keys);
    // Every to-do of every day: the newest planned day first, then by order, creation and id.
    static std::vector<PlanItem> todosNewestDayFirst(Database& db);

    // Reads of the open database, each in one read.
    static std::vector<Company> companies(AppDatabase& app, bool includeArchived);
    static std::vector<Project> projects(AppDatabase& app, bool includeArchived);
    static std::vector<TimeEntry> runningEntries(AppDatabase& app);
    static std::vector<PlanItem> todosNewestDayFirst(AppDatabase& app);
    static std::vector<TimeEntry> entries(AppDatabase& app, const DayKey& day,
                                          const Calendar& calendar);
    static std::map<Uuid, ProjectHistory> projectHistories(AppDatabase& app, Instant before,
                                                           const Calendar& calendar,
                                                           int billingIncrementMinutes);
    // The same on a connection the caller holds. Projects without entries
    // have no key.
    static std::map<Uuid, ProjectHistory> projectHistories(Database& db, Instant before,
                                                           const Calendar& calendar,
                                                           int billingIncrementMinutes);

    // The same for the given projects only, each read in project order from the index
    // that holds every entry's project, start and end: the cost follows those projects'
    // entries, not the whole table's. A project without entries has no key.
    static std::map<Uuid, ProjectHistory> projectHistories(Database& db,
                                                           const std::vector<Uuid>& projectIds,
                                                           Instant before, const Calendar& calendar,
                                                           int billingIncrementMinutes);

    // The same with only the figures each project's money reads, by its kind: a fixed fee
    // dates its fee by its first start alone, and a cap that resets monthly counts only the
    // time of the month that holds `before`. Neither walks its years of earlier entries, and
    // their prior seconds (a fixed fee's month ones too) stay 0; every other kind gets all
    // three figures, as above.
    static std::map<Uuid, ProjectHistory> pricingHistories(Database& db,
                                                           std::span<const Project* const> projects,
                                                           Instant before, const Calendar& calendar,
                                                           int billingIncrementMinutes);

    // Gives the rows of a sorted table ("company", "project" or "plan_item") the
    // sort orders 0, 1, 2 ... in the order of `ids`, touching only rows whose
    // order changes so an unchanged position logs no action. Runs in the caller's scope.
    // When a company or project is saved: no archive time while it is active, the first
    // archive time kept while it stays archived, now when it is archived by this edit.
    static std::optional<Instant> archivedAtAfterEdit(bool archived, bool wasArchived,
                                                      std::optional<Instant> storedAt,
                                                      Instant now) {
        if (!archived) return std::nullopt;
        if (wasArchived && storedAt) return storedAt;
        return now;
    }

    static void writeSortOrder(Database& db, std::string_view table, const std::vector<Uuid>& ids,
                               Instant now);
};

namespace recordupdate {
std::string conflictClause(ConflictResolution resolution);
}

// Saves the record over its stored row (its key in whichever form the row
// stores it), setting every column the table has now that the record encodes.
// Throws RecordNotFoundError when the row is gone.
template <class Record>
void updateAllColumns(Database& db, const Record& record,
                      ConflictResolution onConflict = ConflictResolution::none) {
    const std::vector<std::string> present = db.columnNames(Record::databaseTableName);
    const std::vector<ColumnValue> values = record.toColumns();
    std::string assignments;
    std::vector<ColumnValue> bound;
    for (std::size_t i = 1; i < Record::columnNames.size(); ++i) {
        bool exists = false;
        for (const std::string& name : present) exists = exists || name == Record::columnNames[i];
        if (!exists) continue;
        if (!assignments.empty()) assignments += ", ";
        assignments += quoteIdentifier(Record::columnNames[i]) + " = ?";
        bound.push_back(values[i]);
    }
    if (assignments.empty()) throw RecordNotFoundError(Record::databaseTableName);
    bound.push_back(values[0]);
    const std::string sql = "UPDATE " + recordupdate::conflictClause(onConflict) +
                            quoteIdentifier(Record::databaseTableName) + " SET " + assignments +
                            " WHERE " + quoteIdentifier(Record::columnNames[0]) + " = ?";
    db.execute(sql, bound);
    if (db.changes() > 0) return;
    // A row that holds its id as text is saved under that text, never rewritten.
    for (const ColumnValue& form : recordaccess::textForms(values[0])) {
        bound.back() = form;
        db.execute(sql, bound);
        if (db.changes() > 0) return;
    }
    throw RecordNotFoundError(Record::databaseTableName);
}

}  // namespace quib
