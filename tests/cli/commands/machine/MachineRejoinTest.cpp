// `machine rejoin` through `run`: nothing to rejoin, the question and its refusals, the
// rejoin with its JSON, the safety copy and the key file, the dry run beside an open app,
// and a file of this Mac's on the folder that is not downloaded yet.
#include "cli/commands/machine/MachineRejoin.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/PathState.hpp"
#include "cli/CommandFixture.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "database/Transaction.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte: eight keys in alphabetical order, two-space indent and a final newline.
// All eight are written even when nothing happened, with null, 0, an empty list or false as their
// value.
const std::string nothingJson =
    "{\n  \"asked\": 0,\n  \"cameBack\": [],\n  \"failure\": null,\n  \"newKey\": null,\n  "
    "\"oldKey\": null,\n  \"reason\": null,\n  \"reissued\": 0,\n  \"rejoined\": false\n}\n";

// There is no second Mac here and no sync pass. Each state that calls for a rejoin is written
// straight into this Mac's database, so a test controls exactly what the command finds.
class MachineRejoinCommand : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The suite is a path under the test's root, so the user's own preferences stay out of the
        // run. The last test opens the same settings as suite.plist.
        environment["QUIB_DEFAULTS_SUITE"] = (root / "suite").string();
        now = *parseStoredInstant("2024-03-10 12:00:00.000");
        // These two commands give this Mac work of its own, which a rejoin then has to send again.
        ok({"company", "add", "Acme"});
        ok({"project", "add", "Website", "-c", "Acme"});
        here = *openDatabase()->deviceKey();
    }

    // Another Mac forgot this one before anything it did.
    void forgetHere() {
        // With forgottenSeq at 0, the cut lies before this Mac's first action, so the company and
        // project from SetUp both count as work the other Macs never took.
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::machineRename, [&] {
                const Uuid id = *Uuid::parse(here);
                // The id is bound as the key's raw bytes, not its text. SQLite never treats a text
                // value as equal to a blob, so binding the string would update no row and the Mac
                // would not be forgotten.
                app->writer().execute(
                    "UPDATE device SET forgottenSeq = 0, forgottenAt = '2024-03-01 00:00:00.000' "
                    "WHERE id = ?",
                    {Blob(id.bytes().begin(), id.bytes().end())});
            });
        });
    }

    // Looks only at the top level of the data folder, and directory order is unspecified, so tests
    // compare the count and not the order.
    std::vector<std::string> copies() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dataDir)) {
            const std::string name = item.path().filename().string();
            if (name.starts_with("quib-before-rejoin-")) names.push_back(name);
        }
        return names;
    }

    // The key before any rejoin. Tests compare it with the current key to tell whether the Mac
    // changed identity.
    std::string here;
    std::vector<std::string> asked;
    void answering(bool yes) {
        confirm = [this, yes](const std::string& question) {
            asked.push_back(question);
            return yes;
        };
    }
};

TEST_F(MachineRejoinCommand, NothingToRejoinSaysSoWithoutAsking) {
    // A yes is ready, so a needless question would show up in `asked` and not end as a refusal.
    answering(true);
    EXPECT_EQ(ok({"machine", "rejoin"}), "Nothing to rejoin.\n");
    EXPECT_EQ(ok({"machine", "rejoin", "--dry-run"}), "Nothing to rejoin.\n");
    EXPECT_EQ(ok({"machine", "rejoin", "--json"}), nothingJson);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(copies().empty());
}

TEST_F(MachineRejoinCommand, RefusesWithoutSomeoneToAskOrWhenTheQuestionIsDeclined) {
    forgetHere();
    // Counted after forgetHere, since its own write runs in an action scope and must not be
    // mistaken for one by the command.
    const std::size_t before = actions().size();
    const CLIResult unasked = run({"machine", "rejoin"});
    EXPECT_EQ(unasked.exitCode, 1);
    EXPECT_EQ(unasked.standardError,
              "error: Nothing was changed: stdin is not a terminal, so there is no one to ask. "
              "Add --yes (-y) to rejoin without being asked.\n");

    answering(false);
    const CLIResult declined = run({"machine", "rejoin"});
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_EQ(declined.standardError, "error: Nothing was changed.\n");
    // Comparing the whole list also proves that the question was put once, and that the first run
    // asked nothing.
    EXPECT_EQ(asked, std::vector<std::string>{
                         "Rejoin your other Macs? Everything on this Mac is kept. What your other "
                         "Macs never took goes to them again, and Quib may ask questions about "
                         "what changed on both sides. This cannot be undone. [y/N] "});
    EXPECT_EQ(actions().size(), before);
    EXPECT_TRUE(copies().empty());
}

TEST_F(MachineRejoinCommand, RejoinsUnderANewKeyWithACopyBesideTheDatabase) {
    forgetHere();
    EXPECT_EQ(okJson({"status"})["needsRejoin"], "forgotten");
    const std::string dry = ok({"machine", "rejoin", "--dry-run"});
    EXPECT_EQ(dry.rfind("Would rejoin: ", 0), 0u) << dry;
    // The dry run must leave the key as it was, or the oldKey checked below would already be a
    // different one.
    EXPECT_EQ(openDatabase()->deviceKey(), here);

    const CLIResult result = run({"machine", "rejoin", "-y", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const Json json = parseJson(result.standardOutput);
    EXPECT_EQ(json.size(), 8u);
    EXPECT_EQ(json["rejoined"], true);
    EXPECT_EQ(json["reason"], "forgotten");
    EXPECT_EQ(json["oldKey"], here);
    ASSERT_TRUE(json["newKey"].is_string());
    const std::string newKey = json["newKey"];
    EXPECT_NE(newKey, here);
    // Only a lower bound: the test does not fix how many actions the setup's work becomes.
    EXPECT_GE(json["reissued"].get<int>(), 1);
    EXPECT_EQ(json["failure"], nullptr);

    // The key is kept both in a file beside the database and in the database, and the two have to
    // agree after the change.
    EXPECT_EQ(DeviceKeyFiles::stored(dataDir / "quib.sqlite", std::nullopt), newKey);
    EXPECT_EQ(openDatabase()->deviceKey(), newKey);
    // One copy after a dry run and a real run, so the dry run made none.
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(okJson({"status"})["needsRejoin"], nullptr);
    EXPECT_EQ(ok({"machine", "rejoin"}), "Nothing to rejoin.\n");
    // The company and project are still here.
    EXPECT_NE(ok({"project", "list"}).find("Website"), std::string::npos);
}

TEST_F(MachineRejoinCommand, WithTheAppOpenOnlyTheDryRunRuns) {
    forgetHere();
    // Kept in a named variable so that the claim lasts until the end of the test.
    const auto held = AppInstanceLock::claim(dataDir);
    ASSERT_TRUE(held);
    const std::string dry = ok({"machine", "rejoin", "--dry-run"});
    EXPECT_EQ(dry.rfind("Would rejoin", 0), 0u) << dry;
    // With -y there is no question left to fail on, so exit 3 can only come from the open app.
    const CLIResult real = run({"machine", "rejoin", "-y"});
    EXPECT_EQ(real.exitCode, 3);
    EXPECT_EQ(real.standardError,
              "error: Quib is open on this data. Use Rejoin in Settings \u203A Machines, which "
              "keeps your timers running, or quit Quib and run this again.\n");
    EXPECT_EQ(openDatabase()->deviceKey(), here);
}

TEST_F(MachineRejoinCommand, AFileOfThisMacsNotDownloadedYetRefusesWithExitZero) {
    forgetHere();
    {
        // The inner block lets go of this writable handle before the commands below open the same
        // database.
        auto app = writable();
        PathState state;
        state.unverified = {
            {here + "/0000000000000000001-0000000000000000004-" + here + ".quibbatch", now}};
        app->write([&] { writePathChecks(app->writer(), true, state); });
    }
    // This refusal is an outcome, not an error: it goes to standard output with exit 0, while a
    // declined question exits 1.
    EXPECT_EQ(ok({"machine", "rejoin", "-y"}),
              "Not rejoined: A file of this Mac's in the folder is not downloaded yet. Nothing "
              "was changed.\n");
    const Json json = okJson({"machine", "rejoin", "-y"});
    // JSON carries the bare reason, without the "Not rejoined:" lead or the closing sentence.
    EXPECT_EQ(json["failure"], "A file of this Mac's in the folder is not downloaded yet");
    EXPECT_EQ(json["rejoined"], false);
    EXPECT_TRUE(copies().empty());
}

TEST_F(MachineRejoinCommand, ARejoinThatNeedsTheFolderThroughICloudSendsTheUserToTheApp) {
    {
        // This Mac folded past where the path parts with it: only the folder can tell what
        // the others hold of what it folded.
        auto app = writable();
        Database& db = app->writer();
        app->write([&] {
            ActionScope::quiet(db, QuietReason::replaying, [&] {
                // The head says this Mac's actions up to 5 are folded. Together with the state
                // below, which has the path part at 0, the fold reaches past the parting point (5
                // > 0).
                db.execute(
                    "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, "
                    "updatedAt) VALUES (?, 1000, ?, ?, '{}', 'c', 'u')",
                    {columnValue(*Uuid::parse("00000000-1A2B-43C4-8D5E-018BCFE56800")), here,
                     "{\"" + here + "\":5}"});
            });
            PathState state;
            state.behind = {{here, PathState::Behind{5, 0, std::nullopt}}};
            writePathChecks(db, true, state);
        });
    }
    const std::string refusal =
        "Not rejoined: the folder is needed to bring back what this Mac folded. Nothing was "
        "changed.\n";
    // Sync is not set up yet, so both forms give the plain refusal. The same database gives a
    // different answer once the settings below name iCloud.
    EXPECT_EQ(ok({"machine", "rejoin", "--dry-run"}), refusal);
    EXPECT_EQ(ok({"machine", "rejoin", "-y"}), refusal);

    UserDefaults settings = UserDefaults::file(root / "suite.plist");
    settings.setBool("actionSyncEnabled", true);
    settings.setString("syncPath", "icloud");
    const std::string toTheApp =
        "error: Rejoin from Settings \u203A Machines in the Quib app: quib-cli cannot reach "
        "iCloud.\n";
    // Here even the dry run is refused, unlike with the app open, because it too needs what only
    // the folder can tell.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"machine", "rejoin", "--dry-run"},
          std::vector<std::string>{"machine", "rejoin", "-y"}}) {
        const CLIResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 3) << arguments.back();
        EXPECT_EQ(result.standardError, toTheApp) << arguments.back();
    }
    // Covers all four runs above: a refused rejoin leaves no safety copy behind.
    EXPECT_TRUE(copies().empty());
}

}  // namespace
}  // namespace quib::cli::testing
