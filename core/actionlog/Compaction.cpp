/*
 * Makes snapshot keys and the SQL that renders a logged table's rows as snapshot fields. The
 * column names are asked of the open database each time, so the rendered object follows the table
 * as it stands. The row query embeds the field expression, and a caller can have it run here or
 * take its text.
 */
#include "actionlog/Compaction.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "database/Database.hpp"
#include "database/Row.hpp"
#include "support/Uuid.hpp"

namespace quib::Compaction {

bool isSnapshotKey(std::string_view key) {
    return key.starts_with("00000000-") && Uuid::parse(key).has_value();
}

std::string snapshotKey(std::string_view maker, std::int64_t cut) {
    std::string digits;
    if (std::optional<Uuid> id = Uuid::parse(maker)) {
        digits = id->text();
        std::erase(digits, '-');
    }
    // The ten zeros guarantee ten digits to cut, even when the maker did not parse and the string
    // is still empty.
    digits = (digits + std::string(10, '0')).substr(0, 10);
    char cutDigits[24];
    std::snprintf(cutDigits, sizeof cutDigits, "%012llX", static_cast<unsigned long long>(cut));
    return "00000000-" + digits.substr(0, 4) + "-4" + digits.substr(4, 3) + "-8" +
           digits.substr(7, 3) + "-" + cutDigits;
}

std::string snapshotFieldsSQL(Database& db, LoggedTable table) {
    std::vector<std::string> columns = db.columnNames(std::string(tableName(table)));
    std::sort(columns.begin(), columns.end());
    std::string pairs;
    for (const std::string& column : columns) {
        const std::string quoted = quoteIdentifier(column);
        if (!pairs.empty()) pairs += ", ";
        // The name stands once as a JSON key; single quotes in it would end that literal.
        std::string key;
        for (char c : column) {
            key += c;
            if (c == '\'') key += '\'';
        }
        // Each value becomes text that is itself an SQL literal: a text O'Brien gives 'O''Brien'
        // with its quotes. Reals go through printf, whose ! flag lets SQLite write all 17 digits,
        // so 0.1 becomes 0.10000000000000001 and reads back as the same double.
        pairs += "'" + key + "', CASE typeof(" + quoted + ") WHEN 'real' THEN printf('%!.17g', " +
                 quoted + ") ELSE quote(" + quoted + ") END";
    }
    return "json_object(" + pairs + ")";
}

std::vector<Row> snapshotRowsSQL(Database& db, LoggedTable table) {
    return db.query(snapshotRowsQuery(db, table));
}

std::string snapshotRowsQuery(Database& db, LoggedTable table) {
    const std::string name(tableName(table));
    const bool entries = table == LoggedTable::timeEntry;
    // The id ends the decision order too, so rows created at the same moment still come in a fixed
    // order.
    return "SELECT id" + std::string(entries ? ", copiedFromId" : "") + ", " +
           snapshotFieldsSQL(db, table) + " AS fields FROM " + name +
           (entries ? " WHERE linkCopy = 0" : "") + " ORDER BY " +
           (table == LoggedTable::decision ? "createdAt, id" : "id");
}

}  // namespace quib::Compaction
