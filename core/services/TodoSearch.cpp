#include "services/TodoSearch.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "actionlog/AppDatabase.hpp"
#include "database/AppMigrations.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"

namespace quib {

namespace {

// The order of every to-do, newest planned day first; the id settles ties as on every other
// machine, and the row id between rows of one id.
constexpr std::string_view todoOrderSQL = "plannedDay DESC, sortOrder, createdAt, id, rowid";

bool isAsciiKey(std::string_view key) {
    return std::all_of(key.begin(), key.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

Blob idBlob(std::string_view digits, char fill) {
    std::string full(digits);
    full.resize(32, fill);
    Blob bytes;
    bytes.reserve(16);
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (std::size_t i = 0; i < full.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>((value(full[i]) << 4) | value(full[i + 1])));
    }
    return bytes;
}

std::string rowList(const std::vector<std::int64_t>& rows) {
    std::string list = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) list += ',';
        list += std::to_string(rows[i]);
    }
    return list + "]";
}

}  // namespace

std::vector<PlanItem> TodoSearch::mayCarry(Database& db, std::string_view key,
                                           const std::optional<std::string>& idDigits) {
    const std::string keySQL(todoTitleKeySQL);
    std::vector<ColumnValue> values;
    std::string condition;
    if (isAsciiKey(key)) {
        condition = keySQL + " = ? OR " + keySQL + " IS NULL";
        values.emplace_back(std::string(key));
    } else {
        // An ASCII title's key is ASCII: only the others can fold to this one.
        condition = keySQL + " IS NULL";
    }
    if (idDigits && !idDigits->empty() && idDigits->size() <= 32) {
        // The ids kept as bytes in the stretch the digits start, and every id kept as text:
        // every text sorts before every blob, so that stretch of the key holds the text ids
        // alone, none in a database the app wrote and a few in one an old version left.
        condition += " OR id BETWEEN ? AND ? OR (id >= '' AND id < x'')";
        values.emplace_back(idBlob(*idDigits, '0'));
        values.emplace_back(idBlob(*idDigits, 'F'));
    }
    return fetchRecords<PlanItem>(db, condition, values, todoOrderSQL);
}

std::vector<PlanItem> TodoSearch::mayCarry(AppDatabase& app, std::string_view key,
                                           const std::optional<std::string>& idDigits) {
    return app.read([&] { return mayCarry(app.writer(), key, idDigits); });
}

std::vector<TodoSearch::Title> TodoSearch::titles(Database& db) {
    Statement rows = db.prepare(
        "SELECT rowid, title, projectId, plannedDay, completedAt IS NOT NULL FROM plan_item "
        "ORDER BY " +
        std::string(todoOrderSQL));
    std::vector<Title> titles;
    while (rows.step()) {
        Title one;
        one.row = std::get<std::int64_t>(rows.value(0));
        one.title = std::string(rows.bytes(1).value_or(std::string_view()));
        one.projectId = uuidInValue(rows.value(2));
        one.plannedDay = std::string(rows.bytes(3).value_or(std::string_view()));
        one.completed = std::get<std::int64_t>(rows.value(4)) != 0;
        titles.push_back(std::move(one));
    }
    return titles;
}

std::vector<PlanItem> TodoSearch::ofRows(Database& db, const std::vector<std::int64_t>& rows) {
    if (rows.empty()) return {};
    return fetchRecords<PlanItem>(db, "rowid IN (SELECT value FROM json_each(?))",
                                  {ColumnValue(rowList(rows))}, todoOrderSQL);
}

std::vector<PlanItem> TodoSearch::plannedOn(Database& db, std::string_view day) {
    return fetchRecords<PlanItem>(db, "plannedDay = ?", {ColumnValue(std::string(day))},
                                  todoOrderSQL);
}

std::vector<TodoSearch::Keyed> TodoSearch::keyedNear(Database& db, std::string_view key) {
    const std::string keySQL(todoTitleKeySQL);
    std::vector<Keyed> found;
    // Weighed in the index, which holds each key already worked out: only the few rows that
    // hold the key come back, and then the stretch of keys that begin with its first
    // character (a row of both comes twice).
    const auto take = [&](Statement& keys) {
        while (keys.step()) {
            Keyed one;
            one.row = std::get<std::int64_t>(keys.value(0));
            one.key = std::string(keys.bytes(1).value_or(std::string_view()));
            found.push_back(std::move(one));
        }
    };
    Statement holding = db.prepare("SELECT rowid, " + keySQL +
                                   " FROM plan_item INDEXED BY plan_item_title_key WHERE instr(" +
                                   keySQL + ", ?) > 0");
    holding.bind(1, key);
    take(holding);
    if (!key.empty()) {
        Statement starting = db.prepare("SELECT rowid, " + keySQL + " FROM plan_item WHERE " +
                                        keySQL + " >= ? AND " + keySQL + " < ?");
        const char first = key.front();
        starting.bind(1, std::string(1, first));
        starting.bind(2, std::string(1, static_cast<char>(first + 1)));
        take(starting);
    }
    Statement others =
        db.prepare("SELECT rowid, title FROM plan_item WHERE " + keySQL + " IS NULL");
    while (others.step()) {
        Keyed one;
        one.row = std::get<std::int64_t>(others.value(0));
        one.title = std::string(others.bytes(1).value_or(std::string_view()));
        found.push_back(std::move(one));
    }
    return found;
}

std::vector<std::int64_t> TodoSearch::inOrder(Database& db, const std::vector<std::int64_t>& rows) {
    std::vector<std::int64_t> ordered;
    if (rows.empty()) return ordered;
    Statement statement = db.prepare(
        "SELECT rowid FROM plan_item WHERE rowid IN (SELECT value FROM json_each(?)) "
        "ORDER BY " +
        std::string(todoOrderSQL));
    statement.bind(1, rowList(rows));
    while (statement.step()) ordered.push_back(std::get<std::int64_t>(statement.value(0)));
    return ordered;
}

std::vector<std::int64_t> TodoSearch::firstInOrder(Database& db, std::size_t count,
                                                   const std::function<bool(std::int64_t)>& keeps) {
    std::vector<std::int64_t> first;
    if (count == 0) return first;
    // The day index gives the days in order; only the rows of the days walked are sorted.
    Statement statement =
        db.prepare("SELECT rowid FROM plan_item ORDER BY " + std::string(todoOrderSQL));
    while (first.size() < count && statement.step()) {
        const std::int64_t row = std::get<std::int64_t>(statement.value(0));
        if (keeps(row)) first.push_back(row);
    }
    return first;
}

std::optional<PlanItem> TodoSearch::ofRow(Database& db, std::int64_t row) {
    std::vector<PlanItem> found =
        fetchRecords<PlanItem>(db, "rowid = ?", {ColumnValue(row)}, todoOrderSQL);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::size_t TodoSearch::count(Database& db) {
    return static_cast<std::size_t>(db.scalarInteger("SELECT COUNT(*) FROM plan_item"));
}

}  // namespace quib
