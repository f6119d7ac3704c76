// `agent event`: the word first, then the runtime's facts once each and in order, then the
// handler; never a word of its own to the agent.
#include <gtest/gtest.h>

#include "cli/commands/agent/AgentCommandsFixture.hpp"

namespace quib::cli {
namespace {

using Calls = std::vector<std::string>;

// The cases drive the command through the fixture: `payload` is the hook input handed to it,
// `calls` logs the runtime facts it reads, and `dataNotices` counts the runs that count as a
// write.
class AgentEvent : public testing::AgentCommandTest {
protected:
    // The id is pasted into the JSON unescaped, so it must hold no quote or backslash.
    std::string start(const std::string& session) const {
        return R"({"session_id":")" + session + R"(","cwd":")" + (root / "work").string() + R"("})";
    }
};

TEST_F(AgentEvent, AnUnknownWordAnswersAtOnceAndReadsNothing) {
    // With a database and a valid payload in place, the zero session count below can only come
    // from the word being refused.
    writable();
    payload = start("s1");
    for (const char* word : {"Stop", "stopped", "", "SESSION-START"}) {
        calls->clear();
        EXPECT_EQ(agent({"agent", "event", word}), (CLIResult{0, "", ""})) << word;
        EXPECT_EQ(*calls, Calls{}) << word;
    }
    // This count is not reset between words, so zero covers all four runs.
    EXPECT_EQ(*dataNotices, 0);
    EXPECT_EQ(count("agent_session"), 0);
}

TEST_F(AgentEvent, AKnownWordReadsEachFactOnceInOrderAndCountsAsAWrite) {
    writable();
    EXPECT_EQ(agent({"agent", "event", "stop"}), (CLIResult{0, "", ""}));
    // Comparing the whole list fails on a repeated read as well as on a changed order.
    EXPECT_EQ(*calls, (Calls{"readInput", "presence", "process", "lastSleep"}));
    EXPECT_EQ(*dataNotices, 1);
    // Empty input records nothing.
    EXPECT_EQ(count("agent_session"), 0);
    EXPECT_EQ(count("time_entry"), 0);
}

TEST_F(AgentEvent, ASubAgentsEventRecordsNothing) {
    writable();
    payload = R"({"session_id":"s1","agent_id":"a1","cwd":"/x","prompt":"hi"})";
    EXPECT_EQ(agent({"agent", "event", "prompt"}), (CLIResult{0, "", ""}));
    EXPECT_EQ(count("agent_session"), 0);
}

TEST_F(AgentEvent, WithoutADatabaseTheHookIsSilentWhileTheRunnerReportsTheFailure) {
    payload = start("s1");
    EXPECT_EQ(agent({"agent", "event", "idle"}), (CLIResult{0, "", ""}));
    // The same arguments take two paths: the hook's swallows the failure and exits 0, while the
    // runner's gives exit code 3 and an error. The empty `calls` shows that neither got as far as
    // reading the input.
    const CLIResult runner = runnerResult({"agent", "event", "idle"});
    EXPECT_EQ(runner.exitCode, 3);
    EXPECT_NE(runner.standardError.find("error: "), std::string::npos) << runner.standardError;
    EXPECT_EQ(*calls, Calls{});
    EXPECT_FALSE(databaseExists());
}

TEST_F(AgentEvent, ASessionStartPrintsTheNamingReplyOnlyWhenAskingIsOnAndNotHeadless) {
    writable();
    payload = start("s1");
    EXPECT_EQ(agent({"agent", "event", "session-start"}), (CLIResult{0, "", ""}));
    // Silence is not a refusal: the session is recorded even though no reply is printed.
    EXPECT_EQ(count("agent_session"), 1);

    ok({"config", "set", "agents.ask-agent-to-name", "on"});
    payload = start("s2");
    const CLIResult asked = agent({"agent", "event", "session-start"});
    EXPECT_EQ(asked.exitCode, 0) << asked.standardError;
    ASSERT_FALSE(asked.standardOutput.empty());
    EXPECT_EQ(asked.standardOutput.back(), '\n');
    const Json reply = parseJson(asked.standardOutput);
    EXPECT_TRUE(reply.contains("hookSpecificOutput")) << asked.standardOutput;
    EXPECT_NE(asked.standardOutput.find("agent todo"), std::string::npos);

    // --json prints the same reply, never wrapped.
    payload = start("s3");
    std::string underJson = ok({"agent", "event", "session-start", "--json"});
    const std::size_t named = underJson.find("s3");
    ASSERT_NE(named, std::string::npos) << underJson;
    // The reply carries the session id, so s3 is turned into s2 before the two outputs are
    // compared byte for byte. Only the first occurrence is replaced.
    underJson.replace(named, 2, "s2");
    EXPECT_EQ(underJson, asked.standardOutput);

    // Asking is still on from above, so the empty output here comes from the entry point alone.
    environment["CLAUDE_CODE_ENTRYPOINT"] = "sdk-ts";
    payload = start("s4");
    EXPECT_EQ(agent({"agent", "event", "session-start"}), (CLIResult{0, "", ""}));
}

}  // namespace
}  // namespace quib::cli
