#include "settings/SyncConfig.hpp"

#include <gtest/gtest.h>

#include "settings/MenuBarFollow.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {
namespace {

TEST(SyncConfigTest, EmptyStoreGivesTheDefaults) {
    auto config = SyncConfig::stored(UserDefaults::inMemory());
    EXPECT_FALSE(config.enabled);
    EXPECT_EQ(config.path, SyncConfig::Path::icloud);
    EXPECT_EQ(config.folder, std::nullopt);
    EXPECT_EQ(config.interval, 60);
    EXPECT_EQ(config.afterWrite, 5);
    EXPECT_FALSE(config.rowSyncOn);
}

TEST(SyncConfigTest, StoredValuesAreReadStrictly) {
    struct Case {
        const char* name;
        PlistValue::Dictionary stored;
        SyncConfig expected;
    };
    auto with = [](auto change) {
        SyncConfig config;
        change(config);
        return config;
    };
    const Case cases[] = {
        {"switch as integer", {{"actionSyncEnabled", PlistValue::integer(1)}}, SyncConfig{}},
        {"switch on", {{"actionSyncEnabled", PlistValue::boolean(true)}}, with([](SyncConfig& c) {
             c.enabled = true;
         })},
        {"row sync on", {{"iCloudSyncEnabled", PlistValue::boolean(true)}}, with([](SyncConfig& c) {
             c.rowSyncOn = true;
         })},
        {"row sync as text", {{"iCloudSyncEnabled", PlistValue::string("on")}}, SyncConfig{}},
        {"folder without path",
         {{"syncFolder", PlistValue::string("/Volumes/Share")}},
         with([](SyncConfig& c) {
             c.path = SyncConfig::Path::folder;
             c.folder = "/Volumes/Share";
         })},
        {"relative folder", {{"syncFolder", PlistValue::string("Share")}}, SyncConfig{}},
        {"path wins over folder",
         {{"syncFolder", PlistValue::string("/Volumes/Share")},
          {"syncPath", PlistValue::string("icloud")}},
         with([](SyncConfig& c) { c.folder = "/Volumes/Share"; })},
        {"folder path without folder",
         {{"syncPath", PlistValue::string("folder")}},
         with([](SyncConfig& c) { c.path = SyncConfig::Path::folder; })},
        {"interval in range", {{"syncInterval", PlistValue::integer(15)}}, with([](SyncConfig& c) {
             c.interval = 15;
         })},
        {"interval too high", {{"syncInterval", PlistValue::integer(3601)}}, SyncConfig{}},
        {"interval as real", {{"syncInterval", PlistValue::real(120.0)}}, SyncConfig{}},
        {"after-write off", {{"syncAfterWrite", PlistValue::integer(0)}}, with([](SyncConfig& c) {
             c.afterWrite = std::nullopt;
         })},
        {"after-write 600", {{"syncAfterWrite", PlistValue::integer(600)}}, with([](SyncConfig& c) {
             c.afterWrite = 600;
         })},
        {"after-write too high", {{"syncAfterWrite", PlistValue::integer(601)}}, SyncConfig{}},
        {"after-write negative", {{"syncAfterWrite", PlistValue::integer(-1)}}, SyncConfig{}},
    };
    for (const auto& c : cases) {
        auto store = UserDefaults::inMemory();
        store.replaceAll(c.stored);
        EXPECT_EQ(SyncConfig::stored(store), c.expected) << c.name;
    }
}

TEST(SyncConfigTest, ReadyNeedsTheSwitchNoRowSyncAndAPlaceToSync) {
    struct Case {
        const char* name;
        bool enabled;
        bool rowSyncOn;
        SyncConfig::Path path;
        std::optional<std::filesystem::path> folder;
        bool ready;
    };
    const Case cases[] = {
        {"off", false, false, SyncConfig::Path::icloud, std::nullopt, false},
        {"icloud", true, false, SyncConfig::Path::icloud, std::nullopt, true},
        {"held by row sync", true, true, SyncConfig::Path::icloud, std::nullopt, false},
        {"folder set", true, false, SyncConfig::Path::folder, "/Users/a/Sync", true},
        {"folder missing", true, false, SyncConfig::Path::folder, std::nullopt, false},
        {"folder set but off", false, false, SyncConfig::Path::folder, "/Users/a/Sync", false},
        {"folder set, row sync on", true, true, SyncConfig::Path::folder, "/Users/a/Sync", false},
    };
    for (const auto& c : cases) {
        SyncConfig config;
        config.enabled = c.enabled;
        config.rowSyncOn = c.rowSyncOn;
        config.path = c.path;
        config.folder = c.folder;
        EXPECT_EQ(config.isReady(), c.ready) << c.name;
    }
}

TEST(SyncConfigTest, StoredFolderWithTheSwitchOnIsReady) {
    auto store = UserDefaults::inMemory();
    store.replaceAll({{"actionSyncEnabled", PlistValue::boolean(true)},
                      {"syncFolder", PlistValue::string("/Users/a/Sync")}});
    EXPECT_TRUE(SyncConfig::stored(store).isReady());
    EXPECT_FALSE(SyncConfig::stored(UserDefaults::inMemory()).isReady());
}

TEST(MenuBarFollowTest, RawValues) {
    const auto id = *Uuid::parse("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    struct Case {
        std::optional<std::string> raw;
        MenuBarFollow expected;
    };
    const Case cases[] = {
        {std::nullopt, MenuBarFollow::newest()},
        {"newest", MenuBarFollow::newest()},
        {"oldest", MenuBarFollow::oldest()},
        {"Oldest", MenuBarFollow::newest()},
        {"company:6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", MenuBarFollow::following(id)},
        {"Company:6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B", MenuBarFollow::newest()},
        {"company:xyz", MenuBarFollow::newest()},
        {"", MenuBarFollow::newest()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarFollow::fromRawValue(c.raw), c.expected) << c.raw.value_or("(none)");
    }
    EXPECT_EQ(MenuBarFollow::following(id).rawValue(),
              "company:6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    EXPECT_EQ(MenuBarFollow::oldest().rawValue(), "oldest");
    EXPECT_EQ(MenuBarFollow::newest().rawValue(), "newest");
}

}  // namespace
}  // namespace quib
