/*
 * Checks how sync settings are read from a UserDefaults store and what follows from them.
 * SyncConfig::stored turns loosely typed values into a config, and isReady, pathKey and
 * unavailableReason then tell whether sync may run, where, and why this process cannot.
 * SyncExclusion keeps log sync and row sync from running together, and VisibleSync decides which
 * settings are shown. The last test covers the text form of the menu bar choice. Most tests are
 * tables, with a fresh store wherever stored values are read.
 */
#include "settings/SyncConfig.hpp"

#include <gtest/gtest.h>

#include "settings/ICloudAvailability.hpp"
#include "settings/MenuBarFollow.hpp"
#include "settings/SyncExclusion.hpp"
#include "settings/UserDefaults.hpp"
#include "settings/VisibleSync.hpp"

namespace quib {
namespace {

TEST(SyncConfigTest, EmptyStoreGivesTheDefaults) {
    // An absent key is not an error: each field falls back to its own default, with both switches
    // off.
    auto config = SyncConfig::stored(UserDefaults::inMemory());
    EXPECT_FALSE(config.enabled);
    EXPECT_EQ(config.path, SyncConfig::Path::icloud);
    EXPECT_EQ(config.folder, std::nullopt);
    EXPECT_EQ(config.interval, 60);
    EXPECT_EQ(config.afterWrite, 5);
    EXPECT_FALSE(config.rowSyncOn);
}

TEST(SyncConfigTest, StoredValuesAreReadStrictly) {
    // One row: the raw dictionary put in the store, and the whole config it must produce.
    // Comparing whole configs also catches a key that changes a field it should leave alone.
    struct Case {
        const char* name;
        PlistValue::Dictionary stored;
        SyncConfig expected;
    };
    // Starts from a default config and applies one change, so each row names only the fields that
    // differ from the defaults.
    auto with = [](auto change) {
        SyncConfig config;
        change(config);
        return config;
    };
    // A value of the wrong kind or out of range is ignored, not converted or clamped. An interval
    // of 3601 gives the default 60 and not 3600, and the real 120.0 is refused although it is a
    // whole number. For syncAfterWrite 0 is a choice and turns it off (nullopt), while -1 and 601
    // are invalid and give the default 5.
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
        // A new store for each row keeps one row's keys from leaking into the next.
        auto store = UserDefaults::inMemory();
        store.replaceAll(c.stored);
        EXPECT_EQ(SyncConfig::stored(store), c.expected) << c.name;
    }
}

TEST(SyncConfigTest, ReadyNeedsTheSwitchNoRowSyncAndAPlaceToSync) {
    // Sets the four inputs of isReady directly, without a store, so only the rule itself is
    // tested.
    struct Case {
        const char* name;
        bool enabled;
        bool rowSyncOn;
        SyncConfig::Path path;
        std::optional<std::filesystem::path> folder;
        bool ready;
    };
    // Three things are needed: the switch on, row sync off, and a place to sync. iCloud is a place
    // by itself, while the folder path needs a folder. The last row has a folder and the switch
    // on, yet row sync alone still holds it back.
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
    // No syncPath is stored. The absolute folder selects the folder path by itself, so these two
    // keys are enough to be ready.
    store.replaceAll({{"actionSyncEnabled", PlistValue::boolean(true)},
                      {"syncFolder", PlistValue::string("/Users/a/Sync")}});
    EXPECT_TRUE(SyncConfig::stored(store).isReady());
    EXPECT_FALSE(SyncConfig::stored(UserDefaults::inMemory()).isReady());
}

// The key identifies a sync target as text, so two spellings of one folder must give the same key,
// or one place would pass for two.
TEST(SyncConfigTest, PathKeyNamesOneFolderOnceHoweverItIsWritten) {
    struct Case {
        const char* name;
        PlistValue::Dictionary stored;
        std::optional<std::string> key;
    };
    const auto on = PlistValue::boolean(true);
    // The path is tidied as text: in "/Users/a/../a/./Sync/" the ".." cancels the "a" before it,
    // "." and the trailing slash drop out, and "/Users/a/Sync" remains. A config that is not ready
    // has no key, whether it is switched off, lacks a folder or is held by row sync.
    const Case cases[] = {
        {"stored folder",
         {{"actionSyncEnabled", on}, {"syncFolder", PlistValue::string("/Users/a/Sync")}},
         "folder:/Users/a/Sync"},
        {"dots and a trailing slash",
         {{"actionSyncEnabled", on}, {"syncFolder", PlistValue::string("/Users/a/../a/./Sync/")}},
         "folder:/Users/a/Sync"},
        {"doubled separators",
         {{"actionSyncEnabled", on}, {"syncFolder", PlistValue::string("/Users//a/Sync")}},
         "folder:/Users/a/Sync"},
        {"icloud", {{"actionSyncEnabled", on}}, "icloud"},
        {"switched off", {{"syncFolder", PlistValue::string("/Users/a/Sync")}}, std::nullopt},
        {"folder path, no folder",
         {{"actionSyncEnabled", on}, {"syncPath", PlistValue::string("folder")}},
         std::nullopt},
        {"held by row sync",
         {{"actionSyncEnabled", on},
          {"iCloudSyncEnabled", on},
          {"syncFolder", PlistValue::string("/s")}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto store = UserDefaults::inMemory();
        store.replaceAll(c.stored);
        EXPECT_EQ(SyncConfig::stored(store).pathKey(), c.key) << c.name;
    }
}

TEST(SyncConfigTest, DefaultPathFollowsAnAbsoluteStoredFolder) {
    // The folder text as stored, or nullopt for no key at all, with the path that should follow
    // from it.
    struct Case {
        std::optional<std::string> folder;
        SyncConfig::Path path;
    };
    // Only an absolute path counts as a folder. "~/Sync" is not expanded, so it leaves the default
    // at iCloud just as an empty text does.
    const Case cases[] = {
        {std::nullopt, SyncConfig::Path::icloud},
        {"/Users/a/Sync", SyncConfig::Path::folder},
        {"~/Sync", SyncConfig::Path::icloud},
        {"", SyncConfig::Path::icloud},
    };
    for (const auto& c : cases) {
        auto store = UserDefaults::inMemory();
        // With nullopt the key is never set, which tests an absent folder apart from an empty one.
        if (c.folder) store.setString("syncFolder", *c.folder);
        EXPECT_EQ(SyncConfig::defaultPath(store), c.path) << c.folder.value_or("(none)");
    }
    // A path text of another letter case is no choice, so the folder decides.
    auto store = UserDefaults::inMemory();
    store.replaceAll({{"syncPath", PlistValue::string("iCloud")},
                      {"syncFolder", PlistValue::string("/Users/a/Sync")}});
    // "iCloud" does not match the raw value "icloud", so it is treated as if no path were stored
    // and the absolute folder decides.
    EXPECT_EQ(SyncConfig::stored(store).path, SyncConfig::Path::folder);
    EXPECT_EQ(SyncConfig::pathFromRawValue("Folder"), std::nullopt);
    EXPECT_EQ(SyncConfig::pathFromRawValue("folder"), SyncConfig::Path::folder);
}

TEST(SyncConfigTest, BothSwitchesOnHoldTheSyncAndRefuseEachOther) {
    auto store = UserDefaults::inMemory();
    // Both switches can be on in a store, for example when the keys were set directly. Reading
    // must cope with that state and not assume it away.
    store.replaceAll({{"actionSyncEnabled", PlistValue::boolean(true)},
                      {"iCloudSyncEnabled", PlistValue::boolean(true)}});
    const SyncConfig config = SyncConfig::stored(store);
    // With both on, log sync is the one that gives way; heldByRowSync tells this case apart from
    // sync that is merely switched off.
    EXPECT_FALSE(config.isReady());
    EXPECT_TRUE(config.heldByRowSync());
    // Each refusal names the switch that must be turned off first, so with both on, each side
    // points at the other. The full texts are compared because users read them.
    EXPECT_EQ(SyncExclusion::logSyncRefusal(store),
              "Row sync, the older iCloud sync (sync.enabled), is on. Turn it off first: the two "
              "never run at once.");
    EXPECT_EQ(SyncExclusion::rowSyncRefusal(store),
              "Sync with your other Macs (logsync.enabled) is on. Turn it off first: the two never "
              "run at once.");
    EXPECT_EQ(SyncExclusion::machineChangeRefusal(store),
              "Row sync, the older iCloud sync (sync.enabled), is on: another Mac cannot be "
              "forgotten or renamed from here, since forgetting it would end its running timer "
              "through iCloud. Nothing was changed.");

    // Either switch alone refuses only the other one.
    auto rowOnly = UserDefaults::inMemory();
    rowOnly.setBool("iCloudSyncEnabled", true);
    // Nothing is held here: log sync is off, so there is nothing for row sync to hold back.
    EXPECT_FALSE(SyncConfig::stored(rowOnly).heldByRowSync());
    EXPECT_EQ(SyncExclusion::logSyncRefusal(rowOnly), SyncExclusion::rowSyncIsOn);
    EXPECT_EQ(SyncExclusion::rowSyncRefusal(rowOnly), std::nullopt);
    // Row sync alone is enough to refuse forgetting or renaming another Mac; log sync need not be
    // on.
    EXPECT_EQ(SyncExclusion::machineChangeRefusal(rowOnly), SyncExclusion::machinesAreTheLogSyncs);
    auto logOnly = UserDefaults::inMemory();
    logOnly.setBool("actionSyncEnabled", true);
    EXPECT_EQ(SyncExclusion::logSyncRefusal(logOnly), std::nullopt);
    EXPECT_EQ(SyncExclusion::rowSyncRefusal(logOnly), SyncExclusion::logSyncIsOn);
    // With only log sync on, changes to the machines are allowed.
    EXPECT_EQ(SyncExclusion::machineChangeRefusal(logOnly), std::nullopt);
    // A switch stored as a number is off.
    auto numbers = UserDefaults::inMemory();
    numbers.replaceAll({{"actionSyncEnabled", PlistValue::integer(1)},
                        {"iCloudSyncEnabled", PlistValue::integer(1)}});
    // Refusals read the switches as strictly as SyncConfig does: the integer 1 is not a boolean
    // true, so neither side blocks the other.
    EXPECT_EQ(SyncExclusion::logSyncRefusal(numbers), std::nullopt);
    EXPECT_EQ(SyncExclusion::rowSyncRefusal(numbers), std::nullopt);
}

// Being ready and being usable are separate answers. Readiness comes from the settings alone,
// while the reason also depends on the environment of the process.
TEST(SyncConfigTest, ICloudPathIsReadyButThisProcessCannotUseIt) {
    SyncConfig config;
    config.enabled = true;
    struct Case {
        const char* name;
        Environment environment;
        std::string reason;
    };
    // The reason goes away only when the switch is "1" and a store file is named. Each row lacks
    // at least one of the two, and an empty store name counts as none.
    const Case cases[] = {
        {"not inside the app", {}, ICloudAvailability::notSigned},
        {"switched to unsigned", {{"QUIB_ICLOUD_SIGNED", "0"}}, ICloudAvailability::notSigned},
        // The settings' answer may say yes, but without a store file no path is made.
        {"switched to signed", {{"QUIB_ICLOUD_SIGNED", "1"}}, ICloudAvailability::notSigned},
        {"a store without the switch",
         {{"QUIB_TEST_CLOUD_STORE", "/tmp/store.sqlite"}},
         ICloudAvailability::notSigned},
        {"an empty store name",
         {{"QUIB_ICLOUD_SIGNED", "1"}, {"QUIB_TEST_CLOUD_STORE", ""}},
         ICloudAvailability::notSigned},
    };
    for (const auto& c : cases) {
        // These two stay the same in each row, which shows that the environment has no say in
        // readiness or in the key.
        EXPECT_TRUE(config.isReady()) << c.name;
        EXPECT_EQ(config.pathKey(), "icloud") << c.name;
        EXPECT_EQ(config.unavailableReason(c.environment), c.reason) << c.name;
    }
    // The switch and a store file together let the log sync through the emulated store.
    EXPECT_EQ(config.unavailableReason(
                  {{"QUIB_ICLOUD_SIGNED", "1"}, {"QUIB_TEST_CLOUD_STORE", "/tmp/store.sqlite"}}),
              std::nullopt);
    // The switch does not matter to the reason; a folder has none.
    config.enabled = false;
    // The reason is given even with sync switched off, so the settings can explain the problem
    // before the user turns it on.
    EXPECT_EQ(config.unavailableReason({}), ICloudAvailability::notSigned);
    config.path = SyncConfig::Path::folder;
    config.folder = "/Users/a/Sync";
    // A folder needs no iCloud, so the empty environment that failed just above is no obstacle
    // now.
    EXPECT_EQ(config.unavailableReason({}), std::nullopt);
}

TEST(VisibleSyncTest, SettingsRules) {
    // Enabled with the default iCloud path and no row sync, this config is ready; the untouched
    // one below is not.
    SyncConfig ready;
    ready.enabled = true;
    const SyncConfig off;
    const std::vector<std::string> two = {"Sync: off", "Folder: ~/sf"};
    // The line "Sync: off" is dropped once the config is ready, and the folder line stays. With
    // sync off both lines are kept, and an empty list stays empty.
    EXPECT_EQ(VisibleSync::settingsStatusLines(two, ready),
              std::vector<std::string>{"Folder: ~/sf"});
    EXPECT_EQ(VisibleSync::settingsStatusLines(two, off), two);
    EXPECT_TRUE(VisibleSync::settingsStatusLines({}, ready).empty());

    // Pins which sync the settings present and that a folder is not offered. Changing either
    // constant is meant to fail here.
    EXPECT_EQ(VisibleSync::current, VisibleSync::Kind::actionLog);
    EXPECT_FALSE(VisibleSync::offersFolder);
    EXPECT_EQ(VisibleSync::rawValue(VisibleSync::Kind::rowSync), "rowSync");
    EXPECT_EQ(VisibleSync::rawValue(VisibleSync::Kind::actionLog), "actionLog");

    SyncConfig folder;
    folder.path = SyncConfig::Path::folder;
    // A config already on the folder path shows the picker even though folders are not offered and
    // sync is off; otherwise its user could not switch back. With the iCloud path the second
    // argument decides.
    EXPECT_TRUE(VisibleSync::showsPathPicker(folder, false));
    EXPECT_FALSE(VisibleSync::showsPathPicker(off, false));
    EXPECT_TRUE(VisibleSync::showsPathPicker(off, true));

    // The group shows if the first argument is true or row sync is the visible kind; it stays
    // hidden only when neither holds.
    EXPECT_TRUE(VisibleSync::showsRowSyncGroup(true, VisibleSync::Kind::actionLog));
    EXPECT_TRUE(VisibleSync::showsRowSyncGroup(false, VisibleSync::Kind::rowSync));
    EXPECT_FALSE(VisibleSync::showsRowSyncGroup(false, VisibleSync::Kind::actionLog));

    // The machines show only when the first argument is true and the second false.
    EXPECT_TRUE(VisibleSync::showsMachines(true, false));
    EXPECT_FALSE(VisibleSync::showsMachines(true, true));
    EXPECT_FALSE(VisibleSync::showsMachines(false, false));
}

TEST(MenuBarFollowTest, RawValues) {
    // The parsed optional is dereferenced unchecked, which is fine only because the literal is a
    // well-formed UUID.
    const auto id = *Uuid::parse("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    struct Case {
        std::optional<std::string> raw;
        MenuBarFollow expected;
    };
    // "oldest" and the "company:" prefix must match in letter case, but the UUID after the prefix
    // may use either. Anything else, such as "company:xyz" or an empty text, falls back to newest,
    // so a damaged setting still gives a usable choice.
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
    // The UUID is written in capitals, so a value read in lower case is saved back in upper case,
    // and both forms read as the same choice.
    EXPECT_EQ(MenuBarFollow::following(id).rawValue(),
              "company:6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    EXPECT_EQ(MenuBarFollow::oldest().rawValue(), "oldest");
    EXPECT_EQ(MenuBarFollow::newest().rawValue(), "newest");
}

}  // namespace
}  // namespace quib
