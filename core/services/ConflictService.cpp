/*
 * Holds the database steps a writer of decisions needs: building the key of an overlap, finding
 * the decision in force, storing a keep-both row and settling what it changed. A decision's row
 * and the logged action that inserted it are tied by the action's target, and that action's group
 * leads to the other writes made with it. The settling functions read the log, so they find
 * nothing until the insert has been logged.
 */
#include "services/ConflictService.hpp"

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "database/Database.hpp"
#include "database/Statement.hpp"
#include "model/ColumnValue.hpp"
#include "services/LinkCopies.hpp"

namespace quib {

// Comparing the texts makes the key independent of argument order: for ids whose texts start with
// "1A" and "9C", both calls give the "1A" id as record and "overlap:" plus the "9C" text as unit.
ConflictService::DecisionKey ConflictService::overlapKey(const Uuid& a, const Uuid& b) {
    const std::string first = a.text();
    const std::string second = b.text();
    if (first <= second) return {a, "overlap:" + second};
    return {b, "overlap:" + first};
}

std::optional<ConflictService::StandingDecision> ConflictService::standingDecision(
    Database& db, std::string_view table, const Uuid& record, std::string_view unit) {
    // The IS NULL term sorts 0 before 1, so decisions with a logged insert come first, the latest
    // in log order on top. The row's own createdAt decides only when the log columns tie, as they
    // do among decisions without an insert action.
    std::optional<Row> row = db.queryRow(
        "SELECT d.id, d.chosen FROM decision d\n"
        "LEFT JOIN action x ON x.tbl = 'decision' AND x.op = 'insert' AND x.target = d.id\n"
        "WHERE d.tbl = ? AND d.record = ? AND d.unit = ?\n"
        "ORDER BY x.atWall IS NULL, x.atWall DESC, x.atCount DESC, x.machine DESC, x.seq DESC, "
        "d.createdAt DESC\n"
        "LIMIT 1",
        {std::string(table), columnValue(record), std::string(unit)});
    if (!row) return std::nullopt;
    return StandingDecision{row->uuid("id"), row->text("chosen")};
}

void ConflictService::insertDecision(Database& db, const Uuid& id, const Uuid& record,
                                     const std::string& unit, Instant at) {
    db.execute(
        "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) VALUES (?, ?, ?, ?, ?, ?)",
        {columnValue(id), std::string("time_entry"), columnValue(record), unit, std::string("both"),
         columnValue(at)});
}

std::optional<std::string> ConflictService::decisionAction(Database& db, const Uuid& decisionId) {
    std::optional<Row> row =
        db.queryRow("SELECT machine, seq FROM action WHERE tbl = 'decision' AND target = ? LIMIT 1",
                    {columnValue(decisionId)});
    if (!row) return std::nullopt;
    return row->text("machine") + ":" + std::to_string(row->integer("seq"));
}

void ConflictService::settleDecisionGroup(Database& db, const Uuid& decisionId) {
    std::vector<ActionSync::Change> changes;
    Statement statement = db.prepare(
        "SELECT tbl, target, op, fields FROM action\n"
        "WHERE grp = (SELECT grp FROM action WHERE tbl = 'decision' AND target = ? LIMIT 1)");
    statement.bind(1, columnValue(decisionId));
    while (statement.step()) {
        const Row row = statement.row();
        changes.push_back(ActionSync::Change{row.text("tbl"), row.uuid("target"), row.text("op"),
                                             row.text("fields")});
    }
    // All rows are copied into changes and the select is ended before the replay starts working on
    // the same connection.
    statement.reset();
    ActionSync::whileReplaying(db, changes);
}

std::vector<std::string> ConflictService::decisionWrites(Database& db,
                                                         const std::vector<Uuid>& ids) {
    if (ids.empty()) return {};
    std::vector<std::string> references;
    for (const Uuid& id : ids) {
        // Each group is settled in turn, even when its decision turns out to have no action; such
        // an id only adds no reference, so the result can be shorter than ids and must not be
        // matched to it by position.
        settleDecisionGroup(db, id);
        if (std::optional<std::string> reference = decisionAction(db, id)) {
            references.push_back(std::move(*reference));
        }
    }
    // As at the end of every group: the link copies, then the questions worked out from
    // the rows and the log, once for all the groups.
    LinkCopies::refreshLinkCopies(db);
    ActionLog::clearSettledConfusions(db);
    return references;
}

}  // namespace quib
