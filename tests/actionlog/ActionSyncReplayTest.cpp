#include "actionlog/ActionSyncReplay.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SettleFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ReplayError.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::Act;
using testing::idLiteral;
using testing::machineA;
using testing::machineB;
using testing::recordUuid;

const Uuid syncCompany = recordUuid(60);
const Uuid syncProject = recordUuid(61);
const Uuid syncEntry = recordUuid(62);
const Uuid syncCopy = recordUuid(63);
const Uuid syncDevice = recordUuid(64);

Act syncInsert(std::string machine, std::int64_t seq, std::string table, const Uuid& target,
               std::map<std::string, std::string> fields, std::string kind) {
    fields["id"] = idLiteral(target);
    fields["createdAt"] = "'c'";
    fields["updatedAt"] = "'u'";
    Act act{.machine = std::move(machine), .seq = seq, .table = std::move(table), .target = target};
    act.op = "insert";
    act.kind = std::move(kind);
    act.fields = encodeFieldsJSON(fields);
    return act;
}

// A device, a company, a project and an entry with a link copy of it, from one machine.
std::vector<LoggedAction> syncLog() {
    return testing::makeAll({
        syncInsert(machineA, 1, "device", syncDevice, {{"name", "'Mac'"}}, "machine.announce"),
        syncInsert(machineA, 2, "company", syncCompany,
                   {{"name", "'Acme'"}, {"colorHex", "'#000000'"}, {"currencyCode", "'EUR'"}},
                   "company.create"),
        syncInsert(machineA, 3, "project", syncProject,
                   {{"companyId", idLiteral(syncCompany)},
                    {"name", "'Site'"},
                    {"billingType", "'hourly'"}},
                   "project.create"),
        syncInsert(machineA, 4, "time_entry", syncEntry,
                   {{"projectId", idLiteral(syncProject)}, {"startedAt", "'s'"}}, "entry.create"),
        syncInsert(machineA, 5, "time_entry", syncCopy,
                   {{"projectId", idLiteral(syncProject)},
                    {"startedAt", "'s'"},
                    {"linkCopy", "1"},
                    {"copiedFromId", idLiteral(syncEntry)}},
                   "entry.create"),
    });
}

std::vector<Uuid> idsOf(const std::vector<Row>& rows) {
    std::vector<Uuid> ids;
    for (const Row& row : rows) ids.push_back(row.uuid("id"));
    return ids;
}

TEST(ActionSyncReplayTest, TableRowsGiveEveryRowByIdButNoLinkCopies) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    writeTransaction(db, [&] {
        ActionScope::quiet(db, QuietReason::replaying, [&] {
            for (int n : {9, 3, 7}) {
                const Uuid id = recordUuid(n);
                db.execute(
                    "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                    "VALUES (?, 'C', '#000000', 'EUR', 'c', 'u')",
                    {ColumnValue(Blob(id.bytes().begin(), id.bytes().end()))});
            }
        });
    });
    EXPECT_EQ(idsOf(ActionSync::tableRows(db, LoggedTable::company)),
              (std::vector<Uuid>{recordUuid(3), recordUuid(7), recordUuid(9)}));

    ActionSync::Replayed replayed = ActionSync::scratchReplay(syncLog());
    EXPECT_EQ(idsOf(replayed.rows.at(LoggedTable::timeEntry)), std::vector<Uuid>{syncEntry});
}

TEST(ActionSyncReplayTest, ScratchReplayGivesEveryTableAndTheOpenQuestions) {
    std::vector<LoggedAction> log = syncLog();
    // One machine deletes the project while the other, not having seen that, renames it.
    std::vector<LoggedAction> renames = testing::makeAll({
        {.machine = machineA,
         .seq = 6,
         .target = syncProject,
         .op = "delete",
         .kind = "project.delete"},
        {.machine = machineB,
         .seq = 1,
         .target = syncProject,
         .fields = R"({"name":"'From B'"})",
         .seen = testing::seenOf(machineA, 5),
         .at = 7000},
    });
    log.insert(log.end(), renames.begin(), renames.end());

    ActionSync::Replayed replayed = ActionSync::scratchReplay(log);
    ASSERT_EQ(replayed.rows.size(), allLoggedTables.size());
    EXPECT_EQ(idsOf(replayed.rows.at(LoggedTable::device)), std::vector<Uuid>{syncDevice});
    EXPECT_EQ(idsOf(replayed.rows.at(LoggedTable::company)), std::vector<Uuid>{syncCompany});
    EXPECT_TRUE(replayed.rows.at(LoggedTable::decision).empty());

    Database schemaSource = SchemaTemplate::freshSchemaDatabase();
    const Settle::Outcome outcome = Settle::settle(log, Settle::Schema::read(schemaSource));
    ASSERT_FALSE(outcome.questions.empty());
    EXPECT_EQ(replayed.questions, outcome.questions);
}

TEST(ActionSyncReplayTest, ReadsTheTablesBackDeviceFirstAfterTheWholeReplay) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    std::vector<LoggedTable> asked;
    std::vector<Settle::Question> questions{Settle::Question{}};
    ActionSync::TableRows rows = writeTransaction(db, [&] {
        return ActionSync::replaySettled(
            db, syncLog(), nullptr, questions, [&](Database& reader, LoggedTable table) {
                asked.push_back(table);
                // Nothing is read while the replay is still quiet.
                EXPECT_EQ(reader.scalarInteger("SELECT count(*) FROM log_quiet"), 0);
                return ActionSync::tableRows(reader, table);
            });
    });
    EXPECT_EQ(asked, std::vector<LoggedTable>(loggedTablesReplayOrder.begin(),
                                              loggedTablesReplayOrder.end()));
    EXPECT_EQ(rows.size(), allLoggedTables.size());
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(idsOf(rows.at(LoggedTable::timeEntry)), std::vector<Uuid>{syncEntry});
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM time_entry"), 2);
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM action"), 0);
}

struct QuietCase {
    std::string name;
    bool rowBefore;
    bool failing;
};

TEST(ActionSyncReplayTest, TheReplayingRowIsLeftAsItWasFoundOnEveryWayOut) {
    const std::vector<QuietCase> cases = {
        {"inserted and removed", false, false},
        {"inserted and removed when an action fails", false, true},
        {"kept when it was there", true, false},
        {"kept when it was there and an action fails", true, true},
    };
    for (const QuietCase& c : cases) {
        Database db = SchemaTemplate::freshSchemaDatabase();
        std::vector<LoggedAction> log = syncLog();
        if (c.failing) {
            Act bad{.machine = machineA, .seq = 9, .table = "company", .target = syncCompany};
            bad.op = "upsert";
            bad.fields = R"({"name":"'B'"})";
            log.push_back(bad.make());
        }
        Transaction transaction(db);
        if (c.rowBefore) db.execute("INSERT INTO log_quiet(why) VALUES ('replaying')");
        const std::int64_t depth = ActionScope::openCount(db);
        std::vector<Settle::Question> questions;
        try {
            ActionSync::replaySettled(db, log, nullptr, questions, ActionSync::tableRows);
            EXPECT_FALSE(c.failing) << c.name;
        } catch (const ReplayError& error) {
            EXPECT_TRUE(c.failing) << c.name;
            EXPECT_EQ(std::string(error.what()),
                      "action " + machineA + ":9 has an unknown change: upsert");
            // The actions before the failure are written, for the caller's transaction to keep
            // or roll back.
            EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM company"), 1) << c.name;
        }
        EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM log_quiet WHERE why = 'replaying'"),
                  c.rowBefore ? 1 : 0)
            << c.name;
        EXPECT_EQ(ActionScope::openCount(db), depth) << c.name;
    }
}

}  // namespace
}  // namespace quib
