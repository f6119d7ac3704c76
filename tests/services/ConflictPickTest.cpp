// Picks of real questions: one logged decision per question in a group of its own with
// the effects the settling does not bring about, settled at once, all or nothing.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "PickWorld.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Row.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"

namespace quib {
namespace {

using testing::newCompany;
using testing::newEntry;
using testing::newProject;
using testing::PickWorld;
using testing::QuestionMac;
using testing::worldTime;

// The one moment given to picks here, so a stored time can be compared with it exactly, be it a
// decision's, a stopped entry's or an update's.
const Instant pickedAt = worldTime("2025-03-09 10:00:00.000");

// Gives each test a fresh world; the helpers take the Mac to act on, which is mostly B.
class ConflictPickTest : public ::testing::Test {
protected:
    void SetUp() override { world = std::make_unique<PickWorld>(); }
    std::unique_ptr<PickWorld> world;

    // Picks by the question's full id text, through a new service each time, so nothing can carry
    // over from an earlier pick except what the database holds.
    static std::vector<PickedConflict> pickOn(QuestionMac& mac, const Conflict& question,
                                              const std::string& side) {
        return ConflictService(*mac.app).pick(question.id.text(), side, pickedAt);
    }

    // The kinds of the actions of the decision's group, in log order.
    static std::vector<std::string> groupKinds(QuestionMac& mac, const Uuid& decision) {
        // Starts from the action that targets the decision and lists what shares its group. An
        // effect logged in another group would be absent here and fail the comparison.
        std::vector<std::string> kinds;
        for (const Row& row : mac.db().query(
                 "SELECT kind FROM action WHERE grp = (SELECT grp FROM action WHERE tbl = "
                 "'decision' AND target = ?) ORDER BY seq",
                 {columnValue(decision)})) {
            kinds.push_back(row.text("kind"));
        }
        return kinds;
    }

    // Returns whatever single integer the query yields, so it also reads plain columns such as
    // rateMinor and isArchived.
    static std::int64_t count(QuestionMac& mac, const std::string& sql,
                              std::initializer_list<DatabaseValue> values = {}) {
        return mac.db().scalarInteger(sql, values);
    }

    // Plants a heartbeat row directly, without an action. The checks for zero heartbeats mean
    // something only because a row was there before the pick.
    static void beat(QuestionMac& mac, const Uuid& entry) {
        mac.db().execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?)",
                         {columnValue(entry), columnValue(pickedAt)});
    }

    // Looks the question up afresh in the Mac's open list, so it tells whether an answer has
    // really closed it.
    static bool isOpen(QuestionMac& mac, const Uuid& question) {
        for (const Conflict& open : PickWorld::openQuestions(mac)) {
            if (open.id == question) return true;
        }
        return false;
    }
};

// Every case runs the same path: plant heartbeats, take the plan, pick, then compare the stored
// decision, its log entry and its group with the plan and the question. The case's own check looks
// at the data last.
TEST_F(ConflictPickTest, APickWritesOneDecisionInAGroupOfItsOwnWithItsEffects) {
    using Check = std::function<void(PickWorld&, const Conflict&)>;
    // Comes back empty when the entry is gone, which is how the checks tell a deleted entry from a
    // kept one.
    auto entryOf = [](PickWorld& w, const Uuid& id) {
        return fetchRecord<TimeEntry>(w.b.db(), columnValue(id));
    };
    // An overlap's sides carry entry ids as their names. Picking side a keeps the entry of
    // sides[0] and deletes that of sides[1]. Both values are dereferenced unchecked, so these two
    // are for overlaps only.
    auto loserOf = [](const Conflict& overlap) { return *Uuid::parse(*overlap.sides[1].name); };
    auto keptOf = [](const Conflict& overlap) { return *Uuid::parse(*overlap.sides[0].name); };
    // side is what is typed and picked is the form it is reported in, so " B " must come back as
    // "b". kinds lists the whole group, decision first.
    struct Case {
        std::string name;
        std::function<Conflict(PickWorld&)> question;
        std::string side;
        std::string picked;
        std::vector<std::string> kinds;
        Check check;
    };
    // Asks for the question afresh in the case's own world, since entry ids and question ids must
    // come from the world being picked in.
    auto overlapOf = [](PickWorld& w) {
        return PickWorld::question(w.b, "overlap", w.oA.id, w.oB1.id);
    };
    const std::vector<Case> cases{
        {"a side typed with blanks",
         [](PickWorld& w) { return PickWorld::question(w.b, "money", w.site.id); },
         " B ",
         "b",
         {"decision.create"},
         [](PickWorld& w, const Conflict&) {
             // The rate becomes 8000 although the group holds only the decision: the new rate
             // comes from settling, not from a logged project edit.
             EXPECT_EQ(
                 count(w.b, "SELECT rateMinor FROM project WHERE id = ?", {columnValue(w.site.id)}),
                 8000);
         }},
        {"both in capitals",
         overlapOf,
         "BOTH",
         "both",
         {"decision.create"},
         [&](PickWorld& w, const Conflict& q) {
             // Keeping both entries asks for no delete, so the decision stands alone in its group.
             EXPECT_TRUE(entryOf(w, keptOf(q)));
             EXPECT_TRUE(entryOf(w, loserOf(q)));
         }},
        {"an overlap's side a",
         overlapOf,
         "a",
         "a",
         {"decision.create", "entry.delete"},
         [&](PickWorld& w, const Conflict& q) {
             EXPECT_TRUE(entryOf(w, keptOf(q)));
             EXPECT_FALSE(entryOf(w, loserOf(q)));
             // The deleted entry's heartbeat must go with it; one was planted for each side before
             // the pick.
             EXPECT_EQ(count(w.b, "SELECT count(*) FROM heartbeat WHERE entryId = ?",
                             {columnValue(loserOf(q))}),
                       0);
         }},
        {"time on an archived project",
         [](PickWorld& w) { return PickWorld::question(w.b, "archived", w.onOld.id); },
         "time",
         "time",
         {"decision.create", "project.unarchive"},
         [](PickWorld& w, const Conflict&) {
             EXPECT_EQ(
                 count(w.b, "SELECT isArchived FROM project WHERE id = ?", {columnValue(w.old.id)}),
                 0);
         }},
        {"archive while the entry runs",
         [](PickWorld& w) { return PickWorld::question(w.b, "archived", w.stillRunning.id); },
         "archive",
         "archive",
         {"decision.create", "entry.stop"},
         [&](PickWorld& w, const Conflict&) {
             // Archiving keeps the entry but ends it at the moment of the pick, and an entry that
             // no longer runs keeps no heartbeat.
             const std::optional<TimeEntry> stopped = entryOf(w, w.stillRunning.id);
             ASSERT_TRUE(stopped);
             EXPECT_EQ(stopped->endedAt, pickedAt);
             EXPECT_EQ(stopped->updatedAt, pickedAt);
             EXPECT_EQ(count(w.b, "SELECT count(*) FROM heartbeat WHERE entryId = ?",
                             {columnValue(w.stillRunning.id)}),
                       0);
         }},
    };
    for (const Case& c : cases) {
        // Each case on a world of its own.
        world.reset();
        world = std::make_unique<PickWorld>();
        QuestionMac& mac = world->b;
        const Conflict question = c.question(*world);
        mac.app->write([&] {
            // A side's name may be missing or be no id at all; those sides are passed over, and
            // only names that parse get a heartbeat.
            for (const ConflictSide& side : question.sides) {
                if (std::optional<Uuid> entry =
                        side.name ? Uuid::parse(*side.name) : std::nullopt) {
                    beat(mac, *entry);
                }
            }
            beat(mac, world->stillRunning.id);
        });
        // Taken before the pick, while the question is open, so the stored choice can be held
        // against what the plan promised.
        const ConflictPlan plan =
            ConflictService(*mac.app).plan(question.id.text(), c.side).front();
        const std::vector<PickedConflict> picked = pickOn(mac, question, c.side);
        ASSERT_EQ(picked.size(), 1u) << c.name;
        EXPECT_EQ(picked[0].id, question.id) << c.name;
        EXPECT_EQ(picked[0].picked, c.picked) << c.name;
        EXPECT_TRUE(picked[0].wrote) << c.name;

        const std::optional<Row> row = mac.db().queryRow("SELECT * FROM decision");
        ASSERT_TRUE(row) << c.name;
        // Each case starts in a new world, so a single row here means the pick wrote exactly one
        // decision.
        EXPECT_EQ(count(mac, "SELECT count(*) FROM decision"), 1) << c.name;
        EXPECT_EQ(row->text("tbl"), question.table) << c.name;
        EXPECT_EQ(row->uuid("record"), question.record) << c.name;
        EXPECT_EQ(row->text("unit"), question.unit) << c.name;
        EXPECT_EQ(row->text("chosen"), plan.chosen) << c.name;
        EXPECT_EQ(row->value("createdAt"), columnValue(pickedAt)) << c.name;
        const Uuid decision = row->uuid("id");
        // Rebuilds the "machine:seq" name from the log, so the name handed back must point at the
        // very action that inserted the decision.
        const std::optional<Row> insert = mac.db().queryRow(
            "SELECT machine, seq FROM action WHERE tbl = 'decision' AND target = ?",
            {columnValue(decision)});
        ASSERT_TRUE(insert) << c.name;
        EXPECT_EQ(picked[0].decision,
                  insert->text("machine") + ":" + std::to_string(insert->integer("seq")))
            << c.name;
        EXPECT_EQ(groupKinds(mac, decision), c.kinds) << c.name;
        EXPECT_FALSE(isOpen(mac, question.id)) << c.name;
        c.check(*world, question);
    }
}

// After "both" has been picked, asking for a, b or both gives the same closed plan and the same
// decision name, with wrote false.
TEST_F(ConflictPickTest, AnAnsweredQuestionReportsItsAnswerAndWritesNothing) {
    auto& b = world->b;
    const Conflict overlap = PickWorld::question(b, "overlap", world->oA.id, world->oB1.id);
    const std::vector<PickedConflict> first = pickOn(b, overlap, "both");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].decision);

    // SQLite's running count of rows changed on this connection. It would catch a write that never
    // reached the action log, which the count of actions alone would miss.
    const std::int64_t changes = count(b, "SELECT total_changes()");
    const std::int64_t actions = count(b, "SELECT count(*) FROM action");
    // Answered, any side shows the answer.
    for (const std::string& side : {"a", "b", "both"}) {
        const std::vector<ConflictPlan> plans =
            ConflictService(*b.app).plan(overlap.id.text(), side);
        ASSERT_EQ(plans.size(), 1u) << side;
        // A closed plan repeats the stored answer, whatever side was asked for, and carries no
        // effects: nothing to delete, stop or unarchive.
        EXPECT_TRUE(plans[0].closed) << side;
        EXPECT_EQ(plans[0].picked, "both") << side;
        EXPECT_EQ(plans[0].chosen, "both") << side;
        EXPECT_TRUE(plans[0].deletes.empty()) << side;
        EXPECT_FALSE(plans[0].stops) << side;
        EXPECT_FALSE(plans[0].unarchives) << side;

        // Even side a, which would delete an entry if the overlap were open, only reports the
        // earlier "both" and its decision.
        const std::vector<PickedConflict> again = pickOn(b, overlap, side);
        EXPECT_EQ(again,
                  (std::vector<PickedConflict>{{overlap.id, "both", first[0].decision, false}}))
            << side;
    }
    EXPECT_EQ(count(b, "SELECT total_changes()"), changes);
    EXPECT_EQ(count(b, "SELECT count(*) FROM action"), actions);
}

TEST_F(ConflictPickTest, BothOnATodoAnswersEachOverlapInAGroupOfItsOwn) {
    auto& b = world->b;
    const std::vector<PickedConflict> picked =
        ConflictService(*b.app).pick(world->fix.id.lowerText().substr(0, 8), "both", pickedAt);
    ASSERT_EQ(picked.size(), 2u);
    for (const PickedConflict& one : picked) {
        EXPECT_TRUE(one.wrote);
        EXPECT_EQ(one.picked, "both");
        EXPECT_FALSE(isOpen(b, one.id));
    }
    EXPECT_NE(picked[0].decision, picked[1].decision);
    EXPECT_EQ(count(b, "SELECT count(*) FROM decision WHERE chosen = 'both'"), 2);
    // Two distinct groups for two decisions: had both been written in one group, this would be 1
    // while the count of decisions stayed 2.
    EXPECT_EQ(count(b, "SELECT COUNT(DISTINCT grp) FROM action WHERE tbl = 'decision'"), 2);
    // Both entries of each pair stay.
    for (const TimeEntry& entry : {world->oA, world->oB1, world->oB2}) {
        EXPECT_EQ(count(b, "SELECT count(*) FROM time_entry WHERE id = ?", {columnValue(entry.id)}),
                  1);
    }
}

TEST_F(ConflictPickTest, AFailureInTheSecondPlanRollsBackTheWholePick) {
    auto& b = world->b;
    const std::int64_t actions = count(b, "SELECT count(*) FROM action");
    const std::vector<Conflict> before = PickWorld::openQuestions(b);
    // The trigger counts rows before each insert: the first decision sees 0 and passes, the second
    // sees 1 and is refused. RAISE(ABORT) undoes only its own statement, so the first decision
    // disappears only if the whole write is rolled back.
    b.db().execute(
        "CREATE TEMP TRIGGER second_pick_fails BEFORE INSERT ON main.decision\n"
        "WHEN (SELECT count(*) FROM main.decision) >= 1\n"
        "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    EXPECT_THROW(ConflictService(*b.app).pick(world->fix.id.text(), "both", pickedAt),
                 DatabaseError);
    EXPECT_EQ(count(b, "SELECT count(*) FROM decision"), 0);
    EXPECT_EQ(count(b, "SELECT count(*) FROM action"), actions);
    // The questions are compared as whole values, so the first must be open again just as it was,
    // not merely present.
    EXPECT_EQ(PickWorld::openQuestions(b), before);
}

// A caller can hand pick the plans it has shown. They are held against the current ones, and a
// difference throws before anything is logged.
TEST_F(ConflictPickTest, APickOfPlansAQuestionNoLongerHasWritesNothing) {
    auto& a = world->a;
    auto& b = world->b;
    const Conflict end = PickWorld::question(b, "time", world->lastMonth.id);
    ConflictService service(*b.app);
    const std::vector<ConflictPlan> shown = service.plan(end.id.text(), "b");

    // A sync between the plan and the pick: Mac A answered the question meanwhile.
    ConflictService(*a.app).pick(end.id.text(), "a", pickedAt);
    testing::ship(a, b);
    // The premise of the test: A's answer has reached B and changed the plan, so what was shown is
    // now stale.
    ASSERT_NE(service.plan(end.id.text(), "b"), shown);

    const std::int64_t actions = count(b, "SELECT count(*) FROM action");
    try {
        service.pick(end.id.text(), "b", pickedAt, shown);
        // Reached only when pick did not throw; without it, a pick that went through would slip
        // past the checks in the catch.
        ADD_FAILURE() << "picked a changed question";
    } catch (const ConflictService::ConflictError& error) {
        EXPECT_EQ(error.kind(), ConflictService::ConflictError::Case::changed);
        // Held against the literal sentence as well as the constant, so a reworded constant is
        // noticed.
        EXPECT_EQ(std::string(error.what()), "This question changed. Look again.");
        EXPECT_EQ(std::string(error.what()), ConflictService::changedText);
    }
    EXPECT_EQ(count(b, "SELECT count(*) FROM action"), actions);
    // The one decision is A's, which came with the log; B added none of its own.
    EXPECT_EQ(count(b, "SELECT count(*) FROM decision"), 1);

    // Plans that still stand are picked.
    const Conflict rate = PickWorld::question(b, "money", world->site.id);
    // The other half of the rule: plans that still match let the pick through, bringing the
    // decisions to two, A's and this one.
    const std::vector<ConflictPlan> still = service.plan(rate.id.text(), "b");
    EXPECT_EQ(service.pick(rate.id.text(), "b", pickedAt, still).size(), 1u);
    EXPECT_EQ(count(b, "SELECT count(*) FROM decision"), 2);
}

TEST_F(ConflictPickTest, ThePickIsSettledBeforeItReturns) {
    auto& b = world->b;
    const Conflict gone = PickWorld::question(b, "deleteVsChange", world->gone.id);
    // Side a is the delete, so picking b below has to bring back an entry that is gone at this
    // point.
    ASSERT_TRUE(gone.sides[0].deletes);
    // Meanwhile the delete stands on both Macs.
    ASSERT_EQ(
        count(b, "SELECT count(*) FROM time_entry WHERE id = ?", {columnValue(world->gone.id)}), 0);
    // Pick and listing share one write, so the question can be missing from the list only if
    // pickInWrite settled it before returning, not at some later commit.
    b.app->write([&] {
        const std::vector<PickedConflict> picked =
            ConflictService::pickInWrite(b.db(), gone.id.text(), "b", pickedAt);
        ASSERT_EQ(picked.size(), 1u);
        // A listing later in the same write already sees what the question pass wrote.
        for (const ConflictGroup& group :
             ConflictService::listBody(b.db(), false, false, pickedAt)) {
            for (const ConflictDetail& detail : group.questions) {
                EXPECT_NE(detail.conflict.id, gone.id);
            }
        }
    });
    // The side that kept the entry stands: it is back, with the other Mac's note.
    const std::optional<TimeEntry> kept =
        fetchRecord<TimeEntry>(b.db(), columnValue(world->gone.id));
    // The entry had no row before the pick, so finding one shows that settling restored it, and
    // the note shows whose version came back.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->note, "kept");
}

TEST_F(ConflictPickTest, AnOverlapPickWhoseLosingEntryIsGoneStillWritesItsDecision) {
    auto& b = world->b;
    const Conflict overlap = PickWorld::question(b, "overlap", world->oA.id, world->oB1.id);
    // Planned and recorded in separate steps, which leaves room to alter the plan in between as if
    // the data had moved on.
    ConflictPlan plan =
        b.app->read([&] { return ConflictService::planQuestion(b.db(), overlap, "a"); });
    // A random id matches no entry, so the delete that recordPick is asked for finds nothing.
    plan.deletes = {Uuid::random()};  // deleted meanwhile
    const std::int64_t entries = count(b, "SELECT count(*) FROM time_entry");
    const Uuid decision = Uuid::random();
    b.app->write([&] {
        // recordPick runs inside the caller's scope, which is what puts the decision in a group of
        // kind decision.create.
        ActionScope::scope(b.db(), ActionKind::decisionCreate,
                           [&] { ConflictService::recordPick(b.db(), decision, plan, pickedAt); });
    });
    EXPECT_EQ(count(b, "SELECT count(*) FROM decision WHERE id = ?", {columnValue(decision)}), 1);
    EXPECT_EQ(count(b, "SELECT count(*) FROM time_entry"), entries);
    // No entry.delete follows the decision: a delete that removed nothing leaves no action, and
    // the decision is still written.
    EXPECT_EQ(groupKinds(b, decision), std::vector<std::string>{"decision.create"});
}

// A Mac runs a timer; another Mac, apart, records the same entry ended. Once the first Mac
// is forgotten, an answer for its running side ends the timer where the forget would have;
// while it is not forgotten, the answer lets the timer run on.
TEST_F(ConflictPickTest, AnAnswerThatRunsAForgottenMacsTimerAgainEndsIt) {
    // The time of the rate edit below, the running Mac's last action. It differs from the 09:30
    // end the other Mac records and from the moments of the forget and the pick, so the end time
    // found at the close shows which was used.
    const Instant lastThingItDid = worldTime("2025-03-04 10:00:00.000");
    const Instant forgetAt = worldTime("2025-03-08 08:00:00.000");
    for (const bool forgotten : {true, false}) {
        SCOPED_TRACE(forgotten ? "forgotten" : "not forgotten");
        // Every group, the machines' own announces too, on this test's time.
        Instant now = worldTime("2025-03-01 08:00:00.000");
        // Holds now by reference, so now must outlive it, and every change to now moves the clock.
        const TestClock clock([&now] { return now; });
        // Moves the clock and returns the same time, so an action's own time and the clock cannot
        // drift apart.
        auto at = [&now](const std::string& time) {
            now = worldTime(time);
            return now;
        };
        QuestionMac gone{"CCCCCCCC-0000-4000-8000-0000000000C3"};
        QuestionMac here{"DDDDDDDD-0000-4000-8000-0000000000D4"};
        const Company company =
            gone.add(ActionKind::companyCreate, newCompany("North", "EUR", std::nullopt, 0),
                     at("2025-03-01 08:00:00.000"));
        const Project project = gone.add(ActionKind::projectCreate,
                                         newProject(company, "Site", BillingType::hourly, 6000),
                                         at("2025-03-01 08:00:01.000"));
        here.name("Laptop", at("2025-03-01 08:00:02.000"));
        // Both Macs need the company and the project before they part, since each then writes an
        // entry on that project.
        swap(gone, here);

        // Apart: the timer runs on one Mac while the other records the same entry ended.
        const TimeEntry timer = newEntry(project, worldTime("2025-03-04 09:00:00.000"),
                                         std::nullopt, std::nullopt, gone.key, std::nullopt);
        gone.add(ActionKind::entryStart, timer, at("2025-03-04 09:00:00.000"));
        gone.exec(ActionKind::projectEdit, at("2025-03-04 10:00:00.000"),
                  "UPDATE project SET rateMinor = 7000 WHERE id = ?", {columnValue(project.id)});
        // A copy with the same id as the running timer. The two Macs have not swapped since it
        // started, so each creates the entry for itself: one running, the other ended at 09:30.
        TimeEntry ended = timer;
        ended.endedAt = worldTime("2025-03-04 09:30:00.000");
        here.add(ActionKind::entryAdd, ended, at("2025-03-04 09:30:00.000"));
        swap(gone, here);

        at("2025-03-08 08:00:00.000");
        // Forgetting comes before the question is read and answered, so the answer is what sets
        // the timer running again, after the forget has already been done.
        if (forgotten) (void)MachineService(*here.app).forget(gone.key, forgetAt);
        const Conflict question = PickWorld::question(here, "time", timer.id);
        // Finds the running side by the machine that holds it instead of assuming a letter, since
        // either side could be listed first.
        std::string running;
        for (const ConflictSide& side : question.sides) {
            if (side.machine == gone.key) running = side.letter;
        }
        ASSERT_FALSE(running.empty());
        // The clock moves on to the pick's own time, a day after the forget.
        now = pickedAt;
        const std::vector<PickedConflict> picked = pickOn(here, question, running);
        ASSERT_EQ(picked.size(), 1u);
        ASSERT_TRUE(picked[0].wrote);

        const std::optional<TimeEntry> after =
            fetchRecord<TimeEntry>(here.db(), columnValue(timer.id));
        ASSERT_TRUE(after);
        if (forgotten) {
            // The timer ends at 10:00 on 4 March, the forgotten Mac's last action, not at the
            // forget on 8 March or the pick on 9 March. Only updatedAt takes the time of the pick.
            EXPECT_EQ(after->endedAt, lastThingItDid);
            EXPECT_EQ(after->updatedAt, pickedAt);
            EXPECT_FALSE(isOpen(here, question.id));
        } else {
            // With the Mac not forgotten, the same answer restores the timer as it was, with no
            // end.
            EXPECT_TRUE(after->isRunning());
        }
    }
}

}  // namespace
}  // namespace quib
