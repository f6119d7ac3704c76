// `agent sessions` and `agent time` through `run`: what is recording now, and the agent time
// of a period with its split, its copies and what still waits to be copied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/agent/AgentReviewFixture.hpp"

namespace quib::cli {
namespace {

using testing::AgentReviewTest;

// Writes sessions and entries through the fixture, runs `agent sessions` or `agent time` at a
// fixed 12:00 on 2024-05-01, and compares the table or JSON. Sessions are driven through
// `AgentSessionService` with chosen times, so elapsed time and state follow from the distance to
// noon. Entries for the time report are mostly inserted directly, with one project made in
// `SetUp`. Listing sessions is not purely a read: it may first end an entry that is due, which the
// change counter and the action count make visible.
class AgentSessionsTest : public AgentReviewTest {};

TEST_F(AgentSessionsTest, NothingRecordingSaysSoAndListsAnEmptyArray) {
    agentProject(site);
    EXPECT_EQ(agentOk({"agent", "sessions"}), "No agent session is recording.\n");
    EXPECT_EQ(agentJson({"agent", "sessions"}), Json::array());
    // The counter goes up when a run tells the app that data changed, so zero shows that this
    // listing wrote nothing.
    EXPECT_EQ(*changes, 0) << "nothing was due to end, so nothing was written";
}

// The turn ended at 10:30 and `now` is 12:00, so after 90 minutes of waiting the entry is due to
// end. The command ends it before listing, which leaves no row, yet the change must still be
// logged and announced.
TEST_F(AgentSessionsTest, AReconcileThatEndsTheLastEntryListsNothingButStillWrites) {
    ASSERT_TRUE(prompted("s1", site, at("10:00")));
    AgentSessionService(writable())
        .turnEnded("s1", false, std::nullopt, AgentPresence::unknown(), at("10:30"));
    // Taken after the prompt and the end of the turn, since those log actions of their own.
    const std::size_t before = actionCount();

    EXPECT_EQ(agentOk({"agent", "sessions"}), "No agent session is recording.\n");
    EXPECT_EQ(*changes, 1);
    EXPECT_GT(actionCount(), before);
    const auto entries = fetchRecords<TimeEntry>(openDatabase()->writer());
    // Still one entry: it was closed in place, neither deleted nor split.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].endedAt.has_value());
}

TEST_F(AgentSessionsTest, RowsShowWorkingWaitingToDoAndLiveCopy) {
    const Company acme = company("Acme");
    const Project website = project(acme, "Website");
    const RepositoryIdentity linked{"github.com/acme/app", "app"};
    ASSERT_TRUE(prompted("s1", site, at("11:30")));
    ASSERT_TRUE(prompted("s2", linked, at("11:40")));
    // The link is dated 11:00, before the session's start at 11:40. It gives s2 a live copy, while
    // s1 in the unlinked repository has none.
    AgentService(writable()).link(linked, website.id, at("11:00"));
    // The turn ended two minutes before `now`, so s2 is still listed as waiting, unlike the
    // session left for 90 minutes in the test above.
    AgentSessionService(writable())
        .turnEnded("s2", false, std::nullopt, AgentPresence::unknown(), at("11:58"));

    // The full text is compared, so column widths count too. Elapsed runs from the start to 12:00
    // and includes waiting: 11:40 gives 00:20:00, although the turn ended at 11:58.
    EXPECT_EQ(agentOk({"agent", "sessions", "--style", "plain"}),
              "Agent   Project  To-do  State    Started   Elapsed  Live copy\n"
              "------  -------  -----  -------  -------  --------  --------------\n"
              "claude  site     \u2014      working  11:30    00:30:00  \u2014\n"
              "claude  app      \u2014      waiting  11:40    00:20:00  Acme \u00B7 Website\n");

    const Json rows = agentJson({"agent", "sessions"});
    ASSERT_EQ(rows.size(), 2u);
    const Json& working = rows[0];
    EXPECT_EQ(working["agent"], "claude");
    EXPECT_EQ(working["session"], "s1");
    EXPECT_EQ(working["state"], "working");
    EXPECT_EQ(working["seconds"], 1800);
    EXPECT_EQ(working["duration"], "00:30:00");
    EXPECT_EQ(working["repository"], "github.com/acme/site");
    EXPECT_EQ(working["startedAt"], "2024-05-01T11:30:00Z");
    // What the table shows as a dash is left out of the JSON altogether.
    for (const char* absent : {"todo", "todoId", "waitingSince", "liveCopy", "titleSource"}) {
        EXPECT_FALSE(working.contains(absent)) << absent;
    }
    const Json& waiting = rows[1];
    EXPECT_EQ(waiting["state"], "waiting");
    EXPECT_EQ(waiting["waitingSince"], "2024-05-01T11:58:00Z");
    EXPECT_EQ(waiting["liveCopy"]["company"], "Acme");
    EXPECT_EQ(waiting["liveCopy"]["companyId"], acme.id.text());
    EXPECT_EQ(waiting["liveCopy"]["project"], "Website");
    EXPECT_EQ(waiting["liveCopy"]["projectId"], website.id.text());
}

TEST_F(AgentSessionsTest, ANamedToDoShowsItsTitleAndSource) {
    ASSERT_TRUE(prompted("s1", site, at("11:00")));
    ASSERT_TRUE(AgentSessionService(writable())
                    .setToDo("s1", "Fix the login", at("11:10"), Calendar::utc()));
    const Json rows = agentJson({"agent", "sessions"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["todo"], "Fix the login");
    EXPECT_TRUE(rows[0].contains("todoId"));
    // The title was set by `setToDo`, so its source is the agent; a session without a to-do has no
    // `titleSource` at all.
    EXPECT_EQ(rows[0]["titleSource"], "agent");
    EXPECT_NE(agentOk({"agent", "sessions", "--style", "plain"}).find("Fix the login"),
              std::string::npos);
}

class AgentTimeTest : public AgentReviewTest {
protected:
    // The base `SetUp` must run first, because it sets `now`, from which `agentProject` derives
    // its creation time. Each test then starts with a project but no entries.
    void SetUp() override {
        AgentReviewTest::SetUp();
        app = agentProject(site);
    }
    Project app;
};

TEST_F(AgentTimeTest, NoAgentTimeNamesThePeriodAndJSONHasZeroSums) {
    EXPECT_EQ(agentOk({"agent", "time", "today"}), "No agent time (Today).\n");
    const Json json = agentJson({"agent", "time", "today"});
    EXPECT_EQ(json["title"], "Today");
    EXPECT_EQ(json["from"], "2024-05-01");
    EXPECT_EQ(json["to"], "2024-05-01");
    EXPECT_EQ(json["entries"], Json::array());
    EXPECT_EQ(json["seconds"], 0);
    EXPECT_EQ(json["uncopiedSeconds"], 0);
    EXPECT_EQ(json["uncopiedDuration"], "00:00:00");
    EXPECT_EQ(json["counted"], false);
    EXPECT_EQ(json["timeZone"], "UTC");
}

// One finished hour with no recorded waiting counts wholly as working, so the three parts add up
// to the Time column: 01:00:00 + 00:00:00 + 00:00:00. Without a copy, the same hour appears again
// as not yet copied.
TEST_F(AgentTimeTest, TheTableSplitsTheTimeAndSaysWhatWaitsToBeCopied) {
    const PlanItem fix = todo(app, "Fix bug");
    agentEntry(app, at("10:00"), at("11:00"), fix.id);
    EXPECT_EQ(agentOk({"agent", "time", "today", "--style", "plain"}),
              "Today: 2024-05-01 to 2024-05-01\n"
              "Start             End        Time   Working  Unattended   Waiting  Project / To-do  "
              "Copied to\n"
              "----------------  -----  --------  --------  ----------  --------  "
              "---------------  ---------\n"
              "2024-05-01 10:00  11:00  01:00:00  01:00:00    00:00:00  00:00:00  "
              "site \u00B7 Fix bug   not yet\n"
              "----------------  -----  --------  --------  ----------  --------  "
              "---------------  ---------\n"
              "1 entry                  01:00:00  01:00:00    00:00:00  00:00:00\n"
              "Not yet copied: 01:00:00\n"
              "Kept apart from Tracked time (agents.count-in-totals is off).\n");
}

TEST_F(AgentTimeTest, SecondsShowOnlyWhenAFinishedEntryIsUnderAMinute) {
    agentEntry(app, at("10:00"), at("11:00"));
    // This entry is just 30 seconds old at 12:00, but it is still running and so does not switch
    // the table to seconds.
    recording(app, at("11:59:30"), "s2");
    const std::string minutes = agentOk({"agent", "time", "today", "--style", "plain"});
    EXPECT_NE(minutes.find("2024-05-01 10:00  11:00 "), std::string::npos) << minutes;
    EXPECT_NE(minutes.find("2024-05-01 11:59  recording"), std::string::npos) << minutes;

    // A finished entry of 45 seconds does switch it, and for the whole table: the 10:00 row is now
    // printed as 10:00:00 as well.
    agentEntry(app, at("11:30:00"), at("11:30:45"), std::nullopt, "s3");
    const std::string seconds = agentOk({"agent", "time", "today", "--style", "plain"});
    EXPECT_NE(seconds.find("2024-05-01 10:00:00  11:00:00 "), std::string::npos) << seconds;
    EXPECT_NE(seconds.find("2024-05-01 11:30:00  11:30:45 "), std::string::npos) << seconds;
    EXPECT_NE(seconds.find("3 entries"), std::string::npos) << seconds;
}

TEST_F(AgentTimeTest, JSONLeavesAbsentMembersOutAndCountsWholeSeconds) {
    // Starts at 11:59:59.600, so it has run 0.4 seconds by noon. The fraction must not reach the
    // JSON, where `seconds` has to be an integer.
    const TimeEntry running = recording(app, at("11:59:59") + std::chrono::milliseconds(600));
    const Json json = agentJson({"agent", "time", "today"});
    ASSERT_EQ(json["entries"].size(), 1u);
    const Json& entry = json["entries"][0];
    EXPECT_EQ(entry["id"], running.id.text());
    EXPECT_EQ(entry["running"], true);
    EXPECT_EQ(entry["agent"], "claude");
    EXPECT_EQ(entry["session"], "s1");
    EXPECT_EQ(entry["copiedTo"], Json::array());
    for (const char* absent : {"endedAt", "todo", "todoId", "startZone"}) {
        EXPECT_FALSE(entry.contains(absent)) << absent;
    }
    // Absent values are omitted and not written as null, which is checked here for whatever keys
    // the entry has.
    for (const auto& item : entry.items()) EXPECT_FALSE(item.value().is_null()) << item.key();
    EXPECT_TRUE(entry["seconds"].is_number_integer());
    EXPECT_EQ(entry["uncopied"], false) << "a running entry waits for nothing yet";
}

// The copies run 10:00 to 10:30 and 10:30 to 11:00 and together cover the agent's hour, so nothing
// is left to copy. The table names their shared target once, while JSON lists both copies.
TEST_F(AgentTimeTest, CopiesAreNamedOnceAndNothingWaits) {
    const Company acme = company("Acme");
    const Project website = project(acme, "Website");
    const TimeEntry agent = agentEntry(app, at("10:00"), at("11:00"));
    for (const char* start : {"10:00", "10:30"}) {
        TimeEntry copy = quib::testing::newEntry(website, at(start),
                                                 at(start) + std::chrono::minutes(30),
                                                 std::nullopt, hereKey(), std::nullopt);
        // This id ties the copy to the agent's entry; without it the hour would still count as not
        // copied.
        copy.copiedFromId = agent.id;
        copy.agent = "claude";
        insert(copy);
    }
    const std::string text = agentOk({"agent", "time", "today", "--ids", "--style", "plain"});
    // `rfind` with position 0 matches at the very start or not at all, so this tests a prefix: the
    // title line, then the Id column that `--ids` puts first.
    EXPECT_EQ(text.rfind("Today: 2024-05-01 to 2024-05-01\nId ", 0), 0u) << text;
    EXPECT_NE(text.find(agent.id.text()), std::string::npos);
    EXPECT_NE(text.find("  Acme \u00B7 Website\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Acme \u00B7 Website, Acme"), std::string::npos) << text;
    EXPECT_EQ(text.find("Not yet copied"), std::string::npos) << text;

    const Json json = agentJson({"agent", "time", "today"});
    EXPECT_EQ(json["entries"][0]["copiedTo"].size(), 2u);
    EXPECT_EQ(json["entries"][0]["copiedTo"][0]["company"], "Acme");
    EXPECT_EQ(json["uncopiedSeconds"], 0);
}

TEST_F(AgentTimeTest, ADayRangeTitlesItselfAndAnEndOnAnotherDayShowsItsDate) {
    // Runs 90 minutes across midnight. Both days lie in the range, so the full 01:30:00 is
    // counted, and the end carries its date because it differs from the start's.
    agentEntry(app, at("23:00", "2024-04-30"), at("00:30"));
    const std::string text = agentOk(
        {"agent", "time", "--from", "2024-04-30", "--to", "2024-05-01", "--style", "plain"});
    EXPECT_EQ(text.rfind("2024-04-30 to 2024-05-01\n", 0), 0u) << text;
    EXPECT_NE(text.find("2024-04-30 23:00  2024-05-01 00:30  01:30:00"), std::string::npos)
        << text;
}

TEST_F(AgentTimeTest, ABadPeriodIsAUsageError) {
    // `today` already names a period, so adding `--from` is a conflict. It must fail with nothing
    // on standard output.
    const CLIResult result = runAgent({"agent", "time", "today", "--from", "2024-04-01"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, "");
}

}  // namespace
}  // namespace quib::cli
