/*
 * Checks when an agent's recorded entry still waits to be copied, and which of the user's projects
 * each agent project is linked to. The fixture holds one finished agent entry, 10:00 to 11:00 in
 * session `s1`, and a fixed now two weeks later. The `waits` helper keeps both fixed, so a test
 * varies only the copies, the linked project, the covering entries or the session copies. The link
 * tests call `AgentUncopied::targets` directly, with maps of projects and companies by id.
 */
#include "reports/AgentUncopied.hpp"

#include <gtest/gtest.h>

#include "services/ServicesFixture.hpp"

namespace quib::testing {
namespace {

class AgentUncopiedTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and later ones read earlier ones:
    // `repo` needs `agent`, `target` needs `own`, and `entry` needs `repo`. Keep that order when
    // adding or moving fields.
    Company agent = newCompany("Claude Code", "EUR", std::string("claude"), 0);
    Company own = newCompany("North", "EUR", std::nullopt, 1);
    Project repo = [this] {
        Project p = newProject(agent, "quib", BillingType::nonBillable, 0);
        // The links in the `Targets` test name this same path, which is how they find the agent
        // project.
        p.repository = "/src/quib";
        return p;
    }();
    Project target = newProject(own, "Site", BillingType::hourly, 0);
    Instant now = at("2025-03-20 12:00:00.000");
    TimeEntry entry = newEntry(repo, at("2025-03-04 10:00:00.000"), at("2025-03-04 11:00:00.000"),
                               std::nullopt, std::nullopt, std::string("s1"));

    // An ordinary entry on the linked project, without an agent session; a null end leaves it
    // running.
    TimeEntry cover(const std::string& start, std::optional<std::string> end) {
        return newEntry(target, at(start), end ? std::optional<Instant>(at(*end)) : std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt);
    }
    bool waits(const std::vector<ExistingAgentCopy>& copies, std::optional<Uuid> to,
               const std::vector<TimeEntry>& covers, const std::vector<AgentSessionCopy>& sessions) {
        return AgentUncopied::waits(entry, copies, to, covers, sessions, now);
    }
};

TEST_F(AgentUncopiedTest, RunningAndCopiedEntriesNeverWait) {
    // The starting point for the other checks: with no copy, link or cover, the entry waits.
    EXPECT_TRUE(waits({}, std::nullopt, {}, {}));
    TimeEntry running = entry;
    running.endedAt.reset();
    EXPECT_FALSE(AgentUncopied::waits(running, {}, std::nullopt, {}, {}, now));
    // An empty copy record is enough, so here its presence counts and not its contents.
    EXPECT_FALSE(waits({ExistingAgentCopy{}}, std::nullopt, {}, {}));
}

TEST_F(AgentUncopiedTest, SessionCopiesOfOneSecondOrMore) {
    struct Case {
        std::string end;
        bool waits;
    };
    // The entry is an hour long, yet a session copy of one second already settles it, while 0.9
    // seconds does not.
    for (const Case& c : std::vector<Case>{{"2025-03-04 10:00:01.000", false},
                                           {"2025-03-04 10:00:00.900", true}}) {
        const AgentSessionCopy copy{"s1", repo.id, {at("2025-03-04 10:00:00.000"), at(c.end)}};
        EXPECT_EQ(waits({}, std::nullopt, {}, {copy}), c.waits) << c.end;
    }
    // Session and times match in full; only the project differs, and that is enough for the entry
    // to go on waiting.
    const AgentSessionCopy otherProject{"s1", Uuid::random(), {entry.startedAt, *entry.endedAt}};
    EXPECT_TRUE(waits({}, std::nullopt, {}, {otherProject}));
}

TEST_F(AgentUncopiedTest, CoverOnTheLinkedProject) {
    // Neither entry covers 10:00 to 11:00 alone, but they meet at 10:30 and together leave no gap.
    // The second is still running and counts as cover up to now.
    const std::vector<TimeEntry> whole{cover("2025-03-04 09:30:00.000", "2025-03-04 10:30:00.000"),
                                       cover("2025-03-04 10:30:00.000", std::nullopt)};
    EXPECT_FALSE(waits({}, target.id, whole, {}));
    const std::vector<TimeEntry> gapOfASecond{
        cover("2025-03-04 09:30:00.000", "2025-03-04 10:30:00.000"),
        cover("2025-03-04 10:30:01.000", "2025-03-04 11:00:00.000")};
    EXPECT_TRUE(waits({}, target.id, gapOfASecond, {}));
    // The gap from 10:30:00 to 10:30:00.500 is under a second and is passed over, unlike the full
    // second above.
    const std::vector<TimeEntry> halfSecondGap{
        cover("2025-03-04 09:30:00.000", "2025-03-04 10:30:00.000"),
        cover("2025-03-04 10:30:00.500", "2025-03-04 11:00:00.000")};
    EXPECT_FALSE(waits({}, target.id, halfSecondGap, {}));
}

TEST_F(AgentUncopiedTest, Targets) {
    const std::unordered_map<Uuid, Project> projects{{repo.id, repo}, {target.id, target}};
    const std::unordered_map<Uuid, Company> companies{{agent.id, agent}, {own.id, own}};
    // Points at a project that isn't in the map, so a wrong choice between the two links can't
    // yield `target`.
    RepositoryLink older("/src/quib", "quib", Uuid::random(), false, fixtureCreatedAt(),
                         at("2025-01-01 00:00:00.000"));
    RepositoryLink newer("/src/quib", "quib", target.id, false, fixtureCreatedAt(),
                         at("2025-02-01 00:00:00.000"));
    // The newer link is given first, which shows that `updatedAt` decides and not the place in the
    // list.
    EXPECT_EQ(AgentUncopied::targets({newer, older}, projects, companies),
              (std::unordered_map<Uuid, Uuid>{{repo.id, target.id}}));
    RepositoryLink ignored = newer;
    ignored.isIgnored = true;
    EXPECT_TRUE(AgentUncopied::targets({ignored}, projects, companies).empty());

    // A link whose target project is archived gives no target, so its agent entries have nowhere
    // to be copied.
    Project archived = target;
    archived.isArchived = true;
    EXPECT_TRUE(AgentUncopied::targets({newer}, {{repo.id, repo}, {target.id, archived}}, companies)
                    .empty());
    // Equal times: the later link given decides.
    RepositoryLink same = older;
    same.updatedAt = newer.updatedAt;
    EXPECT_EQ(AgentUncopied::targets({same, newer}, projects, companies).at(repo.id), target.id);
}

}  // namespace
}  // namespace quib::testing
