/*
 * Turns the rows of log_confusion that are still open into marks looked up by entry, to-do,
 * project or company. The read leaves early when there is nothing to ask, then walks one joined
 * query and files each question under every record it concerns. The totals and maps are filled
 * together in that walk, and touches answers from them without going back to the database.
 */
#include "actionlog/ConflictMarks.hpp"

#include <algorithm>

namespace quib {

namespace {

// Left joins keep a question whose record is gone, which is how gone is found out. It is worked
// out for entries, projects and companies only; a question on a plan_item row gives 0. The order
// is total, so the ids and group keys in a mark come out the same on each read.
constexpr const char* openQuestions =
    "SELECT c.id, c.tbl, c.record, c.unit, c.kind, e.planItemId AS todo,\n"
    "    (c.tbl = 'time_entry' AND e.id IS NULL) OR (c.tbl = 'project' AND p.id IS NULL)\n"
    "        OR (c.tbl = 'company' AND k.id IS NULL) AS gone\n"
    "FROM log_confusion c\n"
    "LEFT JOIN time_entry e ON c.tbl = 'time_entry' AND e.id = c.record\n"
    "LEFT JOIN project p ON c.tbl = 'project' AND p.id = c.record\n"
    "LEFT JOIN company k ON c.tbl = 'company' AND k.id = c.record\n"
    "WHERE c.closedBy IS NULL\n"
    "ORDER BY c.tbl, c.record, c.unit, c.id";

void mark(std::map<Uuid, ConflictMark>& marks, const Uuid& record, const Uuid& question,
          const std::string& groupKey) {
    ConflictMark& m = marks[record];
    m.questionIds.push_back(question);
    // The search keeps the order first met, which matters because groupKey() hands out the front
    // one.
    if (std::find(m.groupKeys.begin(), m.groupKeys.end(), groupKey) == m.groupKeys.end()) {
        m.groupKeys.push_back(groupKey);
    }
}

}  // namespace

ConflictMarks ConflictMarks::read(Database& db) {
    if (!db.tableExists("log_confusion")) return none();
    // Most days hold no open question: one look at the table spares preparing the join.
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_confusion WHERE closedBy IS NULL)") ==
        0) {
        return none();
    }
    ConflictMarks marks;
    std::set<std::string> groups;
    for (const Row& row : db.query(openQuestions)) {
        const Uuid question = row.uuid("id");
        const std::string table = row.text("tbl");
        const Uuid record = row.uuid("record");
        const std::string unit = row.text("unit");
        const std::string kind = row.text("kind");
        const std::optional<Uuid> todo = row.optionalUuid("todo");
        const bool gone = row.optionalInteger("gone").value_or(0) != 0;

        // Overlaps on entries of one to-do share that to-do's group: two of them on different
        // entries make questionCount 2 but count 1. Any other question is grouped by its own table
        // and record.
        const std::string groupKey = (kind == "overlap" && todo)
                                         ? std::string("plan_item") + '\x1F' + todo->text()
                                         : table + '\x1F' + record.text();
        groups.insert(groupKey);
        if (gone) marks.goneRecords.insert(record);

        if (table == "time_entry") {
            mark(marks.byEntry, record, question, groupKey);
            if (todo) mark(marks.byTodo, *todo, question, groupKey);
            const std::string prefix = "overlap:";
            // The unit of an overlap can name the second entry after the prefix. That entry gets
            // the same question and group, so both sides are marked; if the id does not parse,
            // only the record itself is.
            if (unit.starts_with(prefix)) {
                if (auto other = Uuid::parse(unit.substr(prefix.size()))) {
                    mark(marks.byEntry, *other, question, groupKey);
                }
            }
        } else if (table == "plan_item") {
            mark(marks.byTodo, record, question, groupKey);
        } else if (table == "project") {
            mark(marks.byProject, record, question, groupKey);
        } else if (table == "company") {
            mark(marks.byCompany, record, question, groupKey);
        }
        // Counted for a table that none of the branches above handles too, so questionCount can
        // exceed what the maps show.
        ++marks.questionCount;
    }
    marks.count = static_cast<std::int64_t>(groups.size());
    return marks;
}

bool ConflictMarks::touches(
    const std::vector<TimeEntry>& entries,
    const std::function<std::optional<Uuid>(const Uuid&)>& companyOf) const {
    if (questionCount == 0) return false;
    if (!goneRecords.empty()) return true;
    for (const TimeEntry& e : entries) {
        if (byEntry.count(e.id)) return true;
        if (e.planItemId && byTodo.count(*e.planItemId)) return true;
        if (byProject.count(e.projectId)) return true;
        // Without a companyOf function, marks on companies are passed over.
        if (companyOf) {
            if (auto company = companyOf(e.projectId); company && byCompany.count(*company)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace quib
