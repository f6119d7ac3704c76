#include "actionlog/ActionSyncRows.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "database/Database.hpp"

namespace quib::ActionSync {

namespace {

const std::vector<Row> noRows;

const std::vector<Row>& rowsOfTable(const TableRows& map, LoggedTable table) {
    auto at = map.find(table);
    return at == map.end() ? noRows : at->second;
}

bool wholeRealEquals(double real, std::int64_t integer) {
    // Beyond ±2^63 no integer can hold it; the bound itself is exact in a double.
    constexpr double limit = 9223372036854775808.0;
    if (!(real >= -limit && real < limit) || std::trunc(real) != real) return false;
    return static_cast<std::int64_t>(real) == integer;
}

// An integer equals a real holding the same whole number; other kinds equal only
// themselves.
bool sameStoredValue(const DatabaseValue& a, const DatabaseValue& b) {
    const auto* intA = std::get_if<std::int64_t>(&a);
    const auto* intB = std::get_if<std::int64_t>(&b);
    const auto* realA = std::get_if<double>(&a);
    const auto* realB = std::get_if<double>(&b);
    if (intA && realB) return wholeRealEquals(*realB, *intA);
    if (realA && intB) return wholeRealEquals(*realA, *intB);
    return a == b;
}

bool sameRow(const Row& current, const Row& target) {
    if (current.size() != target.size()) return false;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const std::string& name = target.names()[i];
        if (!current.has(name) || !sameStoredValue(current.value(name), target[i])) return false;
    }
    return true;
}

std::string idsCondition(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
    return "id IN (" + marks + ")";
}

}  // namespace

std::vector<Row> currentRows(Database& db, LoggedTable table, const std::vector<Uuid>& ids) {
    std::vector<Row> rows;
    for (std::size_t start = 0; start < ids.size(); start += rowChunk) {
        std::size_t count = std::min(rowChunk, ids.size() - start);
        std::string sql = "SELECT * FROM ";
        sql += tableName(table);
        sql += " WHERE " + idsCondition(count);
        if (table == LoggedTable::timeEntry) sql += " AND linkCopy = 0";
        sql += " ORDER BY id";
        std::vector<DatabaseValue> values;
        values.reserve(count);
        for (std::size_t i = start; i < start + count; ++i) values.push_back(columnValue(ids[i]));
        for (Row& row : db.query(sql, values)) rows.push_back(std::move(row));
    }
    return rows;
}

std::set<Record> rewrittenRecords(const TableRows& from, const TableRows& to) {
    std::set<Record> out;
    for (LoggedTable table : loggedTablesReplayOrder) {
        std::map<Uuid, const Row*> current;
        for (const Row& row : rowsOfTable(from, table)) current.emplace(row.uuid("id"), &row);
        for (const Row& target : rowsOfTable(to, table)) {
            const Uuid id = target.uuid("id");
            auto at = current.find(id);
            if (at == current.end() || !sameRow(*at->second, target)) out.insert({table, id});
            if (at != current.end()) current.erase(at);
        }
        for (const auto& [id, row] : current) out.insert({table, id});
    }
    return out;
}

void rewriteRows(Database& db, const TableRows& from, const TableRows& to) {
    std::map<LoggedTable, std::vector<Uuid>> stale;
    for (LoggedTable table : loggedTablesReplayOrder) {
        const std::string name(tableName(table));
        std::map<Uuid, const Row*> current;
        for (const Row& row : rowsOfTable(from, table)) current.emplace(row.uuid("id"), &row);
        std::set<Uuid> targeted;
        for (const Row& target : rowsOfTable(to, table)) {
            const Uuid id = target.uuid("id");
            targeted.insert(id);
            auto at = current.find(id);
            if (at != current.end() && sameRow(*at->second, target)) continue;
            std::vector<DatabaseValue> values = target.values();
            std::string columns;
            for (std::size_t i = 0; i < target.size(); ++i) {
                if (i > 0) columns += ", ";
                columns += quoteIdentifier(target.names()[i]);
                if (at != current.end()) columns += " = ?";
            }
            if (at != current.end()) {
                values.push_back(columnValue(id));
                db.execute("UPDATE " + name + " SET " + columns + " WHERE id = ?", values);
            } else {
                std::string marks;
                for (std::size_t i = 0; i < target.size(); ++i) marks += i == 0 ? "?" : ", ?";
                db.execute("INSERT INTO " + name + " (" + columns + ") VALUES (" + marks + ")",
                           values);
            }
        }
        for (const auto& [id, row] : current) {
            if (!targeted.count(id)) stale[table].push_back(id);
        }
    }
    for (auto table = loggedTablesReplayOrder.rbegin(); table != loggedTablesReplayOrder.rend();
         ++table) {
        auto ids = stale.find(*table);
        if (ids == stale.end()) continue;
        const std::string sql = "DELETE FROM " + std::string(tableName(*table)) + " WHERE id = ?";
        for (const Uuid& id : ids->second) db.execute(sql, {columnValue(id)});
    }
}

void redoDerived(Database& db, const TableRows& rows,
                 const std::vector<Settle::Question>& questions) {
    TableRows current;
    for (LoggedTable table : loggedTablesReplayOrder) current.emplace(table, tableRows(db, table));
    replaceConfusions(db, questions, std::nullopt);
    if (!db.inTransaction()) {
        throw std::logic_error("derived rows were redone outside a transaction");
    }
    ActionScope::quiet(db, QuietReason::replaying, [&] {
        ActionScope::quiet(db, QuietReason::derived,
                           [&] { db.execute("DELETE FROM time_entry WHERE linkCopy = 1"); });
        rewriteRows(db, current, rows);
    });
    ActionLog::clearSettledConfusions(db);
}

void dropLinkCopies(const std::map<LoggedTable, std::vector<Uuid>>& ids, Database& db,
                    const TableRows& before, const TableRows& settled) {
    static const std::vector<Uuid> none;
    auto listed = ids.find(LoggedTable::timeEntry);
    const std::vector<Uuid>& entries = listed == ids.end() ? none : listed->second;
    if (!db.inTransaction()) {
        throw std::logic_error("link copies were dropped outside a transaction");
    }
    ActionScope::quiet(db, QuietReason::derived, [&] {
        for (std::size_t start = 0; start < entries.size(); start += rowChunk) {
            std::size_t count = std::min(rowChunk, entries.size() - start);
            std::vector<DatabaseValue> values;
            values.reserve(count);
            for (std::size_t i = start; i < start + count; ++i) {
                values.push_back(columnValue(entries[i]));
            }
            db.execute("DELETE FROM time_entry WHERE linkCopy = 1 AND " + idsCondition(count),
                       values);
        }
    });
    rewriteRows(db, before, settled);
}

}  // namespace quib::ActionSync
