#include "actionlog/ActionReplay.hpp"

#include <algorithm>
#include <unordered_set>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"

namespace quib::ActionReplay {

namespace {

// One statement builds every line of a table inside SQLite, so the line format is
// SQLite's own quoting and no value passes through the program.
std::string dumpStatement(Database& db, std::string_view table) {
    std::vector<std::string> columns = db.columnNames(table);
    std::sort(columns.begin(), columns.end());
    std::string pieces;
    for (const std::string& column : columns) {
        if (!pieces.empty()) pieces += " || ' ";
        // The bare name sits inside a string literal; the quoted one is an identifier.
        std::string bare = quoteLiteral(column);
        bare = bare.substr(1, bare.size() - 2);
        const std::string name = quoteIdentifier(column);
        pieces += bare + "=' || CASE typeof(" + name + ") WHEN 'real' THEN printf('%!.17g', " +
                  name + ") ELSE quote(" + name + ") END";
    }
    const std::string quotedTable = quoteIdentifier(table);
    return "SELECT '" + std::string(table) + ": " + pieces + " FROM " + quotedTable +
           " ORDER BY id";
}

}  // namespace

std::vector<std::string> dump(Database& db) {
    std::vector<std::string> lines;
    for (LoggedTable table : loggedTablesReplayOrder) {
        Statement statement = db.prepare(dumpStatement(db, tableName(table)));
        while (statement.step()) {
            std::optional<std::string_view> text = statement.bytes(0);
            lines.emplace_back(text ? *text : std::string_view());
        }
    }
    return lines;
}

std::vector<std::string> replayDump(Database& db, const DataSteps& steps) {
    const Settle::Schema schema = Settle::Schema::read(db);
    // Settling holds each action in its run: they are taken back from it for the replay
    // rather than copied for it, with the amounts the currency step restated.
    std::vector<LoggedAction> actions;
    Settle::Outcome outcome;
    {
        Settle::Run run = Settle::items(ActionLog::actions(db, std::nullopt, std::nullopt), schema);
        Settle::runPasses(run);
        outcome = run.outcome();
        actions = std::move(run.actions);
    }

    Database scratch = scratchDatabase();
    const std::vector<std::string> indexes = deferPlainIndexes(scratch);
    Transaction transaction(scratch);
    applyReplaying(scratch, std::move(actions), outcome.fields, schema, [&](Database& replayed) {
        // The link copies' refresh reads through these indexes.
        for (const std::string& index : indexes) replayed.executeScript(index);
        if (steps.refreshLinkCopies) steps.refreshLinkCopies(replayed);
    });
    std::vector<std::string> lines = dump(scratch);
    transaction.commit();
    return lines;
}

std::vector<std::string> differences(Database& db, const DataSteps& steps) {
    const std::vector<std::string> live = dump(db);
    const std::vector<std::string> replayed = replayDump(db, steps);
    const std::unordered_set<std::string_view> liveSet(live.begin(), live.end());
    const std::unordered_set<std::string_view> replayedSet(replayed.begin(), replayed.end());
    std::vector<std::string> lines;
    for (const std::string& line : live) {
        if (!replayedSet.contains(line)) lines.push_back("database: " + line);
    }
    for (const std::string& line : replayed) {
        if (!liveSet.contains(line)) lines.push_back("replay: " + line);
    }
    return lines;
}

}  // namespace quib::ActionReplay
