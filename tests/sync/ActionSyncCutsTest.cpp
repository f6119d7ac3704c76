/*
 * Checks how a receive finds the time this Mac loses when another Mac's stop or trim ends one of
 * its timers earlier than it would have ended here. ownEnds notes, while the incoming actions are
 * still held, where this Mac's affected entries end; the actions are then applied, and findCuts
 * compares those notes with the merged entries and the log. CutWorld supplies three Macs that
 * exchange logs through ship, and its receive runs the steps in that order. Later tests call
 * ownEnds, findCuts, foreignEnd, crosscheck helpers such as chosenTag, and cutTitle on
 * hand-written rows.
 */
#include "sync/ActionSyncCuts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MergeMachines.hpp"
#include "actionlog/ActionSyncWire.hpp"

namespace quib {
namespace cutstest {

using testing::applyHeld;
using testing::holdFrom;
using testing::Mac;
using testing::mergeTime;
using testing::ship;

// Written in upper case, the form Uuid::text() gives, because the tests compare tags and machine
// keys as text.
const std::string hereKey = "AAAAAAAA-0000-4000-8000-0000000000A1";
const std::string devboxKey = "BBBBBBBB-0000-4000-8000-0000000000B2";
const std::string laptopKey = "CCCCCCCC-0000-4000-8000-0000000000C3";

// The 32 hex digits of an id, as a blob literal holds them.
std::string hexOf(const Uuid& id) {
    // The 36 characters of the text less its four dashes leave 32 digits.
    std::string hex;
    for (char c : id.text()) {
        if (c != '-') hex += c;
    }
    return hex;
}

// Puts a time of day on one fixed date, so the gaps between steps can be read straight from the
// times.
Instant at(const std::string& time) {
    return mergeTime("2026-12-18 " + time);
}

// This Mac, devbox and laptop, named so, sharing a company, a project and the to-do
// "Fix login bug" that this Mac made.
struct CutWorld {
    Mac here{hereKey};
    Mac devbox{devboxKey};
    Mac laptop{laptopKey};
    Company company;
    Project project;
    PlanItem todo;

    // The order matters, since the project needs the company and the to-do needs the project.
    // These records are written on this Mac alone; a test has to ship them before another Mac can
    // work on them.
    CutWorld() {
        here.name("here", at("08:00:00.000"));
        devbox.name("devbox", at("08:00:00.000"));
        laptop.name("laptop", at("08:00:00.000"));
        company = here.add(ActionKind::companyCreate,
                           testing::newCompany("Acme", "EUR", std::nullopt, 0), at("08:01:00.000"));
        project = here.add(ActionKind::projectCreate,
                           testing::newProject(company, "Website", BillingType::hourly, 0),
                           at("08:02:00.000"));
        todo =
            here.add(ActionKind::todoCreate,
                     testing::newTodo(project, "Fix login bug", "2026-12-18"), at("08:03:00.000"));
    }

    // The clock of the action and the start of the entry are the same instant, so the timer is
    // never backdated.
    TimeEntry startHere(Instant when) {
        return here.timers(when).start(project.id, todo.id, false, when);
    }

    // The receive's two looks around the application of what `from` sent: own ends with
    // the wires held, then the cuts once they are in the log and re-settled.
    std::vector<ActionSync::Cut> receive(const std::vector<Mac*>& from, Instant now) {
        // Everything runs in one write. ownEnds must look before applyHeld, because the merge
        // replaces the end it has to remember. For a timer still running here, now stands in for
        // the end: received at 10:05 with a stop at 10:00, the note says 10:05, the merged entry
        // says 10:00, and the cut is 300 seconds.
        std::vector<ActionSync::Cut> cuts;
        here.app->write([&] {
            for (Mac* mac : from) holdFrom(*mac, here, now);
            const ActionSync::OwnEnds ends = ActionSync::ownEnds(here.db(), here.key, now);
            applyHeld(here);
            cuts = ActionSync::findCuts(here.db(), ends, here.key);
        });
        return cuts;
    }

    // Names the newest action of this kind that the Mac wrote, in the machine:seq form that
    // decisions use to say what they chose. The Mac must already have written one.
    std::string tagOf(Mac& mac, const std::string& kind) {
        const std::int64_t seq = mac.db().scalarInteger(
            "SELECT MAX(seq) FROM action WHERE machine = ? AND kind = ?", {mac.key, kind});
        return mac.key + ":" + std::to_string(seq);
    }

    // Updates the row directly under the given kind, so a test can pair any kind with any end
    // without going through the timer calls and their own rules.
    void setEnd(Mac& mac, ActionKind kind, const Uuid& id, Instant end, Instant clock) {
        mac.scoped(kind, clock, [&] {
            mac.db().execute("UPDATE time_entry SET endedAt = ?, updatedAt = ? WHERE id = ?",
                             {columnValue(end), columnValue(clock), columnValue(id)});
        });
    }
};

TEST(ActionSyncCutsTest, AStopOnAnotherMacCutsWhatRanOnHereFromTheFloorOn) {
    struct Case {
        std::string receivedAt;
        std::optional<double> lost;  // none: no cut
        std::string notice;
    };
    // The floor is two minutes and includes its own value: received at 10:02:00.000 the loss is
    // 120 seconds and is reported, while a millisecond earlier it is 119.999 and is not.
    const std::vector<Case> cases{
        {"10:05:00.000", 300.0, "Fix login bug: 5 min from this Mac dropped (devbox's edit won)"},
        {"10:02:00.000", 120.0, "Fix login bug: 2 min from this Mac dropped (devbox's edit won)"},
        {"10:01:59.999", std::nullopt, ""},
        {"10:01:59.000", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receivedAt);
        CutWorld world;
        const TimeEntry running = world.startHere(at("09:00:00.000"));
        // Devbox has to hold the running entry before it can stop it, hence the shipment ahead of
        // the stop.
        ship(world.here, world.devbox, at("09:01:00.000"));
        ASSERT_TRUE(
            world.devbox.timers(at("10:00:00.000")).stop(running.id, at("10:00:00.000"), false));

        const auto cuts = world.receive({&world.devbox}, at(c.receivedAt));

        // The merge ended the timer here either way; only the report depends on the loss.
        EXPECT_EQ(world.here.entry(running.id)->endedAt, at("10:00:00.000"));
        if (!c.lost) {
            EXPECT_TRUE(cuts.empty());
            continue;
        }
        // An ASSERT and not an EXPECT, because front() on an empty vector is undefined.
        ASSERT_EQ(cuts.size(), 1u);
        const ActionSync::Cut& cut = cuts.front();
        EXPECT_EQ(cut.entry.id, running.id);
        EXPECT_EQ(cut.entry.endedAt, at("10:00:00.000"));
        EXPECT_EQ(cut.title, "Fix login bug");
        EXPECT_EQ(cut.machineKey, devboxKey);
        EXPECT_EQ(cut.machineName, "devbox");
        EXPECT_EQ(cut.endedAt, at("10:00:00.000"));
        EXPECT_EQ(cut.secondsLost, *c.lost);
        // A plain stop sets none of the extra marks: the to-do was not taken over there, the two
        // Macs did not stop each other, and no decision was involved.
        EXPECT_FALSE(cut.moved);
        EXPECT_FALSE(cut.opposite);
        EXPECT_EQ(cut.answeredBy, std::nullopt);
        EXPECT_EQ(cut.notice(), c.notice);
    }
}

TEST(ActionSyncCutsTest, OnlyAStopOrATrimOfAnotherMacMakesACut) {
    struct Case {
        std::string name;
        ActionKind kind;
        bool endedHereFirst;  // this Mac had stopped it at 11:00 before the other Mac's change
        std::optional<std::string> notice;
    };
    // The loss runs from the new end at 10:00 to the end this Mac had. A running timer is measured
    // to the receive at 10:50, giving 50 minutes; one stopped here at 11:00 is measured to that
    // stop, giving an hour. An edit or a split moves the end just as far but gives no cut.
    const std::vector<Case> cases{
        {"a trim of a running timer", ActionKind::entryTrim, false,
         "Fix login bug: 50 min from this Mac dropped (devbox's edit won)"},
        {"a trim of an entry ended here", ActionKind::entryTrim, true,
         "Fix login bug: 1 h from this Mac dropped (devbox's edit won)"},
        {"an edit", ActionKind::entryEdit, false, std::nullopt},
        {"a split", ActionKind::entrySplit, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutWorld world;
        const TimeEntry entry = world.startHere(at("09:00:00.000"));
        if (c.endedHereFirst) {
            ASSERT_TRUE(
                world.here.timers(at("11:00:00.000")).stop(entry.id, at("11:00:00.000"), false));
        }
        ship(world.here, world.devbox, at("11:00:30.000"));
        // The clock of 11:01 is later than this Mac's own stop at 11:00, so devbox's end is the
        // one that stands after the merge.
        world.setEnd(world.devbox, c.kind, entry.id, at("10:00:00.000"), at("11:01:00.000"));

        const auto cuts = world.receive({&world.devbox}, at("10:50:00.000"));

        if (!c.notice) {
            EXPECT_TRUE(cuts.empty());
            continue;
        }
        ASSERT_EQ(cuts.size(), 1u);
        EXPECT_EQ(cuts.front().notice(), *c.notice);
        EXPECT_EQ(cuts.front().machineKey, devboxKey);
    }
}

// The entry already ends at ten by this Mac's own insert, and the later actions are put on top of
// it in the log. The search must settle on an action that set exactly the end asked about, so
// later actions with another end, and deletes, do not hide devbox's stop. When the action that
// counts is an edit or this Mac's own, the result is none.
TEST(ActionSyncCutsTest, TheEndingActionIsTheNewestThatSetTheEndAndMustBeAnotherMacsStop) {
    struct Later {
        std::string machine;
        std::string kind;
        std::string op;
        std::string endedAt;  // the literal in its fields
    };
    struct Case {
        std::string name;
        std::vector<Later> later;  // after this Mac's insert, oldest first
        std::optional<std::size_t> ending;
    };
    const std::string ten = "'2026-12-18 10:00:00.000'";
    const std::vector<Case> cases{
        {"another Mac's stop", {{devboxKey, "entry.stop", "update", ten}}, 0},
        {"another Mac's trim", {{devboxKey, "entry.trim", "update", ten}}, 0},
        {"another Mac's edit", {{devboxKey, "entry.edit", "update", ten}}, std::nullopt},
        {"this Mac's stop", {{hereKey, "entry.stop", "update", ten}}, std::nullopt},
        {"a later edit to another end is passed over",
         {{devboxKey, "entry.stop", "update", ten},
          {devboxKey, "entry.edit", "update", "'2026-12-18 10:30:00.000'"}},
         0},
        {"a later delete is passed over",
         {{devboxKey, "entry.stop", "update", ten}, {devboxKey, "entry.delete", "delete", ten}},
         0},
        {"an end of NULL sets nothing: this Mac's insert set it",
         {{devboxKey, "entry.stop", "update", "NULL"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutWorld world;
        Mac& here = world.here;
        const TimeEntry entry =
            here.add(ActionKind::entryAdd,
                     testing::newEntry(world.project, at("09:00:00.000"), at("10:00:00.000"),
                                       world.todo.id, hereKey, std::nullopt),
                     at("10:00:00.000"));
        std::vector<LoggedAction> written;
        here.app->write([&] {
            // Starts well above the few numbers this Mac has used so far, because one case logs an
            // action under this Mac's own key.
            std::int64_t seq = 100;
            for (const Later& later : c.later) {
                LoggedAction action;
                action.machine = later.machine;
                action.seq = ++seq;
                // Adding seq makes each action a little newer than the one before, so the list
                // order is also the log order, and all of them come after the insert at 10:00.
                action.atWall = at("11:00:00.000").time_since_epoch().count() + seq;
                action.kind = later.kind;
                action.group = "g" + std::to_string(seq);
                action.table = "time_entry";
                action.target = entry.id;
                action.op = later.op;
                // A field holds an SQL literal inside a JSON string, so a time keeps its single
                // quotes, as in {"endedAt":"'2026-12-18 10:00:00.000'"}, while NULL has none.
                action.fields = "{\"endedAt\":\"" + later.endedAt + "\"}";
                here.db().execute(
                    "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, "
                    "op, fields) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?)",
                    {action.machine, action.seq, action.atWall, action.kind, *action.group,
                     action.table, columnValue(action.target), action.op, action.fields});
                // Kept so the action found can be compared by its place in the case's list.
                written.push_back(action);
            }
        });
        const MachineChain chain = readMachineChain(here.db(), hereKey);
        const std::optional<LoggedAction> ending =
            ActionSync::foreignEnd(here.db(), entry, at("10:00:00.000"), chain);
        ASSERT_EQ(ending.has_value(), c.ending.has_value());
        if (c.ending) {
            EXPECT_EQ(ending->id(), written[*c.ending].id());
            EXPECT_EQ(ending->kind, written[*c.ending].kind);
        }
    }
}

TEST(ActionSyncCutsTest, AMachineWithoutANameIsAnotherMac) {
    CutWorld world;
    const TimeEntry running = world.startHere(at("09:00:00.000"));
    ship(world.here, world.devbox, at("09:01:00.000"));
    ASSERT_TRUE(
        world.devbox.timers(at("10:00:00.000")).stop(running.id, at("10:00:00.000"), false));
    // The later, empty name replaces the one the constructor gave. It counts as no name, so the
    // cut carries none and the notice falls back to general words.
    world.devbox.name("", at("10:00:10.000"));

    const auto cuts = world.receive({&world.devbox}, at("10:05:00.000"));

    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts.front().machineName, std::nullopt);
    EXPECT_EQ(cuts.front().notice(),
              "Fix login bug: 5 min from this Mac dropped (Another Mac's edit won)");
}

TEST(ActionSyncCutsTest, AStartOfTheSameToDoThereMovedTheTimer) {
    CutWorld world;
    const TimeEntry running = world.startHere(at("09:00:00.000"));
    ship(world.here, world.devbox, at("09:01:00.000"));
    const TimerStart moved = world.devbox.timers(at("10:00:00.000"))
                                 .startHere(world.project.id, world.todo.id,
                                            RunningElsewhere::move(), false, at("10:00:00.000"));
    // Makes sure the start on devbox really took over this Mac's timer; otherwise the checks below
    // would be about something else.
    ASSERT_EQ(moved.moved.size(), 1u);

    const auto cuts = world.receive({&world.devbox}, at("10:05:00.000"));

    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts.front().entry.id, running.id);
    EXPECT_TRUE(cuts.front().moved);
    // The take-over shows in the item's kind, while the notice reads the same as for a plain stop.
    EXPECT_EQ(cuts.front().item().kind, CutNotice::Item::Kind::moved);
    EXPECT_EQ(cuts.front().notice(),
              "Fix login bug: 5 min from this Mac dropped (devbox's edit won)");
}

TEST(ActionSyncCutsTest, AnEndDecisionOfAThirdMacAnswersOnlyWhenItChoseTheEnd) {
    struct Case {
        std::string name;
        bool choosesTheStop;
        std::optional<std::string> answeredBy;
        std::string notice;
    };
    // The stop and the decision reach this Mac in the same receive. The decision gets the credit
    // only if it chose that stop; if it chose something else, the stop won by itself and devbox is
    // named.
    const std::vector<Case> cases{
        {"it chose devbox's stop", true, laptopKey,
         "Fix login bug: 5 min from this Mac dropped (laptop's answer won)"},
        {"it chose another action", false, std::nullopt,
         "Fix login bug: 5 min from this Mac dropped (devbox's edit won)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutWorld world;
        const TimeEntry running = world.startHere(at("09:00:00.000"));
        ship(world.here, world.devbox, at("09:01:00.000"));
        ASSERT_TRUE(
            world.devbox.timers(at("10:00:00.000")).stop(running.id, at("10:00:00.000"), false));
        ship(world.devbox, world.laptop, at("10:00:30.000"));
        // The second tag names an action that this test never writes, so it cannot match devbox's
        // stop.
        const std::string chosen =
            c.choosesTheStop ? world.tagOf(world.devbox, "entry.stop") : laptopKey + ":999";
        world.laptop.scoped(ActionKind::decisionCreate, at("10:01:00.000"), [&] {
            world.laptop.db().execute(
                "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) VALUES (?, "
                "'time_entry', ?, 'end', ?, ?)",
                {columnValue(Uuid::random()), columnValue(running.id), chosen,
                 columnValue(at("10:01:00.000"))});
        });

        const auto cuts = world.receive({&world.devbox, &world.laptop}, at("10:05:00.000"));

        ASSERT_EQ(cuts.size(), 1u);
        // The machine stays the one whose stop ended the timer even when a third Mac answered;
        // only the grouping and the wording move over to the one that answered.
        EXPECT_EQ(cuts.front().machineKey, devboxKey);
        EXPECT_EQ(cuts.front().answeredBy, c.answeredBy);
        EXPECT_EQ(cuts.front().answeredByName,
                  c.answeredBy ? std::optional<std::string>("laptop") : std::nullopt);
        EXPECT_EQ(cuts.front().groupKey(), c.answeredBy.value_or(devboxKey));
        EXPECT_EQ(cuts.front().notice(), c.notice);
    }
}

TEST(ActionSyncCutsTest, TheLastEndDecisionAnswersUnlessTheEndingActionArrivedUnchosen) {
    CutWorld world;
    const TimeEntry running = world.startHere(at("09:00:00.000"));
    ship(world.here, world.devbox, at("09:01:00.000"));
    ASSERT_TRUE(
        world.devbox.timers(at("10:00:00.000")).stop(running.id, at("10:00:00.000"), false));
    // Laptop's log is brought in only so that its name is known here, for answeredByName. With
    // both logs already applied, findCuts can be run repeatedly against the same database while
    // the notes alone change.
    ship(world.laptop, world.here, at("10:04:00.000"));
    ship(world.devbox, world.here, at("10:05:00.000"));
    const std::string stop = world.tagOf(world.devbox, "entry.stop");

    struct Case {
        std::string name;
        std::optional<std::string> answeredBy;  // of the held end decisions
        std::set<std::string> arriving;
        std::set<std::string> answerChose;
        std::optional<std::string> answer;
    };
    const std::vector<Case> cases{
        {"the stop came earlier: any decision answers", laptopKey, {}, {"X:1"}, laptopKey},
        {"the stop arrives unchosen", laptopKey, {stop}, {"X:1"}, std::nullopt},
        {"the stop arrives chosen", laptopKey, {stop}, {stop}, laptopKey},
        {"no decision", std::nullopt, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hand-made notes in place of ownEnds: the end this Mac had, whether the timer was
        // running, who answered last, which actions are arriving, and what the decisions chose.
        // The decision is dropped only when the stop is among the arriving actions but not among
        // the chosen ones. The loss is 10:05 less 10:00, or 300 seconds, in each case.
        const ActionSync::OwnEnds ends{
            {running.id, {at("10:05:00.000"), true, c.answeredBy, c.arriving, c.answerChose}}};
        const auto cuts = ActionSync::findCuts(world.here.db(), ends, hereKey);
        ASSERT_EQ(cuts.size(), 1u);
        EXPECT_EQ(cuts.front().answeredBy, c.answer);
        EXPECT_EQ(cuts.front().answeredByName,
                  c.answer ? std::optional<std::string>("laptop") : std::nullopt);
        EXPECT_EQ(cuts.front().secondsLost, 300.0);
    }
}

TEST(ActionSyncCutsTest, TwoMacsStoppingEachOthersTimerAtOnceAreCutWhateverTheLoss) {
    struct Case {
        std::string name;
        bool laptopStillRuns;  // a timer of the same to-do runs on after the merge
        std::string receivedAt;
        std::optional<std::string> notice;
        bool opposite;
    };
    // When each Mac has ended the other's timer and nothing runs on the to-do, the cut is reported
    // even for 30 seconds, far below the floor. As soon as one timer for the to-do still runs, the
    // usual rule is back: 30 seconds gives nothing and 300 seconds gives the ordinary notice.
    const std::vector<Case> cases{
        {"neither runs", false, "10:00:30.000",
         "Fix login bug: stopped here and on devbox at once; running on neither now", true},
        {"one still runs, under the floor", true, "10:00:30.000", std::nullopt, false},
        {"one still runs, over the floor", true, "10:05:00.000",
         "Fix login bug: 5 min from this Mac dropped (devbox's edit won)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutWorld world;
        const TimeEntry mine = world.startHere(at("09:00:00.000"));
        ship(world.here, world.devbox, at("09:01:00.000"));
        // A plain start leaves this Mac's timer alone, so two timers run for the same to-do.
        // Shipping both ways afterwards lets each Mac know the timer it is about to take over.
        const TimeEntry theirs =
            world.devbox.timers(at("09:05:00.000"))
                .start(world.project.id, world.todo.id, false, at("09:05:00.000"));
        ship(world.devbox, world.here, at("09:06:00.000"));
        ship(world.here, world.devbox, at("09:06:00.000"));

        // Each takes the to-do over at ten, before hearing of the other's move.
        const TimerStart here = world.here.timers(at("10:00:00.000"))
                                    .startHere(world.project.id, world.todo.id,
                                               RunningElsewhere::move(), false, at("10:00:00.000"));
        const TimerStart there =
            world.devbox.timers(at("10:00:00.000"))
                .startHere(world.project.id, world.todo.id, RunningElsewhere::move(), false,
                           at("10:00:00.000"));
        // These confirm the crossing: this Mac ended devbox's timer and devbox ended this one's,
        // each without the other's action.
        ASSERT_EQ(here.moved.size(), 1u);
        ASSERT_EQ(here.moved.front().entry.id, theirs.id);
        ASSERT_EQ(there.moved.size(), 1u);
        ASSERT_EQ(there.moved.front().entry.id, mine.id);
        if (c.laptopStillRuns) {
            // Added after both take-overs, so neither of them could end it. The row is written
            // here but carries laptop's key, which makes it laptop's timer.
            world.here.add(ActionKind::entryStart,
                           testing::newEntry(world.project, at("09:30:00.000"), std::nullopt,
                                             world.todo.id, laptopKey, std::nullopt),
                           at("10:00:10.000"));
        }

        const auto cuts = world.receive({&world.devbox}, at(c.receivedAt));

        if (!c.notice) {
            EXPECT_TRUE(cuts.empty());
            continue;
        }
        ASSERT_EQ(cuts.size(), 1u);
        EXPECT_EQ(cuts.front().entry.id, mine.id);
        EXPECT_EQ(cuts.front().opposite, c.opposite);
        EXPECT_EQ(cuts.front().notice(), *c.notice);
    }
}

TEST(ActionSyncCutsTest, OtherMacsEntriesGiveNoCut) {
    CutWorld world;
    // Whose entry it is follows from the device key in the row and not from the Mac that wrote it.
    // The merge still ends this one at 10:00, but the time lost is laptop's, so this Mac reports
    // nothing.
    const TimeEntry laptops =
        world.here.add(ActionKind::entryStart,
                       testing::newEntry(world.project, at("09:00:00.000"), std::nullopt,
                                         world.todo.id, laptopKey, std::nullopt),
                       at("09:00:00.000"));
    ship(world.here, world.devbox, at("09:01:00.000"));
    ASSERT_TRUE(
        world.devbox.timers(at("10:00:00.000")).stop(laptops.id, at("10:00:00.000"), false));

    const auto cuts = world.receive({&world.devbox}, at("10:05:00.000"));

    EXPECT_EQ(world.here.entry(laptops.id)->endedAt, at("10:00:00.000"));
    EXPECT_TRUE(cuts.empty());
}

// What ownEnds keeps of held actions and decisions, written straight into the inbox.
TEST(ActionSyncCutsTest, OwnEndsListsThisMacsEntriesWithWhatArrivesAboutThem) {
    CutWorld world;
    Mac& here = world.here;
    auto entry = [&](std::optional<std::string> device, std::optional<Instant> end,
                     bool linkCopy = false) {
        TimeEntry e = testing::newEntry(world.project, at("09:00:00.000"), end, world.todo.id,
                                        std::move(device), std::nullopt);
        e.linkCopy = linkCopy;
        return here.add(ActionKind::entryAdd, e, at("09:00:00.000")).id;
    };
    // The second key is this Mac's in lower case and still counts as its own. So do an entry
    // without a key and one whose key is not an id. Laptop's entry, the link copy and the id
    // without a row must not appear in the result.
    const Uuid running = entry(hereKey, std::nullopt);
    const Uuid ended = entry("aaaaaaaa-0000-4000-8000-0000000000a1", at("09:30:00.000"));
    const Uuid foreign = entry(laptopKey, std::nullopt);
    const Uuid keyless = entry(std::nullopt, std::nullopt);
    const Uuid oddKey = entry("some laptop", std::nullopt);
    const Uuid copy = entry(hereKey, std::nullopt, true);
    const Uuid unknown = Uuid::random();

    std::int64_t seq = 0;
    auto held = [&](const std::string& machine, const std::string& table, const Uuid& target,
                    const std::string& fields) {
        // One counter numbers the rows of both machines, and atWall grows with it, so the order of
        // the calls is the log order that decides who answered last.
        ActionSync::Wire::Values values;
        values.machine = machine;
        values.seq = ++seq;
        values.atWall = 1000 + seq;
        values.kind = table == "decision" ? "decision.create" : "entry.edit";
        values.table = table;
        values.target = target;
        values.op = "insert";
        values.fields = fields;
        std::vector<DatabaseValue> args = ActionSync::Wire(values).insertArguments();
        // receivedAt is the last column of the insert, so its value has to follow the arguments
        // the wire supplies.
        args.push_back(std::string("2026-12-18 10:00:00.000"));
        here.db().execute(
            "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, background, seen, version, groupEnd, origin, saw, receivedAt) VALUES (?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            args);
    };
    auto decision = [&](const Uuid& record, const std::string& unit, const std::string& chosen) {
        // Adds the literal quotes around the record, the table and the unit, but chosen goes in
        // untouched, so a caller must bring its single quotes along.
        return "{\"chosen\":\"" + chosen + "\",\"record\":\"X'" + hexOf(record) +
               "'\",\"tbl\":\"'time_entry'\",\"unit\":\"'" + unit + "'\"}";
    };
    const Instant now = at("10:00:00.000");
    ActionSync::OwnEnds ends;
    here.app->write([&] {
        // The place in this list becomes the seq: running is 1, ended 2, keyless 4 and oddKey 5,
        // which are the tags expected below.
        for (const Uuid& id : {running, ended, foreign, keyless, oddKey, copy, unknown}) {
            held(devboxKey, "time_entry", id, "{}");
        }
        // In log order: laptop answers, then devbox answers with a choice that does not
        // read, so devbox answered last and only laptop's choice is a tag.
        held(laptopKey, "decision", Uuid::random(),
             decision(running, "end", "'bbbbbbbb-0000-4000-8000-0000000000b2:7'"));
        held(devboxKey, "decision", Uuid::random(), decision(running, "end", "'devbox:'"));
        // Not an end decision, not quoted, not JSON, not about a time entry: passed over.
        held(laptopKey, "decision", Uuid::random(), decision(ended, "start", "'x:1'"));
        // Here the table name lacks the quotes of a literal, so the decision does not read as one
        // about a time entry.
        held(laptopKey, "decision", Uuid::random(),
             "{\"chosen\":\"'x:1'\",\"record\":\"X'" + hexOf(ended) +
                 "'\",\"tbl\":\"time_entry\",\"unit\":\"'end'\"}");
        held(laptopKey, "decision", Uuid::random(), "not json");
        // Rows no screening would store: a target that is no id, a machine that is no text.
        here.db().execute(
            "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, tbl, target, op, "
            "fields, background, version, receivedAt) VALUES (?, 90, 1, 0, 'entry.edit', "
            "'time_entry', X'0102', 'update', '{}', 0, 1, 'r'), (X'3432', 91, 1, 0, 'entry.edit', "
            "'time_entry', ?, 'update', '{}', 0, 1, 'r')",
            {devboxKey, columnValue(running)});
        // The record is a text literal where an id's blob literal is needed.
        held(laptopKey, "decision", Uuid::random(),
             "{\"chosen\":\"'x:1'\",\"record\":\"'nothing'\",\"tbl\":\"'time_entry'\","
             "\"unit\":\"'end'\"}");
        ends = ActionSync::ownEnds(here.db(), here.key, now);
    });

    const std::string tag = devboxKey + ":";
    // An open entry gets now as its end and true for running; the ended one keeps 09:30 and false.
    // Running lists devbox as the last to answer although its choice did not read, and laptop's
    // choice appears with the key in upper case. The decisions themselves are not among the
    // arriving tags, and neither is the row whose machine is a blob.
    ActionSync::OwnEnds expected{
        {running, {now, true, devboxKey, {tag + "1"}, {"BBBBBBBB-0000-4000-8000-0000000000B2:7"}}},
        {ended, {at("09:30:00.000"), false, std::nullopt, {tag + "2"}, {}}},
        {keyless, {now, true, std::nullopt, {tag + "4"}, {}}},
        {oddKey, {now, true, std::nullopt, {tag + "5"}, {}}},
    };
    EXPECT_EQ(ends, expected);
}

// With an empty inbox the notes are empty, and findCuts given empty notes returns no cuts.
TEST(ActionSyncCutsTest, NothingHeldAboutTimeEntriesReadsNoEntry) {
    CutWorld world;
    ActionSync::OwnEnds ends;
    std::vector<ActionSync::Cut> cuts;
    world.here.app->write([&] {
        ends = ActionSync::ownEnds(world.here.db(), world.here.key, at("10:00:00.000"));
        cuts = ActionSync::findCuts(world.here.db(), ends, world.here.key);
    });
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(cuts.empty());
}

TEST(ActionSyncCutsTest, TheTitleFallsBackToTheProjectThenToATimer) {
    CutWorld world;
    struct Case {
        std::string name;
        std::optional<Uuid> todo;
        Uuid project;
        std::string title;
    };
    // A random id has no row, so it stands for a record that is gone. A missing to-do falls
    // through to the project just as an absent one does, and the fixed words come last.
    const std::vector<Case> cases{
        {"its to-do", world.todo.id, world.project.id, "Fix login bug"},
        {"no to-do", std::nullopt, world.project.id, "Website"},
        {"a to-do that is gone", Uuid::random(), world.project.id, "Website"},
        {"neither there", Uuid::random(), Uuid::random(), "a timer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built in memory and never stored: the title is looked up from the two ids alone.
        TimeEntry entry;
        entry.id = Uuid::random();
        entry.planItemId = c.todo;
        entry.projectId = c.project;
        EXPECT_EQ(ActionSync::cutTitle(world.here.db(), entry), c.title);
    }
}

TEST(ActionSyncCutsTest, AChosenTextReadsAsMachineAndSeq) {
    // The last colon divides machine from seq, so a:b:7 is machine a:b with seq 7. A machine that
    // is an id comes back in upper case, others unchanged, and it may even be empty. The seq must
    // be a whole number that fits its type: a minus sign is fine, but a space, a trailing letter,
    // nothing at all or twenty nines give none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"devbox:12", "devbox:12"},
        {"bbbbbbbb-0000-4000-8000-0000000000b2:3", "BBBBBBBB-0000-4000-8000-0000000000B2:3"},
        {"a:b:7", "a:b:7"},
        {":5", ":5"},
        {"devbox:-1", "devbox:-1"},
        {"devbox:", std::nullopt},
        {"devbox", std::nullopt},
        {"devbox:1x", std::nullopt},
        {"devbox: 1", std::nullopt},
        {"devbox:99999999999999999999", std::nullopt},
    };
    for (const auto& [text, tag] : cases) {
        EXPECT_EQ(ActionSync::chosenTag(text), tag) << text;
    }
}

}  // namespace cutstest
}  // namespace quib
