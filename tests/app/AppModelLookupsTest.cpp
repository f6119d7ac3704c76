/*
 * Checks the questions that views ask of the model: which projects, to-dos and running timers
 * belong to a company, which of them are another Mac's, and how names and agent sessions are
 * worded. The lists are built by hand in a snapshot and handed to the model through apply(),
 * without writing the entries or to-dos to the database. The lists may therefore hold things such
 * as an entry whose project is not listed. A change to the lists counts only after the next put().
 */
#include <gtest/gtest.h>

#include <utility>

#include "app/AppModelFixture.hpp"
#include "app/PopoverFilterForms.hpp"

namespace quib::testing {
namespace {

// Lookups over lists put into the model by hand: the lists' shapes decide, not the database.
class AppModelLookupsTest : public AppModelTest {
protected:
    // Kept between calls to put(): a test changes one field and applies the whole again, so the
    // other fields carry over from the step before.
    AppSnapshot lists;

    void SetUp() override {
        AppModelTest::SetUp();
        make();
        // Starts empty, so the model knows the seeded company and project only if a test lists
        // them.
        lists = AppSnapshot{};
    }
    void put() { model->apply(lists); }
    static PlanItem todo(const Project& project, std::int64_t sortOrder, const std::string& created,
                         bool completed = false) {
        PlanItem t = newTodo(project, "t", "2025-03-10");
        t.sortOrder = sortOrder;
        t.createdAt = at(created);
        if (completed) t.completedAt = at("2025-03-10 08:00:00.000");
        return t;
    }
    // No end time, which is what makes the entry a running one; the model picks it out of
    // todayEntries.
    static TimeEntry running(const Project& project, std::optional<Uuid> todo,
                             std::optional<std::string> key, const std::string& start) {
        return newEntry(project, at(start), std::nullopt, todo, std::move(key), std::nullopt);
    }
    static std::vector<Uuid> ids(const std::vector<PlanItem>& items) {
        std::vector<Uuid> out;
        for (const PlanItem& i : items) out.push_back(i.id);
        return out;
    }
};

TEST_F(AppModelLookupsTest, ACompanyWithoutProjectsHasNothing) {
    const Company empty = newCompany("Empty", "USD", std::nullopt, 0);
    lists.companies = {acme, empty};
    lists.projects = {site};
    lists.items = {todo(site, 0, "2025-03-01 00:00:00.000")};
    lists.todayEntries = {running(site, std::nullopt, hereKey, "2025-03-10 10:00:00.000")};
    put();
    // The lists hold a project, a to-do and a timer, all of the other company, so an empty result
    // shows that the lookups go by company.
    EXPECT_TRUE(model->projects(empty).empty());
    EXPECT_TRUE(model->items(empty).empty());
    EXPECT_EQ(model->runningEntry(empty), nullptr);
    ASSERT_NE(model->company(empty.id), nullptr);
    EXPECT_EQ(model->company(Uuid::random()), nullptr);
    EXPECT_EQ(model->item(std::nullopt), nullptr);
}

TEST_F(AppModelLookupsTest, ACompanysToDosFormOneListInTheToDoOrder) {
    const Project other = newProject(acme, "Other", BillingType::hourly, 0);
    // Has the lowest sort order of all and still comes last: completed to-dos follow the open
    // ones.
    const PlanItem done = todo(site, -5, "2025-03-01 00:00:00.000", true);
    const PlanItem late = todo(other, 2, "2025-03-01 00:00:00.000");
    const PlanItem newer = todo(site, 1, "2025-03-05 00:00:00.000");
    const PlanItem older = todo(other, 1, "2025-03-02 00:00:00.000");
    // Tied on order and creation: by id, whichever the list holds first.
    PlanItem tieA = todo(site, 3, "2025-03-01 00:00:00.000");
    PlanItem tieB = todo(site, 3, "2025-03-01 00:00:00.000");
    // Ids are random, so the swap makes sure tieA has the larger one. It is listed first but
    // expected second, which a sort that merely kept the list's order would get wrong.
    if (tieA.id < tieB.id) std::swap(tieA, tieB);
    lists.companies = {acme};
    lists.projects = {site, other};
    lists.items = {done, late, newer, older, tieA, tieB};
    put();
    // By sort order across both projects, then by creation: older (1, 2 March), newer (1, 5
    // March), late (2), the tied pair (3), and the completed one.
    EXPECT_EQ(ids(model->items(acme)),
              (std::vector<Uuid>{older.id, newer.id, late.id, tieB.id, tieA.id, done.id}));
    EXPECT_EQ(ids(model->items(site)), (std::vector<Uuid>{newer.id, tieB.id, tieA.id, done.id}));
}

TEST_F(AppModelLookupsTest, RunningEntriesOfCompaniesAndToDos) {
    const Company beta = newCompany("Beta", "EUR", std::nullopt, 1);
    const Project betaSite = newProject(beta, "Beta site", BillingType::hourly, 0);
    // Left out of lists.projects below, so the model cannot tell which company its timer belongs
    // to.
    const Project gone = newProject(beta, "Gone", BillingType::hourly, 0);
    const PlanItem task = todo(site, 0, "2025-03-01 00:00:00.000");
    const TimeEntry studio = running(site, task.id, studioKey, "2025-03-10 09:00:00.000");
    const TimeEntry here = running(site, task.id, hereKey, "2025-03-10 09:30:00.000");
    const TimeEntry unknown = running(gone, std::nullopt, hereKey, "2025-03-10 09:40:00.000");
    const TimeEntry betaRun =
        running(betaSite, std::nullopt, std::nullopt, "2025-03-10 09:50:00.000");
    lists.companies = {acme, beta};
    lists.projects = {site, betaSite};
    lists.items = {task};
    lists.todayEntries = {studio, here, unknown, betaRun};
    put();
    ASSERT_NE(model->runningEntry(acme), nullptr);
    EXPECT_EQ(model->runningEntry(acme)->id, studio.id);  // the first listed, whatever Mac
    // This Mac's entry of the to-do wins over another Mac's listed earlier.
    ASSERT_NE(model->runningEntry(task), nullptr);
    EXPECT_EQ(model->runningEntry(task)->id, here.id);
    // Only the other Mac's entry of the to-do is listed here, although both run on it.
    ASSERT_EQ(model->remoteRunningEntries(task).size(), 1u);
    EXPECT_EQ(model->remoteRunningEntries(task)[0].id, studio.id);
    EXPECT_TRUE(model->isRemote(studio));
    EXPECT_FALSE(model->isRemote(here));
    EXPECT_FALSE(model->isRemote(betaRun));  // no key: this Mac's
    // An unknown project adds no company; a company is named once, at its first entry.
    std::vector<Uuid> running;
    for (const Company& c : model->runningCompanies()) running.push_back(c.id);
    // Four running entries give two companies: the first two share one, and the third has no known
    // project.
    EXPECT_EQ(running, (std::vector<Uuid>{acme.id, beta.id}));

    // Running only on another Mac: that entry.
    lists.todayEntries = {studio};
    put();
    ASSERT_NE(model->runningEntry(task), nullptr);
    EXPECT_EQ(model->runningEntry(task)->id, studio.id);
}

TEST_F(AppModelLookupsTest, WithoutThisMacsKeyEveryKeyedEntryIsRemote) {
    // Replaces the model made in SetUp() with one that was given no key.
    auto given = arguments();
    given.deviceKey.reset();
    make(given);
    ASSERT_FALSE(model->timers().deviceKey());  // the in-memory database has none
    const TimeEntry keyed = running(site, std::nullopt, hereKey, "2025-03-10 09:00:00.000");
    const TimeEntry unkeyed = running(site, std::nullopt, std::nullopt, "2025-03-10 09:00:00.000");
    // The entries were never put into the lists, so the key alone decides. With no key of its own
    // to compare, the model takes any keyed entry for another Mac's, and an unkeyed one still for
    // its own.
    EXPECT_TRUE(model->isRemote(keyed));
    EXPECT_FALSE(model->isRemote(unkeyed));
}

TEST_F(AppModelLookupsTest, QuestionsTouchingToday) {
    lists.companies = {acme};
    lists.projects = {site};
    lists.todayEntries = {running(site, std::nullopt, hereKey, "2025-03-10 09:00:00.000")};
    // A mark on the company of today's entry is not enough while questionCount is zero.
    lists.conflictMarks.byCompany[acme.id] = ConflictMark{};
    put();
    EXPECT_FALSE(model->questionTouchesToday());  // no open question counted
    lists.conflictMarks.questionCount = 1;
    put();
    EXPECT_TRUE(model->questionTouchesToday());  // through the entry's project's company
    // The count is still 1, but no mark meets anything in today's list any more.
    lists.conflictMarks.byCompany.clear();
    put();
    EXPECT_FALSE(model->questionTouchesToday());
    lists.todayEntries.clear();
    // A gone record counts without any entry today and without a company mark, even under an id
    // that no list holds.
    lists.conflictMarks.goneRecords.insert(Uuid::random());
    put();
    EXPECT_TRUE(model->questionTouchesToday());
}

TEST_F(AppModelLookupsTest, MacNameLists) {
    // A repeated name keeps its first place, and the order is otherwise unchanged.
    EXPECT_EQ(AppModel::uniqueNames({"Studio", "Laptop", "Studio"}),
              (std::vector<std::string>{"Studio", "Laptop"}));
    EXPECT_TRUE(AppModel::uniqueNames({}).empty());
    // Names that differ only in case stay apart.
    EXPECT_EQ(AppModel::uniqueNames({"Mini", "mini"}), (std::vector<std::string>{"Mini", "mini"}));
    // No name at all still gives words that fit into a sentence; "and" stands only before the last
    // name.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "another Mac"},
        {{"Studio"}, "Studio"},
        {{"Studio", "Laptop"}, "Studio and Laptop"},
        {{"Studio", "Laptop", "Mini"}, "Studio, Laptop and Mini"},
    };
    for (const auto& [names, joined] : cases) EXPECT_EQ(AppModel::joinedMacNames(names), joined);
}

TEST_F(AppModelLookupsTest, AgentLinesAndTheFilterFormsFollowTheModelsLists) {
    const Company agent = newCompany("Agent", "USD", std::string("claude"), 0);
    const Project repo = newProject(agent, "api", BillingType::nonBillable, 0);
    TimeEntry session = running(repo, std::nullopt, hereKey, "2025-03-10 09:00:00.000");
    // The session id makes this an agent's entry. It goes into the agent lists, which are kept
    // apart from the ordinary companies, projects and entries.
    session.agentSession = "s1";
    const Project other = newProject(acme, "Other", BillingType::hourly, 0);
    PlanItem design = todo(site, 0, "2025-03-01 00:00:00.000");
    design.title = "design";
    PlanItem build = todo(other, 0, "2025-03-01 00:00:00.000");
    build.title = "build";
    lists.companies = {acme};
    lists.projects = {site, other};
    lists.items = {design, build};
    lists.agentCompanies = {agent};
    lists.agentProjects = {repo};
    lists.agentEntries = {session};
    put();
    const std::vector<AgentLine> lines = model->agentLines();
    EXPECT_EQ(lines, AgentLine::lines({agent}, {repo}, {session}));
    ASSERT_EQ(lines.size(), 1u);
    // The company's name, the number of sessions and the project's name, in that order.
    EXPECT_EQ(lines[0].text(), "Agent · 1 session · api");

    // The short forms must give just what the filter gives when handed the model's lists directly.
    // The queries range from empty, through part of a to-do's title and a project's name, to one
    // that occurs in none of the titles set here.
    for (const std::string query : {"", "desi", "other", "acme", "zzz"}) {
        const PopoverFilter filter(query);
        EXPECT_EQ(companies(filter, *model), filter.companies(model->companies(), [&](const Company&
                                                                                          c) {
            return filter.projects(model->projects(c), c,
                                   [&](const Project& p) { return model->items(p); });
        })) << query;
        EXPECT_EQ(projects(filter, *model, acme),
                  filter.projects(model->projects(acme), acme,
                                  [&](const Project& p) { return model->items(p); }))
            << query;
        EXPECT_EQ(items(filter, *model, site), filter.items(model->items(site), site, &acme))
            << query;
    }
    // A fixed result beside the comparison above, which would also hold if both sides were wrong
    // together: only site has a to-do with "desi" in its title.
    EXPECT_EQ(projects(PopoverFilter("desi"), *model, acme), (std::vector<Project>{site}));
    // Both projects still have a to-do, so there is no project to name.
    EXPECT_FALSE(projectForNoToDosLine(PopoverFilter(""), *model, acme, std::nullopt));
    lists.items.clear();
    put();
    // With the to-dos gone the first listed project is named, but not once another project's id is
    // passed as the last argument.
    EXPECT_EQ(projectForNoToDosLine(PopoverFilter(""), *model, acme, std::nullopt), site);
    EXPECT_FALSE(projectForNoToDosLine(PopoverFilter(""), *model, acme, other.id));
}

}  // namespace
}  // namespace quib::testing
