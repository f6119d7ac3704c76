// Starting beside the same target on other Macs: the decision table, one row per case,
// and the rules around it.
#include <gtest/gtest.h>

#include "model/AgentStretch.hpp"
#include "services/TimeEntryService.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib {
namespace {

using testing::at;
using testing::hereKey;
using testing::laptopKey;
using testing::studioKey;
using Case = RunningElsewhere::Case;

// Chooses the branch of assertions below: refused expects a thrown error and no result, hereEntry
// expects the entry already running here to come back, and newEntry expects a fresh row started at
// now.
enum class Outcome { hereEntry, newEntry, refused };
// How much of the remote pair was decided beforehand: some covers the Studio run alone, all covers
// Studio and Laptop. Values other than none need elsewhere to be true, because the test then
// indexes into the remote list.
enum class Kept { none, all, some };

// Rows are filled by position, and the three counts share one type, so swapping two of them in the
// table still compiles and just changes what is expected.
struct Row {
    const char* name;
    bool runningHere;
    bool elsewhere;  // Studio and Laptop run the target too
    Kept kept;       // keep-both decisions with the here entry (or, to resume, the given one)
    Case choice;
    Outcome outcome;
    // Remote runs the start ends. Zero also makes the test check that the remote entries are still
    // running.
    std::size_t moved;
    // Pairs that stand as kept once the start is done, whether decided earlier or by this call.
    std::size_t keptBoth;
    // Decisions written by this call alone. In HereAndElsewhereSomeKeptBoth one pair was decided
    // before, so two are kept and one is new.
    std::size_t newDecisions;
    std::vector<std::string> actions;  // the group's actions, in order
};

// These strings must match what kinds() returns. They have to stay above the table, because
// objects at namespace scope are initialised in order of definition and the rows copy them.
const std::string startAction = "entry.start time_entry insert";
const std::string stopAction = "entry.stop time_entry update";
const std::string decisionAction = "decision.create decision insert";

// clang-format off
const std::vector<Row> table = {
    // name, here, elsewhere, kept, choice, outcome, moved, keptBoth, new decisions, actions
    {"HereAlone",                    true,  false, Kept::none, Case::ask,    Outcome::hereEntry, 0, 0, 0, {}},
    {"HereAloneMove",                true,  false, Kept::none, Case::move,   Outcome::hereEntry, 0, 0, 0, {}},
    {"HereAndElsewhereResume",       true,  true,  Kept::none, Case::resume, Outcome::hereEntry, 0, 0, 0, {}},
    {"HereAndElsewhereReuse",        true,  true,  Kept::none, Case::reuse,  Outcome::hereEntry, 0, 0, 0, {}},
    {"HereAndElsewhereAsk",          true,  true,  Kept::none, Case::ask,    Outcome::hereEntry, 0, 0, 0, {}},
    {"HereAndElsewhereMove",         true,  true,  Kept::none, Case::move,   Outcome::hereEntry, 2, 0, 0, {stopAction, stopAction}},
    {"HereAndElsewhereAllKeptBoth",  true,  true,  Kept::all,  Case::both,   Outcome::hereEntry, 0, 2, 0, {}},
    {"HereAndElsewhereSomeKeptBoth", true,  true,  Kept::some, Case::both,   Outcome::hereEntry, 0, 2, 1, {decisionAction}},
    {"NowhereAsk",                   false, false, Kept::none, Case::ask,    Outcome::newEntry,  0, 0, 0, {startAction}},
    {"NowhereResume",                false, false, Kept::none, Case::resume, Outcome::newEntry,  0, 0, 0, {startAction}},
    {"ElsewhereReuse",               false, true,  Kept::none, Case::reuse,  Outcome::newEntry,  0, 0, 0, {startAction}},
    {"ElsewhereAsk",                 false, true,  Kept::none, Case::ask,    Outcome::refused,   0, 0, 0, {}},
    {"ElsewhereAllKeptResume",       false, true,  Kept::all,  Case::resume, Outcome::newEntry,  0, 2, 2, {startAction, decisionAction, decisionAction}},
    {"ElsewhereSomeKeptResume",      false, true,  Kept::some, Case::resume, Outcome::refused,   0, 0, 0, {}},
    {"ElsewhereMove",                false, true,  Kept::none, Case::move,   Outcome::newEntry,  2, 0, 0, {stopAction, stopAction, startAction}},
    {"ElsewhereBoth",                false, true,  Kept::none, Case::both,   Outcome::newEntry,  0, 2, 2, {startAction, decisionAction, decisionAction}},
};
// clang-format on

class DecisionTableTest : public testing::TimerServiceTest,
                          public ::testing::WithParamInterface<Row> {};

// Seeds the situation the row describes, calls startHere once, then checks the log first and the
// returned and stored entries after it.
TEST_P(DecisionTableTest, StartsAsTheTableSays) {
    const Row& row = GetParam();
    device(studioKey, "Studio");
    device(laptopKey, "Laptop");
    const Company acme = seedCompany();
    const Project site = seedProject(acme);
    const PlanItem todo = seedTodo(site);
    const Instant earlier = at("2025-03-10 09:00:00.000");

    // Stays empty unless the row runs here, so later code may read it just for those rows.
    std::optional<TimeEntry> local;
    if (row.runningHere) local = entryOf(site, todo.id, hereKey, earlier);
    // The entry a resume takes up again.
    const TimeEntry taken = entryOf(site, todo.id, hereKey, at("2025-03-10 08:00:00.000"),
                                    at("2025-03-10 08:30:00.000"));
    // Studio goes in first: it is the run that Kept::some decides, and the refusal sentence names
    // it before Laptop.
    std::vector<TimeEntry> remote;
    if (row.elsewhere) {
        remote.push_back(entryOf(site, todo.id, studioKey, at("2025-03-10 10:00:00.000")));
        remote.push_back(entryOf(site, todo.id, laptopKey, at("2025-03-10 11:00:00.000")));
    }
    // Earlier decisions pair a remote run with the entry running here, or else with the ended
    // entry a resume names. That is how ElsewhereAllKeptResume gets through: both remote runs are
    // already kept beside the taken entry.
    const Uuid partner = local ? local->id : taken.id;
    if (row.kept != Kept::none) {
        decide(partner, remote[0].id);
        if (row.kept == Kept::all) decide(partner, remote[1].id);
    }
    // The row holds just the case, since a resume needs the id of an entry seeded in this test.
    // The last branch stands for both, so a case added to the enum would run as both until it gets
    // a branch of its own.
    const RunningElsewhere choice = row.choice == Case::resume  ? RunningElsewhere::resume(taken.id)
                                    : row.choice == Case::reuse ? RunningElsewhere::reuse()
                                    : row.choice == Case::ask   ? RunningElsewhere::ask()
                                    : row.choice == Case::move  ? RunningElsewhere::move()
                                                                : RunningElsewhere::both();

    // Both snapshots come after the seeding and after decide, so the decisions made as setup don't
    // count as the start's own.
    const std::int64_t before = mark();
    const std::int64_t decisionsBefore = count("decision");
    // Optional because a refused start throws before the assignment and leaves it empty.
    std::optional<TimerStart> result;
    auto refusal = testing::thrownError<TimerService::TimerError>(
        [&] { result = timers().startHere(site.id, todo.id, choice, true, now); });
    const std::vector<testing::RecordedAction> actions = actionsSince(before);
    // Order counts here: a move logs its stops before the start, while decisions follow it, since
    // they refer to the new entry. ElsewhereMove thus gives stop, stop, start.
    EXPECT_EQ(kinds(actions), row.actions);
    // At most one rather than exactly one: rows that log nothing have no group.
    EXPECT_LE(groups(actions).size(), 1u);
    // Counts table rows, so a decision stored without a logged action would show up here.
    EXPECT_EQ(count("decision") - decisionsBefore, static_cast<std::int64_t>(row.newDecisions));

    if (row.outcome == Outcome::refused) {
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind(), TimerService::TimerError::Case::runningElsewhere);
        // The refusal lists the kept run too. In ElsewhereSomeKeptResume the Studio pair is
        // decided and Laptop's is not, yet both runs are reported.
        EXPECT_EQ(refusal->runs().size(), remote.size());
        EXPECT_EQ(refusal->message(LevelNames::freelancer()),
                  "Running on Studio and Laptop already.");
        // Leaves before the checks that read the result, which is empty after a refusal.
        return;
    }
    // The text after the stream operator is evaluated only when the assertion fails, which is when
    // a refusal exists to be read.
    ASSERT_FALSE(refusal) << refusal->what();
    ASSERT_TRUE(result);
    if (row.outcome == Outcome::hereEntry) {
        EXPECT_EQ(result->entry.id, local->id);
        EXPECT_TRUE(result->alreadyRunning);
        EXPECT_FALSE(heartbeatOf(local->id));  // an entry found running gets none
    } else {
        EXPECT_FALSE(result->alreadyRunning);
        auto stored = load<TimeEntry>(result->entry.id);
        ASSERT_TRUE(stored);
        // The returned entry must equal the stored row in full, so a caller can use it without
        // loading it again.
        EXPECT_EQ(*stored, result->entry);
        EXPECT_EQ(stored->deviceKey, hereKey);
        EXPECT_EQ(stored->startedAt, now);
        EXPECT_TRUE(stored->isRunning());
        // startHere was called with true as its fourth argument, which gives a new entry its first
        // heartbeat at the moment of the start.
        EXPECT_EQ(heartbeatOf(stored->id), now);
    }
    EXPECT_EQ(result->moved.size(), row.moved);
    // A moved run is reported as it stands after the stop, with its end set, and not as it was
    // found. Both remote runs began before now, so now is their end.
    for (const RemoteRun& run : result->moved) {
        EXPECT_EQ(run.entry.endedAt, now);
        EXPECT_EQ(load<TimeEntry>(run.entry.id), run.entry);
    }
    if (row.moved == 0) {
        for (const TimeEntry& e : remote) EXPECT_TRUE(storedEntry(e.id).isRunning());
    }
    EXPECT_EQ(result->keptBoth.size(), row.keptBoth);
    // One reference per kept pair, including pairs decided before the call:
    // HereAndElsewhereAllKeptBoth writes no decision and still reports two.
    ASSERT_EQ(result->keptBothDecisions.size(), row.keptBoth);
    for (const auto& reference : result->keptBothDecisions) EXPECT_TRUE(reference);
    EXPECT_EQ(result->decisionIds.size(), row.newDecisions);
    EXPECT_EQ(result->decisions.size(), row.newDecisions);
    // The two lists run in parallel: position i in decisions holds the action that recorded the
    // decision at position i in decisionIds.
    for (std::size_t i = 0; i < result->decisionIds.size(); ++i) {
        EXPECT_EQ(result->decisions[i],
                  ConflictService::decisionAction(db(), result->decisionIds[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecisionTableTest, ::testing::ValuesIn(table),
                         [](const ::testing::TestParamInfo<Row>& each) {
                             // GoogleTest appends this to the test's name, so row names must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(each.param.name);
                         });

// GoogleTest builds a new fixture object for each test, so these seeds are made afresh every time.
class StartCoreTest : public testing::TimerServiceTest {
protected:
    // Members are initialised in the order they are declared and each seed uses the one before it:
    // company, project, to-do. Reordering them would read an object not yet built.
    Company acme = seedCompany();
    Project site = seedProject(acme);
    PlanItem todo = seedTodo(site);
};

// The first call starts an entry and records the pair as kept. The second finds that entry running
// and the pair decided, so it writes nothing but still reports the remote run.
TEST_F(StartCoreTest, BothTwiceRecordsOneDecisionAndThenReportsIt) {
    device(studioKey, "Studio");
    const TimeEntry remote = entryOf(site, todo.id, studioKey, at("2025-03-10 10:00:00.000"));
    const TimerStart first =
        timers().startHere(site.id, todo.id, RunningElsewhere::both(), false, now);
    ASSERT_EQ(first.decisionIds.size(), 1u);
    // Taken between the two calls, so that the log check covers the second one alone.
    const std::int64_t before = mark();
    const TimerStart second =
        timers().startHere(site.id, todo.id, RunningElsewhere::both(), false, now);
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_EQ(second.entry.id, first.entry.id);
    EXPECT_TRUE(second.alreadyRunning);
    EXPECT_TRUE(second.decisionIds.empty());
    ASSERT_EQ(second.keptBoth.size(), 1u);
    EXPECT_EQ(second.keptBoth[0].entry.id, remote.id);
    // The second start has no decision of its own and points to the action that recorded the
    // first.
    EXPECT_EQ(second.keptBothDecisions,
              std::vector<std::optional<std::string>>{first.decisions[0]});
    EXPECT_EQ(count("decision"), 1);
}

// A pair can be decided more than once and the latest decision counts. The test goes from both to
// one entry and back to both, and the restart follows each change.
TEST_F(StartCoreTest, ResumeIsRefusedWhenThePairsLatestDecisionIsNotBoth) {
    const TimeEntry taken = entryOf(site, todo.id, hereKey, at("2025-03-10 08:00:00.000"),
                                    at("2025-03-10 08:30:00.000"));
    const TimeEntry remote = entryOf(site, todo.id, studioKey, at("2025-03-10 10:00:00.000"));
    decide(taken.id, remote.id, "both");
    // Names one entry of the pair instead of "both", which ends the permission given by the line
    // before.
    decide(taken.id, remote.id, taken.id.text());
    auto refusal = testing::thrownError<TimerService::TimerError>(
        [&] { timers().restart(taken, false, now); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), TimerService::TimerError::Case::runningElsewhere);
    // Studio has no device row in this test, so the sentence can't name it.
    EXPECT_EQ(refusal->message(LevelNames::freelancer()), "Running on another Mac already.");

    // Decided "both" again later: the pair stands kept, and the resume starts beside it.
    decide(taken.id, remote.id, "both");
    const TimerStart resumed = timers().restart(taken, false, now);
    EXPECT_FALSE(resumed.alreadyRunning);
    ASSERT_EQ(resumed.keptBoth.size(), 1u);
    // The resumed entry is a new row, so its pair with the remote run needs a decision besides
    // those made for the taken entry.
    EXPECT_EQ(resumed.decisionIds.size(), 1u);
}

TEST_F(StartCoreTest, MovedRunsEndAtNowButNeverBeforeTheirStartsAndLoseTheirHeartbeats) {
    const TimeEntry early = entryOf(site, todo.id, studioKey, at("2025-03-10 10:00:00.000"));
    // Starts after now, so ending it at now would put its end before its start. The move ends it
    // at its own start, 13:00, with no length.
    const TimeEntry late = entryOf(site, todo.id, laptopKey, at("2025-03-10 13:00:00.000"));
    // Written by hand because entryOf leaves an entry without a heartbeat. Without this row the
    // check that the move removes it would pass for nothing.
    app->write([&] {
        db().execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?)",
                     {columnValue(early.id), columnValue(now)});
    });
    const TimerStart result =
        timers().startHere(site.id, todo.id, RunningElsewhere::move(), false, now);
    ASSERT_EQ(result.moved.size(), 2u);
    EXPECT_EQ(storedEntry(early.id).endedAt, now);
    EXPECT_EQ(storedEntry(late.id).endedAt, late.startedAt);
    EXPECT_EQ(storedEntry(early.id).updatedAt, now);
    EXPECT_FALSE(heartbeatOf(early.id));
    // Two moved entries and the new one: a move ends the remote rows and starts another, and
    // doesn't hand an existing row over to this Mac.
    EXPECT_EQ(count("time_entry"), 3);
}

TEST_F(StartCoreTest, RemoteRunsCarryTheMachinesNamesKeysAndLastChanges) {
    device(studioKey, "Studio");
    const TimeEntry remote = entryOf(site, todo.id, "bbbbbbbb-0000-4000-8000-000000000002",
                                     at("2025-03-10 10:00:00.000"));
    // No device row is seeded for the laptop, so its run comes back without a name and the
    // sentence says "another Mac".
    const TimeEntry unnamed = entryOf(site, todo.id, laptopKey, at("2025-03-10 11:00:00.000"));
    auto refusal = testing::thrownError<TimerService::TimerError>(
        [&] { timers().startHere(site.id, todo.id, RunningElsewhere::ask(), false, now); });
    ASSERT_TRUE(refusal);
    ASSERT_EQ(refusal->runs().size(), 2u);
    const RemoteRun& first = refusal->runs()[0];
    EXPECT_EQ(first.entry, remote);
    // The entry itself still equals the seeded one, key text included, while the run's machine key
    // is the one the Studio device was registered under.
    EXPECT_EQ(first.machineKey, studioKey);
    EXPECT_EQ(first.machineName, "Studio");
    EXPECT_EQ(first.lastChange, remote.startedAt);  // known from its entries alone
    EXPECT_EQ(refusal->runs()[1].machineName, std::nullopt);
    EXPECT_EQ(refusal->message(LevelNames::freelancer()),
              "Running on Studio and another Mac already.");

    // The same runs, read on their own.
    EXPECT_EQ(timers().remoteRuns(site.id, todo.id), refusal->runs());
    (void)unnamed;
}

// An entry with no device key counts as running here. That is why ask returns it instead of
// refusing, and why it isn't among the remote runs.
TEST_F(StartCoreTest, AnEntryWithoutAMachineKeyIsThisMacsAndOtherTargetsKeepRunning) {
    const TimeEntry keyless = entryOf(site, todo.id, std::nullopt, at("2025-03-10 10:00:00.000"));
    const PlanItem other = seedTodo(site, "Build");
    // Another to-do of the same project, already running. Starting beside it must not stop it.
    const TimeEntry running = entryOf(site, other.id, hereKey, at("2025-03-10 09:00:00.000"));
    const TimerStart found =
        timers().startHere(site.id, todo.id, RunningElsewhere::ask(), true, now);
    EXPECT_EQ(found.entry.id, keyless.id);
    EXPECT_TRUE(found.alreadyRunning);
    EXPECT_TRUE(timers().remoteRuns(site.id, todo.id).empty());

    // A project without a to-do is a target of its own.
    const TimeEntry onProject = timers().start(site.id, std::nullopt, false, now);
    EXPECT_NE(onProject.id, keyless.id);
    EXPECT_TRUE(storedEntry(running.id).isRunning());
    EXPECT_TRUE(storedEntry(keyless.id).isRunning());
    // A second start on the same target returns the running entry, also when the target is a bare
    // project.
    EXPECT_EQ(timers().start(site.id, std::nullopt, false, now).id, onProject.id);
}

TEST_F(StartCoreTest, TheStartZoneIsTheOneTheServiceWasGiven) {
    const TimeEntry entry =
        timers().withStartZone("Europe/Berlin").start(site.id, todo.id, false, now);
    EXPECT_EQ(storedEntry(entry.id).startZone, "Europe/Berlin");
    // Started on the project instead of the to-do, whose Berlin entry is still running and would
    // be returned unchanged.
    const TimeEntry bare = timers().start(site.id, std::nullopt, false, now);
    EXPECT_EQ(storedEntry(bare.id).startZone, std::nullopt);
}

TEST_F(StartCoreTest, AContinuedEntryKeepsOnlyTheStretchesFromItsStart) {
    const Instant startAt = at("2025-03-10 11:00:00.000");
    TimeEntry earlier = entryOf(site, todo.id, hereKey, at("2025-03-10 09:00:00.000"),
                                at("2025-03-10 10:00:00.000"));
    // These changes are made to the copy in memory and not saved, so what the new entry shows must
    // come from the value passed in and not from the stored row.
    earlier.note = "Layout";
    earlier.startZone = "Europe/Paris";
    // The stretch lies across the new start: 10:30 to 11:30 with a start at 11:00 leaves 11:00 to
    // 11:30.
    earlier.stretches =
        AgentStretch::encode({{AgentStretch::Kind::unattended, at("2025-03-10 10:30:00.000"),
                               at("2025-03-10 11:30:00.000")}});
    // startCore works on the database it is handed, so the test opens the write around it.
    const TimerStart result = app->write([&] {
        return timers().startCore(db(), site.id, todo.id, RunningElsewhere::reuse(), false, startAt,
                                  earlier, now);
    });
    const TimeEntry stored = storedEntry(result.entry.id);
    EXPECT_EQ(stored.startedAt, startAt);
    EXPECT_EQ(stored.copiedFromId, earlier.id);
    EXPECT_EQ(stored.note, "Layout");
    // The zone comes from the continued entry, as this service was given none.
    EXPECT_EQ(stored.startZone, "Europe/Paris");
    const std::vector<AgentStretch> kept = AgentStretch::decode(stored.stretches);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].start, startAt);
    EXPECT_EQ(kept[0].end, at("2025-03-10 11:30:00.000"));
    EXPECT_FALSE(stored.agentSession);
}

TEST_F(StartCoreTest, ANestedStartReportsItsDecisionsInsideTheCallersGroup) {
    entryOf(site, todo.id, studioKey, at("2025-03-10 10:00:00.000"));
    const std::int64_t before = mark();
    const TimerStart result = app->write([&] {
        // Opens the caller's group first, so the start runs inside a group that is not yet
        // finished.
        return ActionScope::scope(db(), ActionKind::entryStart, [&] {
            return timers().startCore(db(), site.id, todo.id, RunningElsewhere::both(), false,
                                      std::nullopt, std::nullopt, now);
        });
    });
    ASSERT_EQ(result.decisionIds.size(), 1u);
    // The action of the new decision must already be in the result, although the outer group was
    // still open when startCore returned.
    EXPECT_EQ(result.decisions, std::vector<std::string>{
                                    *ConflictService::decisionAction(db(), result.decisionIds[0])});
    EXPECT_EQ(groups(actionsSince(before)).size(), 1u);
}

// Two failures from different layers: a finished to-do is refused with the entry service's error,
// an unknown project with the timer's own. Neither may leave a log line or an entry.
TEST_F(StartCoreTest, AFailingCheckWritesNothing) {
    const PlanItem done = seedTodo(site, "Done", true);
    const std::int64_t before = mark();
    EXPECT_TRUE(testing::thrownError<TimeEntryService::TimeEntryError>(
        [&] { timers().start(done, false, now); }));
    auto missing = testing::thrownError<TimerService::TimerError>(
        [&] { timers().start(Uuid::random(), std::nullopt, false, now); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), TimerService::TimerError::Case::projectNotFound);
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_EQ(count("time_entry"), 0);
}

}  // namespace
}  // namespace quib
