// Three data folders over one shared folder, each driven only through the real binary: one
// Mac forgets another while that one runs a timer and edits its entries; the forgotten Mac
// sees why in its status, rejoins, and after every Mac passes all three hold one set of
// entries, its timer still running under its new key, and list it once with its old key.
// A Mac whose own fold reaches past where the folder parts with it cannot rejoin while the
// folder is out of reach, and changes nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actionlog/ActionScope.hpp"
#include "actionlog/PathState.hpp"
#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"
#include "database/DeviceKeyFiles.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

using Ran = quib::testing::ToolRun;

class MachineRejoinEndToEnd : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        shared = root / "shared";
        fs::create_directories(shared);
        for (const char* name : {"A", "B", "C"}) {
            Environment mac = environment;
            mac["QUIB_DATA_DIR"] = (root / (std::string("data") + name)).string();
            mac["QUIB_DEFAULTS_SUITE"] = (root / (std::string("suite") + name)).string();
            macs.push_back(mac);
        }
    }

    // The binary as Mac `mac` (0 is A, 1 is B, 2 is C), with that Mac's environment only.
    Ran tool(int mac, const std::string& arguments) const {
        return quib::testing::runTool(macs.at(static_cast<std::size_t>(mac)), arguments,
                                      root / "stderr.txt");
    }
    std::string ok(int mac, const std::string& arguments) const {
        const Ran ran = tool(mac, arguments);
        EXPECT_EQ(ran.status, 0) << "mac" << mac << " " << arguments << ": " << ran.standardOutput
                                 << ran.standardError;
        return ran.standardOutput;
    }
    Json okJson(int mac, const std::string& arguments) const {
        return parseJson(ok(mac, arguments));
    }
    void syncing(int mac, bool on) const {
        UserDefaults settings = UserDefaults::file(
            macs.at(static_cast<std::size_t>(mac)).at("QUIB_DEFAULTS_SUITE") + ".plist");
        settings.setBool("actionSyncEnabled", on);
        settings.setString("syncPath", "folder");
        settings.setString("syncFolder", shared.string());
    }
    void pass(int mac) const { ok(mac, "logsync now"); }
    void passAll(int rounds) const {
        for (int round = 0; round < rounds; ++round) {
            for (const int mac : {0, 1, 2}) pass(mac);
        }
    }
    fs::path dataOf(int mac) const {
        return macs.at(static_cast<std::size_t>(mac)).at("QUIB_DATA_DIR");
    }
    std::string keyOf(int mac) const {
        std::ifstream in(dataOf(mac) / DeviceKeyFiles::keyFileName);
        std::string key;
        std::getline(in, key);
        return key;
    }
    // An entry list with what a running timer's clock changes from one call to the next
    // taken out.
    Json entriesOf(int mac) const {
        Json entries = okJson(mac, "entry list --from 2024-01-01 -j");
        for (Json& entry : entries) {
            if (entry["running"] != true) continue;
            for (const char* ticking :
                 {"seconds", "duration", "billed", "billedSeconds", "earned"}) {
                entry.erase(ticking);
            }
        }
        return entries;
    }
    static const Json* machineOf(const Json& list, const std::string& key) {
        for (const Json& machine : list) {
            if (machine["key"] == key) return &machine;
        }
        return nullptr;
    }

    std::vector<std::string> copiesOf(int mac) const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(dataOf(mac))) {
            const std::string name = item.path().filename().string();
            if (name.starts_with("quib-before-rejoin-")) names.push_back(name);
        }
        return names;
    }
    // In process, as Mac `mac`, at the fixture's clock.
    void inProcess(int mac, const std::vector<std::string>& arguments) {
        environment = macs.at(static_cast<std::size_t>(mac));
        dataDir = dataOf(mac);
        now += std::chrono::seconds{61};
        CommandTest::ok(arguments);
    }
    // Three Macs that joined the folder, A first. A folder's first Mac waits a minute for a
    // second look, which the binary's clock cannot be made to pass, so the joins run in
    // process on a clock that ends before the wall clock; all else is the binary's.
    void threeMacs() {
        now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
              std::chrono::minutes{30};
        inProcess(0, {"company", "add", "Acme"});
        inProcess(0, {"project", "add", "Website", "-c", "Acme"});
        syncing(0, true);
        inProcess(0, {"logsync", "now"});
        inProcess(0, {"logsync", "now"});  // the first Mac of the folder
        for (const int mac : {1, 2}) {
            inProcess(mac, {"company", "add", mac == 1 ? "Beta" : "Gamma"});
            syncing(mac, true);
            inProcess(mac, {"logsync", "now"});
        }
        for (int round = 0; round < 2; ++round) {
            for (const int mac : {0, 1, 2}) inProcess(mac, {"logsync", "now"});
        }
        passAll(1);
    }

    fs::path shared;
    std::vector<Environment> macs;
};

TEST_F(MachineRejoinEndToEnd, AMacForgottenWhileItWorksRejoinsAndAllThreeAgree) {
    threeMacs();

    // B adds an entry and edits it, which A takes in.
    const Json added = okJson(1,
                              "entry add -p Website --start '2024-03-04 09:00' --end "
                              "'2024-03-04 10:00' -n Draft -j");
    const std::string entry = added["id"];
    ok(1, "entry edit " + entry + " -n Drafted");
    pass(1);
    pass(0);

    // B starts a timer; before A hears of it, A forgets B, which goes on working.
    ok(1, "start -p Website");
    const std::string oldKey = keyOf(1);
    const Ran forgot = tool(0, "machine forget " + oldKey + " -y");
    ASSERT_EQ(forgot.status, 0) << forgot.standardOutput << forgot.standardError;
    EXPECT_EQ(forgot.standardOutput.rfind("Forgot ", 0), 0u) << forgot.standardOutput;
    pass(0);
    pass(2);
    ok(1, "entry edit " + entry + " -n Final");
    ok(1, "entry add -p Website --start '2024-03-05 09:00' --end '2024-03-05 11:30' -n Later");

    // Before B's pass reads the forget, nothing in B's log tells of it: a rejoin says that a
    // sync is needed to know, and changes nothing.
    const std::string syncFirst =
        "Not rejoined: a sync is needed to know whether this Mac must rejoin; the folder holds "
        "work of your other Macs that it has not read yet (quib-cli logsync now). Nothing was "
        "changed.\n";
    EXPECT_EQ(ok(1, "machine rejoin -y"), syncFirst);
    EXPECT_EQ(ok(1, "machine rejoin --dry-run"), syncFirst);
    const Json early = okJson(1, "machine rejoin -y -j");
    EXPECT_EQ(early["rejoined"], false) << early.dump();
    EXPECT_NE(early["failure"].get<std::string>().find("a sync is needed to know"),
              std::string::npos)
        << early.dump();
    EXPECT_EQ(keyOf(1), oldKey);
    EXPECT_TRUE(copiesOf(1).empty());
    pass(1);

    // Named as this Mac knows the Mac that forgot it.
    std::string forgetter;
    for (const Json& machine : okJson(1, "machine list -j")) {
        if (machine.at("key") == keyOf(0)) forgetter = machine.at("name");
    }
    ASSERT_FALSE(forgetter.empty());
    const std::string status = ok(1, "status");
    EXPECT_NE(status.find("Notice: This Mac was forgotten on " + forgetter +
                          ". What you do here stays here until it rejoins. (quib-cli machine "
                          "rejoin)"),
              std::string::npos)
        << status;
    EXPECT_EQ(okJson(1, "status -j")["needsRejoin"], "forgotten");

    const Ran rejoined = tool(1, "machine rejoin -y");
    ASSERT_EQ(rejoined.status, 0) << rejoined.standardOutput << rejoined.standardError;
    EXPECT_EQ(rejoined.standardOutput.rfind("Rejoined. ", 0), 0u) << rejoined.standardOutput;
    EXPECT_NE(rejoined.standardOutput.find(" sent again"), std::string::npos)
        << rejoined.standardOutput;
    const std::string newKey = keyOf(1);
    EXPECT_NE(newKey, oldKey);
    EXPECT_FALSE(newKey.empty());
    EXPECT_EQ(copiesOf(1).size(), 1u) << ::testing::PrintToString(copiesOf(1));
    EXPECT_EQ(okJson(1, "status -j")["needsRejoin"], nullptr);

    for (const int mac : {1, 0, 2}) pass(mac);
    passAll(2);

    const Json entries = entriesOf(0);
    EXPECT_EQ(entriesOf(1), entries);
    EXPECT_EQ(entriesOf(2), entries);
    int running = 0;
    bool final = false;
    bool later = false;
    for (const Json& listed : entries) {
        if (listed["running"] == true) ++running;
        const std::string note = listed.contains("note") ? listed["note"] : "";
        if (listed["id"] == entry) final = note == "Final";
        if (note == "Later") later = true;
    }
    EXPECT_EQ(running, 1) << entries.dump();
    EXPECT_TRUE(final) << entries.dump();
    EXPECT_TRUE(later) << entries.dump();
    for (const int mac : {0, 1, 2}) {
        const Json now = okJson(mac, "status -j");
        ASSERT_EQ(now["running"].size(), 1u) << "mac" << mac << " " << now.dump();
        // B's timer, which every Mac holds under the key it went on with.
        dataDir = dataOf(mac);
        environment = macs[static_cast<std::size_t>(mac)];
        const auto timer = openDatabase()->writer().queryRow(
            "SELECT deviceKey FROM time_entry WHERE endedAt IS NULL");
        ASSERT_TRUE(timer) << "mac" << mac;
        EXPECT_EQ(timer->text("deviceKey"), newKey) << "mac" << mac;
    }

    const Json list = okJson(0, "machine list -j");
    const Json* b = machineOf(list, newKey);
    ASSERT_NE(b, nullptr) << list.dump();
    EXPECT_EQ((*b)["earlierKeys"], Json::array({oldKey})) << list.dump();
    EXPECT_EQ(machineOf(list, oldKey), nullptr) << list.dump();
    int shown = 0;
    for (const Json& machine : list) {
        for (const Json& earlier : machine["earlierKeys"]) shown += earlier == oldKey ? 1 : 0;
        shown += machine["key"] == newKey ? 1 : 0;
    }
    EXPECT_EQ(shown, 2) << list.dump();
}

TEST_F(MachineRejoinEndToEnd, AMacThatFoldedPastWhereTheFolderPartsCannotRejoinWithoutIt) {
    threeMacs();
    ok(1, "entry add -p Website --start '2024-03-04 09:00' --end '2024-03-04 10:00' -n Draft");
    pass(1);
    const std::string key = keyOf(1);
    {
        // B's own fold covers its work up to its last action, and its pass found the folder
        // parting with it before that: what only the folder can say.
        dataDir = dataOf(1);
        environment = macs[1];
        auto app = writable();
        Database& db = app->writer();
        const std::int64_t top =
            db.scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {key});
        app->write([&] {
            ActionScope::quiet(db, QuietReason::replaying, [&] {
                db.execute(
                    "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, "
                    "updatedAt) VALUES (?, 1000, ?, ?, '{}', 'c', 'u')",
                    {columnValue(*Uuid::parse("00000000-1A2B-43C4-8D5E-018BCFE56800")), key,
                     "{\"" + key + "\":" + std::to_string(top) + "}"});
            });
            PathState state = PathState::read(db);
            state.behind = {{key, PathState::Behind{top, 0, std::nullopt}}};
            writePathChecks(db, true, state);
        });
    }
    EXPECT_EQ(okJson(1, "status -j")["needsRejoin"], "behind");
    const Json before = entriesOf(1);
    const Json machines = okJson(1, "machine list -j");

    // The folder is out of reach, as an unmounted drive is.
    fs::rename(shared, root / "away");
    const std::string refusal =
        "Not rejoined: the folder is needed to bring back what this Mac folded. Nothing was "
        "changed.\n";
    for (const char* arguments : {"machine rejoin --dry-run", "machine rejoin -y"}) {
        const Ran ran = tool(1, arguments);
        EXPECT_EQ(ran.status, 0) << arguments << ": " << ran.standardError;
        EXPECT_EQ(ran.standardOutput, refusal) << arguments;
    }
    const Json json = okJson(1, "machine rejoin -y -j");
    EXPECT_EQ(json["failure"], "the folder is needed to bring back what this Mac folded");
    EXPECT_EQ(json["rejoined"], false);
    EXPECT_TRUE(copiesOf(1).empty()) << ::testing::PrintToString(copiesOf(1));
    EXPECT_EQ(keyOf(1), key);
    EXPECT_EQ(okJson(1, "status -j")["needsRejoin"], "behind");
    EXPECT_EQ(entriesOf(1), before);
    EXPECT_EQ(okJson(1, "machine list -j"), machines);
}

}  // namespace
}  // namespace quib::cli::testing
