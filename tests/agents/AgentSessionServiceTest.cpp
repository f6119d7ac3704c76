/*
 * Drives AgentSessionService against the fixture's database and checks how an agent's events
 * become time entries. A test feeds in prompts, turn ends, signs of life or sleeps at chosen
 * seconds from t0, then reads back session rows, entries or recorded actions. An AgentPresence
 * supplies what the machine would report about processes, idle time and the boot clock, so no real
 * process or clock is involved. The same limits recur: 300 s before a stretch counts as
 * unattended, 300 s kept of an abandoned wait, 1800 s to reply and 3600 s of silence. Many cases
 * sit exactly on a limit and just past it.
 */
#include "agents/AgentSessionService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/AgentRules.hpp"
#include "services/AgentService.hpp"
#include "services/ServicesFixture.hpp"

namespace quib {
namespace {

using testing::at;

// Holds one service, one repository and one agent for a test, with helpers that shorten the long
// event calls. `app` comes from the base class and has to be usable once the base is constructed,
// because `service` takes it in its member initialiser, before any SetUp would run.
class AgentSessionServiceTest : public testing::ServicesTest {
protected:
    // The zone given here is the one a started entry reports as its startZone.
    AgentSessionService service{app, std::string("Europe/Berlin")};
    RepositoryIdentity repo{"github.com/ann/quib", "quib"};
    Instant t0 = at("2026-03-02 10:00:00.000");
    const Agent& claude = Agent::claude();

    // The wall-clock instant that many seconds from t0. Fractions and negative values are used
    // too: t(0.9) lies in the same second as t0, and t(-600) is ten minutes earlier.
    Instant t(double seconds) const { return t0 + AgentRules::span(seconds); }

    // A presence whose recorded process is alive, dead or unknown, as set.
    static AgentPresence liveness(std::optional<bool> alive,
                                  std::optional<double> idle = std::nullopt) {
        AgentPresence presence = AgentPresence::idleFor(idle);
        // Captures the answer by value, so the presence can be kept after this function returns.
        // It gives the same answer whichever session is asked about.
        presence.isAlive = [alive](const AgentSession&) { return alive; };
        return presence;
    }

    // Sends a prompt with the defaults most tests want: from the user, without a process, on
    // session "s1" and with a presence that knows nothing. The returned entry is the one the
    // session runs afterwards, or none when the prompt was refused, as for an ignored repository.
    std::optional<TimeEntry> prompt(double seconds, bool fromUser = true,
                                    std::optional<AgentProcess> process = std::nullopt,
                                    const AgentPresence& presence = AgentPresence::unknown(),
                                    const std::string& session = "s1") {
        return service.prompted(claude, session, repo, std::string("/home/ann/quib"), fromUser,
                                std::nullopt, process, std::nullopt, presence, t(seconds));
    }
    // A plain turn end: no background work, no turn id and no boot clock. Tests that need one of
    // these call turnEnded directly.
    void stop(double seconds, const std::string& session = "s1") {
        service.turnEnded(session, false, std::nullopt, AgentPresence::unknown(), t(seconds));
    }

    // Reads the row afresh on each call, so a test sees what was stored and not an older copy. The
    // session must exist, as the optional is dereferenced unchecked; tests that expect no row ask
    // service.session instead.
    AgentSession row(const std::string& session = "s1") { return *service.session(session); }

    // A presence that knows only the boot clock: `seconds` after t0's reading on that boot.
    static AgentPresence onBoot(double seconds, const std::string& boot = "boot-1") {
        AgentPresence presence;
        // The reading at t0 is one hour after boot, 3,600,000 ms, so onBoot(60) reads 3,660,000
        // ms. The wall clock is passed to the service separately, which lets a test move the two
        // apart.
        const BootTime clock{boot, Milliseconds(3'600'000) + AgentRules::span(seconds)};
        presence.bootClock = [clock] { return std::optional<BootTime>(clock); };
        return presence;
    }
    // Entries of one session, oldest first. Tests that run several sessions in one database need
    // it, since agentEntries would mix in what the other sessions left behind.
    std::vector<TimeEntry> entriesOf(const std::string& session) {
        return fetchRecords<TimeEntry>(db(), "\"agentSession\" = ?", {columnValue(session)},
                                       "\"startedAt\"");
    }

    // Entries of all sessions, oldest first. Tests rely on this order when they take entries[0]
    // for the old entry and entries[1] for the one that followed it.
    std::vector<TimeEntry> agentEntries() {
        return fetchRecords<TimeEntry>(db(), "\"agentSession\" IS NOT NULL", {}, "\"startedAt\"");
    }
    // The stored text itself, so that a comparison also covers the order of the stretches and
    // their encoding. An entry without stretches reads as an empty string.
    static std::string stretchesOf(const TimeEntry& entry) { return entry.stretches.value_or(""); }
    // Encodes a single stretch the way the service stores it. An end of nullopt means the stretch
    // is still open, and a kind other than "waiting" gives an unattended one.
    static std::string stretchJSON(Instant start, std::optional<Instant> end, const char* kind) {
        return *AgentStretch::encode(
            {{std::string_view(kind) == "waiting" ? AgentStretch::Kind::waiting
                                                  : AgentStretch::Kind::unattended,
              start, end}});
    }
};

// The unattended stretch is written at the prompt already, although it starts 300 s in the future.
// No timer has to fire for it: if the turn ends or another prompt comes before t(300), the planned
// stretch is dropped or moved.
TEST_F(AgentSessionServiceTest, AUsersFirstPromptStartsAnEntryWithAnUnattendedStretchLater) {
    // Taken before the prompt, so that actionsSince returns just what this one call recorded.
    std::int64_t before = mark();
    std::optional<TimeEntry> entry = prompt(0);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->startedAt, t0);
    EXPECT_FALSE(entry->endedAt.has_value());
    EXPECT_EQ(entry->agentSession, "s1");
    EXPECT_EQ(entry->agent, "claude");
    EXPECT_EQ(entry->deviceKey, app->deviceKey());
    EXPECT_EQ(entry->startZone, "Europe/Berlin");
    EXPECT_EQ(stretchesOf(*entry), stretchJSON(t(300), std::nullopt, "unattended"));

    AgentSession session = row();
    EXPECT_EQ(session.state, AgentSessionState::working);
    EXPECT_EQ(session.entryId, entry->id);
    EXPECT_EQ(session.promptedAt, t0);
    EXPECT_EQ(session.projectId, entry->projectId);

    std::vector<testing::RecordedAction> actions = actionsSince(before);
    EXPECT_EQ(groups(actions).size(), 1u) << "one operation, one change group";
    bool started = false;
    // Looks through all the recorded actions because the one prompt also creates other records,
    // such as the project; the order of the actions is left open.
    for (const auto& action : actions) {
        started = started || (action.kind == "entry.start" && action.table == "time_entry");
    }
    EXPECT_TRUE(started);
}

// A prompt that is not the user's resumes work but does not show that the user is there. The
// unattended stretch therefore counts from the user's prompt at 0 and starts at 300, not at 120 +
// 300 = 420.
TEST_F(AgentSessionServiceTest, APromptNotFromTheUserStretchesFromTheUsersPromptPlusTheRule) {
    prompt(0);
    stop(100);
    std::optional<TimeEntry> entry = prompt(120, false);
    ASSERT_TRUE(entry.has_value());
    std::vector<AgentStretch> stretches = AgentStretch::of(*entry);
    ASSERT_EQ(stretches.size(), 2u);
    // The first unattended stretch had not begun when the turn ended: dropped; the waiting
    // stretch closes at the reply; the new one starts at the user's prompt + 300 s.
    EXPECT_EQ(stretches[0].kind, AgentStretch::Kind::waiting);
    EXPECT_EQ(stretches[0].start, t(100));
    EXPECT_EQ(stretches[0].end, t(120));
    EXPECT_EQ(stretches[1].kind, AgentStretch::Kind::unattended);
    EXPECT_EQ(stretches[1].start, t(300));
    EXPECT_EQ(row().promptedAt, t0) << "only the user's prompts move promptedAt";
}

// The turn ends at 600 and the reply comes at 2401, which is 1801 s later and one second past the
// limit. The old entry keeps 300 s of the wait and ends at 900; the time from 900 to 2401 belongs
// to no entry.
TEST_F(AgentSessionServiceTest, AReplyAfterTheReplyLimitEndsTheOldEntryAtItsKeptEnd) {
    prompt(0);
    stop(600);
    std::optional<TimeEntry> fresh = prompt(600 + 1801);
    std::vector<TimeEntry> entries = agentEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].endedAt, t(900));
    EXPECT_EQ(stretchesOf(entries[0]),
              *AgentStretch::encode({{AgentStretch::Kind::unattended, t(300), t(600)},
                                     {AgentStretch::Kind::waiting, t(600), t(900)}}));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->startedAt, t(2401));
    EXPECT_EQ(entries[1].id, fresh->id);
}

// The counterpart at exactly 1800 s: the limit itself still counts as in time. The whole wait from
// 600 to 2400 stays in the entry, and the next unattended stretch is planned for 2400 + 300 =
// 2700.
TEST_F(AgentSessionServiceTest, AReplyWithinTheLimitContinuesTheEntry) {
    prompt(0);
    stop(600);
    std::optional<TimeEntry> same = prompt(600 + 1800);
    ASSERT_EQ(agentEntries().size(), 1u);
    ASSERT_TRUE(same.has_value());
    EXPECT_FALSE(same->endedAt.has_value());
    std::vector<AgentStretch> stretches = AgentStretch::of(*same);
    ASSERT_EQ(stretches.size(), 3u);
    EXPECT_EQ(stretches[1].kind, AgentStretch::Kind::waiting);
    EXPECT_EQ(stretches[1].end, t(2400));
    EXPECT_EQ(stretches[2].start, t(2700));
}

// Without a boot start on either side, two sightings of pid 4000 are compared by their wall-clock
// start times, and up to 2 s of difference is accepted as the same process. Past that, the entry
// survives if the old process is reported alive.
TEST_F(AgentSessionServiceTest, TheProcessIdentityFollowsTheTwoSecondRule) {
    struct Case {
        double startApart;
        std::optional<bool> oldAlive;
        bool entryRuns;
        const char* why;
    };
    for (const Case& c : std::vector<Case>{
             {2.0, false, true, "2.0 s away is the same process"},
             {2.5, true, true, "a different process while the old one runs only moves the identity"},
             {2.5, false, false, "a different process while the old one is dead ends the entry"},
             {2.5, std::nullopt, false, "unknown liveness counts as dead"}}) {
        SCOPED_TRACE(c.why);
        // A separate session for each case, named from its start difference and liveness, because
        // the three 2.5 s cases would otherwise share a row and an entry.
        std::string session = std::string("p") + std::to_string(c.startApart) +
                              (c.oldAlive ? (*c.oldAlive ? "a" : "d") : "u");
        AgentProcess first{4000, t0 - Milliseconds(60000), std::nullopt};
        prompt(0, true, first, AgentPresence::unknown(), session);
        AgentProcess second{4000, first.startedAt + AgentRules::span(c.startApart), std::nullopt};
        // The liveness passed here answers for the process recorded before this call, which is the
        // one that may have died.
        service.seen(session, second, std::nullopt, liveness(c.oldAlive), t(30));
        // The stored identity moves to the newest sighting in every case, even when the entry ends
        // and even when the process counts as the same.
        AgentSession after = row(session);
        EXPECT_EQ(after.pid, 4000);
        EXPECT_EQ(after.processStartedAt, second.startedAt);
        EXPECT_EQ(after.entryId.has_value(), c.entryRuns);
    }
}

// When both sightings carry a BootStart, boot id and ticks decide and the wall-clock start is
// ignored. So 600 s apart with equal ticks is one process, while 500 against 501 ticks is two,
// although the wall clock shows no difference and the 2 s tolerance would have accepted it.
TEST_F(AgentSessionServiceTest, TheProcessIdentityGoesByTheBootClockWhateverTheWallClockDid) {
    struct Case {
        BootStart later;
        double wallApart;
        bool entryRuns;
        const char* why;
    };
    for (const Case& c : std::vector<Case>{
             {{"boot-1", 500}, 600, true, "the wall clock stepped 10 minutes: the same process"},
             {{"boot-1", 500}, -600, true, "stepped back 10 minutes: the same process"},
             {{"boot-1", 501}, 0, false, "another start at the same wall-clock second"},
             {{"boot-2", 500}, 0, false, "the same tick after a reboot"}}) {
        SCOPED_TRACE(c.why);
        const std::string session = std::string("b") + c.why;
        AgentProcess first{4000, t0 - Milliseconds(60000), BootStart{"boot-1", 500}};
        prompt(0, true, first, AgentPresence::unknown(), session);
        AgentProcess second{4000, first.startedAt + AgentRules::span(c.wallApart), c.later};
        // The old process is reported dead, so a sighting judged to be a different process has to
        // end the entry. An entry that still runs thus proves that the two were matched.
        service.seen(session, second, std::nullopt, liveness(false), t(30));
        AgentSession after = row(session);
        EXPECT_EQ(after.entryId.has_value(), c.entryRuns);
        EXPECT_EQ(after.processBoot, c.later.boot);
        EXPECT_EQ(after.processTicks, c.later.ticks);
        EXPECT_EQ(after.processStartedAt, second.startedAt);
    }
}

// A waiting session normally ends its entry by counting from turnEndedAt. With none recorded there
// is no kept end to compute, so the time at which the death is noticed, t(50), is used.
TEST_F(AgentSessionServiceTest, ADeadProcessEndsAWaitingEntryWithoutTurnEndAtNow) {
    prompt(0, true, AgentProcess{10, t0, std::nullopt});
    // A waiting session whose turn end was never recorded.
    app->write([&] {
        AgentSession s = *fetchRecord<AgentSession>(db(), columnValue(std::string("s1")));
        s.state = AgentSessionState::waiting;
        AgentSessionService::save(db(), s);
    });
    service.seen("s1", AgentProcess{11, t(40), std::nullopt}, std::nullopt, liveness(false), t(50));
    EXPECT_EQ(agentEntries().front().endedAt, t(50));
}

// Start and end are compared by the whole second: 0.2 and 0.9 both fall in 10:00:00, so the entry
// would have no length. It is deleted instead of being kept at zero, and the session lets go of
// it.
TEST_F(AgentSessionServiceTest, AnEntryEndingInItsStartSecondIsDeleted) {
    prompt(0.2);
    std::int64_t before = mark();
    service.sessionEnded("s1", t(0.9));
    EXPECT_TRUE(agentEntries().empty());
    EXPECT_FALSE(row().entryId.has_value());
    std::vector<testing::RecordedAction> actions = actionsSince(before);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().kind, "entry.delete");
}

// Calls endOf directly, with a session and an entry that exist in memory alone, so each rule can
// be tried without events leading up to it. No value means that the entry goes on.
TEST_F(AgentSessionServiceTest, TheEndDecisionFollowsItsRules) {
    TimeEntry entry;
    entry.startedAt = t0;
    struct Case {
        AgentSessionState state;
        std::optional<double> turnEnded;
        double now;
        std::optional<bool> alive;
        std::optional<double> idle;
        // Passed to endOf apart from the presence; when true it outweighs a probe that says the
        // process is dead.
        bool knownAlive;
        // Whether this presence may end a working entry because of silence. Without it, 99999 s
        // without a sign change nothing.
        bool judges;
        std::optional<double> end;
        const char* why;
    };
    using S = AgentSessionState;
    // The waiting cases end their turn at 100, so the kept end is 400. A dead process noticed at
    // 200 ends the entry at 200, since the end cannot lie after now. Idle time needs both
    // conditions: 300 s idle and now at 400 or later. Working cases fall back on the last sign at
    // 50, whether the process died or fell silent for 3601 s.
    for (const Case& c : std::vector<Case>{
             {S::waiting, std::nullopt, 99999, false, 9999, false, true, std::nullopt,
              "waiting without a turn end never ends"},
             {S::waiting, 100, 100 + 1801, true, 0, true, false, 400, "past the reply limit"},
             {S::waiting, 100, 100 + 1800, true, 0, false, false, std::nullopt, "at the limit"},
             {S::waiting, 100, 200, false, 0, false, false, 200, "dead: at now before kept end"},
             {S::waiting, 100, 500, false, 0, true, false, std::nullopt, "known alive"},
             {S::waiting, 100, 400, std::nullopt, 300, false, false, 400, "idle at the kept end"},
             {S::waiting, 100, 399, std::nullopt, 300, false, false, std::nullopt,
              "kept end not reached"},
             {S::waiting, 100, 900, true, 299, false, false, std::nullopt, "idle too short"},
             {S::working, std::nullopt, 100, false, std::nullopt, false, false, 50,
              "dead: at the last sign"},
             {S::working, std::nullopt, 50 + 3601, true, std::nullopt, false, true, 50,
              "silent too long"},
             {S::working, std::nullopt, 50 + 3600, true, std::nullopt, false, true, std::nullopt,
              "silent exactly the limit"},
             {S::working, std::nullopt, 99999, std::nullopt, std::nullopt, false, false,
              std::nullopt, "silence not judged"}}) {
        SCOPED_TRACE(c.why);
        AgentSession session;
        session.state = c.state;
        // The last sign of life, from which the working cases count their silence and at which
        // they end.
        session.seenAt = t(50);
        if (c.turnEnded) session.turnEndedAt = t(*c.turnEnded);
        AgentPresence presence = liveness(c.alive, c.idle);
        presence.judgesSilence = c.judges;
        std::optional<Instant> end =
            AgentSessionService::endOf(session, entry, presence, t(c.now), c.knownAlive);
        if (c.end) {
            EXPECT_EQ(end, t(*c.end));
        } else {
            EXPECT_FALSE(end.has_value());
        }
    }
}

// Silence is measured on the boot clock, which no step of the wall clock moves: a live agent
// is never taken for a silent one, and an end inferred from silence keeps what was recorded.
TEST_F(AgentSessionServiceTest, SilenceIsMeasuredOnTheBootClock) {
    TimeEntry entry;
    entry.startedAt = t0;
    const Milliseconds event(1'000'000);  // the last event on the boot clock, at t(50)
    const auto second = [](double seconds) { return AgentRules::span(seconds); };
    struct Case {
        double bootSince;             // boot-clock seconds from the event to now
        double wallSince;             // wall-clock seconds from the event to now
        std::optional<double> write;  // the transcript's write, as the wall clock read it
        const char* boot;             // this boot's id; the event's is "boot-1"
        std::optional<double> end;
        const char* why;
    };
    // In the sixth case the write at 100 is 50 s after the event. The boot clock counts 3651 s
    // since the event, so 3601 s of silence remain and the entry ends at 100. In the seventh, the
    // wall clock stands at 50 + 3631 - 7200 = -3519 and the write at -7120, 3601 s before. That is
    // 30 s after the event on the boot clock, so the end is 50 + 30 = 80.
    for (const Case& c : std::vector<Case>{
             {60, 3660, std::nullopt, "boot-1", std::nullopt,
              "a minute after the event, the wall clock an hour ahead"},
             {120, 7320, 100, "boot-1", std::nullopt,
              "written after the event, then the wall clock two hours ahead"},
             {30, 30 + 7200, 50 + 7220, "boot-1", std::nullopt,
              "the wall clock two hours ahead, then written"},
             {60, 60 - 7200, 50 + 30 - 7200, "boot-1", std::nullopt,
              "the wall clock two hours back, then written"},
             {3600, 7200, std::nullopt, "boot-1", std::nullopt, "silent exactly the limit"},
             {50 + 3601, 50 + 3601 + 3600, 100, "boot-1", 100,
              "silent past the limit: ends at the write, not an hour later"},
             {30 + 3601, 30 + 3601 - 7200, 50 + 30 - 7200, "boot-1", 80,
              "silent past the limit after a step back: ends at the write, 30 s after the "
              "event on the session's own time"},
             {60, 3660, std::nullopt, "boot-2", 50, "rebooted since: the wall clock tells"}}) {
        SCOPED_TRACE(c.why);
        AgentSession session;
        session.state = AgentSessionState::working;
        session.seenAt = t(50);
        session.seenBoot = "boot-1";
        // Boot id and milliseconds are stored together. The reading means something on that boot
        // alone, which is why the "boot-2" case falls back to the wall clock's 3660 s and ends at
        // 50.
        session.seenBootMillis = event.count();
        // The process is reported alive throughout, so an end found here can come from silence
        // alone.
        AgentPresence presence = liveness(true);
        presence.judgesSilence = true;
        const std::optional<Instant> written =
            c.write ? std::optional<Instant>(t(*c.write)) : std::nullopt;
        presence.lastWrite = [written](const AgentSession&) { return written; };
        const BootTime clock{c.boot, event + second(c.bootSince)};
        presence.bootClock = [clock] { return std::optional<BootTime>(clock); };
        const std::optional<Instant> end =
            AgentSessionService::endOf(session, entry, presence, t(50 + c.wallSince), false);
        if (c.end) {
            EXPECT_EQ(end, t(*c.end));
        } else {
            // The message dereferences `end`, which is sound because gtest evaluates the streamed
            // part just when the expectation has failed, and then `end` holds a value.
            EXPECT_FALSE(end.has_value()) << storedInstantText(*end);
        }
    }
}

// The reading is replaced along with each sign of life, whether a prompt, a sighting or a turn
// end. Keeping an old reading beside a newer sign would start the silence too early.
TEST_F(AgentSessionServiceTest, EverySignOfLifeKeepsTheBootClockAndASessionEndForgetsIt) {
    // Hides testing::at within this test: here it takes a boot-clock reading in milliseconds and
    // returns a presence, not an instant.
    const auto at = [](std::int64_t millis) {
        AgentPresence presence;
        presence.bootClock = [millis] {
            return std::optional<BootTime>(BootTime{"boot-1", Milliseconds(millis)});
        };
        return presence;
    };
    prompt(0, true, std::nullopt, at(1000));
    EXPECT_EQ(row().seenBootMillis, 1000);
    EXPECT_EQ(row().seenBoot, "boot-1");
    service.seen("s1", std::nullopt, std::nullopt, at(5000), t(4));
    EXPECT_EQ(row().seenBootMillis, 5000);
    service.turnEnded("s1", false, std::nullopt, at(9000), t(8));
    EXPECT_EQ(row().seenBootMillis, 9000);
    // A sign without a boot clock leaves none: an older reading would make the silence long.
    service.seen("s1", std::nullopt, std::nullopt, AgentPresence::unknown(), t(10));
    EXPECT_FALSE(row().seenBootMillis.has_value());
    // Gives the row a reading again, so that the session end below has something to forget.
    service.seen("s1", std::nullopt, std::nullopt, at(12000), t(11));
    service.sessionEnded("s1", t(12));
    EXPECT_FALSE(row().seenBoot.has_value());
    EXPECT_FALSE(row().seenBootMillis.has_value());
}

// A step of the wall clock between a prompt and the turn's end is none of the agent's time:
// on one boot the turn lasts what the boot clock counted, and a step back never puts the end
// before what was recorded. Where the boot clock cannot tell, or while the two clocks agree,
// the wall clock decides.
TEST_F(AgentSessionServiceTest, AStepOfTheWallClockIsNoAgentTime) {
    struct Case {
        double work;       // boot-clock seconds from the prompt to the Stop
        double step;       // the wall clock's step before the Stop
        const char* boot;  // the boot of the Stop and the end ("" for no boot clock)
        bool removed;      // the end comes from turning recording off, in the caller's write
        double end;        // the entry's end, from t0 on the wall clock of the prompt
        const char* why;
    };
    // With a step of 1 s the clocks differ by too little to count as stepped, and the wall clock
    // gives 60 + 1 + 1 = 62. Without a usable boot clock the step stays in: 3 + 28800 + 1 = 28804.
    for (const Case& c : std::vector<Case>{
             {540, -600, "boot-1", false, 541, "nine minutes, then ten back: all nine are kept"},
             {540, -600, "boot-1", true, 541, "the same, ended by turning recording off"},
             {3, 7200, "boot-1", false, 4, "two hours ahead after three seconds: four seconds"},
             {3, 28800, "boot-1", false, 4, "eight hours ahead: four seconds"},
             {60, 1, "boot-1", false, 62, "a second apart, as the clocks agree: the wall clock"},
             {3, 28800, "boot-2", false, 28804, "rebooted since: the wall clock decides"},
             {3, 28800, "", false, 28804, "no boot clock: the wall clock decides"}}) {
        SCOPED_TRACE(c.why);
        // The reason doubles as the session's name; the texts differ, so no two cases share a
        // session.
        const std::string session = c.why;
        prompt(0, true, std::nullopt, onBoot(0), session);
        // An empty boot id stands for a machine that cannot read its boot clock; the check looks
        // at the first character of the string.
        const AgentPresence later = *c.boot ? onBoot(c.work, c.boot) : AgentPresence::unknown();
        const AgentPresence laterStill =
            *c.boot ? onBoot(c.work + 1, c.boot) : AgentPresence::unknown();
        service.turnEnded(session, false, std::nullopt, later, t(c.work + c.step));
        EXPECT_EQ(row(session).state, AgentSessionState::waiting);
        if (c.removed) {
            app->write([&] {
                // This overload takes the database and runs inside the caller's write, so it is
                // handed the clock's reading, not a presence. It has to reach the same end as the
                // member function below.
                AgentSessionService::sessionEnded(db(), session, t(c.work + 1 + c.step),
                                                  laterStill.bootClock());
            });
        } else {
            service.sessionEnded(session, t(c.work + 1 + c.step), laterStill);
        }

        const std::vector<TimeEntry> entries = entriesOf(session);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].startedAt, t0);
        EXPECT_EQ(entries[0].endedAt, t(c.end));
        // The wait began at the Stop, as the session's own time puts it.
        const std::vector<AgentStretch> stretches = AgentStretch::of(entries[0]);
        ASSERT_FALSE(stretches.empty());
        EXPECT_EQ(stretches.back().kind, AgentStretch::Kind::waiting);
        // The end is one second after the Stop, so the wait has to start one second before it,
        // even where the wall clock had jumped in between.
        EXPECT_EQ(stretches.back().start, t(c.end - 1));
    }
}

// After a step ahead the session's waits are measured on its own time, so a reply within the
// limit goes on in the same entry, and no reconcile ends it by the wall clock. An entry that
// starts afresh starts on the wall clock, and the session's time runs with it from there on.
TEST_F(AgentSessionServiceTest, AfterAStepAheadTheSessionWaitsOnItsOwnTime) {
    // Eight hours in seconds, far beyond the reply limit, so any wait measured on the wall clock
    // by mistake would end the entry.
    const double step = 28800;
    prompt(0, true, std::nullopt, onBoot(0));
    service.turnEnded("s1", false, std::nullopt, onBoot(60), t(60));
    const Uuid first = *row().entryId;

    // A minute later by the boot clock, eight hours and a minute by the wall clock.
    EXPECT_TRUE(service.reconcile(t(step + 120), onBoot(120)).empty());
    std::optional<TimeEntry> same = prompt(step + 120, true, std::nullopt, onBoot(120));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->id, first);
    std::vector<AgentStretch> stretches = AgentStretch::of(*same);
    // The turn ended at 60, before the first unattended stretch was due at 300, so that one is
    // gone. What remains is the wait from 60 to 120 and a new stretch planned for 120 + 300 = 420.
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_EQ(stretches[0].kind, AgentStretch::Kind::waiting);
    EXPECT_EQ(stretches[0].end, t(120));
    EXPECT_EQ(stretches[1].start, t(420));
    EXPECT_EQ(row().promptedAt, t(120));

    // The next Stop, then a reply past the limit: the old entry ends at its kept end on the
    // session's time, and the new one starts where the wall clock stands.
    service.turnEnded("s1", false, std::nullopt, onBoot(180), t(step + 180));
    // The Stop was at 180 on the session's time and the reply comes at 2100, so 1920 s have passed
    // and the limit of 1800 is exceeded. The old entry ends at 180 + 300 = 480.
    std::optional<TimeEntry> fresh = prompt(step + 2100, true, std::nullopt, onBoot(2100));
    ASSERT_TRUE(fresh.has_value());
    const std::vector<TimeEntry> entries = agentEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].endedAt, t(480));
    EXPECT_EQ(fresh->startedAt, t(step + 2100));
    service.turnEnded("s1", false, std::nullopt, onBoot(2160), t(step + 2160));
    // Shows that the new entry reset the session's time: the Stop is stored as the wall clock
    // reads it, with the eight hours included.
    EXPECT_EQ(row().turnEndedAt, t(step + 2160));
}

// A sleep, which the boot clock counts as it does the wall clock, is cut out as before. In a
// session whose own time has left the wall clock it is cut where that time puts it, and cut
// once, however far apart the clocks are read in later runs.
TEST_F(AgentSessionServiceTest, ASleepTheBootClockCountsIsCutOnTheSessionsOwnTime) {
    prompt(0, true, std::nullopt, onBoot(0), "awake");
    service.cutGap({t(1800), t(2700)}, t(3000), onBoot(3000));
    std::vector<TimeEntry> entries = entriesOf("awake");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].endedAt, t(1800));
    EXPECT_EQ(entries[1].startedAt, t(2700));

    // Two hours ahead after 100 s; the machine then sleeps 900 s by both clocks.
    const double step = 7200;
    prompt(0, true, std::nullopt, onBoot(0), "stepped");
    // This sighting tells the service of the step: the boot clock has moved 100 s while the wall
    // clock shows 7300 s.
    service.seen("stepped", std::nullopt, std::nullopt, onBoot(100), t(step + 100));
    // On the wall clock the sleep runs from 9000 to 9900. Less the step of 7200 that is 1800 to
    // 2700, where the cut is expected.
    const InstantRange slept{t(step + 1800), t(step + 2700)};
    service.cutGap(slept, t(step + 3000), onBoot(3000));
    entries = entriesOf("stepped");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].endedAt, t(1800));
    EXPECT_EQ(entries[1].startedAt, t(2700));
    EXPECT_EQ(row("stepped").entryId, entries[1].id);
    std::int64_t before = mark();
    // The clocks are read 40 ms further apart than before, so the gap lands 40 ms off when it is
    // moved onto the session's time. It must still be recognised as the one already cut, or each
    // later run would slice off another sliver.
    service.cutGap(slept, t(step + 3600) - Milliseconds(40), onBoot(3600));
    EXPECT_EQ(entriesOf("stepped"), entries);
    EXPECT_TRUE(actionsSince(before).empty() || groups(actionsSince(before)).size() == 1);
}

// A refused opening leaves no trace at all: no project is returned and no session row exists. The
// ignored repository and the archived company are tried with separate repositories, so each
// refusal has one cause.
TEST_F(AgentSessionServiceTest, OpenedWritesNoRowForAnIgnoredRepositoryOrAnArchivedCompany) {
    AgentService(app).ignore(repo, t0);
    EXPECT_FALSE(service.opened(claude, "s1", repo, std::nullopt, std::nullopt, std::nullopt,
                                AgentPresence::unknown(), t0));
    EXPECT_FALSE(service.session("s1").has_value());

    RepositoryIdentity other{"github.com/ann/other", "other"};
    Company company = AgentService(app).ensureCompany(claude, t0);
    app->write([&] {
        // Throughout these tests, direct changes to company, time_entry and plan_item run inside
        // an ActionScope that names the kind of change, while those to agent_session do not. Keep
        // to this when adding a setup step.
        ActionScope::scope(db(), ActionKind::companyArchive, [&] {
            db().execute("UPDATE company SET isArchived = 1 WHERE id = ?", {columnValue(company.id)});
        });
    });
    EXPECT_FALSE(service.opened(claude, "s2", other, std::nullopt, std::nullopt, std::nullopt,
                                AgentPresence::unknown(), t0));
    EXPECT_FALSE(service.session("s2").has_value());

    // The same agent and company, now unarchived, with a repository not used before. It shows that
    // the refusal came from the archive flag and not from the agent.
    RepositoryIdentity fine{"github.com/ann/fine", "fine"};
    app->write([&] {
        ActionScope::scope(db(), ActionKind::companyUnarchive, [&] {
            db().execute("UPDATE company SET isArchived = 0 WHERE id = ?", {columnValue(company.id)});
        });
    });
    std::optional<Project> project = service.opened(claude, "s3", fine, std::string("/x"),
                                                    std::nullopt, std::nullopt,
                                                    AgentPresence::unknown(), t0);
    ASSERT_TRUE(project.has_value());
    AgentSession made = row("s3");
    // Opening is not working: until the first prompt the session is waiting, though its project is
    // already set.
    EXPECT_EQ(made.state, AgentSessionState::waiting);
    EXPECT_EQ(made.projectId, project->id);
    EXPECT_EQ(made.directory, "/x");
}

// An orphan is a running entry that no session points to. It is ended just when this machine
// recorded it, because another machine may still be working on its own.
TEST_F(AgentSessionServiceTest, TheReconcileLeavesOtherMachinesAloneAndEndsOrphansAtNow) {
    prompt(0, true, std::nullopt, AgentPresence::unknown(), "mine");
    prompt(0, true, std::nullopt, AgentPresence::unknown(), "theirs");
    // Both entries lose their sessions; one was recorded elsewhere, one here and touched
    // later than now.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryEdit, [&] {
            db().execute("UPDATE time_entry SET deviceKey = 'other-machine' WHERE agentSession = "
                         "'theirs'");
            // An updatedAt of 9000 lies after the reconcile at 600. The end must come from the
            // reconcile's own time, or the entry would end in the future.
            db().execute("UPDATE time_entry SET updatedAt = ? WHERE agentSession = 'mine'",
                         {columnValue(t(9000))});
        });
        db().execute("UPDATE agent_session SET entryId = NULL");
    });
    std::vector<TimeEntry> changed = service.reconcile(t(600), AgentPresence::unknown());
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].agentSession, "mine");
    EXPECT_EQ(changed[0].endedAt, t(600));
    for (const TimeEntry& entry : agentEntries()) {
        if (entry.agentSession == "theirs") {
            EXPECT_FALSE(entry.endedAt.has_value());
        }
    }
}

// Follows one session through the kinds of turn end in turn: that of another turn, one with
// background work still going, and a plain one that arrives twice.
TEST_F(AgentSessionServiceTest, TurnEndsFollowTheirStates) {
    prompt(0);
    AgentSession working = row();
    // Another turn's end changes nothing at all.
    app->write([&] { db().execute("UPDATE agent_session SET turn = 'T1'"); });
    working = row();
    service.turnEnded("s1", false, std::string("T2"), AgentPresence::unknown(), t(50));
    // Compares the whole row, so a turn end with a foreign id does not even count as a sign of
    // life.
    EXPECT_EQ(row(), working);

    // Background work keeps the turn working; an idle notice then does nothing.
    service.turnEnded("s1", true, std::string("T1"), AgentPresence::unknown(), t(60));
    EXPECT_EQ(row().state, AgentSessionState::working);
    EXPECT_EQ(row().turnEndedAt, t(60));
    service.idled("s1", AgentPresence::unknown(), t(70));
    EXPECT_EQ(row().state, AgentSessionState::working);
    EXPECT_EQ(AgentStretch::of(agentEntries().front()).size(), 1u);

    // A plain turn end: waiting, with one open waiting stretch; a second adds nothing.
    service.turnEnded("s1", false, std::nullopt, AgentPresence::unknown(), t(80));
    service.turnEnded("s1", false, std::nullopt, AgentPresence::unknown(), t(90));
    EXPECT_EQ(row().state, AgentSessionState::waiting);
    EXPECT_EQ(row().turnEndedAt, t(80));
    EXPECT_EQ(stretchesOf(agentEntries().front()), stretchJSON(t(80), std::nullopt, "waiting"));
}

// Here no turn end came first, so the idle notice takes its place and the wait starts at the
// notice's time.
TEST_F(AgentSessionServiceTest, AnIdleNoticeOnAWorkingTurnEndsIt) {
    prompt(0);
    service.idled("s1", AgentPresence::unknown(), t(100));
    EXPECT_EQ(row().state, AgentSessionState::waiting);
    EXPECT_EQ(row().turnEndedAt, t(100));
}

// The session ends an hour after its turn did. The entry ends at the kept end, 100 + 300 = 400,
// and not at 3700. The pid is cleared, but the process start stays in the row.
TEST_F(AgentSessionServiceTest, SessionEndOfAWaitingSessionKeepsTheWaitAndTheProcessStart) {
    prompt(0, true, AgentProcess{77, t0, std::nullopt});
    stop(100);
    service.sessionEnded("s1", t(3700));
    TimeEntry entry = agentEntries().front();
    EXPECT_EQ(entry.endedAt, t(400));
    AgentSession after = row();
    EXPECT_FALSE(after.pid.has_value());
    EXPECT_EQ(after.processStartedAt, t0);
    EXPECT_FALSE(after.entryId.has_value());
    EXPECT_EQ(after.state, AgentSessionState::waiting);
}

// Ignoring at 10 does not touch the running entry by itself. The next prompt notices it, starts
// nothing and ends the entry at its own time, 100.
TEST_F(AgentSessionServiceTest, AnIgnoredRepositoryEndsTheRunningEntry) {
    prompt(0);
    AgentService(app).ignore(repo, t(10));
    EXPECT_FALSE(prompt(100).has_value());
    EXPECT_EQ(agentEntries().front().endedAt, t(100));
    EXPECT_FALSE(row().entryId.has_value());
}

// A to-do that vanishes while the session is linked to it is read as the user's decision. The
// title source becomes user, after which autoName leaves the session alone and does not bring the
// to-do back under a new name.
TEST_F(AgentSessionServiceTest, ADeletedToDoLeavesTheUserNaming) {
    prompt(0);
    Project project = *fetchRecord<Project>(db(), columnValue(*row().projectId));
    PlanItem todo = AgentService(app).todo("Parser", project.id, DayKey::today(utc, t0), t0);
    app->write([&] {
        // Links the session as if a prompt had named it, so that the change to user at the end is
        // a real change.
        db().execute("UPDATE agent_session SET planItemId = ?, titleSource = 'prompt'",
                     {columnValue(todo.id)});
        // The entry's link is cleared before the to-do is deleted. The session's own link is not
        // cleared by this code, and the next prompt has to cope with that.
        ActionScope::scope(db(), ActionKind::todoDelete, [&] {
            db().execute("UPDATE time_entry SET planItemId = NULL");
            db().execute("DELETE FROM plan_item WHERE id = ?", {columnValue(todo.id)});
        });
    });
    prompt(100);
    EXPECT_FALSE(row().planItemId.has_value());
    EXPECT_EQ(row().titleSource, AgentTitleSource::user);
}

// A working entry is split around the sleep: the old one ends where the gap starts and a new one
// in the same project starts where it ends. Closed stretches stay with the part they lie in.
TEST_F(AgentSessionServiceTest, SleepGapsAreCutOutOfRunningEntries) {
    // A working entry from 10:00 with an open unattended stretch from 10:10 and a closed one.
    prompt(0, true, std::nullopt, AgentPresence::unknown(), "work");
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryEdit, [&] {
            db().execute("UPDATE time_entry SET stretches = ? WHERE agentSession = 'work'",
                         {columnValue(*AgentStretch::encode(
                             {{AgentStretch::Kind::waiting, t(1200), t(1500)},
                              {AgentStretch::Kind::unattended, t(600), std::nullopt}}))});
        });
    });
    InstantRange gap{t(1800), t(2700)};
    service.cutGap(gap, t(3000));
    std::vector<TimeEntry> entries = agentEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].endedAt, t(1800));
    // The open unattended stretch is closed at the cut, 1800. The expected list is in start order,
    // 600 before 1200, although the setup names the waiting stretch first.
    EXPECT_EQ(stretchesOf(entries[0]),
              *AgentStretch::encode({{AgentStretch::Kind::unattended, t(600), t(1800)},
                                     {AgentStretch::Kind::waiting, t(1200), t(1500)}}));
    EXPECT_EQ(entries[1].startedAt, t(2700));
    EXPECT_EQ(entries[1].projectId, entries[0].projectId);
    // The user was already away when the machine fell asleep, so the new entry is unattended from
    // its very start and gets no fresh 300 s.
    EXPECT_EQ(stretchesOf(entries[1]), stretchJSON(t(2700), std::nullopt, "unattended"));
    EXPECT_EQ(row("work").entryId, entries[1].id);

    // The same gap again changes nothing.
    std::int64_t before = mark();
    service.cutGap(gap, t(3000));
    EXPECT_EQ(agentEntries(), entries);
    // Accepts either no recorded action or a single change group; what matters is that the entries
    // above are unchanged.
    EXPECT_TRUE(actionsSince(before).empty() || groups(actionsSince(before)).size() == 1);

    // An empty gap writes nothing.
    before = mark();
    service.cutGap({t(100), t(100)}, t(3000));
    EXPECT_TRUE(actionsSince(before).empty());
}

// The start at 2100 lies inside the gap from 1800 to 2700, so nothing is left before the sleep.
// Ending that entry at 1800 would put its end before its start, hence it is replaced by one that
// starts at 2700.
TEST_F(AgentSessionServiceTest, AnEntryStartedInsideTheGapIsDeletedAndRestarted) {
    prompt(2100);
    service.cutGap({t(1800), t(2700)}, t(3000));
    std::vector<TimeEntry> entries = agentEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].startedAt, t(2700));
}

// A waiting entry is not restarted after the sleep as a working one is: it ends, and the session
// lets go of it. It ends at the sleep's start or the kept end, whichever is earlier.
TEST_F(AgentSessionServiceTest, AWaitingEntryIsCutAtItsKeptEndOrTheSleepsStart) {
    struct Case {
        double gapStart, gapEnd;
        std::optional<double> end;  // none: untouched
    };
    int n = 0;
    // The turn ends at 0, so the kept end is 300. A sleep from 120 gives 120, and one from 1200
    // gives 300. The last gap, 299 s long and over before the reply limit at 1800, leaves the wait
    // open, even though the cut is made at 4000.
    for (const Case& c : std::vector<Case>{{120, 3600, 120}, {1200, 3600, 300}, {1200, 1499, {}}}) {
        std::string session = "w" + std::to_string(n++);
        prompt(-600, true, std::nullopt, AgentPresence::unknown(), session);
        service.turnEnded(session, false, std::nullopt, AgentPresence::unknown(), t0);
        service.cutGap({t(c.gapStart), t(c.gapEnd)}, t(4000));
        std::optional<TimeEntry> entry;
        // Entries come in start order and the loop does not stop at the first match, so `entry`
        // ends up as the session's latest.
        for (const TimeEntry& e : agentEntries()) {
            if (e.agentSession == session) entry = e;
        }
        ASSERT_TRUE(entry.has_value());
        if (c.end) {
            EXPECT_EQ(entry->endedAt, t(*c.end)) << session;
            EXPECT_FALSE(row(session).entryId.has_value());
        } else {
            EXPECT_FALSE(entry->endedAt.has_value()) << session;
        }
    }
}

// Both sessions were opened but never prompted, so no entry holds them. A session is pruned when
// it was last seen longer ago than pruneAfter; at exactly that age it is kept.
TEST_F(AgentSessionServiceTest, OldSessionsWithoutEntriesArePruned) {
    for (const char* name : {"old", "kept"}) {
        service.opened(claude, name, repo, std::nullopt, std::nullopt, std::nullopt,
                       AgentPresence::unknown(), t0);
    }
    app->write([&] {
        db().execute("UPDATE agent_session SET seenAt = ? WHERE session = 'old'",
                     {columnValue(t0 - AgentSessionService::pruneAfter - Milliseconds(1000))});
        db().execute("UPDATE agent_session SET seenAt = ? WHERE session = 'kept'",
                     {columnValue(t0 - AgentSessionService::pruneAfter)});
    });
    service.reconcile(t0, AgentPresence::unknown());
    EXPECT_FALSE(service.session("old").has_value());
    EXPECT_TRUE(service.session("kept").has_value());
}

// Counts commits, so that a reconcile with nothing to do is shown to leave the database alone and
// not merely to return an empty list.
TEST_F(AgentSessionServiceTest, AReconcileWritesOnlyWhenSomethingIsDue) {
    prompt(0, true, std::nullopt, AgentPresence::unknown(), "working");
    prompt(0, true, std::nullopt, AgentPresence::unknown(), "waiting");
    stop(100, "waiting");
    service.opened(claude, "idle", repo, std::nullopt, std::nullopt, std::nullopt,
                   AgentPresence::unknown(), t0);
    int writes = 0;
    // Returns false and lets the commit stand; the third case depends on the second one's write
    // having been kept. The hook refers to the local counter, so it has to be removed before the
    // test returns.
    const Database::HookToken hook = db().addCommitHook([&writes] {
        ++writes;
        return false;
    });
    struct Case {
        std::string name;
        Instant now;
        int writes;
        std::vector<std::string> ended;  // sessions of the entries it ended
        bool idleKept;
    };
    // In order: the waiting turn's reply limit runs out after 1,800 s; the session that never
    // prompted is forgotten 30 days after it was last seen.
    const std::vector<Case> cases{
        {"nothing due", t(1900), 0, {}, true},
        {"a waiting entry to end", t(1901), 1, {"waiting"}, true},
        {"nothing due again", t(1902), 0, {}, true},
        {"a session to forget",
         t0 + AgentSessionService::pruneAfter + Milliseconds(1),
         1,
         {},
         false},
    };
    for (const Case& c : cases) {
        writes = 0;
        std::vector<std::string> ended;
        for (const TimeEntry& entry : service.reconcile(c.now, AgentPresence::unknown())) {
            ended.push_back(entry.agentSession.value_or(""));
        }
        EXPECT_EQ(writes, c.writes) << c.name;
        EXPECT_EQ(ended, c.ended) << c.name;
        EXPECT_EQ(service.session("idle").has_value(), c.idleKept) << c.name;
        // The working session stays even in the last case, 30 days on: the unknown presence
        // neither judges its silence nor reports its process dead, and a session with an entry is
        // not forgotten.
        EXPECT_TRUE(row("working").entryId.has_value()) << c.name;
    }
    db().removeHook(hook);
}

// Has to agree with reconcile on the same boundary, 1900 against 1901 for a turn that ended at
// 100. If it said no while something was due, a caller that asks first would leave the entry
// running.
TEST_F(AgentSessionServiceTest, NeedsReconcileAnswersWhetherAnythingIsDue) {
    EXPECT_FALSE(service.needsReconcile(t0, AgentPresence::unknown()));
    prompt(0);
    stop(100);
    EXPECT_FALSE(service.needsReconcile(t(1900), AgentPresence::unknown()));
    EXPECT_TRUE(service.needsReconcile(t(1901), AgentPresence::unknown()));

    // An orphan of another machine is not due; of this machine it is.
    app->write([&] {
        db().execute("UPDATE agent_session SET entryId = NULL");
        ActionScope::scope(db(), ActionKind::entryEdit, [&] {
            db().execute("UPDATE time_entry SET deviceKey = 'other-machine'");
        });
    });
    EXPECT_FALSE(service.needsReconcile(t(200), AgentPresence::unknown()));
    app->write([&] {
        // An entry without a device key counts as this machine's own, so its orphan is due.
        ActionScope::scope(db(), ActionKind::entryEdit,
                           [&] { db().execute("UPDATE time_entry SET deviceKey = NULL"); });
    });
    EXPECT_TRUE(service.needsReconcile(t(200), AgentPresence::unknown()));
}

// An entry can be stopped outside the service while its session still points to it. That stale
// link alone makes a reconcile due, although no entry is left to end.
TEST_F(AgentSessionServiceTest, NeedsReconcileSeesAnEndedEntry) {
    prompt(0);
    std::optional<Uuid> id = row().entryId;
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryStop, [&] {
            db().execute("UPDATE time_entry SET endedAt = ? WHERE id = ?",
                         {columnValue(t(10)), columnValue(*id)});
        });
    });
    EXPECT_TRUE(service.needsReconcile(t(20), AgentPresence::unknown()));
    app->write([&] {
        ActionScope::scope(db(), ActionKind::entryDelete, [&] {
            db().execute("DELETE FROM time_entry WHERE id = ?", {columnValue(*id)});
        });
    });
    // The database lets go of a deleted entry itself: nothing is left to do.
    EXPECT_FALSE(row().entryId.has_value());
    EXPECT_FALSE(service.needsReconcile(t(20), AgentPresence::unknown()));
}

// The sessions are prompted out of order, at 20, 10 and 15, so the expected order can come from
// the entries' start times alone. A session whose entry has ended is left out.
TEST_F(AgentSessionServiceTest, LiveSessionsAreInStartOrderWithoutTheGoneOnes) {
    prompt(20, true, std::nullopt, AgentPresence::unknown(), "later");
    prompt(10, true, std::nullopt, AgentPresence::unknown(), "earlier");
    prompt(15, true, std::nullopt, AgentPresence::unknown(), "ended");
    service.sessionEnded("ended", t(100));
    service.setToDo("later", "Parser", t(30), utc);
    std::vector<LiveAgentSession> live = service.liveSessions(t(200));
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].session.session, "earlier");
    EXPECT_EQ(live[1].session.session, "later");
    EXPECT_EQ(live[1].planItemTitle, "Parser");
    EXPECT_FALSE(live[0].planItemTitle.has_value());
    // The repository is not linked to a project of another company here, so there is no live copy.
    EXPECT_FALSE(live[0].liveCopy.has_value());
    EXPECT_EQ(live[0].projectName, live[1].projectName);

    // A deleted to-do leaves the session listed without a title.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::todoDelete, [&] {
            db().execute("UPDATE time_entry SET planItemId = NULL");
            db().execute("DELETE FROM plan_item");
        });
    });
    live = service.liveSessions(t(200));
    ASSERT_EQ(live.size(), 2u);
    EXPECT_FALSE(live[1].planItemTitle.has_value());
}

// Titles are matched with outer blanks and letter case ignored, so "  lexer " finds the existing
// "Lexer" and no duplicate is made.
TEST_F(AgentSessionServiceTest, SetToDoReusesAFoldedMatchAndDropsItsOwnLeftToDo) {
    prompt(0);
    Uuid projectId = *row().projectId;
    std::optional<PlanItem> made = service.setToDo("s1", "Parser work", t(10), utc);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->sortOrder, 1) << "the first to-do of an empty project";
    // madeToDo marks the to-do as the session's own creation, which is what allows the service to
    // delete it later.
    EXPECT_EQ(row().madeToDo, made->id);
    EXPECT_EQ(row().titleSource, AgentTitleSource::agent);
    EXPECT_EQ(agentEntries().front().planItemId, made->id);

    PlanItem existing = AgentService(app).todo("Lexer", projectId, DayKey::today(utc, t0), t(20));
    std::optional<PlanItem> moved = service.setToDo("s1", "  lexer ", t(30), utc);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->id, existing.id);
    // Cleared on the move, because "Lexer" was there before the session took it up. Otherwise
    // leaving it later could delete a to-do the session did not make.
    EXPECT_FALSE(row().madeToDo.has_value());
    EXPECT_FALSE(fetchRecord<PlanItem>(db(), columnValue(made->id)).has_value())
        << "the left to-do the session made is deleted when nothing refers to it";
    EXPECT_EQ(agentEntries().front().planItemId, existing.id);
}

// Automatic names have ranks: a transcript title may replace one from a prompt, a second prompt
// may not, and once the user is in charge neither is accepted. The sources agent and user are
// refused outright, as they are not automatic.
TEST_F(AgentSessionServiceTest, AutoNameNeverOverridesTheAgentOrAnAutomaticTitleWithAPrompt) {
    prompt(0);
    std::int64_t before = mark();
    EXPECT_FALSE(service.autoName("s1", "Agent title", AgentTitleSource::agent, t(5), utc));
    EXPECT_FALSE(service.autoName("s1", "User title", AgentTitleSource::user, t(5), utc));
    // An unchanged mark shows that the refused calls recorded no action.
    EXPECT_EQ(mark(), before);

    std::optional<PlanItem> first = service.autoName("s1", "Fix parser", AgentTitleSource::prompt,
                                                     t(10), utc);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(row().titleSource, AgentTitleSource::prompt);
    EXPECT_FALSE(service.autoName("s1", "Other prompt", AgentTitleSource::prompt, t(20), utc));

    // A transcript title renames the to-do the session made and owns alone.
    std::optional<PlanItem> renamed =
        service.autoName("s1", "Parser errors", AgentTitleSource::transcript, t(30), utc);
    ASSERT_TRUE(renamed.has_value());
    // The id stays the same, so entries linked to the to-do keep their link through the change of
    // title.
    EXPECT_EQ(renamed->id, first->id);
    EXPECT_EQ(renamed->title, "Parser errors");
    EXPECT_EQ(row().autoTitle, "Parser errors");

    // The user renames it: the next automatic title finds the user in charge.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::todoRename, [&] {
            db().execute("UPDATE plan_item SET title = 'Mine now' WHERE id = ?",
                         {columnValue(first->id)});
        });
    });
    // The to-do now reads "Mine now" while autoTitle still says "Parser errors". The call is
    // refused and also stores user as the title source, so the next one is refused too.
    EXPECT_FALSE(service.autoName("s1", "Again", AgentTitleSource::transcript, t(40), utc));
    EXPECT_EQ(row().titleSource, AgentTitleSource::user);
    EXPECT_FALSE(service.autoName("s1", "Again", AgentTitleSource::transcript, t(50), utc));
}

// Linking a repository to a project gives its running entry a second view under that project. The
// copy refers to the original through entryId and, as the entry is still open, ends at the time
// passed to liveSessions, here 600.
TEST_F(AgentSessionServiceTest, ALinkedRepositoryGivesTheLiveSessionItsLiveCopy) {
    Company mine = testing::newCompany("Acme", "EUR", std::nullopt, 1);
    Project target = testing::newProject(mine, "Website", BillingType::hourly, 100);
    seed(mine);
    seed(target);
    AgentService(app).link(repo, target.id, t0);
    prompt(0);
    std::vector<LiveAgentSession> live = service.liveSessions(t(600));
    ASSERT_EQ(live.size(), 1u);
    ASSERT_TRUE(live[0].liveCopy.has_value());
    EXPECT_EQ(live[0].liveCopy->projectId, target.id);
    EXPECT_EQ(live[0].liveCopy->entryId, live[0].entry.id);
    EXPECT_EQ(live[0].liveCopy->end, t(600));
}

}  // namespace
}  // namespace quib
