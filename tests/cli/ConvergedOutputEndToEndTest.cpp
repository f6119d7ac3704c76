// Two machines, each its own home, settings and data folder, on one shared folder: entries
// with equal starts and to-dos made and finished at the same instant on both, in a week that
// holds the spring change of clocks. Once both have everything, the real binary prints the
// same lists, report and exports on each, byte for byte, although each machine wrote the
// rows in its own order. The data are made and synced through `run`, whose clock can step
// past the minute a first machine waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/SharedFolderFixture.hpp"

namespace quib::cli {
namespace {

class ConvergedOutputEndToEnd : public testing::SharedFolderTest {
protected:
    void SetUp() override {
        SharedFolderTest::SetUp();
        zone = "Europe/Berlin";
        const std::filesystem::path shared = root / "shared";
        std::filesystem::create_directories(shared);
        for (const auto& [mac, name] : {std::pair{&macP, "P"}, std::pair{&macQ, "Q"}}) {
            const std::filesystem::path home = root / name;
            *mac = {{"HOME", (home / "home").string()},
                    {"XDG_CONFIG_HOME", (home / "config").string()},
                    {"QUIB_DATA_DIR", (home / "data").string()},
                    {"TZ", zone}};
            runOn(*mac, {"config", "set", "logsync.folder", shared.string()});
            runOn(*mac, {"config", "set", "logsync.enabled", "on"});
        }
        clockFromNow();
    }

    Environment macP, macQ;
};

// The report's JSON says when it was made, to the second: the one line that may differ.
std::string withoutNow(const std::string& json) {
    const std::size_t at = json.find("\n  \"now\": ");
    if (at == std::string::npos) return json;
    return json.substr(0, at) + json.substr(json.find('\n', at + 1));
}

TEST_F(ConvergedOutputEndToEnd, EqualStartsAndEqualTodosReadTheSameOnBothMachines) {
    runOn(macP, {"company", "add", "Acme"});
    runOn(macP, {"project", "add", "Mobile", "-c", "Acme", "--rate", "5.50"});
    sync(macP);
    sync(macP);
    runOn(macQ, {"company", "add", "Beta"});
    for (const Environment* mac : {&macQ, &macP, &macQ}) sync(*mac);

    // Twenty minutes at 5.50 an hour is 1.8333…: of two such entries one earns 1.83 and the
    // other 1.84, by the order they are priced in. The night of the 30th skips 02:00–03:00.
    const std::vector<std::pair<std::string, std::string>> spans{
        {"2025-03-29 09:00", "2025-03-29 09:20"},
        {"2025-03-30 01:30", "2025-03-30 03:30"},
        {"2025-03-31 09:00", "2025-03-31 09:20"}};
    for (const auto& [start, end] : spans) {
        for (const auto& [mac, name] : {std::pair{&macP, "P"}, std::pair{&macQ, "Q"}}) {
            runOn(*mac, {"entry", "add", "-p", "Mobile", "--start", start, "--end", end, "--note",
                         std::string(name) + " at " + start});
        }
    }
    // Made and finished at one instant on both: equal in day, order, creation and completion.
    runOn(macP, {"todo", "add", "P task", "-p", "Mobile"});
    runOn(macQ, {"todo", "add", "Q task", "-p", "Mobile"}, std::chrono::milliseconds{0});
    runOn(macP, {"todo", "done", "P task"});
    runOn(macQ, {"todo", "done", "Q task"}, std::chrono::milliseconds{0});
    for (const Environment* mac : {&macP, &macQ, &macP}) sync(*mac);

    const std::string period = " --from 2025-03-24 --to 2025-04-06";
    const std::vector<std::string> outputs{
        "entry list" + period + " --json", "todo list --all --json", "report" + period + " --json",
        "report" + period + " --csv entries", "export" + period + " --csv entries -o -"};
    for (const std::string& output : outputs) {
        const std::string onP = withoutNow(ok(macP, output));
        const std::string onQ = withoutNow(ok(macQ, output));
        // Both machines' records are there, whichever order the machine wrote them in.
        const std::vector<std::string> shown =
            output.starts_with("todo")
                ? std::vector<std::string>{"P task", "Q task"}
                : std::vector<std::string>{"P at 2025-03-29 09:00", "Q at 2025-03-30 01:30"};
        for (const std::string& text : shown) {
            EXPECT_NE(onP.find(text), std::string::npos) << output << "\n" << onP;
        }
        EXPECT_EQ(onP, onQ) << output;
    }
    const std::string csv = ok(macQ, "report" + period + " --csv entries");
    EXPECT_NE(csv.find(",1.83,USD,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",1.84,USD,"), std::string::npos) << csv;
}

}  // namespace
}  // namespace quib::cli
