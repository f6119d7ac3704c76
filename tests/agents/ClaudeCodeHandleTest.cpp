/*
 * Sends hook events as JSON through ClaudeCode::handle and checks what they leave in the database
 * and what reply they give. The fixture builds a new context for each event from its own members,
 * so a test changes asks, sleep or launched and the next event sees it. Times are seconds after
 * one fixed start, passed in as the present moment, so no result hangs on the real clock. Sessions
 * are then read back through the service and time entries by query.
 */
#include "agents/ClaudeCodeHandle.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agents/AgentRules.hpp"
#include "services/AgentService.hpp"
#include "services/ServicesFixture.hpp"

namespace quib {
namespace {

using testing::at;

// Answers with the same repository for any folder and counts how often it was asked. The count is
// mutable because identity() is const in the interface.
struct FixedResolver final : RepositoryResolving {
    mutable int runs = 0;
    RepositoryIdentity identity(std::string_view) const override {
        ++runs;
        return RepositoryIdentity("github.com/ann/quib", "quib");
    }
};

// The service is built on the app of the base fixture, which is ready first because a base class
// is constructed before the members.
class ClaudeCodeHandleTest : public testing::ServicesTest {
protected:
    AgentSessionService service{app};
    FixedResolver resolver;
    AgentPresence presence = AgentPresence::unknown();
    Instant t0 = at("2026-03-02 10:00:00.000");
    // Whether the agent may be asked to name its work. With this false, a session start gets no
    // reply.
    bool asks = true;
    // The sleep handed over with each event for as long as it is set. A test that sends several
    // events must reset it when the next one should not see it.
    std::optional<InstantRange> sleep;
    std::optional<HookLaunch> launched;  // the hook's launch

    Instant t(double seconds) const { return t0 + AgentRules::span(seconds); }

    // Handles one event as if it arrived the given number of seconds after t0, and returns the
    // hook's reply, which is empty when there is nothing to tell the agent. Inside the body the
    // name event means the parameter and not this method.
    std::string event(ClaudeCode::Event event, const std::string& json, double seconds) {
        ClaudeCode::HandleContext context{service, resolver,     "/usr/bin/quib-cli",
                                          asks,    std::nullopt, presence,
                                          sleep,   {},           launched};
        return ClaudeCode::handle(event, json, context, t(seconds), utc);
    }
    std::string prompt(double seconds, const std::string& text = "fix the parser",
                       const std::string& session = "s1") {
        return event(ClaudeCode::Event::prompt,
                     R"({"session_id":")" + session + R"(","cwd":"/home/ann/quib","prompt":")" +
                         text + "\"}",
                     seconds);
    }
    // An empty source leaves the field out altogether, which is a different input from a source
    // that is an empty string.
    std::string start(const std::string& source, double seconds = 0) {
        std::string field = source.empty() ? "" : R"(,"source":")" + source + "\"";
        return event(ClaudeCode::Event::sessionStart,
                     R"({"session_id":"s1","cwd":"/home/ann/quib")" + field + "}", seconds);
    }
    // Entries made by agents, sorted by start, so front() is the earliest and back() the latest.
    std::vector<TimeEntry> agentEntries() {
        return fetchRecords<TimeEntry>(db(), "\"agentSession\" IS NOT NULL", {}, "\"startedAt\"");
    }
};

TEST_F(ClaudeCodeHandleTest, UnreadablePayloadsAndSubAgentsWriteNothing) {
    sleep = InstantRange{t(-3600), t(-60)};
    std::int64_t before = mark();
    // The last input is complete but for agent_id: an empty value still marks a sub-agent, because
    // being present is what counts. The others are not JSON, not an object, or have no usable
    // session id.
    for (const char* input : {"not json", "[1]", R"({"session_id":""})", R"({"cwd":"/x"})",
                              R"({"session_id":"s1","agent_id":"","prompt":"hi"})"}) {
        EXPECT_EQ(event(ClaudeCode::Event::prompt, input, 0), "") << input;
    }
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_EQ(db().scalarInteger("SELECT COUNT(*) FROM agent_session"), 0);
}

TEST_F(ClaudeCodeHandleTest, APromptWithABrokenCharacterStillRecordsItsTurn) {
    // A JavaScript encoder cuts an emoji in half and writes the lone surrogate as an escape.
    prompt(0, R"(now paste: \ud83d broken emoji, fix the tests)");
    const auto session = service.session("s1");
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->entryId) << "the first prompt opens the session's entry";
    // The stop moves the session to waiting first. Without it the session would already be
    // working, and the next prompt could be lost unnoticed.
    event(ClaudeCode::Event::stop, R"({"session_id":"s1"})", 60);
    ASSERT_EQ(service.session("s1")->state, AgentSessionState::waiting);
    // Three bytes of a four-byte UTF-8 character, sent raw, where the first prompt used an escaped
    // half. The space after \x98 ends the hex escape.
    prompt(120, "\xF0\x9F\x98 raw bytes cut short");
    EXPECT_EQ(service.session("s1")->state, AgentSessionState::working);
    EXPECT_EQ(service.session("s1")->promptedAt, t(120)) << "the second broken prompt counts";
    // The session id is kept as sent or refused: NUL would cut it short into another id.
    std::int64_t before = mark();
    prompt(200, "hi", R"(s1\u0000-other)");
    EXPECT_TRUE(actionsSince(before).empty());
}

TEST_F(ClaudeCodeHandleTest, AdviceAtASessionStartDependsOnItsSource) {
    struct Case {
        const char* source;
        bool asks;
        bool advice;
    };
    // The rows share session s1, which has no to-do since no prompt was sent; that is why "resume"
    // is still advised here. "compact" stays silent even when asking is on, and with asking off
    // there is no advice.
    for (const Case& c : std::vector<Case>{{"", true, true},
                                           {"", false, false},
                                           {"compact", true, false},
                                           {"resume", true, true},
                                           {"startup", true, true},
                                           {"clear", false, false}}) {
        asks = c.asks;
        std::string reply = start(c.source);
        EXPECT_EQ(!reply.empty(), c.advice) << c.source << " " << c.asks;
        if (c.advice) {
            EXPECT_NE(reply.find("\"hookEventName\": \"SessionStart\""), std::string::npos);
        }
    }
}

// The first prompt gave the session its to-do, so a resume has nothing left to name. A startup is
// advised all the same.
TEST_F(ClaudeCodeHandleTest, ResumingASessionWithAToDoGivesNoAdvice) {
    prompt(0);
    ASSERT_TRUE(service.session("s1")->planItemId.has_value());
    EXPECT_EQ(start("resume", 10), "");
    EXPECT_NE(start("startup", 20), "");
}

TEST_F(ClaudeCodeHandleTest, OnlyTheFirstPromptOfAnUnseenSessionIsAdvised) {
    std::string first = prompt(0);
    EXPECT_NE(first.find("\"hookEventName\": \"UserPromptSubmit\""), std::string::npos);
    EXPECT_EQ(prompt(10), "");
    // Both prompts come from the same folder, so the second must take the repository kept with the
    // session and not ask the resolver again.
    EXPECT_EQ(resolver.runs, 1) << "the stored repository serves the same folder";
}

TEST_F(ClaudeCodeHandleTest, TheAdviceListsTheFifteenNewestToDosOldestFirst) {
    // Creates the session, and with it the project that the to-dos below need.
    start("");
    Uuid projectId = *service.session("s1")->projectId;
    // Twenty to-dos, one second apart. The newest fifteen are Task 6 to Task 20, so Task 5 is the
    // first to be left out.
    for (int i = 1; i <= 20; ++i) {
        AgentService(app).todo("Task " + std::to_string(i), projectId, DayKey::today(utc, t0),
                               t(i));
    }
    std::string reply = start("startup", 100);
    // The reply is JSON, so a line break shows up as a backslash and an n, hence the doubled
    // backslash. Task 20 is looked for without it because it is the last line of the advice.
    EXPECT_EQ(reply.find("Task 5\\n"), std::string::npos);
    std::size_t sixth = reply.find("  - Task 6\\n");
    std::size_t last = reply.find("  - Task 20");
    ASSERT_NE(sixth, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(sixth, last);
}

TEST_F(ClaudeCodeHandleTest, APromptTitlesTheToDoButASystemReminderDoesNot) {
    // The leading blanks must not hide the tag. The session is still recorded, but text that the
    // tool itself sent must not become the title of a to-do.
    prompt(0, "  <system-reminder>do things</system-reminder>", "sys");
    EXPECT_FALSE(service.session("sys")->planItemId.has_value());
    prompt(0, "fix the parser", "user");
    std::optional<AgentSession> row = service.session("user");
    ASSERT_TRUE(row->planItemId.has_value());
    EXPECT_EQ(row->titleSource, AgentTitleSource::prompt);
    EXPECT_EQ(agentEntries().back().planItemId, row->planItemId);
}

TEST_F(ClaudeCodeHandleTest, OnlyAnIdlePromptNotificationEndsATurn) {
    prompt(0);
    // A notification of another type leaves the turn running. One with no type, as in the next
    // event, counts as an idle notice and ends it.
    event(ClaudeCode::Event::idle, R"({"session_id":"s1","notification_type":"permission"})", 10);
    EXPECT_EQ(service.session("s1")->state, AgentSessionState::working);
    event(ClaudeCode::Event::idle, R"({"session_id":"s1"})", 20);
    EXPECT_EQ(service.session("s1")->state, AgentSessionState::waiting);
}

// A turn end may arrive after a newer prompt although its hook was launched earlier. Each row
// sends prompts at 0 and 1200 and the turn end at 1201, and varies the launch time. Launched at
// 1199.99 it belongs to the earlier turn and the session stays working; at 1200.01 it ends the
// present one.
TEST_F(ClaudeCodeHandleTest, ATurnEndLaunchedBeforeTheTurnBeganLeavesItWorking) {
    struct Case {
        ClaudeCode::Event event;
        const char* turns;  // the prompt_id of the second prompt and of the turn end
        std::optional<double> launched;
        // The second prompt's launcher, none when unknown; the turn end's is "hook shell".
        const char* promptShell;
        AgentSessionState state;
        const char* why;
    };
    using Event = ClaudeCode::Event;
    const auto working = AgentSessionState::working;
    const auto waiting = AgentSessionState::waiting;
    // Gives each row a session of its own, so no state carries over from the row before.
    int n = 0;
    // A launch at 1190 is 11 seconds old on arrival and is no longer believed, so the turn ends;
    // one at 1195, 6 seconds old, still counts. A matching prompt_id settles the matter whatever
    // the times. So does a shared launcher: when prompt and turn end both come from "hook shell"
    // at 1195, the end was sent after the prompt.
    for (const Case& c : std::vector<Case>{
             {Event::stop, "", 1199.99, nullptr, working, "a Stop sent before the second prompt"},
             {Event::stop, "", 1200.01, nullptr, waiting, "a Stop sent after it is the turn's own"},
             {Event::stop, "", std::nullopt, nullptr, waiting,
              "with no launch known, as it arrives"},
             {Event::stop, "", 1190, nullptr, waiting, "a launcher older than the hook's time-out"},
             {Event::idle, "", 1199, nullptr, working, "an idle notice sent before the prompt"},
             {Event::idle, "", 1300, nullptr, waiting, "an idle notice sent after it"},
             {Event::stop, R"(,"prompt_id":"p2")", 1199, nullptr, waiting,
              "a turn named is that turn"},
             {Event::stop, "", 1195, "hook shell", waiting,
              "a Stop from the shell that sent the prompt came after it"},
             {Event::idle, "", 1195, "hook shell", waiting, "so did an idle notice"},
             {Event::stop, "", 1195, "another shell", working,
              "a Stop from another shell begun before the prompt is an earlier turn's"}}) {
        SCOPED_TRACE(c.why);
        const std::string session = "late" + std::to_string(n++);
        launched.reset();
        prompt(0, "work", session);
        if (c.promptShell) launched = HookLaunch{t(1195), c.promptShell};
        event(Event::prompt,
              R"({"session_id":")" + session + R"(","cwd":"/home/ann/quib","prompt":"more")" +
                  c.turns + "}",
              1200);
        // Clears the prompt's launcher, so a row with no launch time sends its turn end with none.
        launched.reset();
        if (c.launched) launched = HookLaunch{t(*c.launched), "hook shell"};
        event(c.event, R"({"session_id":")" + session + "\"" + c.turns + "}", 1201);
        EXPECT_EQ(service.session(session)->state, c.state);
        // Whether the turn end was taken or ignored, the start of the turn stays that of the
        // second prompt.
        EXPECT_EQ(service.session(session)->turnStartedAt, t(1200));
    }
}

// A stop with background work still going does not end the turn if that work is of a kind that
// counts as the agent working. A workflow does; a shell left running does not.
TEST_F(ClaudeCodeHandleTest, AStopWithWorkflowBackgroundWorkKeepsTheTurnWorking) {
    prompt(0);
    event(ClaudeCode::Event::stop,
          R"({"session_id":"s1","background_tasks":[{"type":"workflow"}]})", 10);
    EXPECT_EQ(service.session("s1")->state, AgentSessionState::working);
    event(ClaudeCode::Event::stop, R"({"session_id":"s1","background_tasks":[{"type":"shell"}]})",
          20);
    EXPECT_EQ(service.session("s1")->state, AgentSessionState::waiting);
}

TEST_F(ClaudeCodeHandleTest, OnlySleepsOfAMinuteEndedBeforeNowAreCut) {
    struct Case {
        double from, to, now;
        std::size_t entries;
    };
    int n = 0;
    // A cut splits the entry in two. 1000 to 1059 is 59 seconds, too short; 1000 to 1060 is
    // exactly a minute and is cut; 1000 to 1200 ends after the present moment of 1100 and is left
    // alone.
    for (const Case& c : std::vector<Case>{{1000, 1059, 1100, 1}, {1000, 1060, 1100, 2},
                                           {1000, 1200, 1100, 1}}) {
        SCOPED_TRACE(n);
        std::string session = "sleep" + std::to_string(n++);
        sleep.reset();
        prompt(0, "work", session);
        sleep = InstantRange{t(c.from), t(c.to)};
        // The event names a session that does not exist, so nothing but the sleep can change the
        // entry. It also shows that a sleep is applied whichever session the event is for.
        event(ClaudeCode::Event::idle, R"({"session_id":"nobody"})", c.now);
        std::size_t count = 0;
        // Entries of earlier rows are still in the database, so just those of this row's session
        // are counted.
        for (const TimeEntry& entry : agentEntries()) count += entry.agentSession == session;
        EXPECT_EQ(count, c.entries);
    }
}

TEST_F(ClaudeCodeHandleTest, ASessionEndClosesTheEntry) {
    prompt(0);
    event(ClaudeCode::Event::sessionEnd, R"({"session_id":"s1"})", 100);
    EXPECT_EQ(agentEntries().front().endedAt, t(100));
    // The session row stays after the end; it just no longer points to an open entry.
    EXPECT_FALSE(service.session("s1")->entryId.has_value());
}

}  // namespace
}  // namespace quib
