// `agent copy` through `run`: the option checks before anything is read, the dry run and the
// copy with their lines, a copy that finds its time covered, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/agent/AgentReviewFixture.hpp"

namespace quib::cli {
namespace {

// The agent's time is recorded on app and copied to Acme's Website, so source and target are
// different projects. Whether a run wrote anything is judged by actionCount() and by the counter
// behind changes.
class AgentCopyCommandTest : public testing::AgentReviewTest {
protected:
    void SetUp() override {
        AgentReviewTest::SetUp();
        app = agentProject(site);
        acme = company("Acme");
        website = project(acme, "Website");
    }
    Project app;
    Company acme;
    Project website;

    // Names the entry by the first eight characters of its id and always aims at Website; the
    // options in `more` come last.
    std::vector<std::string> copyOf(const TimeEntry& entry, std::vector<std::string> more) const {
        std::vector<std::string> arguments = {"agent", "copy", entry.id.text().substr(0, 8), "-p",
                                              "Website"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    // A refusal must print nothing on standard output and leave the action count as it was. The
    // sentence is searched for within standard error, so a part of the message is enough.
    void expectRefused(const std::vector<std::string>& arguments, int code,
                       const std::string& sentence) const {
        const std::size_t before = actionCount();
        const CLIResult result = runAgent(arguments);
        EXPECT_EQ(result.exitCode, code) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_NE(result.standardError.find(sentence), std::string::npos) << result.standardError;
        EXPECT_EQ(actionCount(), before);
    }
};

// DEADBEEF matches no entry. If the lookup came first, these runs would end with code 2 instead of
// 1.
TEST_F(AgentCopyCommandTest, OptionChecksComeBeforeTheEntryIsLookedUp) {
    struct Case {
        std::vector<std::string> options;
        std::string sentence;
    };
    // The second case breaks two rules at once and shows which one is reported: the overlap
    // options are checked before the to-do options. The title of a space and a tab counts as no
    // title.
    const std::vector<Case> cases = {
        {{"--extend", "--parallel"}, "Give --extend or --parallel, not both."},
        {{"--parallel", "--extend", "--todo", "X", "--no-todo"},
         "Give --extend or --parallel, not both."},
        {{"--todo", "X", "--no-todo"}, "Give --todo or --no-todo, not both."},
        {{"--todo", " \t "},
         "--todo names no title; give one, or --no-todo for a copy on no to-do."},
        {{"--row", "--from", "10:00"},
         "--row copies whole entries; it does not take --from or --to."},
        {{"--row", "--to", "10:00"},
         "--row copies whole entries; it does not take --from or --to."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"agent", "copy", "DEADBEEF", "-p", "Website"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        expectRefused(arguments, 1, "error: " + c.sentence);
    }
    // With no clash among the options, the same id reaches the lookup and gives code 2.
    expectRefused({"agent", "copy", "DEADBEEF", "-p", "Website"}, 2, "DEADBEEF");
}

// The bounds must differ: 10:30 to 10:30 is refused just as the reversed 10:40 to 10:20 is.
TEST_F(AgentCopyCommandTest, ToMustBeAfterFrom) {
    const TimeEntry agent = agentEntry(app, at("10:00"), at("11:00"));
    expectRefused(copyOf(agent, {"--from", "10:30", "--to", "10:30"}), 1,
                  "error: --to must be after --from.");
    expectRefused(copyOf(agent, {"--from", "10:40", "--to", "10:20"}), 1,
                  "error: --to must be after --from.");
}

// The agent's hour is 3600 s and the user's own entry from 10:20 to 10:40 covers 1200 s of it.
// That leaves 2400 s, split into two pieces of 1200 s around the covered part.
TEST_F(AgentCopyCommandTest, ExtendAddsOnlyWhatTheProjectDoesNotCover) {
    const PlanItem fix = todo(app, "Fix bug");
    const TimeEntry agent = agentEntry(app, at("10:00"), at("11:00"), fix.id);
    ownEntry(website, at("10:20"), at("10:40"));

    std::size_t before = actionCount();
    EXPECT_EQ(agentOk(copyOf(agent, {"--dry-run"})),
              "Would add 00:40:00 to Acme \u00B7 Website (00:20:00 is already covered).\n"
              "  2024-05-01 10:00 to 10:20  00:20:00\n"
              "  2024-05-01 10:40 to 11:00  00:20:00\n");
    // The plan is listed under pieces while copies stays empty, since nothing is made. startsTimer
    // is absent because the agent's entry has ended.
    const Json dry = agentJson(copyOf(agent, {"--dry-run"}));
    EXPECT_EQ(dry["dryRun"], true);
    EXPECT_EQ(dry["overlap"], "extend");
    EXPECT_EQ(dry["sourceSeconds"], 3600);
    EXPECT_EQ(dry["overlapSeconds"], 1200);
    EXPECT_EQ(dry["coveredSeconds"], 1200);
    EXPECT_EQ(dry["copiedSeconds"], 2400);
    EXPECT_EQ(dry["copies"], Json::array());
    ASSERT_EQ(dry["pieces"].size(), 2u);
    EXPECT_EQ(dry["pieces"][1]["start"], "2024-05-01T10:40:00Z");
    EXPECT_EQ(dry["pieces"][1]["seconds"], 1200);
    EXPECT_FALSE(dry.contains("startsTimer"));
    EXPECT_EQ(actionCount(), before) << "a dry run writes nothing";
    EXPECT_EQ(*changes, 0);

    // No overlap option is given, and the result is the one the dry run called extend. The lines
    // now end with the to-do title, which the dry run does not show.
    EXPECT_EQ(agentOk(copyOf(agent, {})),
              "Copied 00:40:00 to Acme \u00B7 Website in 2 pieces (00:20:00 was already "
              "covered).\n"
              "  2024-05-01 10:00 to 10:20  00:20:00  Fix bug\n"
              "  2024-05-01 10:40 to 11:00  00:20:00  Fix bug\n");
    // Two entries were made, but the run counts as one change.
    EXPECT_EQ(*changes, 1);

    // The two copies and the user's own entry now cover 10:00 to 11:00 without a gap, so nothing
    // is left to add. The run still succeeds and says so in words, apart from the line about the
    // existing copy.
    before = actionCount();
    EXPECT_EQ(agentOk(copyOf(agent, {})),
              "A copy of this agent time already exists on Acme \u00B7 Website.\n"
              "Acme \u00B7 Website already covers that time; nothing was copied. Give --parallel "
              "to add it alongside.\n");
    EXPECT_EQ(actionCount(), before);
    EXPECT_EQ(*changes, 1) << "a copy that makes nothing reports no write";
}

TEST_F(AgentCopyCommandTest, TheCopysJSONListsTheEntriesMadeAndNoDryRunMembers) {
    const TimeEntry agent = agentEntry(app, at("10:00"), at("11:00"));
    const Json made = agentJson(copyOf(agent, {"--no-todo", "--parallel"}));
    EXPECT_FALSE(made.contains("dryRun"));
    EXPECT_FALSE(made.contains("pieces"));
    EXPECT_EQ(made["overlap"], "parallel");
    EXPECT_EQ(made["copiedSeconds"], 3600);
    ASSERT_EQ(made["copies"].size(), 1u);
    EXPECT_EQ(made["copies"][0]["project"], "Website");
    EXPECT_EQ(made["createdTodoIds"], Json::array());
    EXPECT_EQ(made["existingCopies"], Json::array());
}

TEST_F(AgentCopyCommandTest, ABareFromIsATimeOfTheEntrysOwnDay) {
    // The entry lies on the day before the one at() uses by default. A bare 10:30 is taken on the
    // entry's day, and with no --to the copy runs to the entry's end at 11:00, which gives 1800 s.
    const TimeEntry agent = agentEntry(app, at("10:00", "2024-04-30"), at("11:00", "2024-04-30"));
    const Json made = agentJson(copyOf(agent, {"--from", "10:30", "--no-todo"}));
    ASSERT_EQ(made["copies"].size(), 1u);
    EXPECT_EQ(made["copies"][0]["startedAt"], "2024-04-30T10:30:00Z");
    EXPECT_EQ(made["copiedSeconds"], 1800);
}

TEST_F(AgentCopyCommandTest, RefusalsOfTheSourceAndOfARunningEntry) {
    // This entry is the user's own, so it is refused as a source although its id is found.
    const TimeEntry own = ownEntry(website, at("09:00"), at("09:30"));
    expectRefused(copyOf(own, {}), 1,
                  "error: That entry is not agent time. Only an agent's entries are copied this "
                  "way.");

    // An entry without an end is still being recorded. It can be neither laid alongside nor cut,
    // so --parallel and --from are each refused with their own sentence.
    const TimeEntry running = agentEntry(app, at("11:00"), std::nullopt);
    expectRefused(copyOf(running, {"--parallel"}), 1,
                  "error: That agent time is still being recorded, so it is copied with Extend "
                  "only.");
    expectRefused(copyOf(running, {"--from", "11:10"}), 1,
                  "error: That agent time is still being recorded: copy it whole, without --from "
                  "and --to, or a part of it once it stops.");
}

TEST_F(AgentCopyCommandTest, ARunningEntryIsTakenOverAsTheUsersTimer) {
    // The entry began at 11:00 and the plan counts 01:00:00, so the fixture's clock stands at
    // 12:00.
    const TimeEntry running = agentEntry(app, at("11:00"), std::nullopt);
    const std::string dry = agentOk(copyOf(running, {"--dry-run", "--no-todo"}));
    EXPECT_EQ(dry,
              "Would add 01:00:00 to Acme \u00B7 Website.\n"
              "Its last part would run on as your timer until you stop it; the agent's entry "
              "goes on recording.\n");
    // The dry run wrote nothing, so the same entry can now be copied for real. The copy has no
    // endedAt because it runs on as the user's timer.
    const Json made = agentJson(copyOf(running, {"--no-todo"}));
    EXPECT_EQ(made["startsTimer"], true);
    ASSERT_EQ(made["copies"].size(), 1u);
    EXPECT_FALSE(made["copies"][0].contains("endedAt"));
}

}  // namespace
}  // namespace quib::cli
