// The real binary on Macs sharing one folder whose clocks are wrong: the system clock itself
// set apart for one run through the faketime library, as a Mac whose clock is behind or was
// ahead runs. Skipped where the library is not installed (scripts/install-deps installs it).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/SharedFolderFixture.hpp"
#include "cli/ToolRun.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

class LogSyncClocks : public SharedFolderMacsTest {
protected:
    LogSyncClocks() : SharedFolderMacsTest(2, Clocks::apart) {}

    // The Mac's environment with its clock `offset` apart ("-1d", "+61s").
    Environment clockedAt(const Environment& mac, const std::string& offset) const {
        return quib::testing::withFakeClock(mac, offset);
    }

    std::set<std::string> namesOf(const Environment& mac, const std::string& list) const {
        std::set<std::string> names;
        for (const Json& record : okJson(mac, list)) names.insert(record.at("name"));
        return names;
    }

    static bool hasLine(const std::string& text, const std::string& line) {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }

    void expectSettled(const Environment& mac) const {
        const Json status = okJson(mac, "logsync status");
        EXPECT_TRUE(status.at("behind").empty()) << status.dump();
        EXPECT_EQ(status.at("toSend"), 0) << status.dump();
        EXPECT_EQ(status.at("waiting"), 0) << status.dump();
        EXPECT_TRUE(status.at("clockAhead").empty()) << status.dump();
        EXPECT_FALSE(status.contains("stampsAheadMs")) << status.dump();
    }
};

// A first pass with the clock a day ahead, then the clock put right: the minute's wait starts
// again from the right time, not from a day ahead.
TEST_F(LogSyncClocks, AFirstMacsMinuteStartsAfreshOnceItsClockIsPutRight) {
    const Environment& macA = macs[0];
    configure(macA);
    ok(macA, "company add Acme");
    const std::string waits =
        "Waiting to join: the folder is empty; run again in a minute to be its first Mac.\n";
    EXPECT_EQ(ok(clockedAt(macA, "+1d"), "logsync now"), waits);
    EXPECT_EQ(ok(macA, "logsync now"), waits);

    const std::string joined = ok(clockedAt(macA, "+61s"), "logsync now");
    EXPECT_EQ(joined.rfind("Joined the folder as its first Mac.\nThen sent ", 0), 0u) << joined;
    EXPECT_EQ(ok(macA, "logsync now"), "Received 0 actions; sent 0 in 0 files.\n");
    expectSettled(macA);
}

// A Mac whose clock is a day behind joins: what the others wrote waits for its time, and the
// pass and the status say whose actions wait, by how much, and that this Mac's clock may be
// the wrong one. With the clock put right everything arrives.
TEST_F(LogSyncClocks, AMacWhoseClockIsBehindIsToldWhoseActionsWaitAndWhichClockToCheck) {
    joinFirst({"Acme"});
    if (HasFatalFailure()) return;
    const Environment& desk = macs[0];
    ok(desk, "machine rename here Desk");
    ok(desk, "project add Web -c Acme");
    ok(desk, "logsync now");

    const Environment& behind = macs[1];
    configure(behind);
    const Environment dayBehind = clockedAt(behind, "-1d");
    const std::regex waitsLine(
        "Desk's actions are stamped (14[0-9][0-9]) minutes ahead of this Mac's clock; they wait "
        "until they are due\\.");
    const std::string advice =
        "This Mac's clock may be behind: if its date and time are wrong, set them right and sync "
        "again; if they are right, Desk's clock runs ahead.";

    const std::string joined = ok(dayBehind, "logsync now");
    EXPECT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(joined, found, waitsLine)) << joined;
    EXPECT_GE(std::stoi(found[1]), 1430);
    EXPECT_LE(std::stoi(found[1]), 1440);
    EXPECT_TRUE(hasLine(joined, advice)) << joined;
    EXPECT_TRUE(okJson(behind, "company list").empty());

    const std::string status = ok(dayBehind, "logsync status");
    EXPECT_TRUE(std::regex_search(status, waitsLine)) << status;
    EXPECT_TRUE(hasLine(status, advice)) << status;
    const Json clocks = okJson(dayBehind, "logsync status").at("clockAhead");
    ASSERT_EQ(clocks.size(), 1u) << clocks.dump();
    EXPECT_EQ(clocks[0].at("name"), "Desk");
    const Json now = okJson(dayBehind, "logsync now");
    ASSERT_EQ(now.at("clockAhead").size(), 1u) << now.dump();
    EXPECT_EQ(now.at("clockAhead")[0].at("name"), "Desk");

    // The clock put right: the held actions arrive, and nothing waits or is told any more.
    const std::string received = ok(behind, "logsync now");
    EXPECT_EQ(received.rfind("Received ", 0), 0u) << received;
    EXPECT_EQ(received.find("clock"), std::string::npos) << received;
    ok(behind, "entry add -p Web --start '2024-03-05 09:00' --end '2024-03-05 10:00'");
    ok(behind, "logsync now");
    ok(desk, "logsync now");
    for (const Environment& mac : macs) {
        EXPECT_EQ(namesOf(mac, "company list"), (std::set<std::string>{"Acme"}));
        EXPECT_EQ(okJson(mac, "entry list --from 2024-03-05 --to 2024-03-05").size(), 1u);
        expectSettled(mac);
    }
}

// The laptop logs work and makes no pass while, a day later, the desk folds the log without
// it: the desk's snapshot moved on without the laptop's latest work. Each of the laptop's
// passes from then on says so, with the sentence its status notice gives and the command
// that mends it, and its JSON names the case as the status JSON does; it goes on as a pass
// that ran. The desk refuses what the laptop sends, and its own passes say nothing of it.
TEST_F(LogSyncClocks, AnOvertakenMacsPassSaysItsOtherMacsMovedOnWithoutIt) {
    joinFirst({"Acme"});
    if (HasFatalFailure()) return;
    const Environment& desk = macs[0];
    const Environment& laptop = macs[1];
    configure(laptop);
    ok(laptop, "logsync now");
    ok(laptop, "company add Late");

    const Environment deskLater = clockedAt(desk, "+1d");
    const Environment laptopLater = clockedAt(laptop, "+1d");
    ok(deskLater, "company add Next");
    const std::string folded = ok(deskLater, "logsync now");
    ASSERT_TRUE(hasLine(folded, "Folded the log.")) << folded;
    // The snapshot goes out with the desk's next pass.
    const std::string sent = ok(deskLater, "logsync now");
    ASSERT_EQ(sent.rfind("Received 0 actions; sent ", 0), 0u) << sent;

    const std::string sentence =
        "Your other Macs moved on without this Mac's latest work. What you do here stays here "
        "until it rejoins. (quib-cli machine rejoin)";
    for (int pass = 0; pass < 2; ++pass) {
        const Ran ran = on(laptopLater, "logsync now");
        EXPECT_EQ(ran.status, 0) << ran.standardError;
        EXPECT_TRUE(hasLine(ran.standardOutput, sentence)) << ran.standardOutput;
        // What it puts in the folder waits on the desk, for good, behind what the desk
        // refused: it stays here, and the pass does not say it was sent.
        if (pass == 0) {
            EXPECT_TRUE(std::regex_search(
                ran.standardOutput,
                std::regex("^Received [0-9]+ actions?; [0-9]+ new actions? stays? here\\.\n")))
                << ran.standardOutput;
        }
        EXPECT_FALSE(hasLine(ran.standardOutput, "Took a snapshot from another Mac."))
            << ran.standardOutput;
    }
    const Json json = okJson(laptopLater, "logsync now");
    EXPECT_EQ(json.at("needsRejoin"), "overtaken") << json.dump();
    EXPECT_FALSE(json.contains("forgottenBy")) << json.dump();
    EXPECT_EQ(okJson(laptopLater, "status").at("needsRejoin"), json.at("needsRejoin"));
    EXPECT_TRUE(hasLine(ok(laptopLater, "status"), "Notice: " + sentence));

    const std::string refusing = ok(deskLater, "logsync now");
    EXPECT_NE(refusing.find("\nRefused: "), std::string::npos) << refusing;
    EXPECT_EQ(refusing.find("moved on"), std::string::npos) << refusing;
    EXPECT_FALSE(okJson(deskLater, "logsync now").contains("needsRejoin"));
    EXPECT_EQ(namesOf(deskLater, "company list"), (std::set<std::string>{"Acme", "Next"}));
}

// A Mac whose clock ran three hours ahead wrote work, then, two hours on by its own clock,
// more; the desk takes it in two hours and 47 minutes after the first. The first action is
// only 13 minutes ahead by then; what the Mac's clock shows is the lead of its latest.
TEST_F(LogSyncClocks, TheLeadToldIsThatOfTheLatestActionWaitingForItsTime) {
    joinFirst({"Acme"});
    if (HasFatalFailure()) return;
    const Environment& desk = macs[0];
    const Environment& vm = macs[1];
    configure(vm);
    ok(vm, "logsync now");
    ok(vm, "machine rename here VM");
    ok(vm, "logsync now");
    ok(desk, "logsync now");

    const Environment threeHoursAhead = clockedAt(vm, "+10800s");
    ok(threeHoursAhead, "company add Early");
    ok(threeHoursAhead, "logsync now");
    const Environment fiveHoursAhead = clockedAt(vm, "+18000s");
    ok(fiveHoursAhead, "company add Late");
    ok(fiveHoursAhead, "logsync now");

    const Environment deskLater = clockedAt(desk, "+10020s");
    const std::regex waitsLine(
        "VM's actions are stamped ([0-9]+) minutes ahead of this Mac's clock; they wait until "
        "they are due\\.");
    const auto minutesIn = [&](const std::string& text) {
        std::smatch found;
        EXPECT_TRUE(std::regex_search(text, found, waitsLine)) << text;
        return found.empty() ? 0 : std::stoi(found[1]);
    };
    const int pass = minutesIn(ok(deskLater, "logsync now"));
    EXPECT_GE(pass, 128);
    EXPECT_LE(pass, 133);
    const int status = minutesIn(ok(deskLater, "logsync status"));
    EXPECT_GE(status, 128);
    EXPECT_LE(status, 133);
    const Json clocks = okJson(deskLater, "logsync status").at("clockAhead");
    ASSERT_EQ(clocks.size(), 1u) << clocks.dump();
    EXPECT_GE(clocks[0].at("aheadMs").get<std::int64_t>(), 128 * 60'000);
    EXPECT_EQ(namesOf(deskLater, "company list"), (std::set<std::string>{"Acme"}));
}

}  // namespace
}  // namespace quib::cli::testing
