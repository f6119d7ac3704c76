/*
 * Builds and installs the SQL triggers that write a row to `action` for each insert, update or
 * delete on a logged table. installLoggingTriggers reads the live schema, and actionInsert writes
 * the body with fieldsExpression supplying the values. When a trigger fires, log_tx gives the
 * machine, time and group, log_scope the kind, and log_quiet silences it. Column lists are fixed
 * in the trigger text, so the installation must run again after a logged table's columns change.
 */
#include "database/LoggingTriggers.hpp"

#include "database/Database.hpp"
#include "database/LoggedTable.hpp"

namespace quib {

namespace {

// A single row in log_quiet stops all the triggers, since each one's WHEN clause begins with this
// test.
constexpr std::string_view quietTest = "NOT EXISTS (SELECT 1 FROM log_quiet)";

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// A JSON path member for a column name, '$.c'.
std::string pathLiteral(std::string_view column) {
    return quoteLiteral("$." + std::string(column));
}

// Which tables the schema has at the moment of installing. The SQL may only name what exists, or
// the triggered statements would fail.
struct SchemaShape {
    bool hasSeen = false;      // log_seen exists: seen clocks and group ends
    bool hasDecision = false;  // decision exists: own-seen upsert
};

std::string actionInsert(std::string_view table, std::string_view noun, std::string_view op,
                         std::string_view verb, std::string_view alias,
                         const std::vector<std::string>& columns, const SchemaShape& shape) {
    std::string fields;
    if (op == "insert") {
        fields = fieldsExpression("NEW", columns);
    } else if (op == "update") {
        std::vector<std::string> removals;
        // Starts from all new values and removes the unchanged ones. A changed column yields the
        // path '$."-"', which names no column and so removes nothing. If only `name` changes to
        // New, fields becomes {"name":"'New'"}. IS counts two NULLs as equal.
        for (const std::string& c : columns) {
            std::string q = quoteIdentifier(c);
            removals.push_back("CASE WHEN OLD." + q + " IS NEW." + q + " THEN " + pathLiteral(c) +
                               " ELSE '$.\"-\"' END");
        }
        fields =
            "json_remove(" + fieldsExpression("NEW", columns) + ", " + join(removals, ", ") + ")";
    } else {
        fields = "'{}'";
    }
    // What this machine had seen of the others when it made the change. Its own entry is left out,
    // and an empty object is stored as NULL.
    std::string seen =
        shape.hasSeen ? "NULLIF((SELECT json_group_object(machine, seq) FROM (SELECT machine, "
                        "seq FROM log_seen WHERE machine <> m.machine ORDER BY machine)), '{}')"
                      : "NULL";
    std::string t(table);
    std::string sql =
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
        "background, seen";
    if (shape.hasSeen) sql += ", groupEnd";
    sql +=
        ")\nSELECT m.machine,\n       MAX((SELECT COALESCE(MAX(seq), 0) FROM action WHERE machine "
        "= m.machine),\n           COALESCE((SELECT lastSeq FROM log_seq WHERE machine = "
        "m.machine), 0)) + 1,\n       COALESCE((SELECT atWall FROM log_tx), "
        "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)),\n       COALESCE((SELECT "
        "atCount FROM log_tx), 0),\n       COALESCE((SELECT CASE WHEN s.tbl = '" +
        t + "' THEN s.kind ELSE json_extract(s.kinds, '$." + t +
        "') END\n                 FROM log_scope s ORDER BY s.depth DESC LIMIT 1),\n          "
        "      CASE WHEN EXISTS (SELECT 1 FROM log_scope) THEN '" +
        std::string(noun) + "." + std::string(verb) +
        "' ELSE 'unscoped' END),\n       (SELECT grp FROM log_tx),\n       '" + t;
    sql += "', " + std::string(alias) + ".id, '" + std::string(op) + "', " + fields;
    // The maximum runs over all open scopes, so one background scope marks the changes made in
    // scopes nested within it.
    sql += ",\n       COALESCE((SELECT MAX(background) FROM log_scope), 0),\n       " + seen;
    // Inside a log_tx the row starts with 0; outside one it stays NULL.
    if (shape.hasSeen) sql += ", CASE WHEN EXISTS (SELECT 1 FROM log_tx) THEN 0 END";
    // The machine is chosen once here as `m`, so every subquery above counts for the same one;
    // memoryMachine stands in when there is no log_tx.
    sql += "\nFROM (SELECT COALESCE((SELECT machine FROM log_tx), '" + std::string(memoryMachine) +
           "') AS machine) m;\n";
    return sql;
}

}  // namespace

std::string fieldsExpression(std::string_view alias, const std::vector<std::string>& columns) {
    std::vector<std::string> members;
    members.reserve(columns.size());
    const std::string prefix = alias.empty() ? std::string() : std::string(alias) + ".";
    // Each value is stored as SQL literal text, which keeps its storage class: the text 5 becomes
    // '5' in quotes, the integer 5 stays bare, and NULL becomes the word NULL. Reals get 17
    // significant digits, enough to read back the same double, and the "!" keeps a decimal point,
    // so 2.0 does not turn into the integer 2.
    for (const std::string& c : columns) {
        std::string value = prefix + quoteIdentifier(c);
        members.push_back(quoteLiteral(c) + ", CASE typeof(" + value +
                          ") WHEN 'real' THEN printf('%!.17g', " + value + ") ELSE quote(" + value +
                          ") END");
    }
    return "json_object(" + join(members, ", ") + ")";
}

void installLoggingTriggers(Database& db) {
    SchemaShape shape{db.tableExists("log_seen"), db.tableExists("decision")};
    std::string ownSeen;
    if (shape.hasDecision) {
        // Records the machine's own newest seq in log_seen. It runs after the action insert in the
        // same trigger because it reads the row just written, and the two-argument MAX never lets
        // the stored number fall.
        ownSeen =
            "INSERT INTO log_seen(machine, seq)\nSELECT machine, MAX(seq) FROM action WHERE "
            "machine = COALESCE((SELECT machine FROM log_tx), '" +
            std::string(memoryMachine) +
            "')\nON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq);";
    }
    for (LoggedTable table : allLoggedTables) {
        std::string name(tableName(table));
        // Migrations may install the triggers before every table exists; such a table is passed
        // over.
        if (!db.tableExists(name)) continue;
        std::vector<std::string> columns = db.columnNames(name);
        for (std::string_view word : {"insert", "update", "delete"}) {
            // Old triggers go first, as CREATE TRIGGER fails on a name already taken and the old
            // text may list outdated columns.
            db.executeScript("DROP TRIGGER IF EXISTS " + name + "_log_" + std::string(word));
        }
        std::vector<std::string> changes;
        for (const std::string& c : columns) {
            std::string q = quoteIdentifier(c);
            // IS NOT also sees a change from or to NULL, where <> would give NULL and the change
            // would go unlogged. An update that leaves every column as it was writes no action.
            changes.push_back("OLD." + q + " IS NOT NEW." + q);
        }
        std::string noun(tableNoun(table));
        std::string sql = "CREATE TRIGGER " + name + "_log_insert AFTER INSERT ON " + name +
                          " WHEN " + std::string(quietTest) + "\nBEGIN\n" +
                          actionInsert(name, noun, "insert", "create", "NEW", columns, shape) +
                          ownSeen;
        sql += "\nEND;\nCREATE TRIGGER " + name + "_log_update AFTER UPDATE ON " + name + " WHEN " +
               std::string(quietTest) + " AND (" + join(changes, " OR ") + ")\nBEGIN\n" +
               actionInsert(name, noun, "update", "edit", "NEW", columns, shape) + ownSeen;
        // Only OLD exists in a delete trigger, so the target id is taken from it.
        sql += "\nEND;\nCREATE TRIGGER " + name + "_log_delete AFTER DELETE ON " + name + " WHEN " +
               std::string(quietTest) + "\nBEGIN\n" +
               actionInsert(name, noun, "delete", "delete", "OLD", columns, shape) + ownSeen;
        sql += "\nEND;";
        db.executeScript(sql);
    }
}

}  // namespace quib
