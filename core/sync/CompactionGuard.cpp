/*
 * Checks that a fold leaves the data as it was, by comparing a picture of the database read before
 * the fold with one read after it. A picture holds a digest for each compared row, the ids of link
 * copies and the open questions. Link copies, a frozen entry's copiesFrozen and to-dos that the
 * snapshot carries may differ; another difference between the pictures throws GuardFailed. The
 * first picture therefore has to be read before the fold writes anything.
 */
#include "sync/CompactionGuard.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "database/Database.hpp"
#include "database/Row.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace quib::Compaction {

namespace {

// Rows of a table not listed here are not compared. A listed table needs an id column, or reading
// the picture throws.
constexpr LoggedTable comparedTables[] = {
    LoggedTable::device,       LoggedTable::company,   LoggedTable::project,
    LoggedTable::planItem,     LoggedTable::timeEntry, LoggedTable::repositoryLink,
    LoggedTable::linkCopySkip, LoggedTable::decision,
};

// The length goes first because a text may itself contain a tag byte: without it, two different
// rows could run together into the same image.
void appendBytes(std::string& out, const void* data, std::size_t size) {
    const auto length = static_cast<std::uint64_t>(size);
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(static_cast<const char*>(data), size);
}

// A type tag and the value's exact bytes: equal images are equal values of equal types.
void appendValue(std::string& out, const DatabaseValue& value) {
    // A null is its tag alone. The integer 0 and the real 0.0 have the same eight bytes, so only
    // the tag tells them apart.
    out.push_back(static_cast<char>(value.index()));
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        out.append(reinterpret_cast<const char*>(integer), sizeof *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        out.append(reinterpret_cast<const char*>(real), sizeof *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        appendBytes(out, text->data(), text->size());
    } else if (const auto* blob = std::get_if<Blob>(&value)) {
        appendBytes(out, blob->data(), blob->size());
    }
}

}  // namespace

// The base is built first and copies the text, so moving it into reason_ afterwards is in the
// right order.
GuardFailed::GuardFailed(std::string reason)
    : std::runtime_error(reason), reason_(std::move(reason)) {}

GuardPicture readGuardPicture(Database& db) {
    GuardPicture picture;
    std::vector<DatabaseValue> values;
    for (LoggedTable table : comparedTables) {
        Statement statement = db.prepare("SELECT * FROM " + quoteIdentifier(tableName(table)));
        std::optional<std::size_t> idColumn;
        std::optional<std::size_t> frozenColumn;
        for (int column = 0; column < statement.columnCount(); ++column) {
            const std::string name = statement.columnName(column);
            if (name == "id") idColumn = static_cast<std::size_t>(column);
            if (name == "copiesFrozen" && table == LoggedTable::timeEntry) {
                frozenColumn = static_cast<std::size_t>(column);
            }
        }
        if (!idColumn) throw std::logic_error(std::string(tableName(table)) + " has no id column");
        std::string bytes;
        while (statement.step()) {
            statement.readValues(values);
            const Uuid id = Row({"id"}, {values[*idColumn]}).uuid("id");
            GuardPicture::RowImage image;
            bytes.clear();
            for (std::size_t column = 0; column < values.size(); ++column) {
                // An empty frozenColumn equals no index, so outside time entries every column goes
                // into the digest. A time entry's copiesFrozen is kept apart, so that a change in
                // it can be allowed while the other columns are still compared.
                appendValue(column == frozenColumn ? image.copiesFrozen : bytes, values[column]);
            }
            image.values = sha256(bytes);
            picture.rows.emplace(ActionSync::Record{table, id}, std::move(image));
        }
        statement.reset();
    }
    Statement copies = db.prepare("SELECT id FROM time_entry WHERE linkCopy = 1");
    while (copies.step()) picture.linkCopies.insert(copies.row().uuid("id"));
    copies.reset();
    // Closed questions and the kinds archived and overlap are left out, so a fold may change
    // those. Without the table the set stays empty.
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
    std::set<Uuid> carriedToDos;
    if (snapshot.held) {
        carriedToDos = snapshot.held->targets("plan_item");
    } else {
        for (const ActionSync::Wire& action : snapshot.actions) {
            if (action.table == "plan_item") carriedToDos.insert(action.target);
        }
    }
    checkGuard(db, before, std::set<Uuid>(snapshot.frozen.begin(), snapshot.frozen.end()),
               carriedToDos);
}

void checkGuard(Database& db, const GuardPicture& before, const std::set<Uuid>& frozen,
                const std::set<Uuid>& carriedToDos) {
    const GuardPicture after = readGuardPicture(db);

    // An entry that is a link copy in either picture is skipped, so one that became a copy or
    // stopped being one does not count.
    std::set<Uuid> copies = before.linkCopies;
    copies.insert(after.linkCopies.begin(), after.linkCopies.end());

    std::vector<ActionSync::Record> records;
    records.reserve(std::max(before.rows.size(), after.rows.size()));
    for (const auto& entry : before.rows) records.push_back(entry.first);
    for (const auto& entry : after.rows) {
        if (!before.rows.contains(entry.first)) records.push_back(entry.first);
    }
    // Sorted so that the rows named in the message do not depend on the order of the pictures'
    // containers.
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
        // Only a to-do's appearing is allowed here: one that the fold removed or gave other values
        // still counts as changed, even when the snapshot carries it.
        if (record.table == LoggedTable::planItem && !wasThere && isThere &&
            carriedToDos.contains(record.id)) {
            continue;
        }
        if (wasThere && isThere && was->second.values == is->second.values &&
            (was->second.copiesFrozen == is->second.copiesFrozen ||
             (entry && frozen.contains(record.id)))) {
            continue;
        }
        // Counting goes on after the fifth name: seven changed rows give "7 rows" followed by five
        // names.
        if (++changed <= 5) {
            if (!notes.empty()) notes += ", ";
            notes += std::string(tableName(record.table)) + " " + record.id.text();
        }
    }
    if (changed > 0) {
        throw GuardFailed("a fold would have changed " + std::to_string(changed) + " row" +
                          (changed == 1 ? "" : "s") + ": " + notes);
    }
    // Reached only when no row counted as changed, so a failure that touches both is reported by
    // its rows.
    if (before.questions != after.questions) {
        throw GuardFailed("a fold would have changed the open questions");
    }
}

}  // namespace quib::Compaction
