#include "actionlog/GroupEnd.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncResettle.hpp"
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

// How many bytes one byte of a text can become where the size check must not look closer.
// Once written as a string of the one JSON writer: a quote, backslash or slash escaped, a
// control character as a \u escape, invalid UTF-8 as a three-byte replacement.
constexpr std::uint8_t wireGrowth(std::uint8_t b) {
    if (b == '"' || b == '\\' || b == '/') return 2;
    if (b < 0x20 || b == 0x7f) return 6;
    if (b >= 0x80) return 3;
    return 1;
}
// A byte of a record's value as its wire carries it: an SQL literal (a single quote
// doubled), inside the fields JSON (SQLite's or the writer's escapes), and that JSON once
// more as a string of the wire, which escapes the first escapes' backslashes and quotes.
constexpr std::uint8_t rowGrowth(std::uint8_t b) {
    if (b == '\'') return 2;
    if (b == '"' || b == '\\' || b == '/') return 4;
    if (b < 0x20 || b == 0x7f) return 7;
    if (b >= 0x80) return 6;
    return 1;
}

template <std::uint8_t (*growth)(std::uint8_t)>
constexpr std::array<std::uint8_t, 256> growthTable() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) table[b] = growth(static_cast<std::uint8_t>(b));
    return table;
}
constexpr std::array<std::uint8_t, 256> wireGrowthTable = growthTable<wireGrowth>();
constexpr std::array<std::uint8_t, 256> rowGrowthTable = growthTable<rowGrowth>();

// Sixteen bytes at once, as the compiler's vector types give them on any processor.
using SixteenBytes = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t sixteen = 16;

// Whether any of sixteen bytes is one that can grow: below 0x20, 0x7f or above, or one of
// the quotes, the backslash and the slash. Exact for the sixteen as a whole, so sixteen
// without one count as sixteen bytes unlooked at.
bool anyGrowing(const char* bytes) {
    SixteenBytes v;
    std::memcpy(&v, bytes, sixteen);
    const auto growing =
        (v < 0x20) | (v >= 0x7f) | (v == '"') | (v == '\'') | (v == '\\') | (v == '/');
    std::uint64_t halves[2];
    static_assert(sizeof(growing) == sizeof(halves));
    std::memcpy(halves, &growing, sizeof(halves));
    return (halves[0] | halves[1]) != 0;
}

// A 500 KB note is measured on every edit: nearly all of it is letters and spaces.
std::int64_t grownBytes(std::string_view text, const std::array<std::uint8_t, 256>& table) {
    std::int64_t bytes = 0;
    std::size_t at = 0;
    for (; at + sixteen <= text.size(); at += sixteen) {
        if (!anyGrowing(text.data() + at)) {
            bytes += static_cast<std::int64_t>(sixteen);
            continue;
        }
        for (std::size_t i = at; i < at + sixteen; ++i) {
            bytes += table[static_cast<std::uint8_t>(text[i])];
        }
    }
    for (; at < text.size(); ++at) bytes += table[static_cast<std::uint8_t>(text[at])];
    return bytes;
}

std::string_view columnBytes(sqlite3_stmt* row, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(row, column));
    const int size = sqlite3_column_bytes(row, column);
    return data == nullptr ? std::string_view()
                           : std::string_view(data, static_cast<std::size_t>(size));
}

// The texts of a row of `action` as its wire would carry them, read in place: the wire
// copies none of them, and a large action's fields are half a megabyte.
struct ActionTexts {
    std::string machine;  // as the wire makes it
    // Bytes of kind, group, table and op, and of each seen entry's key with 24 for its number.
    std::int64_t others = 0;
    std::optional<std::int64_t> origin;
    std::int64_t saw = 0;
    std::string_view fields;
};

ActionTexts actionTexts(const Statement& row) {
    sqlite3_stmt* const handle = row.handle();
    ActionTexts texts;
    for (int column = 0; column < sqlite3_column_count(handle); ++column) {
        const char* const named = sqlite3_column_name(handle, column);
        const std::string_view name = named == nullptr ? std::string_view() : named;
        const bool present = sqlite3_column_type(handle, column) != SQLITE_NULL;
        const auto size = static_cast<std::int64_t>(sqlite3_column_bytes(handle, column));
        if (name == "machine") {
            texts.machine = canonicalMachineKey(columnBytes(handle, column));
        } else if (name == "kind" || name == "grp" || name == "tbl" || name == "op") {
            texts.others += size;
        } else if (name == "fields") {
            texts.fields = columnBytes(handle, column);
        } else if (name == "origin" && present) {
            texts.origin = size;
        } else if (name == "saw") {
            texts.saw = size;
        } else if (name == "seen" && present) {
            // Read as the wire reads it, failing as it fails.
            const std::optional<ActionSync::SeenMap> seen =
                ActionSync::seen(std::string(columnBytes(handle, column)));
            if (seen) {
                for (const auto& [key, seq] : *seen) {
                    texts.others += static_cast<std::int64_t>(canonicalMachineKey(key).size()) + 24;
                }
            }
        }
    }
    return texts;
}

// Every text of a wire but its fields, by Batch's estimate: six bytes for each, and 1,024
// for the names, numbers and punctuation.
std::int64_t otherTextsBound(const ActionTexts& texts, std::int64_t origin, std::int64_t saw) {
    return Batch::estimateFactor *
               (static_cast<std::int64_t>(texts.machine.size()) + texts.others + origin + saw) +
           Batch::estimateAllowance;
}

// A bound of the wire closer than Batch's estimate, which takes six bytes for each byte of
// the fields: within the budget, the wire fits without being made or written. A large note
// is nearly all letters, which the writer copies as they are.
bool actionSurelyFits(const ActionTexts& texts) {
    return otherTextsBound(texts, texts.origin.value_or(0), texts.saw) + 2 +
               grownBytes(texts.fields, wireGrowthTable) <=
           groupSizeBudget(texts.machine);
}

// What the names of a row add to the whole row's JSON and its saw map, the same for each
// row of a table: each name escaped twice, at most sevenfold, once in the row and once in
// the saw map, with its quotes, colon and comma (escaped again in the wire) and its tag;
// the braces and quotes of both texts.
std::int64_t rowNamesBound(sqlite3_stmt* row) {
    std::int64_t bound = 8;
    for (int column = 0; column < sqlite3_column_count(row); ++column) {
        const char* name = sqlite3_column_name(row, column);
        const auto size = static_cast<std::int64_t>(name == nullptr ? 0 : std::strlen(name));
        bound += 7 * size + 12;
        bound += 7 * size + static_cast<std::int64_t>(emptyDigestTag.size()) + 12;
    }
    return bound;
}

// No whole row the size check spells out is longer than its names' part and this: a text
// value is quoted (each quote doubled) and then escaped for JSON, at most six bytes for one;
// a blob becomes its hex digits; a number or NULL prints in a few dozen characters.
std::int64_t rowValuesBound(sqlite3_stmt* row) {
    const int columns = sqlite3_column_count(row);
    std::int64_t bound = 68 * static_cast<std::int64_t>(columns);
    for (int column = 0; column < columns; ++column) {
        // Each column read once: its value's type and size need no further lock.
        sqlite3_value* const value = sqlite3_column_value(row, column);
        const int type = sqlite3_value_type(value);
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            bound += 12 * static_cast<std::int64_t>(sqlite3_value_bytes(value));
        }
    }
    return bound;
}

// The same, closer, by what each byte of a text can become; a blob's bytes are two hex
// digits each.
std::int64_t rowValuesCloseBound(sqlite3_stmt* row) {
    std::int64_t bound = 0;
    for (int column = 0; column < sqlite3_column_count(row); ++column) {
        const int type = sqlite3_column_type(row, column);
        if (type == SQLITE_TEXT) {
            bound += 2 + grownBytes(columnBytes(row, column), rowGrowthTable);
        } else if (type == SQLITE_BLOB) {
            bound += 3 + 2 * static_cast<std::int64_t>(sqlite3_column_bytes(row, column));
        } else {
            bound += 32;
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
    // Asked only at the end of a group, which has read the database: the connection's copy
    // of the schema is current, and looking there costs nothing like a walk of the schema.
    if (!db.schemaHasTable("log_confusion")) return false;
    // A company's currency change restates what the questions of its projects show, answered
    // ones too; a Mac that receives it settles them all again, as the Mac that made it must.
    const auto holds = [&](const char* sql) {
        const DatabaseValue answer = db.scalar(sql);
        const auto* hit = std::get_if<std::int64_t>(&answer);
        return hit != nullptr && *hit != 0;
    };
    if (holds("SELECT EXISTS(SELECT 1 FROM action a WHERE a.grp = (SELECT grp FROM log_tx)\n"
              "    AND a.tbl = 'company' AND a.op = 'update'\n"
              "    AND json_extract(a.fields, '$.currencyCode') IS NOT NULL)\n"
              "AND EXISTS(SELECT 1 FROM log_confusion WHERE tbl = 'project')")) {
        return true;
    }
    // An answered delete-against-change question counts as well: a later change of its record
    // (a second delete that has seen the change, above all) can leave the first delete nothing
    // to question, and a Mac that receives that change settles the record again and drops the
    // row. The Mac that made the change must settle it just the same, or the two disagree.
    if (holds("SELECT EXISTS(SELECT 1 FROM action a WHERE a.grp = (SELECT grp FROM log_tx) AND "
              "EXISTS(\n"
              "    SELECT 1 FROM log_confusion c WHERE c.tbl = a.tbl AND c.record = a.target\n"
              "    AND (c.closedBy IS NULL OR c.kind = 'deleteVsChange')\n"
              "    AND c.kind NOT IN ('archived', 'overlap')))")) {
        return true;
    }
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
    for (const auto& [table, targets] : sizes.written) {
        const std::string& name = table;
        if (!loggedTableNamed(name) || !db.schemaHasTable(name)) continue;
        // Spelling out the whole row costs far more to prepare than to run, and the rows of a
        // group are nearly always far below the budget: their raw bytes bound it first, each
        // read by its id.
        Statement row = db.prepare("SELECT * FROM " + quoteIdentifier(name) + " WHERE id = ?");
        std::optional<Statement> latestStatement;
        const auto latest = [&](const DatabaseValue& target) -> Statement& {
            if (!latestStatement) {
                latestStatement = db.prepare(
                    "SELECT * FROM action WHERE grp = (SELECT grp FROM log_tx) AND tbl = ? AND "
                    "target = ? ORDER BY seq DESC LIMIT 1");
            }
            latestStatement->bind(1, name);
            latestStatement->bind(2, target);
            return *latestStatement;
        };
        sqlite3_stmt* const values = row.handle();
        const std::int64_t names = rowNamesBound(values);
        bool nearBudget = false;
        for (const DatabaseValue& target : targets) {
            row.bind(1, target);
            if (row.step() &&
                sizePreBound(names + rowValuesBound(values) + maxSeen + extra) > budget) {
                // Near enough to look closer: the row with the rest of the wire of its latest
                // action, each byte by what it can become.
                const std::int64_t rowBytes = names + rowValuesCloseBound(values);
                Statement& action = latest(target);
                if (action.step()) {
                    const ActionTexts texts = actionTexts(action);
                    const std::int64_t origin =
                        texts.origin.value_or(static_cast<std::int64_t>(originFillerBytes));
                    nearBudget = otherTextsBound(texts, origin, 0) + rowBytes >
                                 groupSizeBudget(texts.machine);
                }
                action.reset();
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
        for (const Row& found :
             db.query(sql, {maxSeen, static_cast<std::int64_t>(saw.size()) + extra,
                            Batch::estimateAllowance, budget})) {
            Statement& latestRow = latest(found[0]);
            std::optional<LoggedAction> action;
            if (latestRow.step()) action = LoggedAction::fromRow(latestRow.row());
            latestRow.reset();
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

void GroupEnd::runDerivedWork(Database& db, std::optional<ActionKind> kind,
                              const GroupEndSteps& steps) {
    // Most groups are written on a log only this Mac has written, with no question stored:
    // then neither the re-check nor the rework can find or change anything, and two short
    // statements say so.
    bool questions = false;
    bool twoMachines = false;
    if (db.schemaHasTable("log_confusion")) {
        questions = db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_confusion)") != 0;
        twoMachines = db.schemaHasTable("log_seen") &&
                      db.scalarInteger("SELECT COUNT(*) >= 2 FROM log_seen WHERE seq > 0") != 0;
    }
    // A pick settles the groups of its decisions itself, once all of them are written.
    if (questions && kind != ActionKind::decisionCreate && checkConfusions(db)) {
        recheckGroupConflicts(db);
    }
    for (const GroupEndStep& step : steps) step(db);
    if (questions || twoMachines) {
        Statement group = db.prepare("SELECT grp, machine FROM log_tx");
        if (!group.step()) throw std::logic_error("a change group ended with no open group");
        const std::string grp = group.row().text("grp");
        const std::string machine = group.row().text("machine");
        group.reset();
        ActionLog::reworkGroupQuestions(db, machine, grp);
    }
}

void GroupEnd::recheckGroupConflicts(Database& db) {
    Statement statement = db.prepare(
        "SELECT tbl, target, op, fields FROM action WHERE grp = (SELECT grp FROM log_tx)");
    ActionSync::whileReplaying(db, ActionSync::Change::readAll(statement));
}

void GroupEnd::checkGroupSize(Database& db) {
    const std::int64_t budget = groupSizeBudget(MachineIdentity::machineOf(db));
    const GroupSizes sizes = readGroupSizes(db, budget);
    if (!sizes.largeActions.empty()) {
        Statement whole = db.prepare("SELECT * FROM action WHERE rowid = ?");
        for (std::int64_t rowid : sizes.largeActions) {
            whole.bind(1, rowid);
            std::optional<LoggedAction> action;
            if (whole.step() && !actionSurelyFits(actionTexts(whole))) {
                action = LoggedAction::fromRow(whole.row());
            }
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
