#include "sync/PathSyncIndex.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"

namespace quib {
namespace {

// The path wrote these columns itself; a value of another kind was put there by something
// else and is not the path's to interpret.
std::optional<std::string> textOf(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&row.value(column))) return *text;
    return std::nullopt;
}

std::optional<std::int64_t> integerOf(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    if (const auto* value = std::get_if<std::int64_t>(&row.value(column))) return *value;
    return std::nullopt;
}

std::optional<double> realOf(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    const DatabaseValue& value = row.value(column);
    if (const auto* real = std::get_if<double>(&value)) return *real;
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return static_cast<double>(*whole);
    return std::nullopt;
}

std::optional<bool> booleanOf(const Row& row, std::string_view column) {
    const std::optional<std::int64_t> value = integerOf(row, column);
    if (!value) return std::nullopt;
    return *value != 0;
}

template <typename T>
DatabaseValue valueOf(const std::optional<T>& field) {
    if (!field) return DatabaseValue{};
    return DatabaseValue{*field};
}

DatabaseValue valueOf(const std::optional<bool>& field) {
    if (!field) return DatabaseValue{};
    return DatabaseValue{std::int64_t{*field ? 1 : 0}};
}

bool rowExists(Database& db) {
    return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM path_state WHERE id = 1)") == 1;
}

}  // namespace

std::vector<PathIndexRow> PathSync::readPathIndex(Database& db) {
    std::vector<PathIndexRow> rows;
    if (!db.tableExists("path_index")) return rows;
    for (const Row& row : db.query("SELECT * FROM path_index ORDER BY name")) {
        std::optional<std::string> name = textOf(row, "name");
        if (!name) continue;
        PathIndexRow entry;
        entry.name = std::move(*name);
        entry.type = textOf(row, "type").value_or(std::string());
        entry.key = textOf(row, "key");
        entry.first = integerOf(row, "first");
        entry.last = integerOf(row, "last");
        entry.writer = textOf(row, "writer");
        entry.format = integerOf(row, "format");
        entry.size = integerOf(row, "size");
        entry.modified = realOf(row, "modified");
        entry.endsGroup = booleanOf(row, "endsGroup");
        entry.head = textOf(row, "head");
        entry.state = textOf(row, "state");
        entry.batch = textOf(row, "batch");
        entry.length = integerOf(row, "length");
        rows.push_back(std::move(entry));
    }
    return rows;
}

void PathSync::writePathIndex(Database& db, const PathCursorChange& change) {
    if (!db.tableExists("path_state") || !rowExists(db) || !db.tableExists("path_index")) return;
    db.execute("UPDATE path_state SET token = ?, pathIndex = ? WHERE id = 1",
               {valueOf(change.token), valueOf(change.header)});
    if (change.rebuilt) db.execute("DELETE FROM path_index");
    if (!change.deleted.empty()) {
        Statement remove = db.prepare("DELETE FROM path_index WHERE name = ?");
        for (const std::string& name : change.deleted) {
            remove.reset();
            remove.bind(1, name);
            remove.run();
        }
    }
    if (change.upserted.empty()) return;
    Statement upsert = db.prepare(
        "INSERT OR REPLACE INTO path_index(name, type, key, first, last, writer, format, size, "
        "modified, endsGroup, head, state,\n    batch, length) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?)");
    for (const PathIndexRow& row : change.upserted) {
        upsert.reset();
        upsert.bindAll(std::vector<DatabaseValue>{
            row.name, row.type, valueOf(row.key), valueOf(row.first), valueOf(row.last),
            valueOf(row.writer), valueOf(row.format), valueOf(row.size), valueOf(row.modified),
            valueOf(row.endsGroup), valueOf(row.head), valueOf(row.state), valueOf(row.batch),
            valueOf(row.length)});
        upsert.run();
    }
}

void PathSync::clearPathIndex(Database& db) {
    if (db.tableExists("path_state")) {
        db.execute("UPDATE path_state SET token = NULL, pathIndex = NULL WHERE id = 1");
    }
    if (db.tableExists("path_index")) db.execute("DELETE FROM path_index");
}

}  // namespace quib
