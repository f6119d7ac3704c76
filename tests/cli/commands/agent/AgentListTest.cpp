// `agent list`: whether each agent reports, its company, its sessions and its time today.
#include <gtest/gtest.h>

#include "actionlog/ActionScope.hpp"
#include "cli/commands/agent/AgentCommandsFixture.hpp"
#include "services/AgentService.hpp"
#include "services/ServicesFixture.hpp"

namespace quib::cli {
namespace {

using quib::testing::at;

// Puts the database into a known state, through command lines such as `agent install` or by direct
// inserts, then checks what `agent list` reports as a plain table and as JSON. The tests share the
// fixture's state: `command` is set before an install, `now` fixes where today begins and ends,
// and `settingsFile` is expected back in the output. JSON leaves out what does not apply, so
// several checks ask whether a key is present and not what it holds. The helper writes entries
// straight to the database, which lets a test choose a start time.
class AgentList : public testing::AgentCommandTest {
protected:
    // Leaves `endedAt` unset, so the entry is still running and its time reaches up to the
    // fixture's `now`. The insert runs inside an action scope within a write, the same pattern the
    // other fixtures use for records.
    void addEntry(const Uuid& projectId, Instant start) const {
        auto app = writable();
        Database& db = app->writer();
        TimeEntry entry;
        entry.id = Uuid::random();
        entry.projectId = projectId;
        entry.startedAt = start;
        entry.createdAt = entry.updatedAt = start;
        app->write([&] {
            ActionScope::scope(db, ActionKind::entryStart, [&] { insertRecord(db, entry); });
        });
    }
};

TEST_F(AgentList, AFreshDatabaseShowsNothingInstalledAndNoTime) {
    writable();
    const std::string text = ok({"agent", "list", "--style", "plain"});
    EXPECT_NE(text.find("claude"), std::string::npos) << text;
    EXPECT_NE(text.find("not installed"), std::string::npos) << text;
    EXPECT_NE(text.find("\u2014"), std::string::npos) << text;
    EXPECT_NE(text.find("00:00:00"), std::string::npos) << text;
    // Comparing the whole array also proves that `company`, `companyId`, `command` and `archived`
    // are absent while nothing is installed.
    EXPECT_EQ(okJson({"agent", "list"}), Json::array({Json({{"agent", "claude"},
                                                            {"name", "Claude"},
                                                            {"installed", false},
                                                            {"settings", settingsFile.string()},
                                                            {"sessions", 0},
                                                            {"todaySeconds", 0},
                                                            {"todayDuration", "00:00:00"}})}));
    // Without a lookup there is no file to name.
    hasSettingsLookup = false;
    EXPECT_FALSE(okJson({"agent", "list"})[0].contains("settings"));
}

TEST_F(AgentList, HooksThatRunAMissingProgramAreMarked) {
    struct Case {
        std::string command;
        std::string reports;
        bool missing;
    };
    // The first command is a full path into a folder the test does not create, so the program is
    // missing. The second is a bare name without a path and is expected to carry no mark.
    for (const Case& each : std::vector<Case>{
             {(root / "gone" / "quib-cli").string(), "installed, quib-cli missing", true},
             {"quib-cli", "installed", false},
         }) {
        command = each.command;
        ok({"agent", "install", "claude"});
        const std::string text = ok({"agent", "list", "--style", "plain"});
        EXPECT_NE(text.find(each.reports), std::string::npos) << text;
        const Json row = okJson({"agent", "list"})[0];
        EXPECT_EQ(row["installed"], true);
        EXPECT_EQ(row["command"], each.command);
        // `commandMissing` is left out when the program is not missing, so its presence is what is
        // compared, not a true or false value.
        EXPECT_EQ(row.contains("commandMissing"), each.missing) << row.dump();
        EXPECT_EQ(row["company"], "Claude");
        // The id is a literal and must match in both rounds, so installing again after a removal
        // has to give the same company id.
        EXPECT_EQ(row["companyId"], "0AAB8CC3-63F6-550F-9143-61561DA982E3");
        EXPECT_FALSE(row.contains("archived"));
        // Removing the hooks lets the next round's install start from nothing and write its own
        // command.
        ok({"agent", "remove", "claude"});
    }
}

TEST_F(AgentList, SessionsRecordingNowAreCounted) {
    startSession("s1");
    EXPECT_NE(ok({"agent", "list", "--style", "plain"}).find("1 session"), std::string::npos);
    startSession("s2");
    EXPECT_NE(ok({"agent", "list", "--style", "plain"}).find("2 sessions"), std::string::npos);
    EXPECT_EQ(okJson({"agent", "list"})[0]["sessions"], 2);
}

// With `now` at 00:30, the agent entry begun at 23:00 has run 90 minutes, but just the 30 after
// midnight fall in today: 1800 seconds. The Website entry also covers 00:00 to 00:30 and belongs
// to no agent; counting it would give 3600.
TEST_F(AgentList, TodayCountsTheAgentsTimeInsideTodayOnly) {
    now = at("2024-05-01 00:30:00.000");
    const Project project = [&] {
        auto app = writable();
        AgentService service(app);
        service.ensureCompany(Agent::claude(), now);
        return service.project(Agent::claude(), RepositoryIdentity("github.com/ann/quib", "quib"),
                               now);
    }();
    addEntry(project.id, at("2024-04-30 23:00:00.000"));
    ok({"company", "add", "Acme"});
    ok({"project", "add", "Website", "-c", "Acme"});
    // The project was made by a command line, so its id is looked up by name for the direct insert
    // that follows.
    const Uuid website = openDatabase()
                             ->writer()
                             .queryRow("SELECT id FROM project WHERE name = 'Website'")
                             ->uuid("id");
    addEntry(website, at("2024-05-01 00:00:00.000"));

    const Json row = okJson({"agent", "list"})[0];
    EXPECT_EQ(row["todaySeconds"], 1800);
    EXPECT_EQ(row["todayDuration"], "00:30:00");
    EXPECT_NE(ok({"agent", "list", "--style", "plain"}).find("00:30:00"), std::string::npos);
}

TEST_F(AgentList, AnArchivedCompanyIsMarked) {
    ok({"agent", "install", "claude"});
    ok({"company", "archive", "Claude"});
    EXPECT_NE(ok({"agent", "list", "--style", "plain"}).find("Claude (archived)"),
              std::string::npos);
    EXPECT_EQ(okJson({"agent", "list"})[0]["archived"], true);
}

}  // namespace
}  // namespace quib::cli
