#include "actionlog/GroupEnd.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/StrictGuard.hpp"
#include "database/Database.hpp"
#include "database/LoggedTable.hpp"
#include "database/MachineChain.hpp"
#include "database/RecordAccess.hpp"
#include "support/Json.hpp"

namespace quib {

namespace {

// The cheap first guesses below multiply every byte by six and add this much for all the
// rest of a wire; they are the rule Batch's own estimate follows.
constexpr std::int64_t sizeSlack = 512;
// What a record's wire carries beyond its whole row: an origin when it has none.
constexpr std::size_t originFillerBytes = 128;
// "#sha256:" and the 64 lowercase hex digits of a digest: the length of a saw map's tags.
constexpr std::string_view emptyDigestTag =
    "#sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::int64_t sizePreBound(std::int64_t bytes) {
    return (bytes + sizeSlack) * Batch::estimateFactor + Batch::estimateAllowance;
}

// The budget is the same for every group of a key, and working it out writes an empty
// batch as JSON: kept per thread, so a common group writes none.
std::int64_t groupSizeBudget(const std::string& key) {
    thread_local std::optional<std::pair<std::string, std::int64_t>> last;
    if (!last || last->first != key) last.emplace(key, Batch::maxWireBytes(key));
    return last->second;
}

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
// name, escaped the same way. The saw map a record's wire carries repeats every name with a
// tag, bounded the same way.
std::int64_t wholeRowBound(const Statement& row) {
    std::int64_t bound = 2 + 2;
    for (int column = 0; column < row.columnCount(); ++column) {
        const std::int64_t name = static_cast<std::int64_t>(row.columnName(column).size());
        bound += 6 * name + 80;
        bound += 6 * name + static_cast<std::int64_t>(emptyDigestTag.size()) + 8;
        if (const std::optional<std::string_view> bytes = row.bytes(column)) {
            bound += 12 * static_cast<std::int64_t>(bytes->size());
        }
    }
    return bound;
}

// What one pass over the group's actions tells the size check, reading sizes only: the
// actions whose pre-bound is over the budget, which a common group's never are; the records
// the group inserted or updated and still has, by table; and the largest seen list, which
// the wire of each record carries.
struct GroupSizes {
    std::vector<std::int64_t> largeActions;  // rowids
    std::map<std::string, std::set<DatabaseValue>> written;
    std::int64_t maxSeen = 0;
};

GroupSizes readGroupSizes(Database& db, std::int64_t budget) {
    GroupSizes sizes;
    Statement actions = db.prepare(
        "SELECT rowid, tbl, target, op <> 'delete', LENGTH(CAST(fields AS BLOB)), "
        "COALESCE(LENGTH(CAST(seen AS BLOB)), 0) FROM action WHERE grp = (SELECT grp FROM "
        "log_tx)");
    while (actions.step()) {
        const DatabaseValue fields = actions.value(4);
        const DatabaseValue seen = actions.value(5);
        const auto* fieldBytes = std::get_if<std::int64_t>(&fields);
        const auto* seenBytes = std::get_if<std::int64_t>(&seen);
        if (seenBytes != nullptr) sizes.maxSeen = std::max(sizes.maxSeen, *seenBytes);
        if (fieldBytes != nullptr && seenBytes != nullptr &&
            sizePreBound(*fieldBytes + *seenBytes) > budget) {
            sizes.largeActions.push_back(std::get<std::int64_t>(actions.value(0)));
        }
        const DatabaseValue kept = actions.value(3);
        const auto* keeps = std::get_if<std::int64_t>(&kept);
        if (keeps == nullptr || *keeps == 0) continue;
        const std::optional<std::string_view> table = actions.bytes(1);
        if (!table) continue;
        sizes.written[std::string(*table)].insert(actions.value(2));
    }
    return sizes;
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

namespace {

void measureWrittenRows(Database& db, const GroupSizes& sizes, std::int64_t budget) {
    const std::int64_t maxSeen = sizes.maxSeen;
    const auto extra = static_cast<std::int64_t>(originFillerBytes);
    for (const auto& [name, targets] : sizes.written) {
        if (!loggedTableNamed(name) || !db.schemaHasTable(name)) continue;
        // Spelling out the whole row costs far more to prepare than to run, and the rows of a
        // group are nearly always far below the budget: their raw bytes bound it first, each
        // read by its id.
        Statement row = db.prepare("SELECT * FROM " + quoteIdentifier(name) + " WHERE id = ?");
        bool nearBudget = false;
        for (const DatabaseValue& target : targets) {
            row.bind(1, target);
            while (!nearBudget && row.step()) {
                nearBudget = sizePreBound(wholeRowBound(row) + maxSeen + extra) > budget;
            }
            row.reset();
            if (nearBudget) break;
        }
        if (!nearBudget) continue;

        std::vector<std::string> columns = db.columnNames(name);
        std::map<std::string, std::string> tags;
        for (const std::string& column : columns) tags[column] = std::string(emptyDigestTag);
        const std::string saw = encodeFieldsJSON(tags);
        // The table is one of the logged ones, so its name is a fixed text, written into the
        // statement: a bound name would match the action log's partial indexes' conditions
        // only once bound, and SQLite would prepare the statement a second time to see.
        const std::string whole = wholeRowExpression(std::move(columns));
        const std::string sql = "SELECT id, " + whole + " AS whole FROM " + quoteIdentifier(name) +
                                "\nWHERE id IN (SELECT target FROM action WHERE grp = (SELECT grp "
                                "FROM log_tx) AND tbl = " +
                                quoteLiteral(name) + " AND op <> 'delete')\nAND (LENGTH(CAST(" +
                                whole + " AS BLOB)) + ? + ? + 512) * 6 + ? > ?";
        Statement latest = db.prepare(
            "SELECT * FROM action WHERE grp = (SELECT grp FROM log_tx) AND tbl = ? AND target = ? "
            "ORDER BY seq DESC LIMIT 1");
        for (const Row& found :
             db.query(sql, {maxSeen, static_cast<std::int64_t>(saw.size()) + extra,
                            Batch::estimateAllowance, budget})) {
            latest.bind(1, name);
            latest.bind(2, found[0]);
            std::optional<LoggedAction> action;
            if (latest.step()) action = LoggedAction::fromRow(latest.row());
            latest.reset();
            if (!action) continue;
            ActionSync::Wire wire(*action);
            std::string wholeText = found.text("whole");
            std::string rewritten = encodeFieldsJSON(decodeStringMap(wholeText));
            wire.fields =
                rewritten.size() > wholeText.size() ? std::move(rewritten) : std::move(wholeText);
            if (!wire.origin) wire.origin = std::string(originFillerBytes, '0');
            wire.saw = saw;
            if (!Batch::fitsAlone(wire)) throw ChangeTooLarge();
        }
    }
}

}  // namespace

void GroupEnd::checkGroupSize(Database& db) {
    const std::int64_t budget = groupSizeBudget(MachineIdentity::machineOf(db));
    const GroupSizes sizes = readGroupSizes(db, budget);
    if (!sizes.largeActions.empty()) {
        Statement whole = db.prepare("SELECT * FROM action WHERE rowid = ?");
        for (std::int64_t rowid : sizes.largeActions) {
            whole.bind(1, rowid);
            std::optional<LoggedAction> action;
            if (whole.step()) action = LoggedAction::fromRow(whole.row());
            whole.reset();
            if (action && !Batch::fitsAlone(ActionSync::Wire(*action))) throw ChangeTooLarge();
        }
    }
    measureWrittenRows(db, sizes, budget);
}

void GroupEnd::oversizedRows(Database& db, std::int64_t budget) {
    measureWrittenRows(db, readGroupSizes(db, budget), budget);
}

}  // namespace quib
