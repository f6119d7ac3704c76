#include "sync/CompactionGuard.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "database/Database.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace quib::Compaction {

namespace {

constexpr LoggedTable comparedTables[] = {
    LoggedTable::device,       LoggedTable::company,   LoggedTable::project,
    LoggedTable::planItem,     LoggedTable::timeEntry, LoggedTable::repositoryLink,
    LoggedTable::linkCopySkip, LoggedTable::decision,
};

// Column by column; `skipped` (when given) is left out on both sides.
bool sameRow(const Row& a, const Row& b, std::string_view skipped) {
    auto pairs = [&](const Row& row) {
        std::vector<std::pair<std::string_view, const DatabaseValue*>> out;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row.names()[i] != skipped) out.emplace_back(row.names()[i], &row[i]);
        }
        std::sort(out.begin(), out.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        return out;
    };
    if (skipped.empty() && a.names() == b.names()) return a.values() == b.values();
    const auto left = pairs(a);
    const auto right = pairs(b);
    return std::equal(
        left.begin(), left.end(), right.begin(), right.end(),
        [](const auto& x, const auto& y) { return x.first == y.first && *x.second == *y.second; });
}

}  // namespace

GuardFailed::GuardFailed(std::string reason)
    : std::runtime_error(reason), reason_(std::move(reason)) {}

GuardPicture readGuardPicture(Database& db) {
    GuardPicture picture;
    for (LoggedTable table : comparedTables) {
        Statement statement = db.prepare("SELECT * FROM " + quoteIdentifier(tableName(table)));
        while (statement.step()) {
            Row row = statement.row();
            const Uuid id = row.uuid("id");
            picture.rows.emplace(ActionSync::Record{table, id}, std::move(row));
        }
        statement.reset();
    }
    Statement copies = db.prepare("SELECT id FROM time_entry WHERE linkCopy = 1");
    while (copies.step()) picture.linkCopies.insert(copies.row().uuid("id"));
    copies.reset();
    if (db.tableExists("log_confusion")) {
        Statement open = db.prepare(
            "SELECT id, kind FROM log_confusion "
            "WHERE closedBy IS NULL AND kind NOT IN ('archived', 'overlap')");
        while (open.step()) {
            const Row row = open.row();
            picture.questions.insert(row.uuid("id").text() + " " + row.text("kind"));
        }
        open.reset();
    }
    return picture;
}

void checkGuard(Database& db, const GuardPicture& before, const Snapshot& snapshot) {
    const GuardPicture after = readGuardPicture(db);

    std::set<Uuid> copies = before.linkCopies;
    copies.insert(after.linkCopies.begin(), after.linkCopies.end());
    const std::set<Uuid> frozen(snapshot.frozen.begin(), snapshot.frozen.end());
    std::set<Uuid> carriedToDos;
    for (const ActionSync::Wire& action : snapshot.actions) {
        if (action.table == "plan_item") carriedToDos.insert(action.target);
    }

    std::vector<ActionSync::Record> records;
    records.reserve(std::max(before.rows.size(), after.rows.size()));
    for (const auto& entry : before.rows) records.push_back(entry.first);
    for (const auto& entry : after.rows) {
        if (!before.rows.contains(entry.first)) records.push_back(entry.first);
    }
    std::sort(records.begin(), records.end(), recordOrder);

    std::int64_t changed = 0;
    std::string notes;
    for (const ActionSync::Record& record : records) {
        const bool entry = record.table == LoggedTable::timeEntry;
        if (entry && copies.contains(record.id)) continue;
        auto was = before.rows.find(record);
        auto is = after.rows.find(record);
        const bool wasThere = was != before.rows.end();
        const bool isThere = is != after.rows.end();
        if (record.table == LoggedTable::planItem && !wasThere && isThere &&
            carriedToDos.contains(record.id)) {
            continue;
        }
        if (wasThere && isThere) {
            const std::string_view skipped =
                entry && frozen.contains(record.id) ? "copiesFrozen" : "";
            if (sameRow(was->second, is->second, skipped)) continue;
        }
        if (++changed <= 5) {
            if (!notes.empty()) notes += ", ";
            notes += std::string(tableName(record.table)) + " " + record.id.text();
        }
    }
    if (changed > 0) {
        throw GuardFailed("a fold would have changed " + std::to_string(changed) + " row" +
                          (changed == 1 ? "" : "s") + ": " + notes);
    }
    if (before.questions != after.questions) {
        throw GuardFailed("a fold would have changed the open questions");
    }
}

}  // namespace quib::Compaction
