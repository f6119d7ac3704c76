#include "sync/PathSyncIndex.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"

namespace quib {
namespace {

template <typename T>
DatabaseValue valueOf(const std::optional<T>& field) {
    if (!field) return DatabaseValue{};
    return DatabaseValue{*field};
}

DatabaseValue valueOf(const std::optional<bool>& field) {
    if (!field) return DatabaseValue{};
    return DatabaseValue{std::int64_t{*field ? 1 : 0}};
}

// A database migrated before the answers were kept has no column for them.
bool hasAnswers(Database& db) {
    const std::vector<std::string> columns = db.columnNames("path_state");
    return std::find(columns.begin(), columns.end(), "indexAnswers") != columns.end();
}

bool rowExists(Database& db) {
    return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM path_state WHERE id = 1)") == 1;
}

}  // namespace

std::vector<PathIndexRow> PathSync::readPathIndex(Database& db) {
    std::vector<PathIndexRow> rows;
    if (!db.tableExists("path_index")) return rows;
    // Thousands of rows on every resume: each value is taken by its column's place, found
    // once, instead of by name from a row copied whole. The rows are read in the table's own
    // order and put in the order of their names here: asking SQLite for that order walks the
    // name's index and looks every row up again in the table.
    const std::int64_t stored = db.scalarInteger("SELECT count(*) FROM path_index");
    if (stored > 0) rows.reserve(static_cast<std::size_t>(stored));
    Statement select = db.prepare("SELECT * FROM path_index");
    enum Column {
        name,
        type,
        key,
        first,
        last,
        writer,
        format,
        size,
        modified,
        endsGroup,
        head,
        state,
        batch,
        length,
        columns
    };
    static constexpr std::array<std::string_view, columns> names = {
        "name", "type",     "key",       "first", "last",  "writer", "format",
        "size", "modified", "endsGroup", "head",  "state", "batch",  "length"};
    std::array<int, columns> at{};
    at.fill(-1);
    for (int column = 0; column < select.columnCount(); ++column) {
        const std::string named = select.columnName(column);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (named == names[i] && at[i] < 0) at[i] = column;
        }
    }
    // The path wrote these columns itself; a value of another kind was put there by
    // something else and is not the path's to interpret. Each value is read where the row
    // holds it and copied once, into the row made of it, under one hold of the connection's
    // lock for the whole scan.
    static const ColumnView none;
    std::vector<ColumnView> views;
    auto valueAt = [&](Column column) -> const ColumnView& {
        return at[column] < 0 ? none : views[static_cast<std::size_t>(at[column])];
    };
    auto text = [&](Column column, std::optional<std::string>& into) {
        const ColumnView& view = valueAt(column);
        if (view.kind == ColumnView::Kind::text) into.emplace(view.bytes);
    };
    auto integer = [&](Column column) -> std::optional<std::int64_t> {
        const ColumnView& view = valueAt(column);
        if (view.kind == ColumnView::Kind::integer) return view.integer;
        return std::nullopt;
    };
    const Statement::Hold hold(select);
    while (select.step()) {
        select.readViews(views);
        if (valueAt(name).kind != ColumnView::Kind::text) continue;
        PathIndexRow& entry = rows.emplace_back();
        entry.name = std::string(valueAt(name).bytes);
        if (const ColumnView& kind = valueAt(type); kind.kind == ColumnView::Kind::text) {
            entry.type = kind.bytes;
        }
        text(key, entry.key);
        entry.first = integer(first);
        entry.last = integer(last);
        text(writer, entry.writer);
        entry.format = integer(format);
        entry.size = integer(size);
        if (const ColumnView& real = valueAt(modified); real.kind == ColumnView::Kind::real) {
            entry.modified = real.real;
        } else if (real.kind == ColumnView::Kind::integer) {
            entry.modified = static_cast<double>(real.integer);
        }
        if (const auto ends = integer(endsGroup)) entry.endsGroup = *ends != 0;
        text(head, entry.head);
        text(state, entry.state);
        text(batch, entry.batch);
        entry.length = integer(length);
    }
    // The path writes the whole index in the order of its names and replaces single rows
    // afterwards: the rows mostly come in order already.
    auto byName = [](const PathIndexRow& a, const PathIndexRow& b) { return a.name < b.name; };
    if (!std::is_sorted(rows.begin(), rows.end(), byName)) {
        std::sort(rows.begin(), rows.end(), byName);
    }
    return rows;
}

std::optional<Blob> PathSync::readIndexAnswers(Database& db) {
    if (!db.tableExists("path_state") || !hasAnswers(db)) return std::nullopt;
    // Read in place and copied once: the answers may run to hundreds of thousands of bytes.
    Statement select = db.prepare("SELECT indexAnswers FROM path_state WHERE id = 1");
    const Statement::Hold hold(select);
    if (!select.step()) return std::nullopt;
    std::vector<ColumnView> views;
    select.readViews(views);
    if (views.empty() || views.front().kind != ColumnView::Kind::blob) return std::nullopt;
    const std::string_view bytes = views.front().bytes;
    return Blob(bytes.begin(), bytes.end());
}

void PathSync::writePathIndex(Database& db, const PathCursorChange& change) {
    if (!db.tableExists("path_state") || !rowExists(db) || !db.tableExists("path_index")) return;
    // The answers go with the token and header in one statement: whatever changes the rows
    // replaces them, or clears them when the change brings none.
    if (hasAnswers(db)) {
        db.execute("UPDATE path_state SET token = ?, pathIndex = ?, indexAnswers = ? WHERE id = 1",
                   {valueOf(change.token), valueOf(change.header), valueOf(change.answers)});
    } else {
        db.execute("UPDATE path_state SET token = ?, pathIndex = ? WHERE id = 1",
                   {valueOf(change.token), valueOf(change.header)});
    }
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
        if (hasAnswers(db)) {
            db.execute(
                "UPDATE path_state SET token = NULL, pathIndex = NULL, indexAnswers = NULL "
                "WHERE id = 1");
        } else {
            db.execute("UPDATE path_state SET token = NULL, pathIndex = NULL WHERE id = 1");
        }
    }
    if (db.tableExists("path_index")) db.execute("DELETE FROM path_index");
}

}  // namespace quib
