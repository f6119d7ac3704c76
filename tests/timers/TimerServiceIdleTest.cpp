// Answering the idle question: what each answer does to the entries it is about, the
// restarts it makes and the ones other Macs or the entry rules refuse.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/Heartbeat.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib {
namespace {

using testing::at;
using testing::hereKey;
using testing::studioKey;

// Puts a bare "hh:mm" on 2025-03-10, the day of the fixture's `now`, so time("11:00") is exactly
// one hour before the 12:00 at which the tests answer.
Instant time(const std::string& hhmm) {
    return at("2025-03-10 " + hhmm + ":00.000");
}

// Takes the five characters from offset 11 of the stored text, just past the date and its space:
// 2025-03-10 11:40:00.000 gives "11:40". Seconds and date are dropped, so a difference in those
// does not show in what spans() returns.
std::string clock(Instant instant) {
    return storedInstantText(instant).substr(11, 5);
}

// The time in doubt is fixed at 11:00 here. The ends at 11:00 expected throughout these tests come
// from this value, so a change here has to be carried into each of them.
IdlePrompt prompt(std::vector<Uuid> ids, IdlePrompt::Reason reason,
                  std::optional<Instant> wokeAt = std::nullopt, bool stoppedBySleep = false) {
    IdlePrompt made;
    made.idleSince = time("11:00");
    made.entryIds = std::move(ids);
    made.reason = reason;
    made.wokeAt = wokeAt;
    made.stoppedBySleep = stoppedBySleep;
    return made;
}

// Both to-dos belong to one project, so spans() sees entries on either of them, and a restart can
// be told apart by the to-do it is on.
class IdleAnswerTest : public testing::TimerServiceTest {
protected:
    void SetUp() override {
        acme = seedCompany();
        site = seedProject(acme);
        design = seedTodo(site, "Design");
        review = seedTodo(site, "Review");
    }

    // Every entry of the project as "start-end" ("start-" while it runs), by start.
    std::vector<std::string> spans() {
        // Reads the rows back from the database instead of trusting what a call returned. Sorting
        // by start gives the list a fixed order, so a case can compare it whole; a deleted entry
        // shows up as a missing span.
        std::vector<TimeEntry> all =
            fetchRecords<TimeEntry>(db(), "projectId = ?", {columnValue(site.id)}, "startedAt");
        std::vector<std::string> out;
        for (const TimeEntry& e : all) {
            out.push_back(clock(e.startedAt) + "-" + (e.endedAt ? clock(*e.endedAt) : ""));
        }
        return out;
    }

    // The beat at 10:59 lies a minute before the time in doubt. It is written straight to its
    // table, and the entry is handed back unchanged so that the call can wrap entryOf(). Tests use
    // the row to see whether an answer removes the heartbeat along with the running time.
    TimeEntry withBeat(TimeEntry entry) {
        app->write([&] {
            db().execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, ?)",
                         Heartbeat{entry.id, time("10:59")}.toColumns());
        });
        return entry;
    }

    Company acme;
    Project site;
    PlanItem design;
    PlanItem review;
};

// One entry, the question asked about it, the answer, and what must be left. A missing `end` means
// that the entry is still running, and a missing `wokeAt` that the question carries no wake time.
// For example, 10:00 to 11:50 with a wake at 11:40 and `stoppedBySleep` set is expected to leave
// 10:00-11:00 and 11:40-11:50.
struct AnswerCase {
    const char* name;
    const char* start;
    std::optional<const char*> end;
    IdlePrompt::Reason reason;
    std::optional<const char*> wokeAt;
    bool stoppedBySleep;
    IdleResponse response;
    std::vector<std::string> spans;  // the project's entries afterwards
    // Counts new running timers only. A finished piece kept after waking appears in `spans` but
    // not here, which is why that case expects two spans and 0 resumed.
    std::size_t resumed;
    // Tells whether the heartbeat of the entry asked about survives. Only keeping does that: each
    // discarding case expects it gone, even where the entry itself is not changed.
    bool heartbeatLeft;
};

using Reason = IdlePrompt::Reason;
using Response = IdleResponse;

// The question's time in doubt starts at 11:00; it is answered at 12:00.
const std::vector<AnswerCase> answers = {
    {"KeepChangesNothing", "10:00", std::nullopt, Reason::noInput, std::nullopt, false,
     Response::keep, {"10:00-"}, 0, true},
    {"AnEntryStartedSinceIsDeleted", "11:10", std::nullopt, Reason::noInput, std::nullopt, false,
     Response::discard, {}, 0, false},
    {"ARunningEntryEndsAtIdleSince", "10:00", std::nullopt, Reason::noInput, std::nullopt, false,
     Response::discard, {"10:00-11:00"}, 0, false},
    {"AnEntryEndedLaterEndsAtIdleSince", "10:00", "11:30", Reason::noInput, std::nullopt, false,
     Response::discard, {"10:00-11:00"}, 0, false},
    {"AnEntryEndedBeforeStaysButLosesItsHeartbeat", "10:00", "10:30", Reason::noInput,
     std::nullopt, false, Response::discard, {"10:00-10:30"}, 0, false},
    {"ContinuingAfterNoInputStartsAgainNow", "10:00", std::nullopt, Reason::noInput,
     std::nullopt, false, Response::discardAndContinue, {"10:00-11:00", "12:00-"}, 1, false},
    {"ContinuingAfterASleepStartsAgainOnWaking", "10:00", std::nullopt, Reason::sleep, "11:40",
     false, Response::discardAndContinue, {"10:00-11:00", "11:40-"}, 1, false},
    {"ContinuingAfterASleepWithoutAWakeStartsAgainNow", "10:00", std::nullopt, Reason::sleep,
     std::nullopt, false, Response::discardAndContinue, {"10:00-11:00", "12:00-"}, 1, false},
    {"AfterASleepThatStoppedItTheTimeAfterWakingIsKept", "10:00", "11:50", Reason::sleep,
     "11:40", true, Response::discardAndContinue, {"10:00-11:00", "11:40-11:50"}, 0, false},
    {"AnEntryStartedAfterWakingIsKeptWhole", "11:45", "11:55", Reason::sleep, "11:40", true,
     Response::discardAndContinue, {"11:45-11:55"}, 0, false},
    {"ASleepThatStoppedItBeforeWakingKeepsNothingMore", "10:00", "11:20", Reason::sleep, "11:40",
     true, Response::discardAndContinue, {"10:00-11:00"}, 0, false},
};

// Joins the seeded fixture to one row of the table. SetUp() runs again for each row, so a case
// never sees entries made by another.
class IdleAnswers : public IdleAnswerTest, public ::testing::WithParamInterface<AnswerCase> {};

// Runs one table row from seeding to the stored result. In the case of waking at 11:40 after a
// sleep, the entry running since 10:00 is cut at 11:00 and a new one starts at 11:40, not at the
// 12:00 of the answer. Without a wake time the new one starts at 12:00.
TEST_P(IdleAnswers, DoWhatTheAnswerSays) {
    const AnswerCase& c = GetParam();
    std::optional<Instant> end;
    if (c.end) end = time(*c.end);
    // Finished entries get a heartbeat too, so the rows with an `end` can show that discarding
    // clears it there as well.
    const TimeEntry entry = withBeat(entryOf(site, design.id, hereKey, time(c.start), end));
    std::optional<Instant> woke;
    if (c.wokeAt) woke = time(*c.wokeAt);

    const IdleRestart restart = timers().answerIdle(
        prompt({entry.id}, c.reason, woke, c.stoppedBySleep), c.response, false, now);

    EXPECT_EQ(spans(), c.spans);
    ASSERT_EQ(restart.resumed.size(), c.resumed);
    // No other machine has an entry in these cases, so no restart may be reported as refused.
    EXPECT_TRUE(restart.notRestarted.empty());
    EXPECT_EQ(heartbeatOf(entry.id).has_value(), c.heartbeatLeft);
    for (const TimeEntry& started : restart.resumed) {
        EXPECT_EQ(started.planItemId, design.id);
        EXPECT_FALSE(started.endedAt);
        EXPECT_EQ(started.deviceKey, hereKey);
        // Asked without heartbeats, the new timers get none.
        EXPECT_FALSE(heartbeatOf(started.id));
    }
}

// The name of a case becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so a new row needs a unique `name` without spaces or
// hyphens.
INSTANTIATE_TEST_SUITE_P(Cases, IdleAnswers, ::testing::ValuesIn(answers),
                         [](const ::testing::TestParamInfo<AnswerCase>& each) {
                             return std::string(each.param.name);
                         });

// Calls discardIdle() directly with four ids that each take a different path. The entry running
// since 10:00 is cut at 11:00, the one running since 11:30 is deleted, and the finished 09:00 to
// 11:45 becomes 09:00-11:00 and 11:40-11:45. The fourth id has no entry.
TEST_F(IdleAnswerTest, OneAnswerIsOneChangeGroupOfTrimsDeletesAndStarts) {
    const TimeEntry trimmed = entryOf(site, design.id, hereKey, time("10:00"));
    const TimeEntry removed = entryOf(site, review.id, hereKey, time("11:30"));
    const TimeEntry kept = entryOf(site, std::nullopt, hereKey, time("09:00"), time("11:45"));
    // An id without a row, placed between real ones to show that it is passed over and that the
    // ids after it are still handled.
    const Uuid gone = Uuid::random();
    const std::int64_t before = mark();

    const IdleRestart restart = timers().discardIdle({trimmed.id, gone, removed.id, kept.id},
                                                     time("11:00"), time("11:40"), false,
                                                     std::nullopt, false, now);

    EXPECT_TRUE(restart.resumed.empty());
    const auto actions = actionsSince(before);
    // The changes are expected in the order of the ids passed in. For the finished entry, the
    // insert of its later part comes before the trim of its first part.
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{
                                  "entry.trim time_entry update",
                                  "entry.delete time_entry delete",
                                  "entry.split time_entry insert",
                                  "entry.trim time_entry update",
                              }));
    EXPECT_EQ(groups(actions).size(), 1u);
    // The part of the finished entry after 11:40 stands on its own, same work and machine.
    const auto split = fetchRecords<TimeEntry>(db(), "startedAt = ?",
                                               {columnValue(time("11:40"))});
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].endedAt, time("11:45"));
    EXPECT_EQ(split[0].projectId, site.id);
    EXPECT_EQ(split[0].planItemId, std::nullopt);
    EXPECT_EQ(split[0].deviceKey, hereKey);
    // The piece starts at 11:40 but was made by this answer, so its creation time is the 12:00
    // passed in.
    EXPECT_EQ(split[0].createdAt, now);
}

// Studio has been running the design to-do since 11:30, so the restart of `first` on that to-do is
// refused. Nothing runs elsewhere on the review to-do, so `second` starts again. One refusal
// neither stops the other restart nor throws.
TEST_F(IdleAnswerTest, ARestartRefusedElsewhereIsReportedWhileTheOthersStart) {
    device(studioKey, "Studio");
    const TimeEntry first = entryOf(site, design.id, hereKey, time("10:00"));
    const TimeEntry second = entryOf(site, review.id, hereKey, time("10:30"));
    const TimeEntry onStudio = entryOf(site, design.id, studioKey, time("11:30"));

    // The `true` asks for heartbeats, so the restarted timer must have one stamped with `now`,
    // unlike the table cases, which ask for none.
    const IdleRestart restart = timers().answerIdle(
        prompt({first.id, second.id}, Reason::noInput), IdleResponse::discardAndContinue, true,
        now);

    ASSERT_EQ(restart.notRestarted.size(), 1u);
    // The report carries the entry that stands in the way on the other machine, not the local one
    // that stayed stopped. The machine's name comes from the device row added above.
    EXPECT_EQ(restart.notRestarted[0].entry.id, onStudio.id);
    EXPECT_EQ(restart.notRestarted[0].machineName, "Studio");
    ASSERT_EQ(restart.resumed.size(), 1u);
    EXPECT_EQ(restart.resumed[0].planItemId, review.id);
    EXPECT_EQ(restart.resumed[0].startedAt, now);
    EXPECT_EQ(heartbeatOf(restart.resumed[0].id), now);
    // The refused one's trim stands.
    EXPECT_EQ(load<TimeEntry>(first.id)->endedAt, time("11:00"));
    EXPECT_EQ(load<TimeEntry>(second.id)->endedAt, time("11:00"));
    EXPECT_FALSE(load<TimeEntry>(onStudio.id)->endedAt);
}

// The decision on the old pair lets the restart go ahead beside Studio's timer. The restarted
// entry has an id of its own, which that decision does not name, so a second decision is recorded
// for the new pair.
TEST_F(IdleAnswerTest, ARestartBesideARunKeptUnderBothStartsAndRecordsItsDecision) {
    device(studioKey, "Studio");
    const TimeEntry mine = entryOf(site, design.id, hereKey, time("10:00"));
    const TimeEntry onStudio = entryOf(site, design.id, studioKey, time("10:05"));
    decide(mine.id, onStudio.id);
    // Taken after the seeding and the first decision, so the actions listed below are only those
    // of the answer.
    const std::int64_t before = mark();

    const IdleRestart restart = timers().answerIdle(
        prompt({mine.id}, Reason::noInput), IdleResponse::discardAndContinue, false, now);

    ASSERT_EQ(restart.resumed.size(), 1u);
    EXPECT_TRUE(restart.notRestarted.empty());
    const TimeEntry& started = restart.resumed[0];
    // A decision is looked up by the record and unit that overlapKey() makes from the two entry
    // ids. Using the new entry's id here proves that the decision found is not the earlier one.
    const auto key = ConflictService::overlapKey(started.id, onStudio.id);
    const auto standing = ConflictService::standingDecision(db(), "time_entry", key.record, key.unit);
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->chosen, "both");
    const auto actions = actionsSince(before);
    EXPECT_EQ(kinds(actions), (std::vector<std::string>{
                                  "entry.trim time_entry update",
                                  "entry.start time_entry insert",
                                  "decision.create decision insert",
                              }));
    EXPECT_EQ(groups(actions).size(), 1u);
}

// A completed to-do and an archived project both rule out a new start. These restarts are dropped
// in silence, since `notRestarted` is filled only for work running on another machine, yet all the
// entries are still cut at 11:00.
TEST_F(IdleAnswerTest, WorkTheRulesRefuseStaysStoppedWithoutAReport) {
    const PlanItem finished = seedTodo(site, "Shipped", true);
    Project archived;
    archived.id = Uuid::random();
    archived.companyId = acme.id;
    archived.name = "Old";
    archived.isArchived = true;
    archived.createdAt = archived.updatedAt = time("08:00");
    seed(archived);
    const TimeEntry onFinished = entryOf(site, finished.id, hereKey, time("10:00"));
    const TimeEntry onArchived = entryOf(archived, std::nullopt, hereKey, time("10:00"));
    const TimeEntry onDesign = entryOf(site, design.id, hereKey, time("10:00"));

    const IdleRestart restart = timers().answerIdle(
        prompt({onFinished.id, onArchived.id, onDesign.id}, Reason::noInput),
        IdleResponse::discardAndContinue, false, now);

    ASSERT_EQ(restart.resumed.size(), 1u);
    EXPECT_EQ(restart.resumed[0].planItemId, design.id);
    EXPECT_TRUE(restart.notRestarted.empty());
    EXPECT_EQ(load<TimeEntry>(onFinished.id)->endedAt, time("11:00"));
    EXPECT_EQ(load<TimeEntry>(onArchived.id)->endedAt, time("11:00"));
}

// By the time the insert of a new timer fails, the answer would have cut `first` at 11:00, dropped
// its heartbeat and deleted `later`. The error reaches the caller and all of that is rolled back,
// unlike a refused restart, whose trim stays.
TEST_F(IdleAnswerTest, AnyOtherFailureLeavesEveryEntryAsItWas) {
    const TimeEntry first = withBeat(entryOf(site, design.id, hereKey, time("10:00")));
    const TimeEntry later = entryOf(site, review.id, hereKey, time("11:30"));
    // Both entries are stored before the trigger exists, because seeding them inserts into
    // time_entry as well and would be aborted by it.
    const std::int64_t before = mark();
    // The restart's insert fails as a full disk or a broken file would.
    db().execute(
        "CREATE TEMP TRIGGER refuse_start BEFORE INSERT ON time_entry "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");

    EXPECT_THROW(timers().answerIdle(prompt({first.id, later.id}, Reason::noInput),
                                     IdleResponse::discardAndContinue, false, now),
                 DatabaseError);

    // Comparing whole records also catches a change to a field such as `updatedAt` that a check of
    // the end alone would miss.
    EXPECT_EQ(*load<TimeEntry>(first.id), first);
    EXPECT_EQ(*load<TimeEntry>(later.id), later);
    EXPECT_EQ(heartbeatOf(first.id), time("10:59"));
    EXPECT_TRUE(actionsSince(before).empty());
}

// The start is the later of the wake time and the start of the doubt, here 11:00 over 10:30.
// Starting at 10:30 would count the half hour up to 11:00 in both entries.
TEST_F(IdleAnswerTest, ARestartNeverStartsBeforeTheTimeInDoubt) {
    // A wake time before the sleep is a damaged question; the kept time is not counted twice.
    const TimeEntry entry = entryOf(site, design.id, hereKey, time("10:00"));
    const IdleRestart restart = timers().answerIdle(
        prompt({entry.id}, Reason::sleep, time("10:30")), IdleResponse::discardAndContinue, false,
        now);
    ASSERT_EQ(restart.resumed.size(), 1u);
    EXPECT_EQ(restart.resumed[0].startedAt, time("11:00"));
}

}  // namespace
}  // namespace quib
