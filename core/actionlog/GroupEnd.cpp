#include "actionlog/GroupEnd.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "actionlog/ActionScope.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/StrictGuard.hpp"
#include "database/Database.hpp"
#include "database/LoggedTable.hpp"
#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"
#include "support/Json.hpp"

namespace quib {

namespace {

// The largest wire a sync batch can carry: a batch stays below 900,000 bytes,
// less the margin every batch keeps. The batch's own envelope makes the real
// budget somewhat smaller; the exact measure needs the batch encoder.
constexpr std::int64_t wireBudget = 899'999 - 40;

std::string wholeRowExpression(std::vector<std::string> columns) {
    std::sort(columns.begin(), columns.end());
    std::string expression = "json_object(";
    bool first = true;
    for (const std::string& column : columns) {
        if (!first) expression += ", ";
        first = false;
        std::string quoted = quoteIdentifier(column);
        expression += quoteLiteral(column) + ", CASE typeof(" + quoted +
                      ") WHEN 'real' THEN printf('%!.17g', " + quoted + ") ELSE quote(" + quoted +
                      ") END";
    }
    return expression + ")";
}

// No whole row the expression above spells out is longer than this: a text value is quoted
// (each quote doubled) and then escaped for JSON, at most six bytes for one; a blob becomes
// its hex digits; a number or NULL prints in a few dozen characters; each key is a column
// name, escaped the same way.
std::int64_t wholeRowBound(const Statement& row) {
    std::int64_t bound = 2;
    for (int column = 0; column < row.columnCount(); ++column) {
        const std::int64_t name = static_cast<std::int64_t>(row.columnName(column).size());
        bound += 6 * name + 80;
        if (const std::optional<std::string_view> bytes = row.bytes(column)) {
            bound += 12 * static_cast<std::int64_t>(bytes->size());
        }
    }
    return bound;
}

}  // namespace

void GroupEnd::followRunningEntries(Database& db, const std::vector<std::string>& earlierKeys) {
    std::string key = MachineIdentity::machineOf(db);
    MachineChain chain = readMachineChain(db, key);
    std::vector<DatabaseValue> ids;
    for (const std::string& earlier : earlierKeys) {
        std::int64_t limit = chain.ownedUpTo(earlier);
        for (const Row& row : db.query("SELECT id FROM time_entry WHERE UPPER(deviceKey) = "
                                       "UPPER(?) AND endedAt IS NULL",
                                       {earlier})) {
            DatabaseValue last = db.scalar(
                "SELECT MAX(seq) FROM action WHERE UPPER(machine) = UPPER(?) AND tbl = "
                "'time_entry' AND target = ?\nAND op <> 'delete' AND json_extract(fields, "
                "'$.deviceKey') IS NOT NULL",
                {earlier, row[0]});
            const auto* lastSeq = std::get_if<std::int64_t>(&last);
            if (lastSeq == nullptr || limit >= *lastSeq) ids.push_back(row[0]);
        }
    }
    if (ids.empty()) return;
    const std::string placeholders = valueMarks(ids.size());
    std::vector<DatabaseValue> values{key};
    values.insert(values.end(), ids.begin(), ids.end());
    ScopeSettings settings;
    settings.background = true;
    ActionScope::scope(
        db, ActionKind::entryAdopt,
        [&] {
            db.execute("UPDATE time_entry SET deviceKey = ? WHERE id IN (" + placeholders + ")",
                       values);
        },
        settings);
}

bool GroupEnd::checkConfusions(Database& db) {
    if (!db.tableExists("log_confusion")) return false;
    DatabaseValue direct = db.scalar(
        "SELECT EXISTS(SELECT 1 FROM action a WHERE a.grp = (SELECT grp FROM log_tx) AND EXISTS(\n"
        "    SELECT 1 FROM log_confusion c WHERE c.tbl = a.tbl AND c.record = a.target\n"
        "    AND c.closedBy IS NULL AND c.kind NOT IN ('archived', 'overlap')))");
    if (const auto* hit = std::get_if<std::int64_t>(&direct); hit && *hit != 0) return true;
    std::vector<Row> sides = db.query(
        "SELECT sides FROM log_confusion WHERE kind NOT IN ('archived', 'overlap')\n"
        "AND (closedBy IS NULL OR kind = 'parentDeleted')");
    if (sides.empty()) return false;
    std::set<std::string> touched;
    for (const Row& row :
         db.query("SELECT DISTINCT a.machine, a.seq FROM action a\n"
                  "JOIN (SELECT DISTINCT tbl, target FROM action WHERE grp = (SELECT grp FROM "
                  "log_tx)) g\n  ON g.tbl = a.tbl AND g.target = a.target")) {
        touched.insert(row.text("machine") + ":" + std::to_string(row.integer("seq")));
    }
    for (const Row& row : sides) {
        auto text = row.optionalText("sides");
        if (!text) continue;
        Json list;
        try {
            list = parseJson(*text);
        } catch (...) {
            continue;
        }
        if (!list.is_array()) continue;
        bool wellFormed = std::all_of(list.begin(), list.end(), [](const Json& side) {
            if (!side.is_object()) return false;
            return std::all_of(side.begin(), side.end(),
                               [](const Json& member) { return member.is_string(); });
        });
        if (!wellFormed) continue;
        for (const Json& side : list) {
            std::string actions =
                side.contains("actions") ? side["actions"].get<std::string>() : "";
            std::size_t start = 0;
            while (start <= actions.size()) {
                std::size_t comma = actions.find(',', start);
                std::string piece = actions.substr(
                    start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!piece.empty() && touched.count(piece)) return true;
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
    }
    return false;
}

void GroupEnd::checkGroupSize(Database& db) {
    // One pass over the group's actions gives everything the checks need: each action's
    // own size, the largest seen list, and per table the records written and not deleted.
    // Encoding never makes text shorter, so an action whose raw bytes already exceed the
    // budget can never travel.
    std::map<std::string, std::set<DatabaseValue>> written;
    std::int64_t maxSeen = 0;
    {
        Statement actions = db.prepare(
            "SELECT tbl, target, op <> 'delete', LENGTH(CAST(fields AS BLOB)) + "
            "COALESCE(LENGTH(CAST(seen AS BLOB)), 0), COALESCE(LENGTH(CAST(seen AS BLOB)), 0) "
            "FROM action WHERE grp = (SELECT grp FROM log_tx)");
        while (actions.step()) {
            const DatabaseValue kept = actions.value(2);
            const DatabaseValue bytes = actions.value(3);
            const DatabaseValue seen = actions.value(4);
            if (const auto* size = std::get_if<std::int64_t>(&bytes); size && *size > wireBudget) {
                throw ChangeTooLarge();
            }
            if (const auto* size = std::get_if<std::int64_t>(&seen)) {
                maxSeen = std::max(maxSeen, *size);
            }
            const auto* keeps = std::get_if<std::int64_t>(&kept);
            if (keeps == nullptr || *keeps == 0) continue;
            const std::optional<std::string_view> table = actions.bytes(0);
            if (!table) continue;
            written[std::string(*table)].insert(actions.value(1));
        }
    }
    for (const auto& [name, targets] : written) {
        if (!loggedTableNamed(name) || !db.schemaHasTable(name)) continue;
        // Spelling out the whole row costs far more to prepare than to run, and the rows of a
        // group are nearly always far below the budget: their raw bytes bound it first, each
        // read by its id.
        Statement row = db.prepare("SELECT * FROM " + quoteIdentifier(name) + " WHERE id = ?");
        bool nearBudget = false;
        for (const DatabaseValue& target : targets) {
            row.bind(1, target);
            while (!nearBudget && row.step()) {
                nearBudget = wholeRowBound(row) > wireBudget;
            }
            row.reset();
            if (nearBudget) break;
        }
        if (!nearBudget) continue;
        // The table is one of the logged ones, so its name is a fixed text, written into the
        // statement: a bound name would match the action log's partial indexes' conditions
        // only once bound, and SQLite would prepare the statement a second time to see.
        std::string whole = wholeRowExpression(db.columnNames(name));
        std::string sql = "SELECT LENGTH(CAST(" + whole + " AS BLOB)) AS bytes FROM " +
                          quoteIdentifier(name) +
                          " WHERE id IN (SELECT target FROM action WHERE grp = (SELECT grp FROM "
                          "log_tx) AND tbl = " +
                          quoteLiteral(name) + " AND op <> 'delete')\nAND (LENGTH(CAST(" + whole +
                          " AS BLOB)) + ? + 512) * 6 + ? > ?";
        for (const Row& found : db.query(sql, {maxSeen, std::int64_t{1024}, wireBudget})) {
            if (found.integer("bytes") > wireBudget) throw ChangeTooLarge();
        }
    }
}

}  // namespace quib
