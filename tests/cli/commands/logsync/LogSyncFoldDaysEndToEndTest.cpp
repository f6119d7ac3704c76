// The real binary on two Macs sharing one folder over ten days of ordinary use, each day's
// clock set through the faketime library: each Mac records one entry a day and syncs. The
// log folds as it grows and what a newer snapshot covers leaves the folder, so the folder
// never gathers a snapshot a day. Skipped where the library is not installed
// (scripts/install-deps installs it).
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "cli/SharedFolderFixture.hpp"
#include "cli/ToolRun.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

class LogSyncFoldDays : public SharedFolderMacsTest {
protected:
    LogSyncFoldDays() : SharedFolderMacsTest(2, Clocks::apart) {}

    // The UTC date `days` from today, as entries are typed.
    static std::string dateIn(int days) {
        const std::time_t when = std::chrono::system_clock::to_time_t(
            std::chrono::system_clock::now() + std::chrono::days(days));
        std::tm parts{};
        gmtime_r(&when, &parts);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
        return text;
    }

    // One pass on `mac` with its clock `days` ahead, adding what it folded and pruned.
    void pass(const Environment& mac, int days) {
        const Json outcome =
            parseJson(ok(quib::testing::withFakeClock(mac, "+" + std::to_string(days) + "d"),
                         "logsync now --json"));
        if (outcome.at("folded").get<bool>()) ++folds;
        pruned += outcome.at("pruned").get<std::int64_t>();
    }

    std::set<std::string> snapshotKeys() const {
        std::set<std::string> keys;
        for (const auto& entry : fs::directory_iterator(shared)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() && name.starts_with("00000000-")) keys.insert(name);
        }
        return keys;
    }

    std::set<std::string> entryIds(const Environment& mac) const {
        std::set<std::string> ids;
        for (const Json& entry : okJson(mac, "entry list --from 1000-01-01 --to 9999-12-31")) {
            ids.insert(entry.at("id").get<std::string>());
        }
        return ids;
    }

    int folds = 0;
    std::int64_t pruned = 0;
};

TEST_F(LogSyncFoldDays, TenDaysOfOneEntryADayLeaveAtMostTwoSnapshotsAndTheSameEntries) {
    joinFirst({"Acme"});
    if (HasFatalFailure()) return;
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    ok(macA, "project add Web -c Acme");
    configure(macB);
    pass(macB, 0);
    pass(macA, 0);
    pass(macB, 0);

    for (int day = 1; day <= 10; ++day) {
        const std::string date = dateIn(day - 1);
        const Environment onA = quib::testing::withFakeClock(macA, "+" + std::to_string(day) + "d");
        const Environment onB = quib::testing::withFakeClock(macB, "+" + std::to_string(day) + "d");
        ok(onA, "entry add -p Web --start '" + date + " 09:00' --end '" + date + " 09:30'");
        pass(macA, day);
        ok(onB, "entry add -p Web --start '" + date + " 10:00' --end '" + date + " 10:30'");
        pass(macB, day);
        pass(macA, day);
        pass(macB, day);
    }
    pass(macA, 10);
    pass(macB, 10);

    EXPECT_GE(folds, 2) << "the log was not folded more than once: the days went untried";
    EXPECT_GT(pruned, 0) << "nothing was pruned";
    EXPECT_LE(snapshotKeys().size(), 2U);
    const std::set<std::string> onA = entryIds(macA);
    EXPECT_EQ(onA.size(), 20U);
    EXPECT_EQ(entryIds(macB), onA);
}

}  // namespace
}  // namespace quib::cli::testing
