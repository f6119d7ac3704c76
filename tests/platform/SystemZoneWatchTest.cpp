/*
 * Checks which source decides the host's time zone and how a move to another zone reaches a
 * listener. The fixture gives each test its own folder, whose link and name file the tests change
 * while a watch reads them. One test follows real changes through a loop on another thread; the
 * last moves the zone by hand and runs the queue itself, so it needs no waiting.
 */
#include "platform/SystemZoneWatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainLoop.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;

class SystemZoneWatchTest : public ::testing::Test {
protected:
    fs::path etc;

    void SetUp() override {
        etc = fs::temp_directory_path() /
              ("quib-zone-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(etc);
        fs::create_directories(etc);
    }
    void TearDown() override { fs::remove_all(etc); }

    // Replaced as the system's tools do: a new link renamed over the old one.
    void link(const std::string& zone) {
        const fs::path fresh = etc / "localtime.new";
        // create_symlink fails if the name is taken, so a leftover goes first. The rename then
        // swaps the link in one step, and a watch never finds localtime absent in between.
        fs::remove(fresh);
        fs::create_symlink("/usr/share/zoneinfo/" + zone, fresh);
        fs::rename(fresh, etc / "localtime");
    }
};

TEST_F(SystemZoneWatchTest, ReadsTheLinkThenTheNameFileThenUTC) {
    EXPECT_EQ(SystemZoneWatch::hostZone(etc), "UTC");
    std::ofstream(etc / "timezone") << "Europe/Oslo\n";
    EXPECT_EQ(SystemZoneWatch::hostZone(etc), "Europe/Oslo");
    // The name file still says Europe/Oslo here, so the result shows that the link outranks it.
    link("America/New_York");
    EXPECT_EQ(SystemZoneWatch::hostZone(etc), "America/New_York");
}

TEST_F(SystemZoneWatchTest, TZOfTheEnvironmentComesFirst) {
    link("Europe/Paris");
    struct Case {
        std::string tz;
        std::string zone;
    };
    // The link names another zone than TZ does, so each result shows its source: a leading colon
    // and the zoneinfo folder are dropped, and an empty TZ counts as unset.
    const std::vector<Case> cases{{"Asia/Tokyo", "Asia/Tokyo"},
                                  {":Asia/Tokyo", "Asia/Tokyo"},
                                  {"/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
                                  {"", "Europe/Paris"}};
    for (const Case& c : cases) {
        SystemZoneWatch watch(Environment{{"TZ", c.tz}}, etc);
        EXPECT_EQ(watch.zone(), c.zone) << c.tz;
    }
    EXPECT_EQ(SystemZoneWatch(Environment{}, etc).zone(), "Europe/Paris");
}

TEST_F(SystemZoneWatchTest, ReportsEachMoveOnceThroughTheLoop) {
    link("Europe/Paris");
    MainLoop loop;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> told;
    bool onLoop = true;
    SystemZoneWatch watch(Environment{}, etc);
    watch.start(loop, [&](const std::string& zone) {
        std::lock_guard guard(mutex);
        onLoop = onLoop && loop.isLoopThread();
        told.push_back(zone);
        changed.notify_all();
    });
    link("Asia/Tokyo");
    {
        // Waiting for this report before moving again keeps the two moves apart; made back to
        // back, they could be seen as one.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return !told.empty(); }));
    }
    // Touching the folder without a move tells nothing; the next real move is told once.
    std::ofstream(etc / "unrelated") << "x";
    link("Asia/Tokyo");
    link("America/Chicago");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return told.size() >= 2; }));
    }
    watch.stop();
    link("Europe/Oslo");
    // The loop gets another task after the late move and before the check, so a report still
    // queued there has a chance to show up in the list.
    loop.call([] {});
    std::lock_guard guard(mutex);
    EXPECT_EQ(told, (std::vector<std::string>{"Asia/Tokyo", "America/Chicago"}));
    EXPECT_TRUE(onLoop);
}

TEST(ManualZoneWatch, ReportsAMoveOnceAndNothingAfterStop) {
    ManualTaskRunner runner;
    ManualZoneWatch watch("Europe/Paris");
    std::vector<std::string> told;
    watch.start(runner, [&](const std::string& zone) { told.push_back(zone); });
    watch.move("Europe/Paris");
    watch.move("Asia/Tokyo");
    EXPECT_TRUE(told.empty());
    runner.runAll();
    EXPECT_EQ(told, (std::vector<std::string>{"Asia/Tokyo"}));
    watch.move("Europe/Oslo");
    // The move to Europe/Oslo has not been reported yet; stop must keep its report from being
    // delivered, while zone() still gives the new value.
    watch.stop();
    runner.runAll();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(watch.zone(), "Europe/Oslo");
}

}  // namespace
}  // namespace quib
