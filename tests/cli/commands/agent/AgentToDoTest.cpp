// `agent todo`: the agent names its session's work, or lists the to-dos it may reuse; quiet
// for sessions Quib does not record.
#include <gtest/gtest.h>

#include "cli/commands/agent/AgentCommandsFixture.hpp"
#include "services/AgentService.hpp"

namespace quib::cli {
namespace {

class AgentToDo : public testing::AgentCommandTest {
protected:
    // The session must have been started already, since the row is used without checking that it
    // exists.
    Uuid projectOf(const std::string& session) const {
        return openDatabase()
            ->writer()
            .queryRow("SELECT projectId FROM agent_session WHERE session = ?",
                      {columnValue(session)})
            ->uuid("projectId");
    }
    void addToDo(const std::string& title, const Uuid& projectId, Instant at) const {
        AgentService(writable()).todo(title, projectId, DayKey::today(Calendar("UTC"), at), at);
    }
};

TEST_F(AgentToDo, NamingASessionsWorkPrintsTheCleanedTitle) {
    startSession("S");
    // Cleaning trims both ends and turns the inner tab and newline into spaces, so the title
    // prints on one line.
    EXPECT_EQ(ok({"agent", "todo", "  Fix\tthe\nbug  ", "--session", "S"}),
              "Recording on: Fix the bug\n");
    const Json json = okJson({"agent", "todo", "Second", "--session", "S"});
    EXPECT_EQ(json["session"], "S");
    EXPECT_EQ(json["todo"], "Second");
    EXPECT_EQ(json["projectId"], projectOf("S").text());
    EXPECT_TRUE(json.contains("todoId"));
    EXPECT_FALSE(json.contains("todos"));
}

TEST_F(AgentToDo, AnUnknownSessionIsQuiet) {
    writable();
    EXPECT_EQ(agent({"agent", "todo", "Fix", "--session", "nobody"}), (CLIResult{0, "", ""}));
    EXPECT_EQ(okJson({"agent", "todo", "Fix", "--session", "nobody"}),
              Json({{"session", "nobody"}}));
    // An id that begins with a dash is given attached.
    EXPECT_EQ(okJson({"agent", "todo", "--session=-x1"}), Json({{"session", "-x1"}}));
    // Neither the named title nor the listing for an unknown session may leave a to-do behind.
    EXPECT_EQ(count("plan_item"), 0);
}

TEST_F(AgentToDo, ABlankTitleListsTheOpenToDosOldestFirstAndWritesNothing) {
    startSession("S");
    const Uuid project = projectOf("S");
    // The first prompt named the session's work already.
    EXPECT_EQ(ok({"agent", "todo", "   ", "--session", "S"}), "fix the parser\n");
    EXPECT_EQ(okJson({"agent", "todo", "--session", "S"}),
              Json({{"session", "S"},
                    {"projectId", project.text()},
                    {"todos", Json::array({"fix the parser"})}}));

    // One to-do is a minute older than `now` and the next a single millisecond newer, so the order
    // depends on creation time down to the millisecond. The session's own to-do belongs between
    // them.
    addToDo("Older", project, now - Milliseconds(60000));
    addToDo("Newer", project, now + Milliseconds(1));
    // Counted after the to-dos are added, so the comparisons below cover the two listings alone.
    const int before = *dataNotices;
    const std::size_t actionsBefore = actions().size();
    EXPECT_EQ(ok({"agent", "todo", " \n ", "--session", "S"}), "Older\nfix the parser\nNewer\n");
    EXPECT_EQ(okJson({"agent", "todo", "--session", "S"})["todos"],
              Json::array({"Older", "fix the parser", "Newer"}));
    EXPECT_EQ(*dataNotices, before);
    EXPECT_EQ(actions().size(), actionsBefore);
}

// Control characters are not blank, so this is not taken as a request for the list, yet nothing
// remains of them after cleaning. The runner reports that as an error, and `agent` stays silent
// with exit code 0.
TEST_F(AgentToDo, ATitleThatCleansToNothingIsSilentWhileTheRunnerRefusesIt) {
    startSession("S");
    const std::vector<std::string> line = {"agent", "todo", "\x01\x02", "--session", "S"};
    EXPECT_EQ(agent(line), (CLIResult{0, "", ""}));
    const CLIResult runner = runnerResult(line);
    EXPECT_EQ(runner.exitCode, 1);
    EXPECT_EQ(runner.standardError, "error: A title is required.\n");
}

// No session is started here, so the database does not exist. The runner fails with 3, `agent`
// stays quiet, and neither may create the file.
TEST_F(AgentToDo, NeverCreatesTheDatabase) {
    EXPECT_EQ(agent({"agent", "todo", "Fix", "--session", "S"}), (CLIResult{0, "", ""}));
    EXPECT_EQ(runnerResult({"agent", "todo", "Fix", "--session", "S"}).exitCode, 3);
    EXPECT_FALSE(databaseExists());
}

}  // namespace
}  // namespace quib::cli
