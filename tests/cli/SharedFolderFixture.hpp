#pragma once
// Data folders of machines that share one folder: made and synced through `run`, whose clock
// can step past the minute a first machine waits for, and looked at through the real binary
// with only that machine's environment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"

namespace quib::cli::testing {

class SharedFolderTest : public CommandTest {
protected:
    using Ran = quib::testing::ToolRun;

    // The log stamps actions with the wall clock; another machine's actions ahead of the
    // given clock would wait for their time.
    void clockFromNow() {
        now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    }

    // Through `run`, on one machine's folder, `later` after the run before.
    std::string runOn(const Environment& mac, std::vector<std::string> arguments,
                      std::chrono::milliseconds later = std::chrono::seconds{1}) {
        environment = mac;
        dataDir = mac.at("QUIB_DATA_DIR");
        now += later;
        return CommandTest::ok(std::move(arguments));
    }
    void sync(const Environment& mac) { runOn(mac, {"logsync", "now"}, std::chrono::seconds{60}); }

    // The binary on one machine's folder with that machine's environment only.
    Ran on(const Environment& mac, const std::string& arguments) const {
        return quib::testing::runTool(mac, arguments, root / "stderr");
    }
    std::string ok(const Environment& mac, const std::string& arguments) const {
        return quib::testing::runToolOk(mac, arguments, root / "stderr");
    }
};

// Macs on one shared folder for the real binary, each with its own home, settings folder and
// data folder, set up as a user sets them up. Only the first Mac's join goes through `run`,
// whose clock can step past the minute a first Mac waits for; it runs an hour behind, so that
// nothing it writes is ahead of the other Macs' clocks.
class SharedFolderMacsTest : public SharedFolderTest {
protected:
    // Macs whose tests set their clocks apart need the faketime library; without it they
    // are skipped, not failed, as a machine may lack it.
    enum class Clocks { shared, apart };
    explicit SharedFolderMacsTest(std::size_t count, Clocks clocks = Clocks::shared)
        : count_(count), macClocks_(clocks) {}

    void SetUp() override {
        SharedFolderTest::SetUp();
        if (macClocks_ == Clocks::apart && !quib::testing::fakeTimeLibrary()) {
            GTEST_SKIP()
                << "the faketime library is not installed (scripts/install-deps installs it)";
        }
        shared = root / "shared";
        std::filesystem::create_directories(shared);
        for (std::size_t i = 0; i < count_; ++i) {
            const std::filesystem::path home = root / ("mac" + std::string(1, char('A' + i)));
            macs.push_back({{"HOME", (home / "home").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"QUIB_DATA_DIR", (home / "data").string()}});
        }
        now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
              std::chrono::hours{1};
    }

    Json okJson(const Environment& mac, const std::string& arguments) const {
        return parseJson(ok(mac, arguments + " --json"));
    }

    // Sync on through the shared folder, set as a user sets it.
    void configure(const Environment& mac) const {
        ok(mac, "config set logsync.path folder");
        ok(mac, "config set logsync.folder '" + shared.string() + "'");
        ok(mac, "config set logsync.enabled on");
    }

    // Mac A adds its companies and joins the empty folder as its first Mac.
    void joinFirst(const std::vector<std::string>& companies) {
        const Environment& macA = macs[0];
        configure(macA);
        environment = macA;
        dataDir = macA.at("QUIB_DATA_DIR");
        for (const std::string& name : companies) CommandTest::ok({"company", "add", name});
        CommandTest::ok({"logsync", "now"});
        now += std::chrono::seconds{60};
        const std::string joined = CommandTest::ok({"logsync", "now"});
        ASSERT_EQ(joined.rfind("Joined the folder as its first Mac.\n", 0), 0u) << joined;
    }

    std::filesystem::path shared;
    std::vector<Environment> macs;

private:
    std::size_t count_;
    Clocks macClocks_;
};

}  // namespace quib::cli::testing
