// The agent group itself, and the two helpers its verbs share: naming an agent and choosing
// the settings file the installer works on.
#include <gtest/gtest.h>

#include "cli/commands/agent/AgentCommandsFixture.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/lookup/AgentCommand.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

class AgentGroup : public testing::AgentCommandTest {
protected:
    // A context on no database, with this fixture's runtime and environment.
    CLIContext context() const {
        // The null first argument stands for the missing database, so a helper called with this
        // context has to work from the environment and runtime alone.
        CLIContext made(nullptr, false, now, Calendar("UTC"), std::nullopt, std::nullopt,
                        std::nullopt, Branding());
        made.environment = environment;
        made.agentRuntime = runtime();
        return made;
    }
};

TEST_F(AgentGroup, TheGroupAloneItsAliasAndListPrintTheSameTable) {
    writable();
    const std::string listed = ok({"agent", "list"});
    EXPECT_NE(listed.find("claude"), std::string::npos) << listed;
    // The whole text is compared, so any difference in columns, order or spacing between the three
    // spellings fails.
    EXPECT_EQ(ok({"agent"}), listed);
    EXPECT_EQ(ok({"agents"}), listed);
}

TEST_F(AgentGroup, HelpShowsTheDiscussionAndHidesEvent) {
    const std::string help = ok({"agent", "--help"});
    EXPECT_NE(help.find("quib-cli agent [<subcommand>]"), std::string::npos) << help;
    EXPECT_NE(help.find("With no verb it lists the agents."), std::string::npos) << help;
    EXPECT_NE(help.find("  quib-cli agent ignore ~/code/scratch     # never record here"),
              std::string::npos)
        << help;
    // The summary of `event` must be absent here, although the verb itself still runs when called.
    EXPECT_EQ(help.find("Report what a session did"), std::string::npos) << help;
}

TEST_F(AgentGroup, AnAgentIsFoundByIdOrNameInAnyCaseWithBlanksAround) {
    // The last spelling ends in a newline, so trimming has to cover more than spaces.
    for (const char* typed : {"claude", "Claude", " Claude ", "CLAUDE\n"}) {
        EXPECT_EQ(AgentCommand::agent(typed), Agent::claude()) << typed;
    }
    // The error is caught rather than merely expected, because its kind, message, candidates and
    // exit code are each checked. `FAIL` leaves the test if nothing is thrown.
    try {
        AgentCommand::agent("Robot");
        FAIL() << "an unknown agent was found";
    } catch (const CLIError& error) {
        EXPECT_EQ(error.kind(), CLIError::Case::invalid);
        EXPECT_EQ(error.message(), "No agent is called \"Robot\". Quib knows:");
        // The known agents travel beside the message, which ends at the colon; the next test
        // checks that the printed error holds both.
        EXPECT_EQ(error.candidates(), std::vector<std::string>{"claude"});
        EXPECT_EQ(error.exitCode(), 1);
    }
}

TEST_F(AgentGroup, AnUnknownAgentIsRefusedWithTheKnownOnes) {
    const CLIResult result = agent({"agent", "install", "robot"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("No agent is called \"robot\". Quib knows:"),
              std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find("claude"), std::string::npos);
    // The name is refused before the installer touches the disk, so a mistyped agent leaves no
    // settings file behind.
    EXPECT_FALSE(fs::exists(settingsFile));
}

TEST_F(AgentGroup, TheSettingsFileIsTheTypedOneResolvedOrTheUsualOne) {
    const CLIContext c = context();
    const fs::path home = root / "home";
    const fs::path work = root / "work";
    struct Case {
        std::optional<std::string> typed;
        fs::path expected;
    };
    // A leading ~ is replaced by the home folder and a relative path starts at the work folder.
    // Dots are folded away: ./a/../b/s.json becomes work/b/s.json. Paths compare element by
    // element, so a leftover .. would fail. An absolute path stays as typed.
    for (const Case& each : std::vector<Case>{
             {std::nullopt, settingsFile},
             {"~/s.json", home / "s.json"},
             {"../s.json", root / "s.json"},
             {"./a/../b/s.json", work / "b" / "s.json"},
             {"/etc/x/s.json", "/etc/x/s.json"},
         }) {
        const ClaudeCode::Installer made = AgentCommand::installer(c, each.typed);
        EXPECT_EQ(made.settingsURL, each.expected) << each.typed.value_or("(none)");
        // The hook command does not depend on which settings file was chosen.
        EXPECT_EQ(made.command, command);
    }
}

TEST_F(AgentGroup, ABlankSettingsOrNoLookupIsRefused) {
    // Blanks count as no name and do not fall back to the usual file. That is a mistake in the
    // arguments, with exit code 1, whereas the missing lookup below gives 3.
    const CLIResult blank = agent({"agent", "install", "claude", "--settings", "   "});
    EXPECT_EQ(blank.exitCode, 1);
    EXPECT_NE(blank.standardError.find("--settings names no file."), std::string::npos)
        << blank.standardError;

    // Without `--settings` the path has to come from the runtime's lookup, which this switches
    // off.
    hasSettingsLookup = false;
    const CLIResult nowhere = agent({"agent", "install", "claude"});
    EXPECT_EQ(nowhere.exitCode, 3);
    EXPECT_NE(nowhere.standardError.find(
                  "Claude Code's settings file cannot be found here; name it with --settings."),
              std::string::npos)
        << nowhere.standardError;
    // A context made without a runtime has no lookup either.
    CLIContext bare(nullptr, false, now, Calendar("UTC"), std::nullopt, std::nullopt, std::nullopt,
                    Branding());
    // The helper is called directly because `context()` would supply a runtime; `bare` has none,
    // and the call must throw a `CLIError` rather than use an empty lookup.
    EXPECT_THROW(AgentCommand::installer(bare, std::nullopt), CLIError);
}

}  // namespace
}  // namespace quib::cli
