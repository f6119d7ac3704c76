/*
 * Sets up small logs and tables by hand and checks the parts of a rejoin that guard its result:
 * `checkPlan`, the count of touched questions, the rebuilt marks and the insertion of written-back
 * wires. Rows are mostly put in unlogged, so the log holds exactly the actions a test names. For
 * `checkPlan`, a test first records the tables as the replayed rows with `replayNow`, then alters
 * either the tables or the plan, and reads the refusal through `failure`. Refusals are compared by
 * text, so a change of wording in the checks shows up here.
 */
#include "sync/RejoinCheck.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"
#include "sync/RejoinApply.hpp"
#include "sync/RejoinPlan.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::rejoinCheckTest {
namespace {

const std::string keyM = "4D4D4D4D-0000-4000-8000-000000000001";
const std::string keyN = "4E4E4E4E-0000-4000-8000-000000000002";
const std::string snapshotKey = "00000000-1A2B-43C4-8D5E-018BCFE56800";

// The prefix has 24 characters and the number is padded to 12, which with the closing zero fills
// the 37 bytes. Zero padding also makes the ids sort by n, which the expected lists of rows rely
// on.
Uuid idOf(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00C0FFEE-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

class RejoinCheckTest : public ::testing::Test {
protected:
    Database db = SchemaTemplate::freshSchemaDatabase();

    // Adds a log entry alone; no company row appears in the tables. The wall is seq * 1000, so seq
    // 4 has wall 4000, and the target is `idOf(seq)`.
    void action(const std::string& machine, std::int64_t seq) {
        testing::writeUnlogged(
            db,
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
            "VALUES (?, ?, ?, 0, 'company.create', 'company', ?, 'insert', '{}')",
            {machine, seq, seq * 1000, columnValue(idOf(static_cast<int>(seq)))});
    }

    // The plan's replayed rows are what the tables hold now.
    void replayNow(Rejoin::Plan& plan) {
        for (LoggedTable table : loggedTablesReplayOrder) {
            // This must run before a test makes its differences, since rows changed earlier would
            // count as part of the replay.
            plan.replayed.rows[table] = ActionSync::tableRows(db, table);
        }
    }

    std::string failure(const Rejoin::Plan& plan) {
        try {
            // The transaction ends before the handler runs or the function returns, so a test can
            // write again right after a refusal.
            Transaction transaction(db, Transaction::Mode::deferred);
            Rejoin::checkPlan(db, plan);
        } catch (const Rejoin::Failed& failed) {
            return failed.reason();
        }
        return "";
    }
};

TEST_F(RejoinCheckTest, KeptActionsMustStillBeThereWhereTheyLieBeyondTheirBound) {
    action(keyM, 3);
    Rejoin::Plan plan;
    plan.newKey = keyN;
    plan.counts = {{keyM, 5}};
    // deleteFrom's 2 takes precedence over the 5 in `counts`. Were 5 the bound, seq 3 would not be
    // looked up at all.
    plan.deleteFrom = {{keyM, 2}};
    // Seq 3 lies past the deleteFrom bound and is there; 7 lies past it and is not.
    plan.kept = {keyM + ":3", keyM + ":7",  "no colon",
                 keyM + ":",  keyM + ":x1", "4F4F4F4F-0000-4000-8000-000000000003:9"};
    replayNow(plan);
    EXPECT_EQ(failure(plan), "a rejoin would have dropped " + keyM +
                                 ":7, which the rows it worked out keep, so this Mac cannot "
                                 "rejoin yet; `quib-cli logsync leave` takes it off the path for "
                                 "good");
    // At or below its bound an entry is never looked up; a key only `forgotten` holds counts.
    plan.deleteFrom.clear();
    // With `deleteFrom` empty the bound is the count, 5. The log has no seq 5, yet the check
    // passes because an entry equal to the bound is not looked up.
    plan.counts = {{keyM, 5}};
    plan.kept = {keyM + ":5", "4F4F4F4F-0000-4000-8000-000000000003:9"};
    EXPECT_EQ(failure(plan), "");
    // The forgotten bound of 8 brings this machine into the check: 9 lies beyond it and is not in
    // the log.
    plan.forgotten = {{"4F4F4F4F-0000-4000-8000-000000000003", 8}};
    EXPECT_EQ(failure(plan).rfind("a rejoin would have dropped 4F4F4F4F-0000-4000-8000-"
                                  "000000000003:9, ",
                                  0),
              0u);
}

TEST_F(RejoinCheckTest, RowsUnlikeTheReplayAreCountedAndTheFirstFiveNamed) {
    struct Case {
        int differing;
        std::string start;
    };
    for (const Case& c : {Case{1, "a rejoin would have left 1 row unlike its log: "},
                          Case{2, "a rejoin would have left 2 rows unlike its log: "},
                          Case{7, "a rejoin would have left 7 rows unlike its log: "}}) {
        Database fresh = SchemaTemplate::freshSchemaDatabase();
        // Each case starts from an empty schema; the database it replaces is closed when `fresh`
        // goes out of scope at the end of the round.
        std::swap(db, fresh);
        Rejoin::Plan plan;
        plan.newKey = keyN;
        // This row is in both the replay and the table, so it must not appear among the
        // differences.
        testing::putCompany(db, idOf(99), "Same");
        replayNow(plan);
        for (int n = 1; n <= c.differing; ++n) testing::putCompany(db, idOf(n));
        std::string expected = c.start;
        // For 7 differing rows the message still says 7 but names ids 1 to 5.
        for (int n = 1; n <= c.differing && n <= 5; ++n) {
            if (n > 1) expected += ", ";
            expected += "company " + idOf(n).text();
        }
        EXPECT_EQ(failure(plan), expected);
    }
    // A changed column and a row gone from the table both count.
    Rejoin::Plan plan;
    plan.newKey = keyN;
    // The database is still that of the last case, with companies 1 to 7 and 99, and all of them
    // become the new replay.
    replayNow(plan);
    testing::writeUnlogged(db, "UPDATE company SET name = 'Changed' WHERE id = ?",
                           {columnValue(idOf(99))});
    testing::writeUnlogged(db, "DELETE FROM company WHERE id = ?", {columnValue(idOf(1))});
    // Company 99 was changed first but is named last: the list goes by id, with missing and
    // changed rows mixed.
    EXPECT_EQ(failure(plan), "a rejoin would have left 2 rows unlike its log: company " +
                                 idOf(1).text() + ", company " + idOf(99).text());
}

TEST_F(RejoinCheckTest, ActionsPastTheCountsMustBeWriteBackAndWorkMustBeReissued) {
    for (std::int64_t seq = 1; seq <= 4; ++seq) action(keyM, seq);
    Rejoin::Plan plan;
    plan.newKey = keyN;
    plan.counts = {{keyM, 2}};
    // Check 3 measures against counts even where deleteFrom is set.
    plan.deleteFrom = {{keyM, 4}};
    replayNow(plan);
    EXPECT_EQ(failure(plan), "a rejoin left actions of " + keyM + " past 2");

    ActionSync::Wire w3, w4;
    w3.machine = keyM, w3.seq = 3;
    w4.machine = keyM, w4.seq = 4;
    // Naming 3 and 4 as written back accounts for both, so the check moves on to the work.
    plan.writeBack = {w3, w4};
    LoggedAction a;
    a.machine = keyM;
    a.table = "company";
    for (std::int64_t seq : {10, 11, 12}) {
        a.seq = seq;
        plan.work.push_back(a);
    }
    // 10 is left out, 11 reissued as an action that is there, 12's reissue is not there.
    action(keyN, 1);
    plan.leftOut = {
        {keyM + ":10", "a machine's baseline: the group that names the machines speaks"}};
    // The map alone does not settle a reissue: N's 1 was inserted above and N's 2 was not, so 12
    // is reported although it has an entry.
    plan.reissues = {{keyM + ":11", keyN + ":1"}, {keyM + ":12", keyN + ":2"}};
    EXPECT_EQ(failure(plan), "a rejoin left 1 action with no reissue: " + keyM + ":12");
    // A failing row check stops the checks after it.
    testing::putCompany(db, idOf(50));
    EXPECT_EQ(failure(plan),
              "a rejoin would have left 1 row unlike its log: company " + idOf(50).text());
}

TEST_F(RejoinCheckTest, QuestionsTouchingCountsEachOpenQuestionOnce) {
    // Both heads of this question are asked for, and it must still count once.
    const std::string sides1 =
        R"([{"head":")" + keyN + R"(:1","actions":""},{"head":")" + keyN + R"(:2","actions":""}])";
    // The match sits in the `actions` list of ids, not in the head, and has to be found there too.
    const std::string sides2 = R"([{"head":"x:1","actions":",)" + keyN + R"(:3,,y:2"}])";
    const std::string closed = R"([{"head":")" + keyN + R"(:1"}])";
    // Seq 30 begins with the same characters as the wanted 3, so a plain substring search would
    // count this question wrongly.
    const std::string unrelated = R"([{"head":"x:1","actions":")" + keyN + R"(:30"}])";
    int n = 0;
    for (const auto& [sides, closedBy] :
         std::vector<std::pair<std::string, DatabaseValue>>{{sides1, DatabaseValue()},
                                                            {sides2, DatabaseValue()},
                                                            {closed, DatabaseValue("z:1")},
                                                            {unrelated, DatabaseValue()},
                                                            {"not json", DatabaseValue()},
                                                            {R"([{"head":1}])", DatabaseValue()}}) {
        testing::writeUnlogged(db,
                               "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, "
                               "provisional, closedBy) VALUES (?, 'unit', 'company', ?, 'name', ?, "
                               "0, ?)",
                               {columnValue(idOf(++n)), columnValue(idOf(1)), sides, closedBy});
    }
    // The first two questions count. The closed one does not, and sides that are not JSON, or
    // whose head is a number, are passed over without an error.
    EXPECT_EQ(Rejoin::questionsTouching(db, {keyN + ":1", keyN + ":2", keyN + ":3"}), 2);
    EXPECT_EQ(Rejoin::questionsTouching(db, {}), 0);
}

TEST_F(RejoinCheckTest, RebuildSeenWorksTheMarksOutFromTheLog) {
    action(keyM, 1);
    action(keyM, 4);
    action(snapshotKey, 1);
    // These marks are wrong on purpose: M's 9 is further than the log goes, and "gone" has no
    // action at all.
    testing::writeUnlogged(db,
                           "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, 9, 9), "
                           "(?, 1, 1), ('gone', 3, 3)",
                           {keyM, snapshotKey});
    testing::writeUnlogged(db, "INSERT INTO log_seen(machine, seq) VALUES (?, 1), ('gone', 3)",
                           {snapshotKey});
    writeTransaction(db, [&] { Rejoin::rebuildSeen(db, {}, {}); });
    std::vector<std::string> seen, seq;
    for (const Row& row : db.query("SELECT machine, seq FROM log_seen ORDER BY machine")) {
        seen.push_back(row.text("machine") + "=" + std::to_string(row.integer("seq")));
    }
    for (const Row& row :
         db.query("SELECT machine, lastSeq, lastWall FROM log_seq ORDER BY machine")) {
        seq.push_back(row.text("machine") + "=" + std::to_string(row.integer("lastSeq")) + "@" +
                      std::to_string(row.integer("lastWall")));
    }
    // M is marked at its highest seq, 4, although 2 and 3 are not in the log. The rows of "gone"
    // and of the snapshot key disappear.
    EXPECT_EQ(seen, std::vector<std::string>{keyM + "=4"});
    // M's mark falls from 9 to 4 with that action's wall. The snapshot key keeps 1@1 as inserted;
    // taken from its action the wall would be 1000.
    EXPECT_EQ(seq, (std::vector<std::string>{snapshotKey + "=1@1", keyM + "=4@4000"}));
}

TEST_F(RejoinCheckTest, AWriteBackWireAlreadyInTheLogIsNotInsertedAgainButLeavesTheInbox) {
    action(keyM, 1);
    ActionSync::Wire there(ActionSync::Wire::Values{.machine = keyM,
                                                    .seq = 1,
                                                    .atWall = 1000,
                                                    .kind = "company.create",
                                                    .table = "company",
                                                    .target = idOf(1),
                                                    .op = "insert",
                                                    .fields = "{}"});
    ActionSync::Wire fresh = there;
    fresh.seq = 2;
    for (const auto& wire : {there, fresh}) {
        std::vector<DatabaseValue> values = wire.insertArguments();
        // `insertArguments` supplies the first sixteen columns, and this adds the seventeenth,
        // `receivedAt`.
        values.push_back(std::string("r"));
        testing::writeUnlogged(
            db,
            "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, background, seen, version, groupEnd, origin, saw, receivedAt) VALUES (?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
    }
    writeTransaction(db, [&] { Rejoin::insertWriteBack(db, {there, fresh}); });
    // One action was there and one is new, so two remain; the inbox is cleared of both wires,
    // including the one that was not inserted.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 2);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action_inbox"), 0);
}

// The rows replay what goes back into the log, so the Mac's next writes must count it as
// seen: left at the bound the log was trimmed to, an edit of a record a written-back action
// made would settle as concurrent with its making and be set aside on replay.
TEST_F(RejoinCheckTest, AWriteBackRaisesWhatTheMacHasSeenOfItsMachine) {
    struct Case {
        std::string name;
        std::string seenBefore;  // the log_seen row's key, or empty for none
        std::int64_t seqBefore;
        std::int64_t expected;
    };
    const std::string lowerM = "4d4d4d4d-0000-4000-8000-000000000001";
    for (const Case& c : std::vector<Case>{{"trimmed to the bound", keyM, 1, 3},
                                           {"spelled in lower case", lowerM, 1, 3},
                                           {"never seen", "", 0, 3},
                                           {"already further", keyM, 7, 7}}) {
        SCOPED_TRACE(c.name);
        // The marks of one case must not carry over to the next, as the count of `log_seen` rows
        // would then be off.
        db = SchemaTemplate::freshSchemaDatabase();
        action(keyM, 1);
        if (!c.seenBefore.empty()) {
            testing::writeUnlogged(db, "INSERT INTO log_seen(machine, seq) VALUES (?, ?)",
                                   {c.seenBefore, c.seqBefore});
        }
        std::vector<ActionSync::Wire> wires;
        for (std::int64_t seq : {2, 3}) {
            wires.emplace_back(ActionSync::Wire::Values{.machine = keyM,
                                                        .seq = seq,
                                                        .atWall = seq * 1000,
                                                        .kind = "company.create",
                                                        .table = "company",
                                                        .target = idOf(static_cast<int>(seq)),
                                                        .op = "insert",
                                                        .fields = "{}"});
        }
        writeTransaction(db, [&] { Rejoin::insertWriteBack(db, wires); });
        // Still one row after a lower-case mark: the existing row is raised, with no second one
        // added under the other spelling.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_seen"), 1);
        // Comparing in upper case finds the row in either spelling. Wires 2 and 3 raise a mark of
        // 1 to 3, while a mark of 7 stays, since it is never lowered.
        EXPECT_EQ(db.scalarInteger("SELECT seq FROM log_seen WHERE UPPER(machine) = UPPER(?)",
                                   {keyM}),
                  c.expected);
    }
}

}  // namespace
}  // namespace quib::rejoinCheckTest
