// The question rows of two Macs that exchanged everything: the same on both, whichever of
// them wrote a change and whichever received it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ReceiveFixture.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "database/Transaction.hpp"
#include "model/BillingType.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "services/ConflictService.hpp"
#include "services/PlanItemService.hpp"
#include "services/TimeEntryService.hpp"
#include "timers/TimerService.hpp"

namespace quib::questionRowsTest {
namespace {

using testing::macDevbox;
using testing::macHere;
using testing::Peer;
using testing::wallNow;

std::vector<std::string> questionRows(Database& db) {
    std::vector<std::string> rows;
    for (const Row& row :
         db.query("SELECT kind || ' ' || hex(record) || ' ' || unit || ' ' || "
                  "quote(closedBy) || ' ' || provisional || ' ' || sides AS line\n"
                  "FROM log_confusion ORDER BY hex(id)")) {
        rows.push_back(row.text("line"));
    }
    return rows;
}

// The rows the whole log gives when it is settled from nothing; the database is left as it was.
std::vector<std::string> rebuiltRows(Database& db) {
    db.execute("BEGIN IMMEDIATE");
    ActionSync::rebuildFromLog(db);
    std::vector<std::string> rows = questionRows(db);
    db.execute("ROLLBACK");
    return rows;
}

void exchange(Peer& a, Peer& b) {
    for (int round = 0; round < 2; ++round) {
        b.receive(a.wires(ActionSync::position(b.db())));
        a.receive(b.wires(ActionSync::position(a.db())));
    }
}

// The archived and overlap rows a full rework gives now; the database is left as it was.
std::vector<std::string> reworkedRows(Database& db) {
    db.execute("BEGIN IMMEDIATE");
    ActionLog::clearSettledConfusions(db);
    std::vector<std::string> rows = questionRows(db);
    db.execute("ROLLBACK");
    return rows;
}

std::int64_t questionsOfKind(Database& db, const std::string& kind) {
    return db.scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE kind = ?", {kind});
}

std::int64_t entriesWithId(Peer& mac, const Uuid& id) {
    return mac.db().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE id = ?",
                                  {columnValue(id)});
}

TEST(QuestionRows, ADeleteAfterAnsweredDeleteVsChangeLeavesBothMacsTheRowsOfTheLog) {
    struct Case {
        std::string name;
        bool pickOnEditor;     // the pick is made on the Mac that edited, else on the one that deleted
        bool deleteOnEditor;   // the later delete likewise
    };
    const std::vector<Case> cases{
        {"picked and deleted again where it was deleted", false, false},
        {"picked where it was deleted, deleted again where it was edited", false, true},
        {"picked where it was edited, deleted again where it was deleted", true, false},
        {"picked and deleted again where it was edited", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer editor{macHere};
        Peer deleter{macDevbox};
        const Uuid acme = deleter.addCompany("Acme").id;
        const Project site = deleter.projects.add(acme, "Site", BillingType::hourly, 9000, 0, 0,
                                                  std::nullopt, std::nullopt, wallNow());
        const TimeEntry entry = TimeEntryService(deleter.app).add(
            site.id, std::nullopt, wallNow() - std::chrono::hours(2),
            wallNow() - std::chrono::hours(1), "first", std::nullopt, wallNow());
        exchange(deleter, editor);

        editor.app->write([&] {
            ActionScope::scope(editor.db(), ActionKind::entryEdit, [&] {
                editor.db().execute("UPDATE time_entry SET note = 'edited' WHERE id = ?",
                                    {columnValue(entry.id)});
            });
        });
        TimeEntryService(deleter.app).remove(entry.id);
        exchange(deleter, editor);

        Peer& picker = c.pickOnEditor ? editor : deleter;
        std::optional<Conflict> question;
        picker.app->read([&] {
            for (Conflict& q : ConflictService::readQuestions(
                     picker.db(), MachineService::names(picker.db(), std::nullopt))) {
                if (q.kind == "deleteVsChange" && q.isOpen()) question = q;
            }
        });
        ASSERT_TRUE(question);
        ASSERT_EQ(question->sides.size(), 2u);
        const ConflictSide& keep =
            question->sides[0].deletes ? question->sides[1] : question->sides[0];
        ConflictService(*picker.app).pick(question->id.text(), keep.letter, wallNow());
        exchange(deleter, editor);
        ASSERT_EQ(entriesWithId(editor, entry.id), 1) << "the pick keeps the edited entry";
        ASSERT_EQ(entriesWithId(deleter, entry.id), 1);
        ASSERT_EQ(questionRows(editor.db()), questionRows(deleter.db()));
        ASSERT_EQ(editor.db().scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE kind = "
                                            "'deleteVsChange' AND closedBy IS NOT NULL"),
                  1)
            << "the answered question is kept, closed";

        Peer& later = c.deleteOnEditor ? editor : deleter;
        TimeEntryService(later.app).remove(entry.id);
        exchange(deleter, editor);

        EXPECT_EQ(entriesWithId(editor, entry.id), 0);
        EXPECT_EQ(entriesWithId(deleter, entry.id), 0);
        // The later delete saw the edit, so the first delete has nothing left to question.
        for (Peer* mac : {&editor, &deleter}) {
            EXPECT_EQ(mac->db().scalarInteger(
                          "SELECT COUNT(*) FROM log_confusion WHERE kind = 'deleteVsChange'"),
                      0);
            EXPECT_EQ(questionRows(mac->db()), rebuiltRows(mac->db()));
        }
        EXPECT_EQ(questionRows(editor.db()), questionRows(deleter.db()));
    }
}

// Each receive works out only the questions of what it brought; the rows must be those of
// the whole rework after every receive: an overlap on a to-do both Macs timed, time added
// to a project the other Mac archived, an edit that ends one overlap and an answer.
TEST(QuestionRows, EveryReceiveLeavesTheRowsOfTheWholeRework) {
    Peer here{macHere};
    Peer devbox{macDevbox};
    const Calendar calendar = Calendar::utc();
    const Instant start = wallNow() - std::chrono::hours(6);
    const Uuid acme = here.addCompany("Acme").id;
    const Project site = here.projects.add(acme, "Site", BillingType::hourly, 9000, 0, 0,
                                           std::nullopt, std::nullopt, start);
    const Project old = here.projects.add(acme, "Old", BillingType::hourly, 9000, 0, 0,
                                          std::nullopt, std::nullopt, start);
    const PlanItem todo =
        PlanItemService(here.app).add("Frame", site.id, DayKey(start, calendar), start);
    exchange(here, devbox);
    // Earlier work on the to-do on both, which no later receive reaches.
    TimeEntryService(here.app).add(site.id, todo.id, start - std::chrono::hours(30),
                                   start - std::chrono::hours(29), "earlier", std::nullopt,
                                   start);
    TimeEntryService(devbox.app).add(
        site.id, todo.id, start - std::chrono::hours(30), start - std::chrono::hours(29),
        "earlier too", std::nullopt, start);
    exchange(here, devbox);
    ASSERT_EQ(questionsOfKind(here.db(), "overlap"), 1);
    ASSERT_EQ(questionRows(here.db()), reworkedRows(here.db()));

    // Unseen by each other: both time the to-do, one archives Old while the other adds to it.
    TimeEntryService(here.app).add(
        site.id, todo.id, start + std::chrono::hours(1), start + std::chrono::hours(3), "mine",
        std::nullopt, start + std::chrono::hours(3));
    TimerService(here.app).start(old.id, std::nullopt, false, wallNow());
    const TimeEntry theirs = TimeEntryService(devbox.app).add(
        site.id, todo.id, start + std::chrono::hours(2), start + std::chrono::hours(4), "theirs",
        std::nullopt, start + std::chrono::hours(4));
    Project archived = old;
    archived.isArchived = true;
    devbox.projects.update(archived, old, start + std::chrono::hours(4), calendar);

    devbox.receive(here.wires(ActionSync::position(devbox.db())));
    EXPECT_EQ(questionRows(devbox.db()), reworkedRows(devbox.db()));
    here.receive(devbox.wires(ActionSync::position(here.db())));
    EXPECT_EQ(questionRows(here.db()), reworkedRows(here.db()));
    EXPECT_EQ(questionsOfKind(here.db(), "overlap"), 2);
    EXPECT_EQ(questionsOfKind(here.db(), "archived"), 1);
    EXPECT_EQ(questionRows(here.db()), questionRows(devbox.db()));

    // The other Mac moves its entry off the to-do's time: that overlap goes, the earlier
    // one stays.
    EntryEdit moved;
    moved.id = theirs.id;
    moved.projectId = site.id;
    moved.planItemId = todo.id;
    moved.startedAt = start + std::chrono::hours(4);
    moved.endedAt = start + std::chrono::hours(5);
    moved.note = "theirs";
    TimeEntryService(devbox.app).update(moved, start + std::chrono::hours(5), calendar);
    here.receive(devbox.wires(ActionSync::position(here.db())));
    EXPECT_EQ(questionRows(here.db()), reworkedRows(here.db()));
    EXPECT_EQ(questionsOfKind(here.db(), "overlap"), 1);
    EXPECT_EQ(questionsOfKind(here.db(), "archived"), 1);

    // The other Mac keeps both entries of the earlier overlap: its answer alone, which
    // rewrites no entry, closes the question here.
    const Uuid overlap = devbox.db()
                             .queryRow("SELECT id FROM log_confusion WHERE kind = 'overlap'")
                             ->uuid("id");
    ConflictService(*devbox.app).pick(overlap.text(), "both", wallNow());
    here.receive(devbox.wires(ActionSync::position(here.db())));
    EXPECT_EQ(questionRows(here.db()), reworkedRows(here.db()));
    EXPECT_EQ(here.count("SELECT COUNT(*) FROM log_confusion WHERE kind = 'overlap' AND "
                         "closedBy IS NOT NULL"),
              1);
    EXPECT_EQ(questionRows(here.db()), questionRows(devbox.db()));
}

}  // namespace
}  // namespace quib::questionRowsTest
