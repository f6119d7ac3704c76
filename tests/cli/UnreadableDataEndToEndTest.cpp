// A data folder, or its database, that exists but that the user running the tool may not
// read: the real binary says so with the path and the system's reason, exit 3, and never
// calls the data missing or suggests starting afresh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

class UnreadableDataEndToEnd : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        ok({"company", "add", "Acme"});
        file = dataDir / "quib.sqlite";
        if (::geteuid() != 0) return;  // the owner's own rights can be taken away
        // Root reads everything, so the runs are made as a user who owns nothing here.
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "runs as root, and setpriv is missing to run as another user";
        }
        other = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups";
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        const quib::testing::ToolRun probe =
            quib::testing::runTool(environment, "--version", root / "probe-error", other);
        if (probe.status != 0) {
            GTEST_SKIP() << "the tool cannot be run as user 65534 here: " << probe.standardError;
        }
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dataDir, fs::perms::owner_all, ignored);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ignored);
        CommandTest::TearDown();
    }

    // Takes every right of the others, and of the owner too where the runs are the owner's.
    void lock(const fs::path& path, fs::perms owner) const {
        fs::permissions(path, other.empty() ? fs::perms::none : owner);
    }
    quib::testing::ToolRun tool(const std::string& arguments) const {
        return quib::testing::runTool(environment, arguments, root / "error", other);
    }

    fs::path file;
    std::string other;  // empty: the runs are this user's own
};

TEST_F(UnreadableDataEndToEnd, SaysWhatStandsInTheWayAndNeverThatNothingIsThere) {
    const std::string cannot =
        "error: could not open the database at " + file.string() +
        ": Permission denied. Check that the file and its folder can be read and written "
        "(SQLite keeps quib.sqlite-wal and quib.sqlite-shm beside it), or copy quib.sqlite into "
        "a folder that can be and point --data-dir there.\n";
    struct Case {
        std::string name;
        fs::path locked;
        fs::perms owner;
    };
    const std::vector<Case> cases = {
        {"a folder of another user's", dataDir, fs::perms::owner_all},
        {"a database of another user's", file, fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lock(c.locked, c.owner);
        for (const char* command : {"company list", "status", "company add Globex"}) {
            SCOPED_TRACE(command);
            const quib::testing::ToolRun ran = tool(command);
            EXPECT_EQ(ran.status, 3);
            EXPECT_EQ(ran.standardOutput, "");
            EXPECT_EQ(ran.standardError, cannot);
        }
        fs::permissions(c.locked, c.owner);
    }

    // Where the folder cannot be looked into, data path does not call it empty either.
    lock(dataDir, fs::perms::owner_all);
    const quib::testing::ToolRun path = tool("data path");
    EXPECT_EQ(path.status, 0);
    EXPECT_EQ(path.standardOutput, dataDir.string() + "\n");
    EXPECT_EQ(path.standardError,
              "Whether quib.sqlite is there cannot be told: Permission denied.\n");
    fs::permissions(dataDir, fs::perms::owner_all);

    // Nothing was written meanwhile, and a folder truly without a database is still told so.
    EXPECT_EQ(ok({"company", "list", "--json"}).find("Globex"), std::string::npos);
    const fs::path empty = root / "empty";
    fs::create_directories(empty);
    const quib::testing::ToolRun none = tool("company list --data-dir '" + empty.string() + "'");
    EXPECT_EQ(none.status, 3);
    EXPECT_TRUE(none.standardError.starts_with("error: no database at " +
                                               (empty / "quib.sqlite").string() + "\n"))
        << none.standardError;
}

}  // namespace
}  // namespace quib::cli::testing
