/*
 * Runs AgentService against a test database: it makes an agent's own company and projects, links
 * repositories to the user's projects, and finds or creates to-dos. Ids derived from the agent and
 * repository key let repeated calls find the same rows even after other fields were altered. Many
 * tests take a mark first and then read the actions recorded since, which proves both what was
 * written and that a repeated or refused call wrote nothing. Raw SQL inside a write and an action
 * scope puts rows into states the service must cope with.
 */
#include "services/AgentService.hpp"

#include <gtest/gtest.h>

#include "ServicesFixture.hpp"
#include "services/PlanItemService.hpp"

namespace quib {
namespace {

using testing::at;
using AgentError = AgentService::AgentError;

class AgentServiceTest : public testing::ServicesTest {
protected:
    AgentService service{app};
    Instant now = at("2025-03-10 12:00:00.000");
    const Agent& claude = Agent::claude();

    // Gives back the AgentError a call throws, or nothing when it succeeds. Exceptions of other
    // types pass through and fail the test.
    template <class Body>
    std::optional<AgentError> errorOf(Body&& body) {
        try {
            body();
        } catch (const AgentError& error) {
            return error;
        }
        return std::nullopt;
    }
    // The table name is joined into the statement because a placeholder can bind a value but not
    // an identifier. The id is bound as usual.
    void archive(const std::string& table, const Uuid& id) {
        app->write([&] {
            ActionScope::scope(db(), ActionKind::projectArchive, [&] {
                db().execute("UPDATE " + table + " SET isArchived = 1 WHERE id = ?",
                             {columnValue(id)});
            });
        });
    }
};

TEST_F(AgentServiceTest, TheAgentsCompanyIsMadeOnceWithItsDerivedId) {
    const std::int64_t before = mark();
    Company made = service.ensureCompany(claude, now);
    EXPECT_EQ(made.id, DerivedID::make({"agent-company", "claude"}));
    EXPECT_EQ(made.name, "Claude");
    EXPECT_EQ(made.colorHex, "#D97757");
    EXPECT_EQ(made.currencyCode, "USD");
    EXPECT_EQ(made.sortOrder, 0);
    EXPECT_EQ(made.agent, std::optional<std::string>("claude"));
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"company.ensure company insert"});

    const std::int64_t second = mark();
    // The later time must leave no trace: the returned company equals the first one, updatedAt
    // included, and no action is recorded.
    EXPECT_EQ(service.ensureCompany(claude, at("2025-03-11 12:00:00.000")), made);
    EXPECT_TRUE(actionsSince(second).empty());
    EXPECT_EQ(service.company(claude), made);
    EXPECT_EQ(service.companies(), std::vector<Company>{made});
}

TEST_F(AgentServiceTest, ATakenNameGetsTheAgentSuffixAndTheFirstCompanysCurrency) {
    seedCompany("Acme", "EUR", std::nullopt, 0);
    // The name is compared without case or outer spaces, so " claude " already takes Claude.
    // Having no agent marker, that company is not adopted; a new one is made with a suffix.
    seedCompany(" claude ", "USD", std::nullopt, 3);
    Company made = service.ensureCompany(claude, now);
    EXPECT_EQ(made.name, "Claude (agent)");
    // The currency comes from Acme, which sorts first, and the new company goes after the highest
    // sort order: 3 + 1 = 4.
    EXPECT_EQ(made.currencyCode, "EUR");
    EXPECT_EQ(made.sortOrder, 4);
}

TEST_F(AgentServiceTest, ACompanyWithTheDerivedIdGetsItsMarkerBack) {
    Company made = service.ensureCompany(claude, now);
    app->write([&] {
        ActionScope::scope(db(), ActionKind::companyEdit, [&] {
            // Clearing the marker leaves only the derived id to find the company by. Without that
            // second lookup, a new insert would collide with the existing id.
            db().execute("UPDATE company SET agent = NULL, name = 'Bots' WHERE id = ?",
                         {columnValue(made.id)});
        });
    });
    const std::int64_t before = mark();
    Company again = service.ensureCompany(claude, at("2025-03-12 08:00:00.000"));
    EXPECT_EQ(again.id, made.id);
    // Only the marker is restored. A name the user has changed stays as it is.
    EXPECT_EQ(again.name, "Bots");
    EXPECT_EQ(again.agent, std::optional<std::string>("claude"));
    EXPECT_EQ(again.updatedAt, at("2025-03-12 08:00:00.000"));
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"company.ensure company update"});
}

TEST_F(AgentServiceTest, TheFirstMarkedCompanyIsFoundEvenWhenArchived) {
    Company first = seedCompany("Old bots", "USD", std::string("claude"));
    archive("company", first.id);
    Company second = seedCompany("New bots", "USD", std::string("claude"));
    app->write([&] {
        ActionScope::scope(db(), ActionKind::companyEdit, [&] {
            db().execute("UPDATE company SET createdAt = '2025-02-01 00:00:00.000' WHERE id = ?",
                         {columnValue(second.id)});
        });
    });
    // Archiving the first company does not hand its role to the second, and neither has the
    // derived id, so the marker alone finds it.
    EXPECT_EQ(service.ensureCompany(claude, now).id, first.id);
}

TEST_F(AgentServiceTest, ProjectNamesTryTheNameThenTheTailThenNumbers) {
    Company owner = service.ensureCompany(claude, now);
    // Compared without case, App already takes the plain name app, which forces the longer names
    // below.
    seedProject(owner, "App");
    Project first = service.project(claude, {"code/acme/app", "app"}, now);
    // The next choice is the last two parts of the repository key.
    EXPECT_EQ(first.name, "acme/app");
    EXPECT_EQ(first.id, DerivedID::make({"agent-project", "claude", "code/acme/app"}));
    EXPECT_EQ(first.billingType, BillingType::nonBillable);
    EXPECT_EQ(first.repository, std::optional<std::string>("code/acme/app"));
    EXPECT_EQ(first.companyId, owner.id);
    // Here both app and acme/app are taken, so numbers follow, starting at 2. For the key "app"
    // below there is no longer tail to try, and 2 and 3 are in use, so it gets 4.
    EXPECT_EQ(service.project(claude, {"other/acme/app", "app"}, now).name, "app 2");
    EXPECT_EQ(service.project(claude, {"third/acme/app", "app"}, now).name, "app 3");
    EXPECT_EQ(service.project(claude, {"app", "app"}, now).name, "app 4");

    // Found again by key, whatever the name says now.
    EXPECT_EQ(service.project(claude, {"code/acme/app", "renamed"}, now), first);
}

TEST_F(AgentServiceTest, AStrayedProjectIsMovedBackIntoTheAgentsCompany) {
    Project made = service.project(claude, {"code/acme/app", "app"}, now);
    Company mine = seedCompany("Mine");
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectEdit, [&] {
            // Both the company and the repository are changed, so neither can lead back to the
            // project; its derived id still can.
            db().execute("UPDATE project SET companyId = ?, repository = NULL WHERE id = ?",
                         {columnValue(mine.id), columnValue(made.id)});
        });
    });
    const std::int64_t before = mark();
    Project back = service.project(claude, {"code/acme/app", "app"}, now);
    EXPECT_EQ(back.id, made.id);
    EXPECT_EQ(back.companyId, made.companyId);
    EXPECT_EQ(back.repository, made.repository);
    // Both fields are put back in a single update, so the history shows one action.
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"project.ensure project update"});
}

TEST_F(AgentServiceTest, LinkRefusalsComeInTheirOrderWithTheirSentences) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    Company archivedCo = seedCompany("Closed Co");
    Project inClosed = seedProject(archivedCo, "Legacy");
    Project archivedInClosed = seedProject(archivedCo, "Older");
    archive("company", archivedCo.id);
    archive("project", archivedInClosed.id);
    // The agent's project is created and archived before the mark below, so its own actions do not
    // count against the refusals.
    Project agentOwn = service.project(claude, {"code/x", "x"}, now);
    archive("project", agentOwn.id);

    struct Case {
        Uuid project;
        AgentError error;
        std::string sentence;
    };
    // Each project is built so that the order of checks shows. The agent's project is archived
    // too, yet it is refused for being the agent's. Older is archived inside an archived company,
    // and the project is named rather than the company. Legacy itself is not archived, so the
    // sentence names Closed Co.
    const std::vector<Case> cases = {
        {inClosed.id, AgentError::targetArchived("Closed Co"),
         "Closed Co is archived, so nothing would be copied there. Unarchive it, or choose "
         "another project."},
        {archivedInClosed.id, AgentError::targetArchived("Older"),
         "Older is archived, so nothing would be copied there. Unarchive it, or choose another "
         "project."},
        {agentOwn.id, AgentError::targetIsAgentCompany(),
         "That project is an agent's own record. Choose one of yours."},
        {Uuid::random(), AgentError::projectNotFound(), "Project no longer exists."},
    };
    const std::int64_t before = mark();
    for (const Case& c : cases) {
        std::optional<AgentError> error = errorOf([&] {
            service.link({"code/acme/app", "app"}, c.project, now);
        });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.error);
        EXPECT_EQ(std::string(error->what()), c.sentence);
    }
    // A refusal must come before any write: no action and no link row may remain.
    EXPECT_TRUE(actionsSince(before).empty());
    EXPECT_EQ(count("repository_link"), 0);
    // The same repository links normally once the target is valid, so the refusals came from the
    // project, not from the key.
    EXPECT_NO_THROW(service.link({"code/acme/app", "app"}, site.id, now));
    EXPECT_EQ(AgentError::unknownAgent("robot").message(LevelNames::freelancer()),
              "No agent is called robot. Quib knows: claude.");
}

TEST_F(AgentServiceTest, LinkIgnoreAndUnlinkKeepOneRowPerRepository) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    RepositoryIdentity repo{"code/acme/app", "app"};

    const std::int64_t before = mark();
    RepositoryLink first = service.link(repo, site.id, at("2025-03-10 10:00:00.000"));
    // Linking again updates the row found by its key-derived id: createdAt stays at 10:00 and only
    // updatedAt moves to 11:00.
    RepositoryLink second = service.link(repo, site.id, at("2025-03-10 11:00:00.000"));
    EXPECT_EQ(first.id, RepositoryLink::idFor("code/acme/app"));
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.createdAt, at("2025-03-10 10:00:00.000"));
    EXPECT_EQ(second.updatedAt, at("2025-03-10 11:00:00.000"));
    EXPECT_EQ(count("repository_link"), 1);

    // Ignoring reuses the same row and clears its project, so a repository is never linked and
    // ignored at once here.
    RepositoryLink ignored = service.ignore(repo, at("2025-03-10 12:00:00.000"));
    EXPECT_EQ(ignored.id, first.id);
    EXPECT_EQ(ignored.createdAt, first.createdAt);
    EXPECT_TRUE(ignored.isIgnored);
    EXPECT_FALSE(ignored.projectId.has_value());
    EXPECT_EQ(service.rule(repo.key), ignored);
    std::vector<AgentRepository> listing = service.repositories();
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_TRUE(listing[0].isIgnored);
    EXPECT_FALSE(listing[0].isLinked());
    // No agent has a project for this repository, so it is listed on the strength of its rule
    // alone.
    EXPECT_TRUE(listing[0].agents.empty());

    EXPECT_TRUE(service.unlink(repo.key));
    // The second unlink finds no row and returns false. It records nothing, which is why the list
    // below ends with one delete.
    EXPECT_FALSE(service.unlink(repo.key));
    EXPECT_FALSE(service.rule(repo.key).has_value());
    EXPECT_EQ(kinds(actionsSince(before)),
              (std::vector<std::string>{
                  "link.set repository_link insert", "link.set repository_link update",
                  "link.ignore repository_link update", "link.delete repository_link delete"}));
}

TEST_F(AgentServiceTest, RuleTakesTheRowUpdatedLastWhateverItsShape) {
    app->write([&] {
        ActionScope::scope(db(), ActionKind::linkCreate, [&] {
            RepositoryLink older("k", "k", std::nullopt, true, at("2025-03-10 10:00:00.000"),
                                 at("2025-03-10 10:00:00.000"));
            RepositoryLink newer("k", "k", std::nullopt, false, at("2025-03-10 11:00:00.000"),
                                 at("2025-03-10 11:00:00.000"));
            // Two rows with one key need different ids. The service derives a link's id from the
            // key, so such a pair has to be inserted directly.
            newer.id = Uuid::random();
            insertRecord(db(), older);
            insertRecord(db(), newer);
        });
    });
    std::optional<RepositoryLink> rule = service.rule("k");
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->updatedAt, at("2025-03-10 11:00:00.000"));
    // The newer row neither ignores nor names a project, yet it still wins over the older one that
    // ignores. Time is compared first; whether the rule has any effect is left to the caller.
    EXPECT_FALSE(rule->isInEffect());
}

TEST_F(AgentServiceTest, TheListingJoinsAgentsAndRulesAndSortsByFoldedName) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    service.project(claude, {"k3", "beta"}, at("2025-03-10 09:00:00.000"));
    service.project(claude, {"k2", "Alpha"}, at("2025-03-10 09:01:00.000"));
    service.link({"k1", "alpha"}, site.id, now);
    // A second agent's project of the same repository joins the first line.
    Company other = seedCompany("Robots", "USD", std::string("robot"));
    // The project is inserted directly because the service knows claude but not robot. The listing
    // goes by the company's marker, so an agent it does not know still appears.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectEnsure, [&] {
            Project p;
            p.id = Uuid::random();
            p.companyId = other.id;
            p.name = "beta elsewhere";
            p.repository = "k3";
            p.createdAt = p.updatedAt = at("2025-03-10 10:00:00.000");
            insertRecord(db(), p);
        });
    });

    std::vector<AgentRepository> listing = service.repositories();
    ASSERT_EQ(listing.size(), 3u);
    // This line comes from a rule alone, so its agent list is empty. With case folded, alpha and
    // Alpha are equal, and k1 comes before k2.
    EXPECT_EQ(listing[0], (AgentRepository{"k1", "alpha", {}, site.id, false}));
    EXPECT_TRUE(listing[0].isLinked());
    // Two projects share k3 and give one line with both agents. Its name is beta, from the project
    // created at 09:00, not the one from 10:00.
    EXPECT_EQ(listing[1], (AgentRepository{"k2", "Alpha", {"claude"}, std::nullopt, false}));
    EXPECT_EQ(listing[2],
              (AgentRepository{"k3", "beta", {"claude", "robot"}, std::nullopt, false}));
}

TEST_F(AgentServiceTest, DeletingTheLinkedProjectRemovesTheRule) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    service.link({"k", "k"}, site.id, now);
    // No unlink is called: deleting the project has to take the rule with it, or the rule would
    // point at a project that is gone.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectDelete,
                           [&] { deleteRecord<Project>(db(), columnValue(site.id)); });
    });
    EXPECT_FALSE(service.rule("k").has_value());
}

TEST_F(AgentServiceTest, OpenTodosLeaveCompletedOnesOut) {
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    EXPECT_TRUE(service.openTodos(site.id).empty());
    PlanItem open = seedTodo(site, "Open");
    seedTodo(site, "Done", true);
    EXPECT_EQ(service.openTodos(site.id), std::vector<PlanItem>{open});
}

TEST_F(AgentServiceTest, TodoByTitleIsFoundAsItIsOrMadeAfterTheOthers) {
    using PlanItemError = PlanItemService::PlanItemError;
    Company acme = seedCompany("Acme");
    Project site = seedProject(acme, "Site");
    PlanItem done = seedTodo(site, "Fix bug", true);
    DayKey day = DayKey::unchecked("2025-03-10");

    const std::int64_t before = mark();
    // Case and runs of spaces are ignored when titles are compared. The match is already completed
    // and is returned as it is, so no second to-do is made and nothing is written.
    EXPECT_EQ(service.todo("  fix   BUG ", site.id, day, now), done);  // not reopened
    EXPECT_TRUE(actionsSince(before).empty());

    // An unmatched title is cleaned before it is stored, so the line break becomes a space. The
    // new to-do goes one place after the last, and the completed one counts as a place.
    PlanItem made = service.todo("Write\ndocs", site.id, day, now);
    EXPECT_EQ(made.title, "Write docs");
    EXPECT_EQ(made.plannedDay, "2025-03-10");
    EXPECT_EQ(made.sortOrder, done.sortOrder + 1);
    EXPECT_FALSE(made.completedAt.has_value());
    EXPECT_EQ(kinds(actionsSince(before)),
              std::vector<std::string>{"todo.create plan_item insert"});

    auto caseOf = [&](std::string_view title, const Uuid& project) {
        try {
            service.todo(title, project, day, now);
        } catch (const PlanItemError& error) {
            return std::optional<PlanItemError::Case>(error.kind());
        }
        return std::optional<PlanItemError::Case>();
    };
    // Both calls name an unknown project, so the first shows that an empty title is refused before
    // the project is looked up.
    EXPECT_EQ(caseOf("\n\t", Uuid::random()), PlanItemError::Case::emptyTitle);
    EXPECT_EQ(caseOf("Real", Uuid::random()), PlanItemError::Case::noSuchProject);
}

TEST(AgentTitles, CleanTitleMakesOneLineOfAtMost200Characters) {
    EXPECT_EQ(AgentService::cleanTitle("  Fix\tthe\nbug  "), "Fix the bug");
    EXPECT_EQ(AgentService::cleanTitle("\n\n\r\n"), "");
    EXPECT_EQ(AgentService::cleanTitle(std::string(250, 'x')), std::string(200, 'x'));
    // A character of several scalars counts once.
    std::string flags;
    // Each flag is two scalars of four bytes, so 201 flags take 1608 bytes. The cut must leave 200
    // whole flags, 1600 bytes; counting bytes or scalars would keep fewer and could split one.
    for (int i = 0; i < 201; ++i) flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    std::string cut = AgentService::cleanTitle(flags);
    EXPECT_EQ(cut.size(), flags.size() / 201 * 200);
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape before it.
    EXPECT_EQ(AgentService::cleanTitle("a\xE2\x80\xA8"
                                       "b"),
              "a b");  // line separator
}

TEST(AgentTitles, TodosPickTheFirstOpenMatchByFoldedTitle) {
    PlanItem done;
    done.title = "Fix bug";
    // Having any value marks a to-do as completed, even the zero instant.
    done.completedAt = Instant{};
    PlanItem open;
    open.title = "fix bug";
    open.id = Uuid::random();
    // The open to-do wins although the completed one comes first and matches the title letter for
    // letter. A completed one is returned only when no open one matches.
    EXPECT_EQ(AgentService::todos("Fix bug", {done, open}), open);
    EXPECT_EQ(AgentService::todos("Fix bug", {done}), done);
    EXPECT_EQ(AgentService::todos("Fix bugs", {done, open}), std::nullopt);
}

}  // namespace
}  // namespace quib
