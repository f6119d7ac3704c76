/*
 * Checks how running agent entries are folded into one line per company, and how such a line is
 * turned into text. The fixture supplies one agent company with four projects, and the tests add
 * entries or further companies to them. The helpers link these records by small numbers, so an
 * entry reaches its company through the project it names. The text cases fill a line by hand and
 * do not go through that grouping.
 */
#include "agents/AgentLine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace quib {
namespace {

using std::chrono::minutes;

// The number is padded to twelve digits, so the ids sort as text in the order of their numbers,
// which the test on equal starts leans on. The buffer holds the 36 characters of a UUID and the
// closing zero.
Uuid id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

const Instant nine = *parseStoredInstant("2024-03-01 09:00:00.000");

// The agent field is what makes this an agent company; a test that needs a plain one resets it.
Company agentCompany(int n, std::string name) {
    Company company;
    company.id = id(n);
    company.name = std::move(name);
    company.colorHex = "#336699";
    company.agent = "claude";
    return company;
}

Project repository(int n, int company, std::string name) {
    Project project;
    project.id = id(n);
    project.companyId = id(company);
    project.name = std::move(name);
    return project;
}

// The entry has no end, which makes it running. Passing no session makes it time that is not an
// agent's, and tests that do not care about order leave the start at nine.
TimeEntry running(int n, int project, std::optional<std::string> session, Instant start = nine) {
    TimeEntry entry;
    entry.id = id(n);
    entry.projectId = id(project);
    entry.agentSession = std::move(session);
    entry.startedAt = start;
    return entry;
}

class AgentLineTest : public ::testing::Test {
protected:
    std::vector<Company> companies{agentCompany(1, "Agent")};
    std::vector<Project> projects{repository(10, 1, "api"), repository(11, 1, "web"),
                                  repository(12, 1, "docs"), repository(13, 1, "cli")};
};

TEST_F(AgentLineTest, OneLineFromTheCompanysRunningSessions) {
    // The entry in "web" is given first but starts at 09:05, after the one in "api" at 09:00, so
    // neither the given order nor the ids would produce the expected list.
    std::vector<TimeEntry> entries{
        running(100, 11, "s1", nine + minutes(5)),
        running(101, 10, "s2", nine),
        running(102, 11, "s1", nine + minutes(10)),
    };
    auto lines = AgentLine::lines(companies, projects, entries);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].companyId, id(1));
    EXPECT_EQ(lines[0].agent, "claude");
    EXPECT_EQ(lines[0].name, "Agent");
    EXPECT_EQ(lines[0].colorHex, "#336699");
    EXPECT_EQ(lines[0].sessions, 2u);
    // Start order, not the projects' order; one session's two entries count once.
    EXPECT_EQ(lines[0].repositories, (std::vector<std::string>{"api", "web"}));
    EXPECT_EQ(lines[0].text(), "Agent · 2 sessions · api, web");
}

TEST_F(AgentLineTest, OnlyRunningAgentEntriesOfTheCompanysProjectsCount) {
    Company plain = agentCompany(2, "Client");
    plain.agent.reset();
    Company other = agentCompany(3, "Other agent");
    std::vector<Company> all{agentCompany(1, "Agent"), plain, other};
    std::vector<Project> withOthers = projects;
    withOthers.push_back(repository(20, 2, "client-work"));
    withOthers.push_back(repository(30, 3, "elsewhere"));

    TimeEntry ended = running(100, 10, "s1");
    ended.endedAt = nine + minutes(30);
    // Each of these four entries misses just one condition: it has ended, has no session, belongs
    // to a company without an agent, or names an unknown project. They are passed over without an
    // error, and a company left with no entries gets no line at all.
    std::vector<TimeEntry> entries{
        ended, running(101, 11, std::nullopt),  // not agent time
        running(102, 20, "s9"),                 // a company without the agent marker
        running(103, 99, "s8"),                 // a project nobody knows
    };
    EXPECT_TRUE(AgentLine::lines(all, withOthers, entries).empty());

    // This one meets every condition, so company 3 gets a line while company 1, whose entries
    // still do not count, gets none.
    entries.push_back(running(104, 30, "s7"));
    auto lines = AgentLine::lines(all, withOthers, entries);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].name, "Other agent");
    EXPECT_EQ(lines[0].repositories, (std::vector<std::string>{"elsewhere"}));
}

TEST_F(AgentLineTest, LinesKeepTheCompaniesOrder) {
    // Zed is given first although its id, its name and the id of its entry all sort after Agent's.
    // With equal starts, just the order of the companies passed in can put it first.
    std::vector<Company> both{agentCompany(2, "Zed"), agentCompany(1, "Agent")};
    std::vector<Project> all = projects;
    all.push_back(repository(20, 2, "zed-repo"));
    std::vector<TimeEntry> entries{running(100, 10, "a"), running(101, 20, "b")};
    auto lines = AgentLine::lines(both, all, entries);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "Zed");
    EXPECT_EQ(lines[1].name, "Agent");
}

TEST_F(AgentLineTest, EqualStartsGoByTheEntryId) {
    // Both start at nine. Entry 200 is given first, but entry 100 has the lower id, so its "api"
    // leads; without this tie-break the text could change with the order in which entries are
    // loaded.
    std::vector<TimeEntry> entries{running(200, 11, "s1"), running(100, 10, "s2")};
    auto lines = AgentLine::lines(companies, projects, entries);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].repositories, (std::vector<std::string>{"api", "web"}));
}

TEST_F(AgentLineTest, ProjectsOfOneNameListItOnce) {
    // The two projects differ in id and share a name, so the list is made unique by name and not
    // by project.
    std::vector<Project> twins{repository(10, 1, "api"), repository(11, 1, "api")};
    std::vector<TimeEntry> entries{running(100, 10, "s1"), running(101, 11, "s2")};
    auto lines = AgentLine::lines(companies, twins, entries);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].repositories, (std::vector<std::string>{"api"}));
}

TEST(AgentLineTextTest, Texts) {
    struct Case {
        std::string name;
        std::size_t sessions;
        std::vector<std::string> repositories;
        const char* sessionsText;
        const char* repositoriesText;
        const char* text;
    };
    // Up to three repositories are named and the rest are counted: four give "+1", five give "+2".
    // An empty part takes its separator with it, so a line without repositories ends after the
    // sessions and one without a name begins with them. One session is written in the singular.
    const Case cases[] = {
        {"Agent", 1, {"api"}, "1 session", "api", "Agent · 1 session · api"},
        {"Agent",
         3,
         {"api", "web", "docs"},
         "3 sessions",
         "api, web, docs",
         "Agent · 3 sessions · api, web, docs"},
        {"Agent",
         2,
         {"api", "web", "docs", "cli"},
         "2 sessions",
         "api, web, docs +1",
         "Agent · 2 sessions · api, web, docs +1"},
        {"Agent",
         4,
         {"a", "b", "c", "d", "e"},
         "4 sessions",
         "a, b, c +2",
         "Agent · 4 sessions · a, b, c +2"},
        {"Agent", 1, {}, "1 session", "", "Agent · 1 session"},
        {"", 2, {"api"}, "2 sessions", "api", "2 sessions · api"},
    };
    for (const auto& c : cases) {
        // The company id, agent and colour stay at their defaults, since the text is made from the
        // three fields set here.
        AgentLine line;
        line.name = c.name;
        line.sessions = c.sessions;
        line.repositories = c.repositories;
        EXPECT_EQ(line.sessionsText(), c.sessionsText) << c.text;
        EXPECT_EQ(line.repositoriesText(), c.repositoriesText) << c.text;
        EXPECT_EQ(line.text(), c.text);
    }
}

}  // namespace
}  // namespace quib
