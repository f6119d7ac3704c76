// Two data folders on one shared folder through `run`: an entry whose end each Mac changed
// apart, a pick of one side on one Mac, then syncing both ways: the question is answered on
// both Macs and the entry has the picked end on both.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "cli/CommandFixture.hpp"
#include "database/RecordAccess.hpp"
#include "model/TimeEntry.hpp"
#include "services/ConflictService.hpp"
#include "services/QuestionMacs.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli::testing {
namespace {

class PickSyncTest : public CommandTest {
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

    void as(const Environment& mac) {
        environment = mac;
        dataDir = mac.at("QUIB_DATA_DIR");
    }
    void syncOn(const Environment& mac) {
        as(mac);
        now += std::chrono::seconds{60};
        ok({"logsync", "now"});
    }

    // The one time entry of the Mac's folder.
    TimeEntry entryOn(const Environment& mac) {
        as(mac);
        auto db = openDatabase();
        std::vector<TimeEntry> entries = fetchRecords<TimeEntry>(db->writer());
        EXPECT_EQ(entries.size(), 1u);
        return entries.at(0);
    }

    // Ends the entry at `end` in one change group of the Mac's own.
    void endOn(const Environment& mac, const Uuid& entry, Instant end) {
        as(mac);
        now += std::chrono::seconds{1};
        std::shared_ptr<AppDatabase> app = writable();
        quib::testing::QuestionMac here{app, app->deviceKey().value_or("memory")};
        here.exec(ActionKind::entryEdit, now, "UPDATE time_entry SET endedAt = ? WHERE id = ?",
                  {columnValue(end), columnValue(entry)});
    }

    std::vector<Conflict> openOn(const Environment& mac) {
        as(mac);
        auto db = openDatabase();
        std::vector<Conflict> open;
        for (const ConflictGroup& group : ConflictService(*db).list(false, now)) {
            for (const ConflictDetail& detail : group.questions) open.push_back(detail.conflict);
        }
        return open;
    }

    std::filesystem::path shared;
    Environment macA, macB;
};

TEST_F(PickSyncTest, APickOnOneMacAnswersTheQuestionOnBoth) {
    as(macA);
    ok({"company", "add", "Acme"});
    ok({"project", "add", "Website", "-c", "Acme"});
    ok({"start", "-p", "Website"});
    now += std::chrono::seconds{600};
    ok({"stop"});
    // A joins as the folder's first Mac, B joins it, and both hear everything.
    syncOn(macA);
    syncOn(macA);
    as(macB);
    ok({"company", "add", "Beta"});
    for (const Environment* mac : {&macB, &macA, &macB}) syncOn(*mac);

    const TimeEntry entry = entryOn(macA);
    ASSERT_EQ(entryOn(macB).id, entry.id);
    const Instant endA = *entry.endedAt + std::chrono::minutes(5);
    const Instant endB = *entry.endedAt + std::chrono::minutes(9);
    endOn(macA, entry.id, endA);
    endOn(macB, entry.id, endB);
    for (const Environment* mac : {&macA, &macB, &macA}) syncOn(*mac);
    const std::vector<Conflict> asked = openOn(macB);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(openOn(macA), asked);

    // B picks its own side.
    std::string side;
    as(macB);
    {
        std::shared_ptr<AppDatabase> app = writable();
        for (const ConflictSide& candidate : asked[0].sides) {
            if (candidate.machine == app->deviceKey()) side = candidate.letter;
        }
        ASSERT_FALSE(side.empty());
        now += std::chrono::seconds{30};
        const std::vector<PickedConflict> picked =
            ConflictService(*app).pick(asked[0].id.text().substr(0, 8), side, now);
        ASSERT_EQ(picked.size(), 1u);
        EXPECT_TRUE(picked[0].wrote);
    }
    for (const Environment* mac : {&macB, &macA, &macB}) syncOn(*mac);

    for (const Environment* mac : {&macA, &macB}) {
        EXPECT_TRUE(openOn(*mac).empty());
        EXPECT_EQ(entryOn(*mac).endedAt, endB);
        as(*mac);
        EXPECT_EQ(okJson({"status"}).contains("overruled"), false);
    }
}

}  // namespace
}  // namespace quib::cli::testing
