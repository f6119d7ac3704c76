/*
 * Turns the questions a settling run leaves open into rows of `log_confusion`, and spells record
 * ids as the log's fields hold them. replaceConfusions clears the old rows, then hands each
 * question in scope to recordConfusion, which stores its sides as one JSON text. It opens no
 * transaction of its own; detectConflicts calls it inside one, so deletes and inserts stand or
 * fall together.
 */
#include "actionlog/ActionSyncConfusions.hpp"

#include "database/Database.hpp"
#include "support/Json.hpp"

namespace quib::ActionSync {

namespace {

// Both writes use this, so a side's values are escaped twice: a slash becomes \/ in the inner text
// and \\\/ in the stored array.
constexpr JsonWriteOptions confusionJson{.pretty = false, .escapeSlashes = true};

}  // namespace

std::map<std::string, std::string> sideFields(const Settle::Side& side) {
    std::string actions;
    for (std::size_t i = 0; i < side.actions.size(); ++i) {
        if (i > 0) actions += ',';
        actions += side.actions[i];
    }
    std::string values;
    try {
        values = writeJson(Json(side.values), confusionJson);
    } catch (const std::exception&) {
        // One side's unwritable values cost only that text; its head, machine and actions are
        // still stored.
        values.clear();
    }
    return {{"actions", std::move(actions)},
            {"head", side.head},
            {"machine", side.machine},
            {"values", std::move(values)}};
}

std::string sidesText(const std::vector<Settle::Side>& sides) {
    Json list = Json::array();
    for (const Settle::Side& side : sides) list.push_back(Json(sideFields(side)));
    return writeJson(list, confusionJson);
}

void recordConfusion(Database& db, const Settle::Question& question) {
    const std::string sides = sidesText(question.sides);
    DatabaseValue closedBy;
    if (question.closedBy) closedBy = *question.closedBy;
    db.execute(
        "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional, closedBy) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, tbl = excluded.tbl, record = "
        "excluded.record, unit = excluded.unit,\n"
        "    sides = excluded.sides, provisional = excluded.provisional, closedBy = "
        "excluded.closedBy",
        {columnValue(question.id), std::string(Settle::rawValue(question.kind)), question.table,
         columnValue(question.record), question.unit, sides,
         static_cast<std::int64_t>(question.provisional), closedBy});
}

void replaceConfusions(Database& db, const std::vector<Settle::Question>& questions,
                       const std::optional<std::set<Record>>& records) {
    if (!db.tableExists("log_confusion")) return;
    // An empty set differs from none: it deletes nothing and lets through only questions about
    // tables outside the log.
    if (records) {
        for (const Record& record : *records) {
            db.execute(
                "DELETE FROM log_confusion WHERE tbl = ? AND record = ? AND kind NOT IN "
                "('archived', 'overlap')",
                {std::string(tableName(record.table)), columnValue(record.id)});
        }
    } else {
        db.execute("DELETE FROM log_confusion WHERE kind NOT IN ('archived', 'overlap')");
    }
    for (const Settle::Question& question : questions) {
        if (records) {
            auto table = loggedTableNamed(question.table);
            // This record's rows were not cleared above, so its question is left alone too.
            if (table && !records->count(Record{*table, question.record})) continue;
        }
        recordConfusion(db, question);
    }
}

std::array<std::string, 3> idSpellings(const Uuid& id) {
    const std::string upper = id.text();
    std::string blob = "X'";
    // Dropping the hyphens leaves 32 of the 36 characters: 0A1B2C3D-4E5F-… becomes
    // X'0A1B2C3D4E5F…'.
    for (char c : upper) {
        if (c != '-') blob += c;
    }
    blob += '\'';
    return {blob, "'" + upper + "'", "'" + id.lowerText() + "'"};
}

}  // namespace quib::ActionSync
