/*
 * Checks that a log read back from the database in parts replays to the same rows and questions as
 * the whole log at once. companiesLog builds actions that fall apart by company, logDatabase
 * stores them, and replayedInParts lets LogParts feed them part by part into a scratch database.
 * The clocks come from LogParts as well and span the whole log, since edits must be ordered the
 * same way however the log is cut. The parts are read inside a write transaction on the log's
 * database.
 */
#include "actionlog/LogParts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "SettleFixture.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ApplyActions.hpp"
#include "actionlog/SettleParts.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"
#include "support/Json.hpp"

namespace quib::ActionSync {
namespace {

using testing::Act;
using testing::idLiteral;
using testing::machineA;
using testing::machineB;
using testing::recordUuid;

// Builds one action and fills in the columns that go with its op: an insert also carries the
// record's id and createdAt. The time goes into updatedAt, so an action at 1400 writes 'u1400'.
Act change(const std::string& machine, std::int64_t seq, std::int64_t at, std::string table,
           const Uuid& target, std::string op, std::map<std::string, std::string> fields,
           std::string kind) {
    if (op == "insert") {
        fields["id"] = idLiteral(target);
        fields["createdAt"] = "'c'";
    }
    fields["updatedAt"] = "'u" + std::to_string(at) + "'";
    Act act{.machine = machine, .seq = seq, .table = std::move(table), .target = target};
    act.op = std::move(op);
    act.kind = std::move(kind);
    // Encoded last, once the added columns are in the map; the values are already SQL literals.
    act.fields = encodeFieldsJSON(fields);
    act.at = at;
    return act;
}

// Companies apart from each other, each with a project and entries; both machines edit the
// same entry of each company without having seen the other's edit, which leaves a question.
// The actions go into the table in an order of their own, not the log's.
std::vector<LoggedAction> companiesLog(int companies) {
    std::vector<Act> acts;
    std::int64_t seqA = 0;
    std::int64_t seqB = 0;
    for (int c = 0; c < companies; ++c) {
        // Each company has ten ids to itself, so no two share a record: the second has 110 for the
        // company, 111 for its project and 112 to 114 for its entries.
        const Uuid company = recordUuid(100 + c * 10);
        const Uuid project = recordUuid(101 + c * 10);
        // The times of different companies interleave while machine A's seq runs through one
        // company after the other. The first two companies are created at 1000 and 1001, their
        // projects only at 1100 and 1101.
        const std::int64_t at = 1000 + c;
        acts.push_back(change(machineA, ++seqA, at, "company", company, "insert",
                              {{"name", "'Co" + std::to_string(c) + "'"},
                               {"colorHex", "'#000000'"},
                               {"currencyCode", "'EUR'"}},
                              "company.create"));
        acts.push_back(change(machineA, ++seqA, at + 100, "project", project, "insert",
                              {{"companyId", idLiteral(company)},
                               {"name", "'Site'"},
                               {"billingType", "'hourly'"}},
                              "project.create"));
        for (int e = 0; e < 3; ++e) {
            const Uuid entry = recordUuid(102 + c * 10 + e);
            acts.push_back(change(machineA, ++seqA, at + 200 + e, "time_entry", entry, "insert",
                                  {{"projectId", idLiteral(project)}, {"startedAt", "'s'"}},
                                  "entry.create"));
        }
        const Uuid edited = recordUuid(102 + c * 10);
        Act mine = change(machineA, ++seqA, at + 400, "time_entry", edited, "update",
                          {{"startedAt", "'s1'"}}, "entry.edit");
        Act theirs = change(machineB, ++seqB, at + 400, "time_entry", edited, "update",
                            {{"startedAt", "'s2'"}}, "entry.edit");
        // B has seen all of A's actions up to the one before A's edit. For the first company A's
        // edit is number 6, so B has seen 5: the entry exists for B, but the edit does not. With 6
        // here the two edits would no longer be concurrent and would leave no question.
        theirs.seen = testing::seenOf(machineA, seqA - 1);
        acts.push_back(mine);
        acts.push_back(theirs);
    }
    std::vector<LoggedAction> log = testing::makeAll(acts);
    std::reverse(log.begin(), log.end());
    return log;
}

// Rows as comparable values: each table's rows, each row's column names and values.
std::map<LoggedTable, std::vector<std::pair<std::vector<std::string>, std::vector<DatabaseValue>>>>
plain(const TableRows& tables) {
    std::map<LoggedTable, std::vector<std::pair<std::vector<std::string>, std::vector<DatabaseValue>>>>
        out;
    for (const auto& [table, rows] : tables) {
        auto& into = out[table];
        for (const Row& row : rows) into.emplace_back(row.names(), row.values());
    }
    return out;
}

Database logDatabase(const std::vector<LoggedAction>& log) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    writeTransaction(db, [&] {
        // Rows go in as the log is given, which is reversed, so a reader of the table cannot rely
        // on the order of insertion.
        for (const LoggedAction& action : log) testing::putAction(db, action);
    });
    return db;
}

// Replays the log through LogParts and reports through the last two arguments how many parts there
// were and how many actions were read. The scratch is taken by value, so each run has its own.
Replayed replayedInParts(Database& db, Database scratch, std::size_t least, std::size_t& partCount,
                         std::size_t& actionsRead) {
    Replayed replayed;
    writeTransaction(db, [&] {
        // Made inside the transaction on db, which stays open until the last part has been
        // replayed. least is the smallest number of actions a part should gather.
        LogParts parts(db, Settle::Schema::read(scratch), least);
        partCount = parts.count();
        actionsRead = 0;
        writeTransaction(scratch, [&] {
            replayed.rows = replaySettledParts(
                scratch,
                [&](std::vector<LoggedAction>& part) {
                    // next refills the vector and tells whether it found a part. The call that
                    // finds none leaves the vector empty and so adds nothing to the count.
                    const bool more = parts.next(part);
                    actionsRead += part.size();
                    return more;
                },
                parts.clocks(), replayed.questions, tableRows);
        });
    });
    return replayed;
}

TEST(LogPartsTest, ALogReadBackPartByPartReplaysAsTheWholeLog) {
    const std::vector<LoggedAction> log = companiesLog(5);
    Database db = logDatabase(log);
    const Replayed whole = scratchReplay(log);
    // Without questions in the whole replay, the comparison of questions below would hold for two
    // empty lists.
    ASSERT_FALSE(whole.questions.empty()) << "the edits of both machines leave questions";
    ASSERT_EQ(whole.rows.at(LoggedTable::timeEntry).size(), 15u);
    // A company has 7 actions: five inserts and two edits. A least of 1 therefore gives a part for
    // each company, 8 makes a part join more than one company, and the size of the whole log, 35,
    // gives a single part.
    for (std::size_t least : {std::size_t{1}, std::size_t{8}, log.size()}) {
        // The rebuild of a long log replays into a scratch kept in a temporary file.
        for (bool inFile : {false, true}) {
            SCOPED_TRACE("parts of at least " + std::to_string(least) +
                         (inFile ? ", in a file" : ""));
            std::size_t partCount = 0;
            std::size_t actionsRead = 0;
            const Replayed inParts = replayedInParts(
                db,
                inFile ? ActionReplay::scratchDatabaseInFile() : ActionReplay::scratchDatabase(),
                least, partCount, actionsRead);
            EXPECT_EQ(plain(inParts.rows), plain(whole.rows));
            EXPECT_EQ(inParts.questions, whole.questions);
            EXPECT_EQ(actionsRead, log.size()) << "each action is read back once";
            if (least == 1) EXPECT_EQ(partCount, 5u) << "one part per company";
            if (least == log.size()) EXPECT_EQ(partCount, 1u);
        }
    }
}

TEST(LogPartsTest, TheClocksAreThoseOfOneRunOverTheWholeLog) {
    const std::vector<LoggedAction> log = companiesLog(3);
    Database db = logDatabase(log);
    Database scratch = ActionReplay::scratchDatabase();
    writeTransaction(db, [&] {
        // A least of 1 cuts this log into several parts, yet the clocks must equal those of a
        // single run over all of its actions.
        LogParts parts(db, Settle::Schema::read(scratch), 1);
        const Settle::Clocks expected = Settle::runClocks(log);
        ASSERT_NE(parts.clocks(), nullptr);
        EXPECT_EQ(parts.clocks()->names, expected.names);
        EXPECT_EQ(parts.clocks()->cells, expected.cells);
        EXPECT_EQ(parts.actions(), log.size());
    });
}

TEST(LogPartsTest, AnEmptyLogHasNoPart) {
    Database db = logDatabase({});
    Database scratch = ActionReplay::scratchDatabase();
    writeTransaction(db, [&] {
        LogParts parts(db, Settle::Schema::read(scratch), 1);
        EXPECT_EQ(parts.count(), 0u);
        // Starts with one action in it, to show that next empties the vector even when it has no
        // part to give.
        std::vector<LoggedAction> part{LoggedAction{}};
        EXPECT_FALSE(parts.next(part));
        EXPECT_TRUE(part.empty());
    });
}

}  // namespace
}  // namespace quib::ActionSync
