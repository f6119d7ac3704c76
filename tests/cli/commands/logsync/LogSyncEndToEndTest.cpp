// The real binary on two or three data folders sharing one folder, each Mac with its own home,
// settings folder and data folder, set up as a user sets them up: a Mac with no database
// joins the others, a forgotten Mac's sync status says so, and no pass tells of refusals the
// status does not list. Only the first Mac's join goes through `run`, whose
// clock can step past the minute a first Mac waits for; it runs an hour behind, so that
// nothing it writes is ahead of the other Macs' clocks. One table of settings goes through
// `run` too: which of them let `logsync now` make the database.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/SharedFolderFixture.hpp"
#include "cli/frame/Runners.hpp"

namespace quib::cli::testing {
namespace {

class LogSyncEndToEnd : public SharedFolderMacsTest {
protected:
    LogSyncEndToEnd() : SharedFolderMacsTest(3) {}

    std::string keyOf(const Environment& mac) const {
        for (const Json& machine : okJson(mac, "machine list")) {
            if (machine.value("here", false)) return machine.at("key").get<std::string>();
        }
        ADD_FAILURE() << "no machine is here";
        return "";
    }
};

TEST_F(LogSyncEndToEnd, AMacWithNoDatabaseJoinsWithExactlyTheFirstMacsCompanies) {
    joinFirst({"Acme", "Beta"});
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    const std::filesystem::path database =
        std::filesystem::path(macB.at("QUIB_DATA_DIR")) / "quib.sqlite";

    // With sync off nothing is made: the missing database's error and its hint, as before.
    const Ran off = on(macB, "logsync now");
    EXPECT_EQ(off.status, 3);
    EXPECT_EQ(off.standardError,
              "error: no database at " + database.string() + "\n" + missingDatabaseHint() + "\n");
    EXPECT_TRUE(off.standardOutput.empty());
    EXPECT_FALSE(std::filesystem::exists(database));

    configure(macB);
    const std::string joined = ok(macB, "logsync now");
    EXPECT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
    EXPECT_EQ(okJson(macB, "company list"), okJson(macA, "company list"));
    EXPECT_EQ(okJson(macB, "company list").size(), 2u);
    // It wrote nothing of its own: the first Mac has nothing to take.
    EXPECT_EQ(ok(macA, "logsync now"), "Received 0 actions; sent 0 in 0 files.\n");
    EXPECT_EQ(ok(macB, "logsync now"), "Received 0 actions; sent 0 in 0 files.\n");
}

// Through `run`: only a pass that would run makes the database; otherwise a missing one stays
// missing, with its error and hint.
TEST_F(LogSyncEndToEnd, OnlyASyncThatWouldRunMakesTheDatabase) {
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> settings;
        bool makes;
    };
    const std::vector<std::string> folder{"config", "set", "logsync.folder", shared.string()};
    const std::vector<std::string> onPath{"config", "set", "logsync.path", "folder"};
    const std::vector<std::string> on{"config", "set", "logsync.enabled", "on"};
    const std::vector<Case> cases{{"nothing set", {}, false},
                                  {"a folder but sync off", {onPath, folder}, false},
                                  {"sync on but no folder", {onPath, on}, false},
                                  {"sync on through a folder", {onPath, folder, on}, true}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::filesystem::path home = root / ("case" + std::to_string(i));
        environment = {{"HOME", (home / "home").string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"QUIB_DATA_DIR", (home / "data").string()}};
        for (const auto& setting : c.settings) CommandTest::ok(setting);
        const CLIResult result = run({"logsync", "now"});
        const std::filesystem::path database = home / "data" / "quib.sqlite";
        EXPECT_EQ(std::filesystem::exists(database), c.makes) << c.name;
        if (c.makes) {
            EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.standardError;
        } else {
            EXPECT_EQ(result.exitCode, 3) << c.name;
            EXPECT_EQ(result.standardError, "error: no database at " + database.string() + "\n" +
                                                missingDatabaseHint() + "\n")
                << c.name;
        }
    }
}

TEST_F(LogSyncEndToEnd, AForgottenMacsSyncStatusSaysSoAsItsOtherCommandsDo) {
    joinFirst({"Acme"});
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    configure(macB);
    ok(macB, "logsync now");

    ok(macB, "machine rename here Desk");
    ok(macB, "machine forget " + keyOf(macA) + " -y");
    ok(macB, "logsync now");
    ok(macA, "logsync now");

    EXPECT_EQ(okJson(macA, "status")["needsRejoin"], "forgotten");
    EXPECT_EQ(okJson(macA, "logsync status")["needsRejoin"], "forgotten");
    const std::string sentence =
        "This Mac was forgotten on Desk. What you do here stays here until it rejoins. "
        "(quib-cli machine rejoin)";
    const std::string text = ok(macA, "logsync status");
    EXPECT_NE(text.find("\n" + sentence + "\n"), std::string::npos) << text;
    const std::string status = ok(macA, "status");
    EXPECT_NE(status.find("Notice: " + sentence), std::string::npos) << status;
    const std::string machines = ok(macA, "machine list");
    EXPECT_NE(machines.find("\n\n" + sentence), std::string::npos) << machines;
    EXPECT_EQ(okJson(macB, "logsync status")["needsRejoin"], nullptr);
}

// A forgotten Mac's numbers past its forget stay in the folder, and every pass of every Mac
// reads them again; none of them is a refusal the status lists, from the forget on.
TEST_F(LogSyncEndToEnd, FromAForgetOnNoPassTellsOfRefusalsTheStatusDoesNotList) {
    joinFirst({"Acme"});
    const Environment& macA = macs[0];
    for (std::size_t b = 1; b < macs.size(); ++b) {
        configure(macs[b]);
        ok(macs[b], "logsync now");
    }
    const auto agrees = [&](const Environment& mac, const std::string& when) {
        const std::string pass = ok(mac, "logsync now");
        EXPECT_EQ(pass.find("Refused"), std::string::npos) << when << "\n" << pass;
        EXPECT_EQ(okJson(mac, "logsync status")["refused"], Json::array()) << when;
    };

    // A is forgotten on B while it adds a company the others never take from its old key.
    ok(macs[1], "machine forget " + keyOf(macA) + " -y");
    ok(macA, "company add Late");
    for (const Environment& mac : {macA, macs[1], macs[2], macA}) agrees(mac, "before the rejoin");
    ASSERT_EQ(okJson(macA, "status")["needsRejoin"], "forgotten");
    ok(macA, "machine rejoin -y");

    for (const Environment& mac : macs) agrees(mac, "after the rejoin");
    for (const Environment& mac : macs) {
        EXPECT_EQ(okJson(mac, "logsync now")["refused"], Json::array());
        const Json status = okJson(mac, "logsync status");
        EXPECT_EQ(status["refused"], Json::array());
        EXPECT_EQ(status["needsRejoin"], nullptr);
        EXPECT_EQ(okJson(mac, "company list"), okJson(macA, "company list"));
    }
    EXPECT_EQ(okJson(macA, "company list").size(), 2u);
}

}  // namespace
}  // namespace quib::cli::testing
