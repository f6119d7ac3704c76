#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/frame/QuibCLI.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

using LeftUntilExit = testing::CommandTest;

// What a run hands over for the end of the process, kept here instead.
struct Taken {
    std::vector<std::shared_ptr<const void>> objects;
};

RunInputs leaving(RunInputs inputs, Taken& taken) {
    inputs.leaveUntilExit = [&taken](std::shared_ptr<const void> object) {
        taken.objects.push_back(std::move(object));
    };
    return inputs;
}

TEST_F(LeftUntilExit, OnlyAReadOnlyConnectionIsLeftAndTheOutputStaysTheSame) {
    Taken taken;
    const CLIResult added = QuibCLI::run(leaving(inputs({"company", "add", "Acme"}), taken));
    ASSERT_EQ(added.exitCode, 0) << added.standardError;
    // A writing run closes its connection itself: closing is what folds the log into the file.
    EXPECT_TRUE(taken.objects.empty());
    EXPECT_FALSE(fs::exists(dataDir / "quib.sqlite-wal"));

    const CLIResult closed = run({"company", "list"});
    const CLIResult left = QuibCLI::run(leaving(inputs({"company", "list"}), taken));
    EXPECT_EQ(left.exitCode, 0) << left.standardError;
    EXPECT_EQ(left.standardOutput, closed.standardOutput);
    EXPECT_EQ(left.standardError, closed.standardError);
    ASSERT_EQ(taken.objects.size(), 1u);
    ASSERT_NE(taken.objects.front(), nullptr);

    // The connection left open takes no lock a writer waits on.
    EXPECT_EQ(run({"company", "add", "Beta"}).exitCode, 0);
    EXPECT_NE(ok({"company", "list"}).find("Beta"), std::string::npos);
}

TEST_F(LeftUntilExit, AFailedRunLeavesNothing) {
    Taken taken;
    const CLIResult missing = QuibCLI::run(leaving(inputs({"company", "list"}), taken));
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(taken.objects.empty());
}

}  // namespace
}  // namespace quib::cli
