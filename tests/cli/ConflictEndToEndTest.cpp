// The conflict commands of the real binary on two data folders sharing one folder: an
// entry's end edited on both Macs apart, then listed, shown and picked on one of them;
// after syncing both ways neither Mac has an open question, and the log of the picking Mac
// holds the decision for the picked side's head. The folders are made, edited and synced
// through `run`, whose clock can step past the minute a first Mac waits for.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli {
namespace {

class ConflictEndToEnd : public testing::CommandTest {
protected:
    using Ran = quib::testing::ToolRun;

    void SetUp() override {
        CommandTest::SetUp();
        const std::filesystem::path shared = root / "shared";
        std::filesystem::create_directories(shared);
        macA = environment;
        macA["QUIB_DATA_DIR"] = (root / "dataA").string();
        macA["QUIB_DEFAULTS_SUITE"] = (root / "suiteA").string();
        macB = environment;
        macB["QUIB_DATA_DIR"] = (root / "dataB").string();
        macB["QUIB_DEFAULTS_SUITE"] = (root / "suiteB").string();
        for (const std::string suite : {"suiteA", "suiteB"}) {
            UserDefaults settings = UserDefaults::file(root / (suite + ".plist"));
            settings.setBool("actionSyncEnabled", true);
            settings.setString("syncPath", "folder");
            settings.setString("syncFolder", shared.string());
        }
        // The log stamps actions with the wall clock; another Mac's actions ahead of the
        // given clock would wait for their time.
        now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    }

    // Through `run`, on one Mac's folder, a little later each time.
    std::string runOn(const Environment& mac, std::vector<std::string> arguments,
                      std::chrono::seconds later = std::chrono::seconds{1}) {
        environment = mac;
        dataDir = mac.at("QUIB_DATA_DIR");
        now += later;
        return CommandTest::ok(std::move(arguments));
    }
    void sync(const Environment& mac) { runOn(mac, {"logsync", "now"}, std::chrono::seconds{60}); }

    // The binary on one Mac's folder with that Mac's environment only.
    Ran on(const Environment& mac, const std::string& arguments) const {
        return quib::testing::runTool(mac, arguments, root / "stderr");
    }
    std::string ok(const Environment& mac, const std::string& arguments) const {
        return quib::testing::runToolOk(mac, arguments, root / "stderr");
    }

    Environment macA, macB;
};

TEST_F(ConflictEndToEnd, AnEndEditedApartIsListedShownPickedAndAnsweredOnBoth) {
    ok(macA, "company add Acme");
    ok(macA, "project add Website -c Acme");
    const Json added = parseJson(ok(macA,
                                    "entry add -p Website --start '2025-03-03 09:00' --end "
                                    "'2025-03-03 10:00' -j"));
    const std::string entry = added.at("id").get<std::string>();
    // A starts the folder, B joins it, and both hear everything.
    sync(macA);
    sync(macA);
    ok(macB, "company add Beta");
    for (const Environment* mac : {&macB, &macA, &macB}) sync(*mac);

    ok(macA, "entry edit " + entry + " --end '2025-03-03 10:30'");
    ok(macB, "entry edit " + entry + " --end '2025-03-03 10:45'");
    for (const Environment* mac : {&macA, &macB, &macA}) sync(*mac);

    const Json listed = parseJson(ok(macB, "conflict list -j"));
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    const Json& question = listed[0]["questions"][0];
    const std::string id = question["id"].get<std::string>();
    EXPECT_EQ(listed[0]["record"]["id"], entry);
    const std::string text = ok(macB, "conflict");
    EXPECT_NE(text.find("(entry " + entry.substr(0, 8) + ")\n  " + id.substr(0, 8) + "  "),
              std::string::npos)
        << text;

    const Ran shown = on(macB, "conflict show " + id.substr(0, 8));
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.standardOutput.rfind(id + "  ", 0), 0u) << shown.standardOutput;
    EXPECT_NE(shown.standardOutput.find("\nPick with: quib-cli conflict pick " + id.substr(0, 8) +
                                        " a|b\n"),
              std::string::npos)
        << shown.standardOutput;
    EXPECT_EQ(on(macB, "conflict show ffffffff").status, 2);

    // B's own side: the one whose end is 10:45.
    std::string side, head;
    for (const Json& one : question["sides"]) {
        if (one["values"].value("endedAt", "").starts_with("2025-03-03 10:45")) {
            side = one["side"].get<std::string>();
            head = one["head"].get<std::string>();
        }
    }
    ASSERT_FALSE(side.empty()) << question.dump();
    // Without a terminal and without --yes nothing is picked.
    const Ran refused = on(macB, "conflict pick " + id.substr(0, 8) + " " + side);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.standardError,
              "error: Nothing was picked: stdin is not a terminal, so there is no one to ask. Add "
              "--yes (-y) to pick without being asked.\n");
    EXPECT_EQ(ok(macB, "conflict pick " + id.substr(0, 8) + " " + side + " -y"),
              "Picked " + side + " for " + id.substr(0, 8) + ".\n");

    for (const Environment* mac : {&macB, &macA, &macB}) sync(*mac);
    EXPECT_EQ(ok(macA, "conflict"), "No open questions.\n");
    EXPECT_EQ(ok(macB, "conflict list"), "No open questions.\n");

    const std::string machineB = runOn(macB, {"machine", "list", "-j"});
    const Json machines = parseJson(machineB);
    std::string keyB;
    for (const Json& machine : machines) {
        if (machine.value("here", false)) keyB = machine.at("key").get<std::string>();
    }
    ASSERT_FALSE(keyB.empty()) << machineB;
    bool decided = false;
    for (const Json& action : parseJson(ok(macA, "log list --machine " + keyB + " -j"))) {
        if (action["kind"] == "decision.create" && action["table"] == "decision") {
            EXPECT_EQ(action["fields"]["chosen"], head);
            decided = true;
        }
    }
    EXPECT_TRUE(decided);
}

}  // namespace
}  // namespace quib::cli
