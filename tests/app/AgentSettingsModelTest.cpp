/*
 * Drives the agent settings model against a settings file in a temporary folder, a test database,
 * a hand-run task loop and an in-process notification center. Tests write the settings file and
 * seed rows first, then call make(), since the model reads both while it is built. Database
 * changes made later reach the repository rows once settle() has run the loop. The hooks' state is
 * read again by refresh(), by setRecording() or after a change notice. Tests often plant a last
 * error beforehand, so that its clearing or survival shows how far a call went.
 */
#include "app/AgentSettingsModel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/DistributedNotifications.hpp"
#include "services/ChangeNotification.hpp"
#include "services/ServicesFixture.hpp"
#include "settings/TempFolder.hpp"

namespace quib::testing {
namespace {

namespace fs = std::filesystem;

class AgentSettingsModelTest : public ServicesTest {
protected:
    TempFolder folder;
    Instant now = at("2025-03-10 12:00:00.000");
    const Agent& claude = Agent::claude();
    // Queued work waits here until settle() runs it, so a test can look at the model both before
    // and after a delivery.
    std::shared_ptr<ManualTaskRunner> loop = std::make_shared<ManualTaskRunner>(now);
    std::shared_ptr<InProcessNotificationCenter> center =
        std::make_shared<InProcessNotificationCenter>();
    std::shared_ptr<AgentSettingsModel> model;
    LevelNames names = LevelNames::freelancer();
    // Paths that count as executable. Empty at first, so an installed command is reported as
    // missing until a test adds its path.
    std::vector<std::string> executables;

    fs::path settings() const { return folder / "settings.json"; }
    // A complete set of arguments; tests change one field to reach the case they need. Passing
    // std::nullopt as the command stands for a Quib that cannot locate its own tool.
    AgentSettingsModel::Arguments arguments(
        std::optional<std::string> command = "/opt/quib/quib-cli") {
        AgentSettingsModel::Arguments given;
        given.db = app;
        given.settingsURL = settings();
        given.command = std::move(command);
        given.unavailableReason = "No settings file here.";
        given.noCommandReason = "Quib cannot find its command.";
        // Captures the fixture rather than a copy of the list, so a path added after make() is
        // seen at the next refresh.
        given.isExecutable = [this](const std::string& path) {
            return std::find(executables.begin(), executables.end(), path) != executables.end();
        };
        given.followsOtherProcesses = true;
        given.loop = loop;
        given.notifications = center;
        return given;
    }
    // May be called again within a test: the new model takes the place of the former one and
    // starts from the present file and database.
    void make(AgentSettingsModel::Arguments given) {
        model = AgentSettingsModel::make(std::move(given));
    }
    void make() { make(arguments()); }
    void settle() { loop->runAll(); }

    Company agentCompany(const std::string& name = "Claude", std::int64_t order = 0) {
        return seedCompany(name, "USD", "claude", order);
    }
    // An agent project for a repository, so it is listed.
    Project repository(const std::string& key, const std::string& name) {
        return AgentService(app).project(claude, RepositoryIdentity(key, name), now);
    }
    // Throws on an unknown key, so a repository that is not listed fails the test and names the
    // key.
    const AgentRepositoryRow& row(const std::string& key) const {
        for (const AgentRepositoryRow& r : model->repositories())
            if (r.id() == key) return r;
        throw std::runtime_error("no row " + key);
    }
    // Asks a separate installer to read the file, so the answer does not depend on what the model
    // believes.
    bool installed() const {
        return ClaudeCode::Installer(settings(), "/opt/quib/quib-cli").isInstalled();
    }
};

TEST_F(AgentSettingsModelTest, StartUpCarriesTheAgentsCompanyAndTheHooksState) {
    const Company first = agentCompany("Claude", 0);
    // Two companies belong to the same agent. The state must carry the one with order 0, not this
    // one with order 1.
    agentCompany("Another Claude", 1);
    TempFolder::write(settings(), "{}\n");
    make();
    ASSERT_EQ(model->agents().size(), Agent::all().size());
    const std::optional<AgentSwitchState> state = model->state(claude);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isOn);
    EXPECT_EQ(state->company, first);
    EXPECT_TRUE(model->isAvailable());
    EXPECT_EQ(model->settingsPath(), settings());
    // The arguments do contain a reason text, but it is passed on only when there is no settings
    // file to work with.
    EXPECT_FALSE(model->unavailableReason());

    AgentSettingsModel::Arguments none = arguments();
    none.settingsURL.reset();
    make(none);
    EXPECT_FALSE(model->isAvailable());
    EXPECT_EQ(model->unavailableReason(), "No settings file here.");
    EXPECT_FALSE(model->settingsPath());
}

TEST_F(AgentSettingsModelTest, ChoicesAndTargetsLeaveOutAgentsArchivedAndVanishedProjects) {
    const Company acme = seedCompany("Acme", "USD", std::nullopt, 1);
    const Project site = seedProject(acme, "Site");
    const Project old = seedProject(acme, "Old");
    const Company shelved = seedCompany("Shelved", "USD", std::nullopt, 2);
    const Project shelf = seedProject(shelved, "Shelf");
    const Company bare = seedCompany("Bare", "USD", std::nullopt, 3);
    // Bare's only project is archived, so its group would be empty and must not be offered.
    Project gone = newProject(bare, "Gone", BillingType::hourly, 0);
    gone.isArchived = true;
    seed(gone);

    const Project agentOwn = repository("github.com/me/agent", "agent");
    repository("github.com/me/site", "site");
    repository("github.com/me/old", "old");
    repository("github.com/me/shelf", "shelf");
    repository("github.com/me/lost", "lost");
    repository("github.com/me/own", "own");
    repository("github.com/me/quiet", "quiet");
    // The links go through the service while their targets are still open; archiving comes
    // afterwards, because linking to an archived project is refused.
    const AgentService service(app);
    service.link(RepositoryIdentity("github.com/me/site", "site"), site.id, now);
    service.link(RepositoryIdentity("github.com/me/old", "old"), old.id, now);
    service.link(RepositoryIdentity("github.com/me/shelf", "shelf"), shelf.id, now);
    service.link(RepositoryIdentity("github.com/me/lost", "lost"), site.id, now);
    // A link whose project went without the rule going with it (as a sync can leave one).
    db().executeScript("PRAGMA foreign_keys = OFF");
    // The random id matches no project. The foreign key would reject it, so enforcement is off for
    // this one statement.
    db().execute("UPDATE repository_link SET projectId = ? WHERE repository = ?",
                 {columnValue(Uuid::random()), std::string("github.com/me/lost")});
    db().executeScript("PRAGMA foreign_keys = ON");
    // Enforcement can be back on here, since the agent's own project does exist.
    db().execute("UPDATE repository_link SET projectId = ? WHERE repository = ?",
                 {columnValue(agentOwn.id), std::string("github.com/me/site")});
    service.link(RepositoryIdentity("github.com/me/own", "own"), site.id, now);
    service.link(RepositoryIdentity("github.com/me/quiet", "quiet"), site.id, now);
    // Ignoring comes after linking, so the ignore has to win: the row below shows neither target
    // nor project id.
    service.ignore(RepositoryIdentity("github.com/me/quiet", "quiet"), now);
    // Archived after they were linked.
    db().execute("UPDATE project SET isArchived = 1 WHERE id = ?", {columnValue(old.id)});
    db().execute("UPDATE company SET isArchived = 1 WHERE id = ?", {columnValue(shelved.id)});
    TempFolder::write(settings(), "{}\n");
    make();

    ASSERT_EQ(model->choices().size(), 1U);  // Acme alone: no agent, archived or empty group
    EXPECT_EQ(model->choices()[0].companyName, "Acme");
    ASSERT_EQ(model->choices()[0].choices.size(), 1U);
    EXPECT_EQ(model->choices()[0].choices[0].label(), "Acme / Site");

    EXPECT_EQ(row("github.com/me/own").projectId(), site.id);
    ASSERT_TRUE(row("github.com/me/old").target);
    // An archived target stays visible on its row with its flag, even though the choices above
    // leave the same project out.
    EXPECT_TRUE(row("github.com/me/old").target->isArchived);
    ASSERT_TRUE(row("github.com/me/shelf").target);
    EXPECT_TRUE(row("github.com/me/shelf").target->isArchived);
    EXPECT_FALSE(row("github.com/me/lost").target);
    EXPECT_FALSE(row("github.com/me/lost").projectId());
    EXPECT_FALSE(row("github.com/me/site").target);  // an agent's own project
    EXPECT_TRUE(row("github.com/me/quiet").isIgnored());
    EXPECT_FALSE(row("github.com/me/quiet").target);
    EXPECT_FALSE(row("github.com/me/quiet").projectId());
}

TEST_F(AgentSettingsModelTest, TurningRecordingOnInstallsEnsuresAndClears) {
    TempFolder::write(settings(), "{}\n");
    make();
    // A leftover message, so that a successful install can be seen to clear it.
    model->setLastError("old");
    model->setRecording(claude, true, names, now);
    EXPECT_TRUE(installed());
    EXPECT_FALSE(model->lastError());
    const AgentSwitchState state = *model->state(claude);
    EXPECT_TRUE(state.isOn);
    EXPECT_EQ(state.command, "/opt/quib/quib-cli");
    EXPECT_TRUE(state.commandIsMissing);  // the test's executable list is empty
    // Being on is not enough to count as recording: the hooks are installed, but their command
    // cannot be run yet.
    EXPECT_FALSE(state.isRecording());
    ASSERT_TRUE(state.company);
    EXPECT_EQ(state.company->agent, "claude");

    executables.push_back("/opt/quib/quib-cli");
    model->refresh();
    EXPECT_TRUE(model->state(claude)->isRecording());

    // Already on: only the company is ensured, and an earlier failure stays.
    db().execute("DELETE FROM company");
    model->setLastError("kept");
    model->setRecording(claude, true, names, now);
    EXPECT_EQ(model->lastError(), "kept");
    EXPECT_EQ(count("company"), 1);
}

TEST_F(AgentSettingsModelTest, WithoutACommandNothingIsWrittenAndTheReasonShows) {
    TempFolder::write(settings(), "{}\n");
    make(arguments(std::nullopt));
    // Taken before the call and compared after it, to show that a refusal leaves the database
    // untouched.
    const std::int64_t before = mark();
    model->setRecording(claude, true, names, now);
    EXPECT_EQ(model->lastError(), "Quib cannot find its command.");
    EXPECT_FALSE(ClaudeCode::Installer(settings(), "quib-cli").isInstalled());
    EXPECT_EQ(mark(), before);
}

TEST_F(AgentSettingsModelTest, OtherAgentsAndNoSettingsFileChangeNothing) {
    TempFolder::write(settings(), "{}\n");
    make();
    model->setLastError("kept");
    // An agent other than Claude. The kept message shows that the call returns before it clears
    // errors or touches the file.
    const Agent other{"other", "Other", "#000000", "#000000", "Other"};
    model->setRecording(other, true, names, now);
    EXPECT_EQ(model->lastError(), "kept");
    EXPECT_FALSE(installed());

    AgentSettingsModel::Arguments none = arguments();
    none.settingsURL.reset();
    make(none);
    model->setLastError("kept");
    model->setRecording(claude, true, names, now);
    EXPECT_EQ(model->lastError(), "kept");
    EXPECT_EQ(count("company"), 0);
}

TEST_F(AgentSettingsModelTest, TurningOffEndsSessionsEvenWithoutHooksAndFailuresAreWorded) {
    TempFolder::write(settings(), "{}\n");
    make();
    model->setLastError("old");
    // No hooks were installed, yet the call still succeeds and clears the old message.
    model->setRecording(claude, false, names, now);
    EXPECT_FALSE(model->lastError());
    EXPECT_FALSE(model->state(claude)->isOn);

    // A settings file that is no object: the installer's own sentence.
    TempFolder::write(settings(), "[]\n");
    model->setRecording(claude, true, names, now);
    ASSERT_TRUE(model->lastError());
    EXPECT_NE(model->lastError()->find(settings().string()), std::string::npos);
    EXPECT_EQ(count("company"), 0);
}

TEST_F(AgentSettingsModelTest, LinkUnlinkAndIgnoreWaitForTheObservation) {
    const Company acme = seedCompany("Acme");
    const Project site = seedProject(acme, "Site");
    Project archived = newProject(acme, "Old", BillingType::hourly, 0);
    archived.isArchived = true;
    seed(archived);
    repository("github.com/me/app", "app");
    TempFolder::write(settings(), "{}\n");
    make();

    model->link("github.com/me/app", site.id, names, now);
    EXPECT_FALSE(model->lastError());
    EXPECT_FALSE(row("github.com/me/app").projectId());  // not before the next catalogue
    settle();
    EXPECT_EQ(row("github.com/me/app").projectId(), site.id);

    // Un-ignoring a linked repository keeps its link.
    const std::int64_t before = mark();
    model->setIgnored("github.com/me/app", false, names, now);
    EXPECT_EQ(mark(), before);
    // The ignore takes the place of the link. Lifting it afterwards leaves no rule at all; the
    // earlier link does not come back.
    model->setIgnored("github.com/me/app", true, names, now);
    settle();
    EXPECT_TRUE(row("github.com/me/app").isIgnored());
    model->setIgnored("github.com/me/app", false, names, now);
    settle();
    EXPECT_FALSE(row("github.com/me/app").isIgnored());
    EXPECT_FALSE(AgentService(app).rule("github.com/me/app"));
    model->setIgnored("github.com/me/app", false, names, now);  // no rule: nothing written
    EXPECT_EQ(count("repository_link"), 0);

    // An archived project is refused as a target, and so is an id that belongs to no project.
    model->link("github.com/me/app", archived.id, names, now);
    ASSERT_TRUE(model->lastError());
    model->link("github.com/me/app", Uuid::random(), names, now);
    ASSERT_TRUE(model->lastError());
    const std::string refused = *model->lastError();
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    model->link("github.com/me/app", Uuid::random(), creator, now);
    EXPECT_NE(*model->lastError(), refused);  // worded with the level names
    // There is no rule left to remove. That is no failure, and the refusal's message is cleared.
    model->unlink("github.com/me/app", names);
    EXPECT_FALSE(model->lastError());
}

TEST_F(AgentSettingsModelTest, IdentitiesOfKeysWithoutARow) {
    TempFolder::write(settings(), "{}\n");
    repository("github.com/me/app", "Named App");
    make();
    // A listed repository gives its stored name. Otherwise the name is the last part of the key
    // without trailing slashes: "github.com/me/tool/" gives "tool" and "a//" gives "a". With "/"
    // nothing remains, so the key itself serves as the name.
    const struct {
        const char* key;
        const char* name;
    } cases[] = {{"github.com/me/app", "Named App"},
                 {"github.com/me/tool", "tool"},
                 {"github.com/me/tool/", "tool"},
                 {"plain", "plain"},
                 {"/", "/"},
                 {"a//", "a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const RepositoryIdentity identity = model->identity(c.key);
        EXPECT_EQ(identity.key, c.key);
        EXPECT_EQ(identity.name, c.name);
    }
}

TEST_F(AgentSettingsModelTest, NoticesRefreshOnlyOnScreenAndOnlyWhenFollowed) {
    TempFolder::write(settings(), "{}\n");
    make();
    // Installs around the model, as another process would, so only a notice can tell the model
    // about it.
    ClaudeCode::Installer(settings(), "/opt/quib/quib-cli").install();
    ChangeNotification::post(*center);
    settle();
    // The notice came while the model was off screen and was not acted on, even after the loop
    // ran.
    EXPECT_FALSE(model->state(claude)->isOn);
    model->setIsOnScreen(true);
    ChangeNotification::post(*center);
    EXPECT_FALSE(model->state(claude)->isOn);  // the refresh runs on the loop
    settle();
    EXPECT_TRUE(model->state(claude)->isOn);

    AgentSettingsModel::Arguments quiet = arguments();
    quiet.followsOtherProcesses = false;
    // Built while the hooks are still installed, so this model starts as on. They are removed only
    // afterwards, and staying on proves that the notice was ignored.
    make(quiet);
    model->setIsOnScreen(true);
    ClaudeCode::Installer(settings(), "/opt/quib/quib-cli").remove();
    ChangeNotification::post(*center);
    settle();
    EXPECT_TRUE(model->state(claude)->isOn);
}

TEST_F(AgentSettingsModelTest, AFailedCatalogueReadKeepsTheRows) {
    const Company acme = seedCompany("Acme");
    seedProject(acme, "Site");
    repository("github.com/me/app", "app");
    TempFolder::write(settings(), "{}\n");
    make();
    // Copies, not references, so the later comparison is against the values from before the
    // failure.
    const auto rows = model->repositories();
    const auto choices = model->choices();
    // Without the company table the catalogue cannot be read, which makes the next refresh fail.
    db().executeScript("ALTER TABLE company RENAME TO company_away");
    // Lets pending work finish first; the error is then cleared, so the one checked below can only
    // come from refresh().
    settle();
    model->setLastError(std::nullopt);
    model->refresh();
    EXPECT_TRUE(model->lastError());
    EXPECT_EQ(model->repositories(), rows);
    EXPECT_EQ(model->choices(), choices);
    db().executeScript("ALTER TABLE company_away RENAME TO company");
}

}  // namespace
}  // namespace quib::testing
