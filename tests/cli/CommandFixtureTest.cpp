#include "cli/CommandFixture.hpp"

namespace quib::cli::testing {
namespace {

using CommandFixture = CommandTest;

// The fixture's own promise: a run sees its data folder and nothing else.
TEST_F(CommandFixture, ARunLooksInTheFixturesDataFolder) {
    const CLIResult result = run({"data", "path"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, dataDir.string() + "\n");
    EXPECT_FALSE(databaseExists());
}

}  // namespace
}  // namespace quib::cli::testing
