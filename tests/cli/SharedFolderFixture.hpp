#pragma once
// Data folders of machines that share one folder: made and synced through `run`, whose clock
// can step past the minute a first machine waits for, and looked at through the real binary
// with only that machine's environment.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace quib::cli::testing
