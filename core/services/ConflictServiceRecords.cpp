// Record values and titles for questions: the record now or as it last stood, the values
// under one side, and the short title a list shows for it.
#include <string_view>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/LoggedTable.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "model/CaseMapping.hpp"
#include "services/ConflictService.hpp"
#include "support/Utf8Check.hpp"

namespace quib {

namespace {

// A text value, or bytes that read as UTF-8.
std::optional<std::string> recordText(const ConflictValues& values, const std::string& name) {
    // Text comes back as stored and a blob is checked before a string is built from it, so a blob
    // holding the lone byte 0xFF gives nothing.
    auto at = values.find(name);
    if (at == values.end()) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&at->second)) return *text;
    if (auto* bytes = std::get_if<Blob>(&at->second)) {
        if (!isValidUtf8(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
            return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    // Nulls and numbers end here too; they are not turned into text.
    return std::nullopt;
}

// The trimmed text when it holds more than white space.
std::optional<std::string> usableText(const ConflictValues& values, const std::string& name) {
    std::optional<std::string> text = recordText(values, name);
    if (!text) return std::nullopt;
    std::string trimmed = casemapping::trimWhitespaceAndNewlines(*text);
    // A note of two spaces trims to an empty string and counts as absent, which lets title go on
    // to its next choice.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// A missing field and a value that holds no id both come back as nullopt, so a caller can treat
// either as a record that links to nothing.
std::optional<Uuid> recordId(const ConflictValues& values, const std::string& name) {
    auto at = values.find(name);
    if (at == values.end()) return std::nullopt;
    return uuidInValue(at->second);
}

ConflictValues rowValues(const Row& row) {
    ConflictValues values;
    for (std::size_t i = 0; i < row.size(); ++i) values[row.names()[i]] = row[i];
    return values;
}

}  // namespace

// The live row only. Nullopt stands both for a table that is not logged and for an id with no row,
// and recordValues tells the two apart by checking the table name first.
std::optional<ConflictValues> ConflictService::currentRow(Database& db, std::string_view table,
                                                          const Uuid& id) {
    const std::optional<LoggedTable> logged = loggedTableNamed(table);
    if (!logged) return std::nullopt;
    // The name written into the statement is the schema's own, never the stored text.
    Statement statement =
        db.prepare("SELECT * FROM " + std::string(tableName(*logged)) + " WHERE id = ?");
    statement.bind(1, id);
    if (!statement.step()) return std::nullopt;
    return rowValues(statement.row());
}

// The live row wins whenever there is one. Without it the values are rebuilt from the action log,
// which is how a deleted record can still be shown and titled.
std::optional<ConflictValues> ConflictService::recordValues(Database& db, std::string_view table,
                                                            const Uuid& id) {
    const std::optional<LoggedTable> logged = loggedTableNamed(table);
    if (!logged) return std::nullopt;
    if (std::optional<ConflictValues> row = currentRow(db, table, id)) return row;
    // Deletes are left out so that the values from before them survive. Oldest first matters
    // because later fields overwrite earlier ones below; machine and seq break ties between equal
    // clocks, so the result doesn't depend on the order rows are stored in.
    Statement statement = db.prepare(
        "SELECT * FROM action WHERE tbl = ? AND target = ? AND op <> 'delete'\n"
        "ORDER BY atWall, atCount, machine, seq");
    statement.bind(1, tableName(*logged)).bind(2, id);
    ConflictValues values;
    while (statement.step()) {
        ConflictValues fields;
        try {
            fields = ActionLog::decodeFields(LoggedAction::fromRow(statement.row()).fields);
        } catch (const DatabaseError&) {
            // A database failure has to reach the caller. Caught by the handler below, it would
            // pass for one unreadable action and give a partly built record.
            throw;
        } catch (...) {
            // Fields that can't be decoded cost only this action; the others still add their
            // values.
            continue;
        }
        // Merging goes field by field: an insert with note 'a' and projectId P, then an update
        // with note 'b', leaves note 'b' and projectId P.
        for (auto& [name, value] : fields) values[name] = std::move(value);
    }
    if (values.empty()) return std::nullopt;
    return values;
}

// True as soon as one field of the action falls in the unit. Fields that can't be decoded count as
// touching no unit, so such an action gives false instead of throwing.
bool ConflictService::changesUnit(const LoggedAction& action, std::string_view table,
                                  std::string_view unit) {
    ConflictValues fields;
    try {
        fields = ActionLog::decodeFields(action.fields);
    } catch (...) {
        return false;
    }
    for (const auto& [name, value] : fields) {
        // The settle's own table of units; id and the row's times belong to none.
        if (std::optional<std::string> fieldUnit = Settle::unit(table, name)) {
            if (*fieldUnit == unit) return true;
        }
    }
    return false;
}

// One side with startedAt is enough, and the answer then holds for the whole question: valuesUnder
// uses it for every side, including one that carries no start itself.
bool ConflictService::endCarriesStart(const Conflict& conflict) {
    if (conflict.kind != "time" || conflict.unit != "end") return false;
    for (const ConflictSide& side : conflict.sides) {
        if (side.values.count("startedAt")) return true;
    }
    return false;
}

std::optional<ConflictValues> ConflictService::valuesUnder(Database& db, const Conflict& conflict,
                                                           const ConflictSide& side, Instant now) {
    // A side that deletes leaves no record to show, so this comes before any look at the kind.
    if (side.deletes) return std::nullopt;
    if (conflict.kind == "overlap") {
        // In an overlap the side's name is the id of a time entry, and that entry is read instead
        // of conflict.record. A missing name or one that doesn't parse gives nothing.
        if (!side.name) return std::nullopt;
        const std::optional<Uuid> entry = Uuid::parse(*side.name);
        if (!entry) return std::nullopt;
        return recordValues(db, "time_entry", *entry);
    }
    if (conflict.kind == "archived") {
        std::optional<ConflictValues> values = recordValues(db, conflict.table, conflict.record);
        // Only the returned copy changes: an entry whose endedAt is null is given `now` as its
        // end, while one already ended keeps its time. Using find keeps a record without that
        // field from gaining it.
        if (values && side.name == "archive") {
            auto ended = values->find("endedAt");
            if (ended != values->end() && isNull(ended->second)) ended->second = columnValue(now);
        }
        return values;
    }
    // Here the side's values stand alone and are not laid over the record, so no start or end from
    // the stored row mixes with them.
    if (endCarriesStart(conflict)) return side.values;
    std::optional<ConflictValues> values = recordValues(db, conflict.table, conflict.record);
    if (!values) return side.values;
    // The side overrides field by field: a record with name 'A' and note 'x' under a side with
    // name 'B' shows name 'B' and note 'x'.
    for (const auto& [name, value] : side.values) (*values)[name] = value;
    return values;
}

std::string ConflictService::title(Database& db, std::string_view table, const Uuid& id) {
    // A record with no row and no logged values becomes an empty map, so the title falls back to
    // the short id instead of failing.
    return title(db, table, id, recordValues(db, table, id).value_or(ConflictValues{}));
}

std::string ConflictService::title(Database& db, std::string_view table, const Uuid& id,
                                   const ConflictValues& values) {
    // The first eight characters are the first group of the id's text, before its first dash.
    const std::string shortId = id.text().substr(0, 8);
    // Linked records go through recordValues, so an entry can still be titled by a project that
    // has since been deleted.
    auto storedOf = [&](std::string_view otherTable, const std::optional<Uuid>& other,
                        const std::string& name) -> std::optional<std::string> {
        if (!other) return std::nullopt;
        std::optional<ConflictValues> row = recordValues(db, otherTable, *other);
        if (!row) return std::nullopt;
        return recordText(*row, name);
    };
    // From most to least specific: the entry's own note, its to-do's title, its project's name,
    // then the short id.
    if (table == "time_entry") {
        if (auto note = usableText(values, "note")) return *note;
        if (auto todo = storedOf("plan_item", recordId(values, "planItemId"), "title")) {
            return *todo;
        }
        if (auto project = storedOf("project", recordId(values, "projectId"), "name")) {
            return *project;
        }
        return "Entry " + shortId;
    }
    if (table == "plan_item") return usableText(values, "title").value_or("To-do " + shortId);
    if (table == "project") return usableText(values, "name").value_or("Project " + shortId);
    if (table == "company") return usableText(values, "name").value_or("Company " + shortId);
    if (table == "repository_link") {
        if (auto name = usableText(values, "name")) return *name;
        return usableText(values, "repository").value_or("Repository " + shortId);
    }
    // Other tables show their raw name, as in 'decision 1b4e28ba'.
    return std::string(table) + " " + shortId;
}

std::optional<std::string> ConflictService::chosenSide(const LoggedAction& decision) {
    return ActionLog::chosenSide(decision);
}

// Brings spellings of one id to a common form: '1B4E-28' and '1b4e28' both give '1b4e28'. Only
// ASCII capitals are lowered, whatever the locale, and other characters pass through unchecked.
std::string ConflictService::compactId(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '-') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

}  // namespace quib
