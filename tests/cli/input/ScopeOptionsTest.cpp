/*
 * Checks how --company texts become a set of company ids, and when the agent time choice
 * contradicts them. Each test seeds companies into the fixture's database, fills a ScopeOptions
 * and resolves it against that database. An empty result means no restriction, which differs from
 * an empty set.
 */
#include "cli/input/ScopeOptions.hpp"

#include <gtest/gtest.h>

#include "cli/frame/CLIError.hpp"
#include "cli/lookup/LookupFixture.hpp"

namespace quib::cli {
namespace {

class ScopeOptionsTest : public testing::LookupDatabaseTest {
protected:
    // Gives the refusal's sentence, or a marker no refusal uses, so that one string comparison
    // covers both outcomes.
    std::string refusal(const ScopeOptions& options) {
        try {
            (void)options.resolve(*app, LevelNames::freelancer());
        } catch (const CLIError& error) {
            return error.message();
        }
        return "(accepted)";
    }
};

TEST_F(ScopeOptionsTest, NoCompanyMeansEveryCompany) {
    ScopeOptions options;
    options.agents.agentTime = true;
    EXPECT_FALSE(options.resolve(*app, LevelNames::freelancer()));
}

TEST_F(ScopeOptionsTest, RepeatsCollapseAndArchivedCompaniesAreNotFound) {
    Company acme = seedCompany("Acme");
    seedCompany("Gone", 1, true);
    ScopeOptions options;
    // Two spellings of the name and the first eight characters of the id lead to one company, so
    // the set holds a single id.
    options.company = {"acme", "ACME", acme.id.text().substr(0, 8)};
    auto ids = options.resolve(*app, LevelNames::freelancer());
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, std::set<Uuid>{acme.id});

    options.company = {"Gone"};
    try {
        (void)options.resolve(*app, LevelNames::freelancer());
        ADD_FAILURE() << "an archived company was found";
    } catch (const CLIError& error) {
        EXPECT_EQ(error.kind(), CLIError::Case::notFound);
        EXPECT_EQ(error.message(), "No company matches \"Gone\".");
    }
}

TEST_F(ScopeOptionsTest, AgentTimeChoiceMustFitTheCompanies) {
    seedCompany("Acme");
    ScopeOptions options;
    options.company = {"Acme"};
    options.agents.agentTime = true;
    EXPECT_EQ(refusal(options),
              "--agent-time counts agent time among all companies; with --company, name the "
              "agent's company as well.");

    // Once an agent company exists, the same refusal can name it as a ready example, quoted
    // because of its space.
    seedCompany("Claude Code", 1, false, "claude");
    EXPECT_EQ(refusal(options),
              "--agent-time counts agent time among all companies; with --company, name the "
              "agent's company as well, as in -c 'Claude Code'.");
    options.company = {"Claude Code", "Acme"};
    EXPECT_EQ(refusal(options), "(accepted)");

    // False is the --no-agent-time choice. It clashes with naming the agent's company, even with
    // Acme named beside it.
    options.agents.agentTime = false;
    EXPECT_EQ(refusal(options),
              "--no-agent-time leaves out the time of Claude Code, which --company asks for; "
              "drop one of the two.");
}

TEST(AgentCompanyHintTest, QuotesForAShellOnlyWhenNeeded) {
    Company c;
    c.name = "codex_2-x";
    EXPECT_EQ(agentCompanyHint(c), ", as in -c codex_2-x");
    c.name = "Tom's Agent";
    // A single quote can't stand inside a single-quoted shell word, so the quoting closes, adds an
    // escaped quote and opens again.
    EXPECT_EQ(agentCompanyHint(c), ", as in -c 'Tom'\\''s Agent'");
}

}  // namespace
}  // namespace quib::cli
