#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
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

TEST_F(LeftUntilExit, ARunLeavesItsConnectionWithTheLogFoldedAndTheOutputTheSame) {
    Taken taken;
    const CLIResult added = QuibCLI::run(leaving(inputs({"company", "add", "Acme"}), taken));
    ASSERT_EQ(added.exitCode, 0) << added.standardError;
    // A writing run folds the log into the file before it leaves the connection: what it
    // wrote is in quib.sqlite itself, not only in the log beside it.
    ASSERT_EQ(taken.objects.size(), 1u);
    std::error_code noLog;
    const auto logSize = fs::file_size(dataDir / "quib.sqlite-wal", noLog);
    EXPECT_TRUE(noLog || logSize == 0u) << logSize;

    const CLIResult closed = run({"company", "list"});
    const CLIResult left = QuibCLI::run(leaving(inputs({"company", "list"}), taken));
    EXPECT_EQ(left.exitCode, 0) << left.standardError;
    EXPECT_EQ(left.standardOutput, closed.standardOutput);
    EXPECT_EQ(left.standardError, closed.standardError);
    ASSERT_EQ(taken.objects.size(), 2u);
    ASSERT_NE(taken.objects.back(), nullptr);

    // The connections left open take no lock a writer waits on.
    EXPECT_EQ(run({"company", "add", "Beta"}).exitCode, 0);
    EXPECT_NE(ok({"company", "list"}).find("Beta"), std::string::npos);
}

TEST_F(LeftUntilExit, AWriteBesideAnotherReaderClosesAsBefore) {
    ASSERT_EQ(run({"company", "add", "Acme"}).exitCode, 0);
    // Another process holds a read of the file open: the log cannot be emptied under it, so
    // the run neither waits for it nor leaves its connection with the log unfolded.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dataDir / "quib.sqlite").c_str(), &reader, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM company;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);

    Taken taken;
    const CLIResult added = QuibCLI::run(leaving(inputs({"company", "add", "Beta"}), taken));
    EXPECT_EQ(added.exitCode, 0) << added.standardError;
    EXPECT_TRUE(taken.objects.empty());

    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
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
