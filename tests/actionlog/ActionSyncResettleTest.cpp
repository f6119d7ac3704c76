/*
 * Checks how the live tables are brought back in line with the log inside a caller's transaction.
 * Most of the work is done on resettleDatabase, whose log holds three inserts while its tables
 * hold one company unknown to the log, so a rebuild is easy to tell from a run that left the
 * tables alone. whileReplaying hands the changes to a detection function under the replaying mark:
 * its count is the answer, a database error leads to a rebuild from the whole log, and other
 * errors go on to the caller. A stored overlap question serves as the sign that a rebuild and its
 * rework of the questions took place. The last test covers restoreLinks on its own.
 */
#include "actionlog/ActionSyncResettle.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "SettleFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

using testing::Act;
using testing::idLiteral;
using testing::machineA;
using testing::putAction;
using testing::recordUuid;

// The first three are the targets of the logged inserts. No action names strayCompany, so its row
// can survive only where no rebuild ran.
const Uuid logCompany = recordUuid(90);
const Uuid logProject = recordUuid(91);
const Uuid logEntry = recordUuid(92);
const Uuid strayCompany = recordUuid(93);

// Makes one insert of machineA. Values are SQL literals with their own quotes, and id, createdAt
// and updatedAt overwrite anything the caller passed under those names.
Act logInsert(std::int64_t seq, std::string table, const Uuid& target,
              std::map<std::string, std::string> fields, std::string kind) {
    fields["id"] = idLiteral(target);
    fields["createdAt"] = "'c'";
    fields["updatedAt"] = "'u'";
    Act act{.machine = machineA, .seq = seq, .table = std::move(table), .target = target};
    act.op = "insert";
    act.kind = std::move(kind);
    act.fields = encodeFieldsJSON(fields);
    return act;
}

// A company, a project and an entry in the log.
std::vector<LoggedAction> resettleLog() {
    // Three inserts of three different records, parents first. Other tests count on this: a full
    // rebuild answers 3, the action table keeps 3 rows, and index 1 is the project.
    return testing::makeAll({
        logInsert(1, "company", logCompany,
                  {{"name", "'Acme'"}, {"colorHex", "'#000000'"}, {"currencyCode", "'EUR'"}},
                  "company.create"),
        logInsert(
            2, "project", logProject,
            {{"companyId", idLiteral(logCompany)}, {"name", "'Site'"}, {"billingType", "'hourly'"}},
            "project.create"),
        logInsert(3, "time_entry", logEntry,
                  {{"projectId", idLiteral(logProject)}, {"startedAt", "'s'"}}, "entry.create"),
    });
}

// The log above, while the live tables hold only a company the log never made: what a
// rebuild must put right.
Database resettleDatabase() {
    Database db = SchemaTemplate::freshSchemaDatabase();
    writeTransaction(db, [&] {
        // putAction only stores the action in the log and does not apply it, which is how the log
        // and the tables come to differ.
        for (const LoggedAction& action : resettleLog()) putAction(db, action);
        testing::putCompany(db, strayCompany, "Stray");
    });
    return db;
}

// The changes of the log in log order. The detection functions compare what they receive with a
// second call of this, so the content has to be the same each time.
std::vector<ActionSync::Change> someChanges() {
    std::vector<ActionSync::Change> changes;
    for (const LoggedAction& action : resettleLog())
        changes.push_back(ActionSync::Change::of(action));
    return changes;
}

std::int64_t replayingMarks(Database& db) {
    return db.scalarInteger("SELECT COUNT(*) FROM log_quiet WHERE why = 'replaying'");
}

// A stored "overlap" question: one machine's log raises none, so only the questions'
// rework that follows a rebuild removes it.
void storeOverlapQuestion(Database& db) {
    // The records 78 and 79 are in neither the log nor the tables, so nothing in the data supports
    // this question once the overlaps are worked out again.
    Settle::Question question;
    question.id = recordUuid(77);
    question.kind = Settle::Kind::overlap;
    question.table = "time_entry";
    question.record = recordUuid(78);
    question.unit = "overlap:" + recordUuid(79).text();
    ActionSync::recordConfusion(db, question);
}

// Falls from 1 to 0 once the questions have been reworked. The tests read that as "a rebuild ran"
// and a remaining 1 as "no rebuild".
std::int64_t overlapQuestions(Database& db) {
    return db.scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE kind = 'overlap'");
}

// A change carries the table, the target, the op and the fields of its action, with the fields as
// the same JSON text.
TEST(ActionSyncResettleTest, ChangeIsTakenFromTheAction) {
    const LoggedAction action = resettleLog()[1];
    const ActionSync::Change change = ActionSync::Change::of(action);
    EXPECT_EQ(change, (ActionSync::Change{"project", logProject, "insert", action.fields}));
}

// Runs each of the five outcomes twice, once alone and once with the mark already present, which
// makes ten runs. After each, the mark and the scope depth must be as they were before the call.
TEST(ActionSyncResettleTest, WhileReplayingPutsTheMarkAndTheDepthBackOnEveryPath) {
    enum class Outcome { settles, databaseError, replayError, jsonError, logicError };
    struct Case {
        const char* name;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"detection settles", Outcome::settles},
        {"database error: rebuilt", Outcome::databaseError},
        {"replay error passes on", Outcome::replayError},
        {"JSON error passes on", Outcome::jsonError},
        {"logic error passes on", Outcome::logicError},
    };
    for (const Case& c : cases) {
        for (bool nested : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (nested ? ", nested in a replaying stretch" : ""));
            // Every run gets a new database, because a run may rename the stray company or rebuild
            // the tables.
            Database db = resettleDatabase();
            const std::int64_t expectedRows =
                static_cast<std::int64_t>(resettleLog().size());  // one row per insert
            int detections = 0;
            int reworks = 0;
            std::int64_t depthBefore = 0;
            // The values of -1 cannot come from a count, so a detection that never ran would not
            // pass for one that saw zero.
            std::int64_t depthInside = -1;
            std::int64_t marksInside = -1;
            std::optional<std::int64_t> answer;
            std::string passedOn;
            std::int64_t marksAfter = -1;
            std::int64_t depthAfter = -1;
            writeTransaction(db, [&] {
                // Stands for an outer replay that has already set the mark. whileReplaying must
                // use it as it is and must not remove it on the way out.
                if (nested) db.execute("INSERT INTO log_quiet(why) VALUES ('replaying')");
                storeOverlapQuestion(db);
                // Read after the mark is inserted and before the call, so that depthInside has to
                // be exactly one more and depthAfter the same.
                depthBefore = ActionScope::openCount(db);
                auto detect = [&](Database& d, const std::vector<ActionSync::Change>& changes) {
                    ++detections;
                    EXPECT_EQ(changes, someChanges());
                    depthInside = ActionScope::openCount(d);
                    marksInside = replayingMarks(d);
                    // A write of the detection: kept when it succeeds, undone with its
                    // savepoint when it fails.
                    d.execute("UPDATE company SET name = 'Touched' WHERE id = ?",
                              {columnValue(strayCompany)});
                    switch (c.outcome) {
                        // The 3 is simply a count to recognise: whileReplaying has to pass it on
                        // unchanged as its own answer.
                        case Outcome::settles:
                            return std::size_t{3};
                        case Outcome::databaseError:
                            throw DatabaseError("disk I/O error", 10);
                        case Outcome::replayError:
                            throw ReplayError::badFields("{");
                        case Outcome::jsonError:
                            throw JsonParseError("bad text");
                        case Outcome::logicError:
                            throw std::logic_error("broken");
                    }
                    // The switch leaves the function in each of its five cases. This return gives
                    // the lambda a value on the path after it, of the same type as the other
                    // return, as type deduction requires.
                    return std::size_t{0};
                };
                // DatabaseError has no handler of its own here. whileReplaying is expected to deal
                // with it by rebuilding, and the text in passedOn tells which of the other errors
                // came through.
                try {
                    answer = ActionSync::whileReplaying(db, someChanges(), detect);
                } catch (const ReplayError&) {
                    passedOn = "replay";
                } catch (const JsonParseError&) {
                    passedOn = "json";
                } catch (const std::logic_error&) {
                    passedOn = "logic";
                }
                // Has to be read inside the transaction, straight after the call: 1 means that the
                // stored overlap question is gone.
                reworks = overlapQuestions(db) == 0 ? 1 : 0;
                marksAfter = replayingMarks(db);
                depthAfter = ActionScope::openCount(db);
                // Removes the mark that the nested runs inserted themselves, after it has been
                // counted and before the transaction commits.
                db.execute("DELETE FROM log_quiet");
            });
            EXPECT_EQ(detections, 1);
            EXPECT_EQ(depthInside, depthBefore + 1);
            // The count is 1 in nested runs too: a mark that is already there is not doubled. A
            // nested run thus sees 1 inside and 1 after, an unnested one 1 inside and 0 after.
            EXPECT_EQ(marksInside, 1);
            EXPECT_EQ(marksAfter, nested ? 1 : 0);
            EXPECT_EQ(depthAfter, depthBefore);
            std::vector<std::string> names;
            for (const Row& row : db.query("SELECT name FROM company ORDER BY name")) {
                names.push_back(row.text("name"));
            }
            switch (c.outcome) {
                case Outcome::settles:
                    EXPECT_EQ(answer, 3);
                    EXPECT_EQ(reworks, 0);
                    // The detection's own rename stays, and so does the stray company, since a
                    // settled run does not compare the tables with the log.
                    EXPECT_EQ(names, (std::vector<std::string>{"Touched"}));
                    break;
                case Outcome::databaseError:
                    // The whole log rebuilt: the stray company gone, the log's rows there.
                    EXPECT_EQ(answer, expectedRows);
                    EXPECT_EQ(reworks, 1);
                    EXPECT_EQ(names, (std::vector<std::string>{"Acme"}));
                    break;
                default:
                    // Covers the three errors that are passed on. There is no answer because the
                    // assignment never finished, and the question is still stored because no
                    // rebuild followed.
                    EXPECT_FALSE(answer.has_value());
                    EXPECT_FALSE(passedOn.empty());
                    EXPECT_EQ(reworks, 0);
                    // The caller's write goes on; the detection's own write is undone.
                    EXPECT_EQ(names, (std::vector<std::string>{"Stray"}));
            }
            EXPECT_EQ(passedOn, c.outcome == Outcome::replayError  ? "replay"
                                : c.outcome == Outcome::jsonError  ? "json"
                                : c.outcome == Outcome::logicError ? "logic"
                                                                   : "");
            // Whatever the outcome, the log itself is neither extended nor shortened.
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"),
                      static_cast<std::int64_t>(resettleLog().size()));
        }
    }
}

// The same fallback as for the thrown DatabaseError above, this time with an error raised by
// SQLite while it handles a real statement.
TEST(ActionSyncResettleTest, AnSqliteErrorInsideDetectionEndsInAFullRebuild) {
    Database db = resettleDatabase();
    // Replayed in a scratch database from the log alone, independently of db, to serve as the
    // expected content of the live tables.
    const testing::TableValues fromLog =
        testing::valuesOf(ActionSync::scratchReplay(resettleLog()).rows);
    // A child lookup that names a parent index which is not there fails in SQLite itself.
    auto detect = [](Database& d, const std::vector<ActionSync::Change>&) -> std::size_t {
        // INDEXED BY makes SQLite refuse the statement when the named index does not exist,
        // instead of choosing another plan. The query therefore throws, and the return below it is
        // not reached.
        d.query(
            "SELECT DISTINCT target FROM action INDEXED BY action_parent_gone_column\n"
            "WHERE tbl = 'time_entry'");
        return 0;
    };
    std::int64_t answer = 0;
    int reworks = 0;
    writeTransaction(db, [&] {
        storeOverlapQuestion(db);
        answer = ActionSync::whileReplaying(db, someChanges(), detect);
        reworks = overlapQuestions(db) == 0 ? 1 : 0;
    });
    // Three rows from the rebuild. The detection's own 0 would show here if the error had been
    // swallowed instead.
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(reworks, 1);
    EXPECT_EQ(testing::liveValues(db), fromLog);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    EXPECT_EQ(ActionScope::openCount(db), 0);
    // The rewrite logged nothing.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 3);
}

// With no changes there is nothing to detect, so whileReplaying must return 0 before it sets a
// mark or opens a savepoint.
TEST(ActionSyncResettleTest, AnEmptyChangeListTouchesNothing) {
    Database db = resettleDatabase();
    int detections = 0;
    std::int64_t answer = -1;
    writeTransaction(db, [&] {
        // Started inside the transaction, so the statement that opened the transaction is not
        // recorded and the list can be required to be empty.
        testing::StatementTrace trace(db);
        answer = ActionSync::whileReplaying(db, {},
                                            [&](Database&, const std::vector<ActionSync::Change>&) {
                                                ++detections;
                                                // Were the detection called after all, this 1 would
                                                // turn up in the answer, and the counter would show
                                                // it as well.
                                                return std::size_t{1};
                                            });
        EXPECT_TRUE(trace.statements().empty());
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(detections, 0);
}

// Neither call is wrapped in writeTransaction, and both must refuse. The detection never throws,
// so the logic_error can only come from the check for a transaction, and it has to come before a
// mark is written.
TEST(ActionSyncResettleTest, ResettlingAndRebuildingNeedTheCallersTransaction) {
    Database db = resettleDatabase();
    auto detect = [](Database&, const std::vector<ActionSync::Change>&) { return std::size_t{1}; };
    EXPECT_THROW(ActionSync::whileReplaying(db, someChanges(), detect), std::logic_error);
    EXPECT_THROW(ActionSync::rebuildFromLog(db), std::logic_error);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
}

TEST(ActionSyncResettleTest, RebuildFromLogMakesTheLiveTablesTheLogs) {
    Database db = resettleDatabase();
    // A link copy of the entry, which the rebuild drops for the caller to make again.
    writeTransaction(db, [&] {
        // The tables now hold the logged company under an old name, its project, one link copy and
        // the stray company, but not the logged entry. The rebuild has to update, insert and
        // delete to get from there to the log's state.
        testing::putCompany(db, logCompany, "Old name");
        testing::putProject(db, logProject, logCompany);
        testing::putEntry(db, recordUuid(94), logProject, true);
    });
    // A separate transaction, so the rebuild starts from committed rows as it would in use.
    writeTransaction(db, [&] {
        storeOverlapQuestion(db);
        ActionSync::rebuildFromLog(db);
    });
    // The questions were worked out afresh from the rebuilt rows, and nothing stayed quiet.
    EXPECT_EQ(overlapQuestions(db), 0);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_quiet"), 0);
    EXPECT_EQ(testing::liveValues(db),
              testing::valuesOf(ActionSync::scratchReplay(resettleLog()).rows));
    // Counted directly in the table, where a link copy would count too: the logged entry 92 is
    // there and the copy 94 is gone.
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM time_entry"), 1);
    EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action"), 3);
}

// Saved links are put back only where the entry still exists and the place is free. The three
// entries stand for the outcomes: kept gets its links, gone has lost its row, and taken already
// has newer ones.
TEST(ActionSyncResettleTest, RestoreLinksPutsBackOnlyWhatStillFits) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    const Uuid kept = recordUuid(1);
    const Uuid gone = recordUuid(2);
    const Uuid taken = recordUuid(3);
    const Uuid company = recordUuid(4);
    const Uuid project = recordUuid(5);
    writeTransaction(db, [&] {
        testing::putCompany(db, company);
        testing::putProject(db, project, company);
        for (const Uuid& entry : {kept, gone, taken}) testing::putEntry(db, entry, project);
        // The sessions free and orphan have no entry, so a saved one could be filled in. The
        // session busy already points at taken and has to stay there.
        db.execute(
            "INSERT INTO agent_session(session, agent, entryId, state, seenAt, createdAt) VALUES "
            "('free', 'agent', NULL, 'idle', 's', 'c'), ('busy', 'agent', ?, 'idle', 's', 'c'), "
            "('orphan', 'agent', NULL, 'idle', 's', 'c')",
            {columnValue(taken)});
        // Already there again, with a newer beat than the saved one.
        db.execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, 'newer')",
                   {columnValue(taken)});
        // Deleted without an action and before the restore, so that the saved links of gone lead
        // to a row that is not there.
        testing::writeUnlogged(db, "DELETE FROM time_entry WHERE id = ?", {columnValue(gone)});
    });
    ActionSync::SavedLinks saved;
    // One saved beat for each entry: t1 has a free place, t2 has no entry to belong to, and
    // "older" would overwrite the newer beat of taken.
    saved.heartbeats = {{columnValue(kept), std::string("t1")},
                        {columnValue(gone), std::string("t2")},
                        {columnValue(taken), std::string("older")}};
    // Each pair names a session and the entry it had. The entry saved for busy exists, so only the
    // session's present link can keep it from being changed.
    saved.sessions = {{std::string("free"), columnValue(kept)},
                      {std::string("busy"), columnValue(kept)},
                      {std::string("orphan"), columnValue(gone)}};
    writeTransaction(db, [&] { ActionSync::restoreLinks(db, saved); });

    std::map<Uuid, std::string> beats;
    for (const Row& row : db.query("SELECT entryId, lastAliveAt FROM heartbeat")) {
        beats[row.uuid("entryId")] = row.text("lastAliveAt");
    }
    // The result has two beats, not three: kept received t1, taken kept "newer", and nothing was
    // written for gone.
    EXPECT_EQ(beats, (std::map<Uuid, std::string>{{kept, "t1"}, {taken, "newer"}}));
    std::map<std::string, DatabaseValue> sessions;
    for (const Row& row : db.query("SELECT session, entryId FROM agent_session")) {
        sessions[row.text("session")] = row.value("entryId");
    }
    // free is linked to kept again, busy still has taken, and orphan stays NULL because its saved
    // entry no longer exists.
    EXPECT_EQ(sessions, (std::map<std::string, DatabaseValue>{{"free", columnValue(kept)},
                                                              {"busy", columnValue(taken)},
                                                              {"orphan", DatabaseValue{}}}));
}

}  // namespace
}  // namespace quib
