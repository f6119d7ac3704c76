/*
 * Checks the search in the popover, which narrows companies, projects and to-dos to those matching
 * a query. A match on a name keeps what lies beneath it, and a matching to-do keeps the project
 * and company above it. Companies are filtered through a callback that returns their already
 * filtered projects, and projects through one that returns their to-dos. The filter takes its
 * query as given, so a caller has to pass it through normalized first.
 */
#include "model/PopoverFilter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quib {
namespace {

// Every call draws a new random id, so two companies of the same name remain distinct.
Company company(const std::string& name) {
    Company made;
    made.id = Uuid::random();
    made.name = name;
    return made;
}

Project project(const std::string& name, const Company& owner) {
    Project made;
    made.id = Uuid::random();
    made.companyId = owner.id;
    made.name = name;
    return made;
}

PlanItem todo(const std::string& title, const Project& owner) {
    PlanItem made;
    made.id = Uuid::random();
    made.projectId = owner.id;
    made.title = title;
    return made;
}

// Reduces to-dos to their titles, so results compare in order and a failure prints readable text.
std::vector<std::string> titles(const std::vector<PlanItem>& items) {
    std::vector<std::string> made;
    for (const PlanItem& item : items) made.push_back(item.title);
    return made;
}

// Only the ends are trimmed; the two spaces inside "Fix  Login" survive, and letters become lower
// case.
TEST(PopoverFilter, NormalizedTrimsBlanksAndATabButNotALineBreak) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Web\t", "web"},
        {"\u00A0Login\u3000", "login"},  // other space separators trim too
        {"Web\n", "web\n"},
        {"  \t ", ""},
        {"Fix  Login", "fix  login"},
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(PopoverFilter::normalized(typed), expected) << typed;
    }
    EXPECT_FALSE(PopoverFilter("").isActive());
    // A lone space normalizes to nothing yet counts as active, because isActive looks at the text
    // as it was passed in.
    EXPECT_TRUE(PopoverFilter(" ").isActive());
}

class PopoverFilterLists : public ::testing::Test {
protected:
    // Members are initialized in the order declared: projects copy the ids of the companies, and
    // the map uses the ids of the projects. Keep that order.
    Company acme = company("Acme");
    Company globex = company("Globex");
    Project website = project("Website", acme);
    Project general = project("General", acme);
    Project blog = project("Blog", globex);
    std::map<Uuid, std::vector<PlanItem>> items = {
        {website.id, {todo("Fix login bug", website), todo("Deploy", website)}},
        {general.id, {todo("Invoice", general)}},
        {blog.id, {}},
    };
    // Looks the list up on each call, so later additions to items are seen. at throws for a
    // project without an entry, which is why blog has an empty list.
    std::function<std::vector<PlanItem>(const Project&)> itemsOf = [this](const Project& p) {
        return items.at(p.id);
    };
};

TEST_F(PopoverFilterLists, ToDosStayWhenTheirTitleTheirProjectOrTheirCompanyMatches) {
    const auto& site = items.at(website.id);
    EXPECT_EQ(titles(PopoverFilter("").items(site, website, &acme)), titles(site));
    // No title contains "web"; the project name Website matches and keeps both to-dos.
    EXPECT_EQ(titles(PopoverFilter("web").items(site, website, &acme)), titles(site));
    EXPECT_EQ(titles(PopoverFilter("acme").items(site, website, &acme)), titles(site));
    EXPECT_EQ(titles(PopoverFilter("login").items(site, website, &acme)),
              std::vector<std::string>{"Fix login bug"});
    // The names are lower-cased, the query is not.
    EXPECT_TRUE(PopoverFilter("Login").items(site, website, &acme).empty());
    // Without a company only the title and the project name can match, and neither contains
    // "acme".
    EXPECT_TRUE(PopoverFilter("acme").items(site, website, nullptr).empty());
}

TEST_F(PopoverFilterLists, ProjectsAndCompaniesStayWhileAnythingUnderThemDoes) {
    const std::vector<Project> acmes = {website, general};
    const auto projectNames = [](const std::vector<Project>& projects) {
        std::vector<std::string> names;
        for (const Project& p : projects) names.push_back(p.name);
        return names;
    };
    EXPECT_EQ(projectNames(PopoverFilter("acme").projects(acmes, acme, itemsOf)),
              (std::vector<std::string>{"Website", "General"}));
    // Only a to-do of Website contains "login", so General drops out although it belongs to the
    // same company.
    EXPECT_EQ(projectNames(PopoverFilter("login").projects(acmes, acme, itemsOf)),
              std::vector<std::string>{"Website"});
    EXPECT_EQ(projectNames(PopoverFilter("gen").projects(acmes, acme, itemsOf)),
              std::vector<std::string>{"General"});

    const std::vector<Company> all = {acme, globex, company("Initech")};
    const PopoverFilter login("login");
    // The callback gives Acme its one matching project and the others an empty list. No company
    // name contains "login", so only Acme stays.
    const auto shown = login.companies(all, [&](const Company& c) {
        return login.projects(c.id == acme.id ? acmes : std::vector<Project>{}, c, itemsOf);
    });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().name, "Acme");
    // An empty query keeps every company, also those without projects.
    EXPECT_EQ(PopoverFilter("").companies(all, [](const Company&) { return std::vector<Project>{}; })
                  .size(),
              3u);
}

TEST_F(PopoverFilterLists, TheNoToDosLineGoesUnderTheFirstProjectOfAnEmptyCompany) {
    Project second = project("Second", globex);
    // itemsOf would throw for the new project without this entry.
    items[second.id] = {};
    const std::vector<Project> empty = {blog, second};
    // Both projects are empty, so the first in list order carries the line.
    EXPECT_EQ(PopoverFilter("").projectForNoToDosLine(empty, std::nullopt, itemsOf)->id, blog.id);
    // Passing a project id as the second argument leaves no line, even though both projects are
    // empty.
    EXPECT_EQ(PopoverFilter("").projectForNoToDosLine(empty, second.id, itemsOf), std::nullopt);
    // An active query also suppresses the line, whatever the lists hold.
    EXPECT_EQ(PopoverFilter("x").projectForNoToDosLine(empty, std::nullopt, itemsOf),
              std::nullopt);
    // One project with to-dos is enough to leave the line out, and so is having no projects at
    // all.
    EXPECT_EQ(PopoverFilter("").projectForNoToDosLine({website, general}, std::nullopt, itemsOf),
              std::nullopt);
    EXPECT_EQ(PopoverFilter("").projectForNoToDosLine({}, std::nullopt, itemsOf), std::nullopt);
}

}  // namespace
}  // namespace quib
