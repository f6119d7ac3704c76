// `agent install` and `agent remove`: the hooks in the settings file, the agent's company, and
// the sessions ended when the agent no longer reports.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/commands/agent/AgentCommandsFixture.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

// Runs install and remove as whole commands against a scratch settings file and database, then
// checks three things: the printed text or JSON, the hooks left in the file, and the stored
// companies and sessions. Install makes the database when there is none, while remove needs one
// already, so the remove tests either install first or open one with `writable()`. Two settings
// files are in play: the usual one, used when no `--settings` is given, and a second one under
// `tmp`.
class AgentInstall : public testing::AgentCommandTest {
protected:
    fs::path elsewhere() const { return root / "tmp" / "s.json"; }
    void SetUp() override {
        AgentCommandTest::SetUp();
        // Only the folder is made, not the file: install creates the file itself but fails when
        // the folder is missing.
        fs::create_directories(elsewhere().parent_path());
    }
};

TEST_F(AgentInstall, AFreshInstallWritesTheHooksAndMakesTheCompany) {
    const std::string path = elsewhere().string();
    EXPECT_EQ(ok({"agent", "install", "claude", "--settings", path}),
              "Claude now reports to Quib. Its time lands under Claude, apart from yours.\n"
              "Hooks added to " +
                  path + ".\n");
    // Nothing opened a database before this point, so the install itself made it.
    EXPECT_TRUE(databaseExists());
    EXPECT_NE(readSettingsOf(elsewhere()).find(command + " agent event prompt"), std::string::npos);

    // Installing again into the same file succeeds. The whole object is compared, so an extra
    // member such as `archived` would fail here, and the literal id passes only if it comes out
    // the same on every run.
    const Json json = okJson({"agent", "install", "claude", "--settings", path});
    EXPECT_EQ(json, Json({{"agent", "claude"},
                          {"installed", true},
                          {"settings", path},
                          {"company", "Claude"},
                          {"companyId", "0AAB8CC3-63F6-550F-9143-61561DA982E3"}}));
}

// The user's company is "claude" and the agent's would be "Claude": names that differ only in case
// count as the same, so the agent's gets the "(agent)" suffix.
TEST_F(AgentInstall, ACompanyOfTheAgentsNameMakesTheAgentsOwnApart) {
    ok({"company", "add", "claude"});
    const std::string text = ok({"agent", "install", "claude"});
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "Claude now reports to Quib. Its time lands under Claude (agent), apart from yours.");
}

// Installing again does not unarchive the company. The hooks still go in, and the notice comes
// after the path line.
TEST_F(AgentInstall, AnArchivedAgentCompanyIsSaidAndMarked) {
    ok({"agent", "install", "claude"});
    ok({"company", "archive", "Claude"});
    EXPECT_EQ(ok({"agent", "install", "claude"}),
              "Claude now reports to Quib. Its time lands under Claude, apart from yours.\n"
              "Hooks added to " +
                  settingsFile.string() +
                  ".\nClaude is archived, so nothing is recorded until it is unarchived.\n");
    EXPECT_EQ(okJson({"agent", "install", "claude"})["archived"], true);
}

TEST_F(AgentInstall, AnInstallerFailureIsUnavailableAndMakesNoCompany) {
    const fs::path missingFolder = root / "nowhere" / "settings.json";
    const CLIResult result =
        agent({"agent", "install", "claude", "--settings", missingFolder.string()});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("Claude Code's settings folder was not found at"),
              std::string::npos)
        << result.standardError;
    // The count covers every company, so the failed install must not have left one behind under
    // any name.
    auto db = openDatabase();
    EXPECT_EQ(db->writer().queryRow("SELECT COUNT(*) AS n FROM company")->integer("n"), 0);
}

TEST_F(AgentInstall, RemovingRightAfterInstallingTakesTheHooksOut) {
    ok({"agent", "install", "claude"});
    // Kept so the last check can prove that remove rewrote the file.
    const std::string before = readSettings();
    EXPECT_EQ(ok({"agent", "remove", "claude"}),
              "Claude no longer reports to Quib. What it recorded is kept. Sessions already open "
              "go on reporting until they are closed.\n");
    EXPECT_EQ(readSettings().find("agent event"), std::string::npos) << readSettings();
    EXPECT_NE(before, readSettings());
}

TEST_F(AgentInstall, RemovingWhatWasNotInstalledEndsTheSessionsStillRecording) {
    const std::string prefix =
        "Claude was not reporting to Quib from " + settingsFile.string() + "; ";
    // Opens a database first, since remove exits with 3 without one.
    writable();
    EXPECT_EQ(ok({"agent", "remove", "claude"}), prefix + "nothing was changed.\n");

    startSession("s1");
    EXPECT_EQ(ok({"agent", "remove", "claude"}),
              prefix + "what one session was still recording was ended.\n");

    // `ended` is 2 and not 3 below, because s1 was already ended by the previous remove.
    startSession("s2");
    startSession("s3");
    const Json json = okJson({"agent", "remove", "claude"});
    EXPECT_EQ(json, Json({{"agent", "claude"},
                          {"installed", false},
                          {"removed", false},
                          {"settings", settingsFile.string()},
                          {"ended", 2}}));
    EXPECT_EQ(ok({"agent", "remove", "claude"}), prefix + "nothing was changed.\n");
}

// `removed` speaks of the file named by `--settings`, `installed` of whether the agent still
// reports. The usual file keeps its hooks, so the open session is left running and `ended` is 0.
TEST_F(AgentInstall, RemovingFromAProjectFileLeavesSessionsWhileTheUsualFileReports) {
    ok({"agent", "install", "claude"});
    ok({"agent", "install", "claude", "--settings", elsewhere().string()});
    startSession("s1");
    const Json json = okJson({"agent", "remove", "claude", "--settings", elsewhere().string()});
    EXPECT_EQ(json["removed"], true);
    EXPECT_EQ(json["installed"], true);
    EXPECT_EQ(json["ended"], 0);
    EXPECT_EQ(ok({"agent", "list", "--style", "plain"}).find("1 session") != std::string::npos,
              true);
}

TEST_F(AgentInstall, RemoveNeedsADatabaseAndLeavesTheFileAlone) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // command reads it.
    std::ofstream(settingsFile) << "{}";
    const CLIResult result = agent({"agent", "remove", "claude"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(databaseExists());
    EXPECT_EQ(readSettings(), "{}");
}

}  // namespace
}  // namespace quib::cli
