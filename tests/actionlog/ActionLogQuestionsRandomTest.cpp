// Generated two-machine histories: after every local group, the questions worked out for
// that group alone must equal a full rework, and the candidate pairs of overlaps must
// equal those of the plain self-join.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "QuestionLog.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionSyncRecords.hpp"

namespace quib {
namespace {

using namespace quib::testing;

// The plain statement the candidate search replaces.
constexpr const char* selfJoinCandidates =
    "SELECT lo, hi FROM (\n"
    "    SELECT a.id AS lo, b.id AS hi,\n"
    "        (SELECT UPPER(COALESCE(origin, machine)) FROM action WHERE tbl = 'time_entry' AND "
    "target = a.id AND op = 'insert'\n"
    "         ORDER BY atWall, atCount, machine, seq LIMIT 1) AS loBy,\n"
    "        (SELECT UPPER(COALESCE(origin, machine)) FROM action WHERE tbl = 'time_entry' AND "
    "target = b.id AND op = 'insert'\n"
    "         ORDER BY atWall, atCount, machine, seq LIMIT 1) AS hiBy\n"
    "    FROM time_entry a JOIN time_entry b ON a.planItemId = b.planItemId AND a.id < b.id\n"
    "    WHERE a.linkCopy = 0 AND b.linkCopy = 0 AND a.planItemId IS NOT NULL\n"
    "      AND (b.endedAt IS NULL OR a.startedAt < b.endedAt) AND (a.endedAt IS NULL OR "
    "b.startedAt < a.endedAt))\n"
    "WHERE loBy IS NULL OR hiBy IS NULL OR loBy <> hiBy\n"
    "ORDER BY lo, hi";

// A generated history of two machines that changes rows and logs the matching actions together.
// All choices come from `random`, so each added or removed draw shifts everything after it for
// that seed. Set `group` before calling `change` or `write`, since every action written takes the
// group that is set at that moment.
struct History : QuestionLog {
    std::mt19937 random;
    std::vector<Uuid> companies{recordUuid(40), recordUuid(41)};
    std::vector<Uuid> projects{recordUuid(50), recordUuid(51), recordUuid(52)};
    std::vector<Uuid> todos{recordUuid(60), recordUuid(61), recordUuid(62)};
    std::vector<Uuid> entries;
    // The last seq given to each machine; a machine not yet in the map starts at 0, so its first
    // action gets 1.
    std::map<std::string, std::int64_t> seqs;
    // The latest wall handed out by `next`. Groups received from the past take walls of their own
    // and leave it where it is.
    std::int64_t lastWall = wallAt(0);
    int groupCount = 0;
    std::string group;

    explicit History(unsigned seed) : random(seed) {
        group = "SETUP";
        for (std::size_t i = 0; i < companies.size(); ++i) {
            company(companies[i]);
            write(machineA, "company", companies[i], "insert",
                  "{\"id\":\"" + idLiteral(companies[i]) + "\",\"isArchived\":\"0\"}", next());
        }
        for (std::size_t i = 0; i < projects.size(); ++i) {
            // Companies alternate: projects 0 and 2 belong to the first, project 1 to the second,
            // so archiving the first company reaches two projects.
            const Uuid& c = companies[i % companies.size()];
            project(projects[i], c);
            write(machineA, "project", projects[i], "insert",
                  "{\"companyId\":\"" + idLiteral(c) + "\",\"id\":\"" + idLiteral(projects[i]) +
                      "\",\"isArchived\":\"0\"}",
                  next());
            // The to-do at an index belongs to the project at the same index, which `change`
            // relies on when it picks both with one number. To-dos get a row but no action.
            todo(todos[i], projects[i]);
        }
        // Gives machineB an action before the random steps begin, so local changes, stamped later,
        // have something of the other machine to have seen.
        write(machineB, "company", companies[0], "update", "{}", next());
    }

    // Ids from the seed, so a failing history comes back on every run.
    Uuid newId() {
        Uuid::Bytes bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(pick(256));
        return Uuid(bytes);
    }

    // Answers 0 to n - 1, so n must be at least 1; callers check that a list is not empty before
    // picking from it. The distribution's algorithm is left to the standard library, so another
    // library may turn the same seed into a different history.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    // Steps of 1000 leave room for the changes of one group, stamped wall, wall + 1 and so on,
    // before the next local wall.
    std::int64_t next() { return lastWall += 1000; }

    void write(const std::string& machine, const std::string& table, const Uuid& target,
               const std::string& op, const std::string& fields, std::int64_t wall,
               std::optional<std::string> seen = std::nullopt) {
        // Seqs follow the order of writing, not the walls: a group stamped in the past still gets
        // the machine's next numbers.
        std::int64_t seq = ++seqs[machine];
        act({.machine = machine,
             .seq = seq,
             .table = table,
             .target = target,
             .op = op,
             .fields = fields,
             .kind = table + "." + op,
             .seen = seen,
             .at = wall,
             .group = group});
        seenBy(machine, seq);
    }

    // What a machine had received when it acted at a wall: as the hybrid clock has it, only
    // actions stamped before. The local machine saw everything; the other one a random part.
    std::optional<std::string> seenText(const std::string& machine, std::int64_t wall) {
        const std::string& other = machine == machineA ? machineB : machineA;
        std::int64_t before = db.scalarInteger(
            "SELECT COALESCE(MAX(seq), 0) FROM action WHERE machine = ? AND atWall < ?",
            {other, wall});
        if (before == 0) return std::nullopt;
        // The extra 1 makes 0 possible, where the other machine acted without having received
        // anything. Partial knowledge is what makes actions of the two machines concurrent.
        std::int64_t saw = machine == machineA ? before : pick(int(before) + 1);
        return seenOf(other, saw);
    }

    // One random change by a machine at a wall, row and action together.
    void change(const std::string& machine, std::int64_t wall) {
        // Taken before this change writes anything, from the log as it stood.
        auto seen = seenText(machine, wall);
        // Without entries only an insert is possible. Otherwise 0 and 6 both insert, so two of
        // seven draws add an entry and one deletes, and the history tends to grow.
        int kind = entries.empty() ? 0 : pick(7);
        auto times = [&](std::int64_t& start, std::optional<std::int64_t>& end) {
            // Starts lie on a grid of 30 from 0 to 3570, and ends follow 30 to 1800 later or, in
            // three of ten draws, are missing. The narrow range makes overlaps frequent, and the
            // grid makes exact touches likely: 0 to 60 and 60 to 90 touch without overlapping.
            start = 30 * pick(120);
            end.reset();
            if (pick(10) >= 3) end = start + 30 * (1 + pick(60));
        };
        // Action fields hold SQL literals, so a time is quoted while a missing end is the bare
        // word NULL.
        auto endLiteral = [](std::optional<std::int64_t> end) {
            return end ? testing::quoted(timeText(*end)) : std::string("NULL");
        };
        if (kind == 0 || kind == 6) {
            Uuid id = newId();
            std::size_t p = std::size_t(pick(3));
            std::optional<Uuid> planned;
            // One in four entries has no to-do; those can never form an overlap pair, since pairs
            // are joined on the to-do.
            if (pick(4) != 0) planned = todos[p];
            std::int64_t start = 0;
            std::optional<std::int64_t> end;
            times(start, end);
            entry(id, projects[p], planned, start, end);
            write(machine, "time_entry", id, "insert",
                  entryFields(id, projects[p], planned, start, end), wall, seen);
            entries.push_back(id);
            return;
        }
        // A copy, not a reference: the delete case erases this id from `entries`, and a reference
        // into the vector would change its value during the erase.
        const Uuid id = entries[std::size_t(pick(int(entries.size())))];
        if (kind == 1) {
            std::int64_t start = 0;
            std::optional<std::int64_t> end;
            times(start, end);
            DatabaseValue ended;
            if (end) ended = timeText(*end);
            // Only one of the two drawn times is written, so a start may land after the stored
            // end: an entry from 0 to 60 can get the start 900. The comparisons have to hold for
            // such entries too.
            if (pick(2) == 0) {
                db.execute("UPDATE time_entry SET startedAt = ? WHERE id = ?",
                           {timeText(start), columnValue(id)});
                write(machine, "time_entry", id, "update",
                      "{\"startedAt\":\"" + testing::quoted(timeText(start)) + "\"}", wall, seen);
            } else {
                db.execute("UPDATE time_entry SET endedAt = ? WHERE id = ?",
                           {ended, columnValue(id)});
                write(machine, "time_entry", id, "update",
                      "{\"endedAt\":\"" + endLiteral(end) + "\"}", wall, seen);
            }
        } else if (kind == 2) {
            std::size_t p = std::size_t(pick(3));
            // Project and to-do move together so that they stay a matching pair. An entry that had
            // no to-do gains one here and can then overlap others.
            db.execute("UPDATE time_entry SET projectId = ?, planItemId = ? WHERE id = ?",
                       {columnValue(projects[p]), columnValue(todos[p]), columnValue(id)});
            write(machine, "time_entry", id, "update",
                  "{\"planItemId\":\"" + idLiteral(todos[p]) + "\",\"projectId\":\"" +
                      idLiteral(projects[p]) + "\"}",
                  wall, seen);
        } else if (kind == 3) {
            db.execute("DELETE FROM time_entry WHERE id = ?", {columnValue(id)});
            write(machine, "time_entry", id, "delete", "{\"id\":\"" + idLiteral(id) + "\"}", wall,
                  seen);
            // Later changes pick from `entries`, so a deleted id has to leave it along with the
            // row.
            std::erase(entries, id);
        } else if (kind == 4) {
            bool isCompany = pick(3) == 0;
            const Uuid& record =
                isCompany ? companies[std::size_t(pick(2))] : projects[std::size_t(pick(3))];
            std::string table = isCompany ? "company" : "project";
            std::int64_t now = db.scalarInteger("SELECT isArchived FROM " + table + " WHERE id = ?",
                                                {columnValue(record)});
            // Read from the row, because the tests also flip this flag without logging an action.
            std::int64_t flipped = 1 - now;
            DatabaseValue at;
            // The archive time is the wall in seconds after the base: a wall 7000 past it gives 7.
            // Reopening leaves `at` null, which clears the column.
            if (flipped) at = timeText(wall / 1000 - wallAt(0) / 1000);
            db.execute("UPDATE " + table + " SET isArchived = ?, archivedAt = ? WHERE id = ?",
                       {flipped, at, columnValue(record)});
            // `at` holds a string only when the record was archived; std::get would throw on the
            // null.
            std::string atLiteral =
                flipped ? testing::quoted(std::get<std::string>(at)) : std::string("NULL");
            write(machine, table, record, "update",
                  "{\"archivedAt\":\"" + atLiteral + "\",\"isArchived\":\"" +
                      std::to_string(flipped) + "\"}",
                  wall, seen);
        } else if (kind == 5) {
            // Decisions answer questions that the last rework stored, so this case depends on the
            // test having reworked them before.
            auto stored = db.query(
                "SELECT record, unit FROM log_confusion WHERE kind IN ('archived', 'overlap') "
                "ORDER BY id");
            // Nothing is written here, so a group can end up with fewer actions than changes, or
            // with none at all.
            if (stored.empty()) return;
            const Row& q = stored[std::size_t(pick(int(stored.size())))];
            std::string chosen = pick(2) == 0 ? "both" : machine;
            Uuid target = newId();
            // A decision is logged as an action only; no other row changes with it.
            write(machine, "decision", target, "insert",
                  "{\"chosen\":\"" + testing::quoted(chosen) + "\",\"record\":\"" +
                      idLiteral(q.uuid("record")) + "\",\"tbl\":\"'time_entry'\",\"unit\":\"" +
                      testing::quoted(q.text("unit")) + "\"}",
                  wall, seen);
        }
    }

    // The pairs to expect, sorted by lo and then hi. The tests compare whole vectors, so the
    // candidate search must give the same order as well as the same pairs.
    std::vector<std::pair<Uuid, Uuid>> selfJoin() {
        std::vector<std::pair<Uuid, Uuid>> out;
        for (const Row& r : db.query(selfJoinCandidates)) {
            out.emplace_back(r.uuid("lo"), r.uuid("hi"));
        }
        return out;
    }
};

TEST(ActionLogQuestionsRandom, GroupReworkEqualsFullReworkAfterEveryGroup) {
    std::size_t questionsSeen = 0;
    std::size_t localGroups = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        History log(seed);
        // Stores the questions of the setup in full, the base on which the first group's rework
        // builds.
        ActionLog::clearSettledConfusions(log.db);
        for (int step = 0; step < 50; ++step) {
            log.group = "G" + std::to_string(step);
            bool received = log.pick(4) == 0;
            if (received) {
                // Another machine's group, stamped somewhere in the past.
                std::int64_t wall = wallAt(0) + 1 + log.pick(int(log.lastWall - wallAt(0)));
                for (int i = 0, n = 1 + log.pick(2); i < n; ++i) log.change(machineB, wall + i);
                // Received groups take the full rework here, so this test puts only local groups
                // through the narrow one.
                ActionLog::clearSettledConfusions(log.db);
            } else {
                std::int64_t wall = log.next();
                for (int i = 0, n = 1 + log.pick(2); i < n; ++i) log.change(machineA, wall + i);
                ASSERT_EQ(ActionLog::overlapCandidates(log.db), log.selfJoin()) << "step " << step;
                ActionLog::reworkGroupQuestions(log.db, machineA, log.group);
                // Read before the full rework replaces the stored questions; afterwards the full
                // result would be compared with itself. The next step then starts from the full
                // result, so each step tests one group's rework alone.
                auto incremental = log.questionValues();
                ActionLog::clearSettledConfusions(log.db);
                ASSERT_EQ(incremental, log.questionValues()) << "step " << step;
                questionsSeen += incremental.size();
                ++localGroups;
            }
            // Covers the received steps too, which skip the check above.
            ASSERT_EQ(ActionLog::overlapCandidates(log.db), log.selfJoin()) << "step " << step;
        }
    }
    // The histories must raise questions for the comparison to mean anything.
    EXPECT_GT(localGroups, 150u);
    // Of 6 times 50 steps about three quarters, some 225, are local. A question is counted again
    // at every local step while it stands, so this sum measures how much was compared, not how
    // many different questions arose.
    EXPECT_GT(questionsSeen, 100u);
}

// A pick: a local decision group, then the settling rewriting rows of entries and
// projects quietly. Working out the questions of what the group and the rewrite reach
// must equal a full rework.
TEST(ActionLogQuestionsRandom, PickReworkEqualsFullReworkAfterItsRowsAreRewritten) {
    std::size_t questionsSeen = 0;
    std::size_t picks = 0;
    for (unsigned seed = 11; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        History log(seed);
        ActionLog::clearSettledConfusions(log.db);
        for (int step = 0; step < 30; ++step) {
            log.group = "G" + std::to_string(step);
            const bool received = log.pick(4) == 0;
            const std::string& machine = received ? machineB : machineA;
            const std::int64_t wall =
                received ? wallAt(0) + 1 + log.pick(int(log.lastWall - wallAt(0))) : log.next();
            log.change(machine, wall);
            // Brings the stored questions fully up to date, so a difference found below comes from
            // the pick alone.
            ActionLog::clearSettledConfusions(log.db);
            auto stored = log.db.query(
                "SELECT record, unit FROM log_confusion WHERE kind IN ('archived', 'overlap') "
                "ORDER BY id");
            // Only a local step that leaves a question standing goes on to a pick; the others end
            // with the full result in place.
            if (received || stored.empty()) continue;

            // A group of its own, so that the rework is given the decision and not the change
            // written above.
            log.group = "P" + std::to_string(step);
            const Row& q = stored[std::size_t(log.pick(int(stored.size())))];
            log.write(machineA, "decision", log.newId(), "insert",
                      "{\"chosen\":\"'both'\",\"record\":\"" + idLiteral(q.uuid("record")) +
                          "\",\"tbl\":\"'time_entry'\",\"unit\":\"" +
                          testing::quoted(q.text("unit")) + "\"}",
                      log.next(), log.seenText(machineA, log.lastWall));
            // These rewrites log no action, so this set is the only word the rework gets of them.
            // A row changed below but not added here would make the two results differ without a
            // fault in the rework.
            std::set<ActionSync::Record> rewritten;
            if (!log.entries.empty()) {
                const Uuid& moved = log.entries[std::size_t(log.pick(int(log.entries.size())))];
                log.db.execute("UPDATE time_entry SET startedAt = ? WHERE id = ?",
                               {timeText(30 * log.pick(120)), columnValue(moved)});
                rewritten.insert({LoggedTable::timeEntry, moved});
            }
            if (log.pick(3) == 0) {
                const Uuid& project = log.projects[std::size_t(log.pick(3))];
                // Only the flag flips; `archivedAt` keeps whatever it held, unlike in a logged
                // archiving.
                log.db.execute("UPDATE project SET isArchived = 1 - isArchived WHERE id = ?",
                               {columnValue(project)});
                rewritten.insert({LoggedTable::project, project});
            }
            ActionLog::reworkPickQuestions(log.db, machineA, {log.group}, rewritten);
            auto reworked = log.questionValues();
            ActionLog::clearSettledConfusions(log.db);
            ASSERT_EQ(reworked, log.questionValues()) << "step " << step;
            questionsSeen += reworked.size();
            ++picks;
        }
    }
    // There are 2 times 30 steps, of which the received ones and those without a question make no
    // pick.
    EXPECT_GT(picks, 8u);
    EXPECT_GT(questionsSeen, 8u);
}

// A receive: the other machine's groups land anywhere in the past, often with a local
// group in between, and settling may rewrite rows of entries and projects quietly.
// Working out the questions of what the received actions and the rewritten rows reach
// must equal a full rework, overlaps, archived questions and their closing decisions alike.
TEST(ActionLogQuestionsRandom, ReceiveReworkEqualsFullReworkAfterEveryReceive) {
    std::size_t questionsSeen = 0;
    std::size_t receives = 0;
    // Counts the receives that left other questions than before; without it the test could pass on
    // receives that change nothing.
    std::size_t changedByReceive = 0;
    for (unsigned seed = 21; seed <= 26; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        History log(seed);
        ActionLog::clearSettledConfusions(log.db);
        for (int step = 0; step < 50; ++step) {
            log.group = "G" + std::to_string(step);
            if (log.pick(3) == 0) {
                const std::int64_t wall = log.next();
                for (int i = 0, n = 1 + log.pick(2); i < n; ++i) log.change(machineA, wall + i);
                // No full rework follows, so the next receive builds on what this narrow rework
                // stored, and a mistake made here can surface there.
                ActionLog::reworkGroupQuestions(log.db, machineA, log.group);
                continue;
            }
            auto before = log.questionValues();
            // Asked before the received actions are written, since it describes the questions as
            // they stood until then; the rework below takes the answer. It must be `current`, as
            // each step before this one ended with a rework.
            const ActionLog::StoredQuestions stored = ActionLog::storedQuestionsBefore(log.db);
            ASSERT_EQ(stored, ActionLog::StoredQuestions::current);
            std::vector<LoggedAction> received;
            for (int batch = 0, batches = 1 + log.pick(2); batch < batches; ++batch) {
                log.group = "R" + std::to_string(step) + "-" + std::to_string(batch);
                // Each batch draws its own wall, so the second may lie before the first.
                // `received` is therefore in the order of writing, not of time.
                const std::int64_t wall =
                    wallAt(0) + 1 + log.pick(int(log.lastWall - wallAt(0)));
                for (int i = 0, n = 1 + log.pick(3); i < n; ++i) log.change(machineB, wall + i);
                // Reads the actions back from the log, because a change may write none. `received`
                // can then be empty, and the rework must still agree.
                for (const Row& row :
                     log.db.query("SELECT * FROM action WHERE machine = ? AND grp = ? ORDER BY seq",
                                  {machineB, log.group})) {
                    received.push_back(LoggedAction::fromRow(row));
                }
            }
            std::set<ActionSync::Record> rewritten;
            if (!log.entries.empty() && log.pick(3) == 0) {
                const Uuid& moved = log.entries[std::size_t(log.pick(int(log.entries.size())))];
                // Moves the start without an action, as settling would; the rework learns of it
                // through `rewritten`.
                log.db.execute("UPDATE time_entry SET startedAt = ? WHERE id = ?",
                               {timeText(30 * log.pick(120)), columnValue(moved)});
                rewritten.insert({LoggedTable::timeEntry, moved});
            }
            if (log.pick(5) == 0) {
                const Uuid& project = log.projects[std::size_t(log.pick(3))];
                log.db.execute("UPDATE project SET isArchived = 1 - isArchived WHERE id = ?",
                               {columnValue(project)});
                rewritten.insert({LoggedTable::project, project});
            }
            ActionLog::reworkReceivedQuestions(log.db, stored, received, rewritten);
            auto reworked = log.questionValues();
            ActionLog::clearSettledConfusions(log.db);
            ASSERT_EQ(reworked, log.questionValues()) << "step " << step;
            questionsSeen += reworked.size();
            // At this point `reworked` is known to equal the full result, so a difference from
            // `before` is a real change.
            if (reworked != before) ++changedByReceive;
            ++receives;
        }
    }
    // The receives must raise, close and drop questions for the comparison to mean anything.
    EXPECT_GT(receives, 150u);
    EXPECT_GT(questionsSeen, 100u);
    // Two of three steps receive, about 200 of the 300.
    EXPECT_GT(changedByReceive, 30u);
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

using namespace quib::testing;

// Times in another text shape, or ids stored as text, go through the general sweep: the
// pairs still equal the self-join's.
TEST(ActionLogQuestionsRandom, CandidatesOfUnusualShapesEqualTheSelfJoin) {
    History log(7);
    std::vector<std::pair<Uuid, Uuid>> plain;
    // Stops as soon as three pairs exist. The machines alternate because two entries inserted by
    // the same machine are no pair.
    for (int i = 0; i < 200 && plain.size() < 3; ++i) {
        log.change(i % 2 ? machineA : machineB, log.next());
        plain = log.selfJoin();
    }
    ASSERT_EQ(ActionLog::overlapCandidates(log.db), plain);
    // Rewrites about a third of the rows, so both shapes meet in one comparison. Times compare as
    // text and T sorts after a space, so within one day T00:10 counts as later than 00:50 after a
    // space. The pairs may change, which is why the self-join runs again instead of reusing
    // `plain`.
    log.db.execute(
        "UPDATE time_entry SET startedAt = replace(startedAt, ' ', 'T') WHERE rowid % 3 = 0");
    EXPECT_EQ(ActionLog::overlapCandidates(log.db), log.selfJoin());
    // SQLite sorts text before blobs, so a pair with one rewritten id can swap its lo and hi. Such
    // an id also no longer matches the target of its insert action, and a pair whose inserting
    // machine is unknown is kept.
    log.db.execute("UPDATE time_entry SET id = lower(hex(id)) WHERE rowid % 4 = 0");
    EXPECT_EQ(ActionLog::overlapCandidates(log.db), log.selfJoin());
    // The loop can also end after 200 changes without a pair; the comparisons above would then
    // prove nothing.
    EXPECT_FALSE(plain.empty());
}

}  // namespace
}  // namespace quib
