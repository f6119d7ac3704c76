// Forgetting a Mac that shares a folder: the real binary, as the other Mac, forgets it, and
// after both pass both list it as forgotten with its timer ended at the last thing it did;
// the forgotten Mac then rejoins with what it did meanwhile and both agree again.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/CommandFixture.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

class MachineEndToEnd : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        shared = root / "shared";
        std::filesystem::create_directories(shared);
        macA = environment;
        macA["QUIB_DEFAULTS_SUITE"] = (root / "suiteA").string();
        macB = environment;
        macB["QUIB_DATA_DIR"] = (root / "dataB").string();
        macB["QUIB_DEFAULTS_SUITE"] = (root / "suiteB").string();
        // The log stamps actions with the wall clock, which the binary reads too.
        now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    }
    void as(const Environment& mac) {
        environment = mac;
        dataDir = mac.at("QUIB_DATA_DIR");
    }
    void syncing(const Environment& mac, bool on) const {
        UserDefaults settings = UserDefaults::file(mac.at("QUIB_DEFAULTS_SUITE") + ".plist");
        settings.setBool("actionSyncEnabled", on);
        settings.setString("syncPath", mac.contains("QUIB_TEST_CLOUD_STORE") ? "icloud" : "folder");
        settings.setString("syncFolder", shared.string());
    }
    // Both Macs sync through iCloud's path over one emulated store under the test switch.
    void throughTheStore() {
        for (Environment* mac : {&macA, &macB}) {
            (*mac)["QUIB_ICLOUD_SIGNED"] = "1";
            (*mac)["QUIB_TEST_CLOUD_STORE"] = (root / "cloud-store.sqlite").string();
            (*mac)["QUIB_CLOUDKIT_ZONE"] = "QuibActions-test-rejoin";
        }
    }
    void rejoinsWithWhatItDidMeanwhile();
    void pass() {
        now += std::chrono::seconds{60};
        const CLIResult result = run({"logsync", "now"});
        EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    }
    // The binary as Mac B (or `mac`); answers its standard output and sets its exit code.
    std::string binary(const std::string& arguments, int& code,
                       const Environment* mac = nullptr) const {
        const Environment& as = mac ? *mac : macB;
        std::string line;
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "QUIB_DATA_DIR", "QUIB_DEFAULTS_SUITE",
              "QUIB_ICLOUD_SIGNED", "QUIB_TEST_CLOUD_STORE", "QUIB_CLOUDKIT_ZONE"}) {
            if (as.contains(name)) line += std::string(name) + "='" + as.at(name) + "' ";
        }
        line += QUIB_CLI_BINARY " " + arguments + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            char buffer[4096];
            while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
                out.append(buffer, read);
            }
            code = WEXITSTATUS(::pclose(pipe));
        }
        return out;
    }
    static const Json* machineOf(const Json& list, const std::string& key) {
        for (const Json& machine : list) {
            if (machine["key"] == key) return &machine;
        }
        return nullptr;
    }

    std::filesystem::path shared;
    Environment macA;
    Environment macB;
};

TEST_F(MachineEndToEnd, AMacForgottenOnTheOtherIsForgottenOnBoth) {
    as(macA);
    ok({"company", "add", "Acme"});
    ok({"project", "add", "Website", "-c", "Acme"});
    ok({"start", "-p", "Website"});
    const std::string keyA = *openDatabase()->deviceKey();
    const Json running = okJson({"status"})["running"][0];
    const std::string timer = running["id"];
    const std::string started = running["startedAt"];
    syncing(macA, true);
    pass();
    pass();  // the first Mac of the folder

    as(macB);
    ok({"company", "add", "Beta"});
    syncing(macB, true);
    pass();
    as(macA);
    pass();
    syncing(macA, false);  // A stops syncing, its timer left running
    as(macB);
    pass();

    int code = -1;
    const Json before = parseJson(binary("machine list -j", code));
    ASSERT_EQ(code, 0);
    const Json* seen = machineOf(before, keyA);
    ASSERT_NE(seen, nullptr) << before.dump();
    // The timer ends at A's last activity, never before its start.
    const std::string lastSeen = std::max<std::string>((*seen)["lastSeen"], started);
    const std::string forgot = binary("machine forget " + keyA + " -y", code);
    EXPECT_EQ(code, 0) << forgot;
    EXPECT_EQ(forgot.rfind("Forgot ", 0), 0u) << forgot;
    EXPECT_NE(forgot.find(" Stopped: Acme \u00B7 Website."), std::string::npos) << forgot;
    pass();

    as(macA);
    syncing(macA, true);
    pass();
    for (const Environment* mac : {&macA, &macB}) {
        as(*mac);
        const Json list = okJson({"machine", "list"});
        const Json* a = machineOf(list, keyA);
        ASSERT_NE(a, nullptr) << list.dump();
        EXPECT_EQ((*a)["forgotten"], true) << list.dump();
        // The timer ran by the wall clock, so near midnight it lies on the day before.
        const Json entries =
            okJson({"entry", "list", "--from", "2000-01-01", "--to", "9999-12-31"});
        bool found = false;
        for (const Json& entry : entries) {
            if (entry["id"] != timer) continue;
            found = true;
            EXPECT_EQ(entry["endedAt"], lastSeen) << entry.dump();
        }
        EXPECT_TRUE(found) << entries.dump();
    }
}

TEST_F(MachineEndToEnd, AForgottenMacRejoinsWithWhatItDidMeanwhile) {
    rejoinsWithWhatItDidMeanwhile();
}

// The same through iCloud's path: the rejoin reads what the store holds.
TEST_F(MachineEndToEnd, AForgottenMacRejoinsThroughTheEmulatedStore) {
    throughTheStore();
    rejoinsWithWhatItDidMeanwhile();
}

void MachineEndToEnd::rejoinsWithWhatItDidMeanwhile() {
    as(macA);
    ok({"company", "add", "Acme"});
    const std::string keyA = *openDatabase()->deviceKey();
    syncing(macA, true);
    pass();
    pass();
    as(macB);
    ok({"company", "add", "Beta"});
    syncing(macB, true);
    pass();
    as(macA);
    pass();
    as(macB);
    pass();
    int code = -1;
    binary("machine forget " + keyA + " -y", code);
    ASSERT_EQ(code, 0);
    pass();

    // A learns it was forgotten, and goes on working on its own.
    as(macA);
    pass();
    ok({"company", "add", "Gamma"});
    pass();
    EXPECT_EQ(okJson({"status"})["needsRejoin"], "forgotten");
    const std::string dry = ok({"machine", "rejoin", "--dry-run"});
    EXPECT_EQ(dry.rfind("Would rejoin", 0), 0u) << dry;

    const std::string rejoined = binary("machine rejoin -y", code, &macA);
    EXPECT_EQ(code, 0) << rejoined;
    EXPECT_EQ(rejoined.rfind("Rejoined.", 0), 0u) << rejoined;
    const std::optional<std::string> newKey = openDatabase()->deviceKey();
    ASSERT_TRUE(newKey);
    EXPECT_NE(*newKey, keyA);
    std::size_t copies = 0;
    for (const auto& item : std::filesystem::directory_iterator(dataDir)) {
        if (item.path().filename().string().starts_with("quib-before-rejoin-")) ++copies;
    }
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(okJson({"status"})["needsRejoin"], nullptr);

    pass();
    as(macB);
    pass();
    as(macA);
    pass();
    as(macA);
    const Json companiesA = okJson({"company", "list"});
    as(macB);
    const Json companiesB = okJson({"company", "list"});
    EXPECT_EQ(companiesA, companiesB);
    EXPECT_EQ(companiesB.size(), 3u) << companiesB.dump();
    const Json list = okJson({"machine", "list"});
    const Json* a = machineOf(list, *newKey);
    ASSERT_NE(a, nullptr) << list.dump();
    EXPECT_EQ((*a)["earlierKeys"], Json::array({keyA})) << list.dump();
    EXPECT_EQ(machineOf(list, keyA), nullptr) << list.dump();
}

}  // namespace
}  // namespace quib::cli::testing
