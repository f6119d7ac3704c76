// `app open` and `app quit` through `run`: a request to the app holding this data folder's
// lock, and the refusal without one.
#include "cli/commands/app/AppCommands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/AppRequest.hpp"

namespace quib::cli::testing {
namespace {

// Runs `app open` and `app quit` with a notifier that records requests in place of a running app.
// Whether a request goes out depends on the instance lock of the data folder the command names, so
// the tests claim that lock, leave it free, or claim it for a different folder. `requests` gathers
// what was posted over a whole test, which lets one comparison at the end cover several runs.
class AppCommands : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        writable();  // both commands open an existing database only
    }
    CLIResult running(std::vector<std::string> arguments) {
        RunInputs given = inputs(std::move(arguments));
        // The callback writes to this fixture's `requests`, so it must not outlive the test; here
        // it is used just during `run`.
        given.appNotifier = [this](const AppRequest& request, const std::filesystem::path&) {
            requests.push_back(request);
        };
        return QuibCLI::run(given);
    }
    std::vector<AppRequest> requests;
};

TEST_F(AppCommands, AskTheAppHoldingThisFolder) {
    // The claim is kept in a local variable so that the lock stays held while the commands below
    // run.
    const auto app = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(running({"app", "open"}),
              (CLIResult{0, "Asked the Quib app to open its window.\n", ""}));
    EXPECT_EQ(running({"app", "quit"}), (CLIResult{0, "Asked the Quib app to quit.\n", ""}));
    const CLIResult json = running({"app", "open", "-j"});
    EXPECT_EQ(parseJson(json.standardOutput), parseJson(R"({"requested": "open"})"));
    EXPECT_EQ(parseJson(running({"app", "quit", "--json"}).standardOutput),
              parseJson(R"({"requested": "quit"})"));
    // Order and number both matter: open and quit in plain form, then the same pair as JSON. The
    // output format must not change what is posted.
    EXPECT_EQ(requests, (std::vector<AppRequest>{AppRequest::simple(AppRequest::Kind::openPopover),
                                                 AppRequest::simple(AppRequest::Kind::quit),
                                                 AppRequest::simple(AppRequest::Kind::openPopover),
                                                 AppRequest::simple(AppRequest::Kind::quit)}));
}

TEST_F(AppCommands, WithoutTheAppOnThisFolderNothingIsPosted) {
    const std::string open =
        "error: No Quib app is running on this database to open its window; open Quib and try "
        "again.\n";
    const std::string quit =
        "error: No Quib app is running on this database to quit; open Quib and try again.\n";
    // Nobody has claimed the lock yet, so both commands refuse with 3 although the database
    // exists.
    EXPECT_EQ(running({"app", "open"}), (CLIResult{3, "", open}));
    EXPECT_EQ(running({"app", "quit"}), (CLIResult{3, "", quit}));

    // The app holds the default folder; the command names another one.
    const auto app = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(app.has_value());
    const std::filesystem::path other = root / "other";
    {
        // `writable` works on `dataDir`, so the member is switched for a moment to create a
        // database in the other folder. Without one, the refusal below could come from the missing
        // database and not from the free lock.
        const std::filesystem::path saved = dataDir;
        dataDir = other;
        writable();
        dataDir = saved;
    }
    // The lock on the default folder must not count for the folder given with `--data-dir`, so the
    // message is the same as with no app at all.
    const CLIResult elsewhere = running({"app", "open", "--data-dir", other.string()});
    EXPECT_EQ(elsewhere.exitCode, 3);
    EXPECT_EQ(elsewhere.standardOutput, "");
    EXPECT_EQ(elsewhere.standardError, open);
    const CLIResult json = running({"app", "quit", "--data-dir", other.string(), "-j"});
    EXPECT_EQ(json.exitCode, 3);
    EXPECT_EQ(json.standardOutput, "");
    // Covers the four refused runs of this test, in both folders.
    EXPECT_TRUE(requests.empty());
}

TEST_F(AppCommands, HelpGivesTheDiscussions) {
    EXPECT_NE(ok({"app", "--help"})
                  .find("  quib-cli app quit                        # its running timers stop"),
              std::string::npos);
    EXPECT_NE(ok({"app", "open", "--help"}).find("already open stays open."), std::string::npos);
    EXPECT_NE(ok({"app", "quit", "--help"}).find("  quib-cli app quit -j"), std::string::npos);
}

}  // namespace
}  // namespace quib::cli::testing
