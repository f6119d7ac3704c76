#include "model/AgentCopyTarget.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quib {
namespace {

// A malformed id would make value() throw while statics are set up, before any test runs.
const Uuid projectA = Uuid::parse("00000000-0000-0000-0000-00000000000A").value();
const Uuid projectB = Uuid::parse("00000000-0000-0000-0000-00000000000B").value();
const Uuid todo1 = Uuid::parse("00000000-0000-0000-0000-000000000001").value();

TEST(AgentCopyTarget, EitherCaseGivesItsProject) {
    EXPECT_EQ(AgentCopyTarget::todo(projectA, todo1).projectId(), projectA);
    EXPECT_EQ(AgentCopyTarget::project(projectB).projectId(), projectB);
    EXPECT_EQ(AgentCopyTarget::todo(projectA, todo1).planItemId(), todo1);
    EXPECT_FALSE(AgentCopyTarget::project(projectA).planItemId().has_value());
}

TEST(AgentCopyTarget, ComparesAndHashesByCaseAndPayload) {
    std::unordered_set<AgentCopyTarget> targets{
        AgentCopyTarget::todo(projectA, todo1), AgentCopyTarget::project(projectA),
        AgentCopyTarget::project(projectB), AgentCopyTarget::todo(projectA, todo1)};
    // Four go in, but the first and last are equal, so three stay.
    EXPECT_EQ(targets.size(), 3U);
    // Both hold projectA, so only the case separates them.
    EXPECT_NE(AgentCopyTarget::todo(projectA, todo1), AgentCopyTarget::project(projectA));
    EXPECT_TRUE(targets.contains(AgentCopyTarget::project(projectB)));
}

}  // namespace
}  // namespace quib
