// Forgetting a Mac that shares a folder: the real binary, as the other Mac, forgets it, and
// after both pass both list it as forgotten with its timer ended at the last thing it did.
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
        settings.setString("syncPath", "folder");
        settings.setString("syncFolder", shared.string());
    }
    void pass() {
        now += std::chrono::seconds{60};
        const CLIResult result = run({"logsync", "now"});
        EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    }
    // The binary as Mac B; answers its standard output and sets its exit code.
    std::string binary(const std::string& arguments, int& code) const {
        std::string line;
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "QUIB_DATA_DIR", "QUIB_DEFAULTS_SUITE"}) {
            line += std::string(name) + "='" + macB.at(name) + "' ";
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
        const Json entries = okJson({"entry", "list"});
        bool found = false;
        for (const Json& entry : entries) {
            if (entry["id"] != timer) continue;
            found = true;
            EXPECT_EQ(entry["endedAt"], lastSeen) << entry.dump();
        }
        EXPECT_TRUE(found) << entries.dump();
    }
}

}  // namespace
}  // namespace quib::cli::testing
