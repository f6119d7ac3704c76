/*
 * Pins the contents of the settings registry and the texts that hang off it: the order of the
 * table, the two names a setting goes by, the defaults, summaries, units and notes. Lookups by
 * typed key give a setting from the shared table, which is then asked for its value against an
 * in-memory store, so no preferences file is touched. Two results depend on what is stored: the
 * default of logsync.path, which follows syncFolder, and the notes shown after a change. The last
 * test covers the notification that tells other processes that settings changed.
 */
#include "settings/ConfigRegistry.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/DistributedNotifications.hpp"
#include "settings/SettingsChangeNotification.hpp"
#include "settings/UserDefaults.hpp"
#include "support/BuildSettings.hpp"

namespace quib {
namespace {

// Rows are compared by index, so moving a setting in the registry fails here just as renaming one
// does. The store key is the name under which values already sit in users' preferences, so
// changing one would leave those values unread.
TEST(ConfigRegistryTest, TableOrderKeysAndDefaults) {
    struct Row {
        const char* key;
        const char* storeKey;
        const char* defaultValue;
    };
    // Defaults are written in the spelling shown to the user, not as stored. For example
    // timers.idle-after shows "5" for minutes, although its store key counts seconds.
    const Row rows[] = {
        {"reports.default-period", "defaultReportsPeriod", "today"},
        {"week.start", "weekStart", "monday"},
        {"day.time-zone", "dayTimeZone", "local"},
        {"billing.enabled", "billingEnabled", "on"},
        {"billing.increment", "billingIncrementMinutes", "off"},
        {"names.preset", "levelNamesPreset", "freelancer"},
        {"names.company.singular", "levelName.company.singular", ""},
        {"names.company.plural", "levelName.company.plural", ""},
        {"names.project.singular", "levelName.project.singular", ""},
        {"names.project.plural", "levelName.project.plural", ""},
        {"names.todo.singular", "levelName.todo.singular", ""},
        {"names.todo.plural", "levelName.todo.plural", ""},
        {"timers.on-sleep", "sleepBehavior", "pause"},
        {"timers.idle-after", "idleThresholdSeconds", "5"},
        {"keep-awake.on", "keepAwakeOn", "off"},
        {"keep-awake.for", "keepAwakeChoice", "timer"},
        {"menu-bar.show", "menuBarExtra", "total-time"},
        {"menu-bar.follow", "menuBarFollow", "newest"},
        {"menu-bar.when-idle", "menuBarWhenIdle", "total-time"},
        {"appearance.mode", "appearanceMode", "system"},
        {"appearance.theme", "theme", "azure"},
        {"appearance.text-size", "textSize", "regular"},
        {"appearance.icon", "appIcon", "system"},
        {"shortcuts.toggle-timer", "globalShortcutEnabled", "on"},
        {"export.name", "brandingName", ""},
        {"export.second-line", "brandingSecondLine", ""},
        {"export.quib-branding", "brandingShowQuib", "on"},
        {"sync.enabled", "iCloudSyncEnabled", "off"},
        {"logsync.enabled", "actionSyncEnabled", "off"},
        {"logsync.path", "syncPath", "icloud"},
        {"logsync.folder", "syncFolder", ""},
        {"logsync.interval", "syncInterval", "60"},
        {"logsync.after-write", "syncAfterWrite", "5"},
        {"agents.count-in-totals", "agentTimeInTotals", "off"},
        {"agents.ask-agent-to-name", "agentAsksToName", "off"},
        {"updates.check", "updatesCheck", "on"},
    };
    const auto& all = ConfigRegistry::all();
    // This must be an ASSERT: the loop below indexes rows by the registry's size and would read
    // past the array if the registry were longer.
    ASSERT_EQ(all.size(), std::size(rows));
    auto empty = UserDefaults::inMemory();
    std::set<std::string> keys;
    std::set<std::string> storeKeys;
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(all[i].key, rows[i].key);
        EXPECT_EQ(all[i].storeKey, rows[i].storeKey);
        EXPECT_EQ(all[i].defaultValue, rows[i].defaultValue);
        // Nothing is stored, so the value has to fall back to the default. For logsync.path that
        // default is worked out from the store, and gives "icloud" because no folder is set.
        EXPECT_EQ(all[i].value(empty), rows[i].defaultValue);
        EXPECT_FALSE(all[i].summary.empty());
        keys.insert(all[i].key);
        storeKeys.insert(all[i].storeKey);
    }
    // Sets drop duplicates, so equal sizes prove that no key and no store key is used twice. Two
    // settings sharing a store key would overwrite each other.
    EXPECT_EQ(keys.size(), all.size());
    EXPECT_EQ(storeKeys.size(), all.size());
}

TEST(ConfigRegistryTest, SummariesAndUnits) {
    EXPECT_EQ(ConfigRegistry::setting("names.todo.plural")->summary,
              "Your plural word for the to-do level, used once names.preset is custom.");
    EXPECT_EQ(ConfigRegistry::setting("names.company.singular")->summary,
              "Your singular word for the company level, used once names.preset is custom.");
    // The host is taken from the build settings instead of being spelled out, so a build with
    // another host still passes.
    EXPECT_EQ(ConfigRegistry::setting("updates.check")->summary,
              "Check " + std::string(BuildSettings::webHost) + " once a day for a newer Quib.");
    // A unit goes with settings that take a number. The two checked here differ, minutes against
    // seconds, while week.start takes day names and has none.
    EXPECT_EQ(ConfigRegistry::setting("billing.increment")->unit, ConfigSetting::Unit::minutes);
    EXPECT_EQ(ConfigRegistry::setting("logsync.interval")->unit, ConfigSetting::Unit::seconds);
    EXPECT_EQ(ConfigRegistry::setting("week.start")->unit, std::nullopt);
}

// Lookup forgives case and surrounding spaces, but a prefix such as "logsync" or a longer word
// such as "logsync.intervals" finds nothing and gives a null pointer.
TEST(ConfigRegistryTest, LookupTrimsAndLowersButMatchesWholeKeys) {
    ASSERT_NE(ConfigRegistry::setting(" Logsync.Interval "), nullptr);
    EXPECT_EQ(ConfigRegistry::setting(" Logsync.Interval ")->key, "logsync.interval");
    EXPECT_EQ(ConfigRegistry::setting("logsync"), nullptr);
    EXPECT_EQ(ConfigRegistry::setting("logsync.intervals"), nullptr);
    EXPECT_EQ(ConfigRegistry::setting(""), nullptr);
}

// The default of logsync.path is not fixed: with no path stored, an absolute syncFolder turns it
// from "icloud" into "folder".
TEST(ConfigRegistryTest, SyncPathDefaultFollowsTheStoredFolder) {
    const ConfigSetting& path = *ConfigRegistry::setting("logsync.path");
    auto store = UserDefaults::inMemory();
    EXPECT_EQ(path.value(store), "icloud");
    store.setString("syncFolder", "/Volumes/Share/Sync");
    EXPECT_EQ(path.value(store), "folder");
    EXPECT_EQ(path.effectiveDefault(store), "folder");
    // Without the leading slash the folder is not usable, so it no longer sways the default and
    // the path goes back to "icloud".
    store.setString("syncFolder", "Share/Sync");
    EXPECT_EQ(path.value(store), "icloud");
    // A stored path wins over the derived default: the folder is absolute again, yet the value
    // stays "icloud".
    store.setString("syncPath", "icloud");
    store.setString("syncFolder", "/Volumes/Share/Sync");
    EXPECT_EQ(path.value(store), "icloud");
}

TEST(ConfigRegistryTest, UnlistedKeysAreApartFromTheSettings) {
    const auto& unlisted = ConfigRegistry::unlisted();
    // The exact count makes adding or dropping an unlisted key a deliberate change in two places.
    EXPECT_EQ(unlisted.size(), 32u);
    EXPECT_TRUE(unlisted.at("QUIB_TEST_CLOUD_STORE").starts_with("not a setting: "));
    for (const auto& setting : ConfigRegistry::all()) {
        // A store key is either a setting or unlisted with a reason, never both.
        EXPECT_EQ(unlisted.count(setting.storeKey), 0u) << setting.storeKey;
    }
    EXPECT_EQ(unlisted.at("com.apple.developer.icloud-container-identifiers"),
              unlisted.at("com.apple.developer.icloud-container-environment"));
    // The four shortcut keys must share one note: building a set from them leaves a single element
    // only if the texts are identical. A missing key makes at() throw, which fails the test too.
    std::set<std::string> shortcutNotes{unlisted.at("globalShortcutKeyCode"),
                                        unlisted.at("globalShortcutModifiers"),
                                        unlisted.at("globalShortcutOpenPopoverKeyCode"),
                                        unlisted.at("globalShortcutOpenPopoverModifiers")};
    EXPECT_EQ(shortcutNotes.size(), 1u);
    EXPECT_EQ(unlisted.at("moveToApplicationsDeclined"),
              "state: \"Do not ask again\" on the Move to Applications prompt, which is app only "
              "(it acts on the running bundle); moving Quib in the Finder makes it moot");
}

// A note depends on the state of the store after the change, so the same setting gives different
// notes as the test stores more.
TEST(ConfigRegistryTest, NotesAfterAChange) {
    auto store = UserDefaults::inMemory();
    const auto& path = *ConfigRegistry::setting("logsync.path");
    // With nothing stored the path is iCloud, so the note warns about Macs that sync through a
    // folder. Once "folder" is stored, the warning names the other side.
    EXPECT_EQ(ConfigRegistry::note(path, store),
              "Macs syncing through a folder do not see this Mac's work, nor it theirs.");
    store.setString("syncPath", "folder");
    EXPECT_EQ(ConfigRegistry::note(path, store),
              "Macs syncing through iCloud do not see this Mac's work, nor it theirs.");

    const auto& word = *ConfigRegistry::setting("names.project.singular");
    // A level word passes three stages: the preset is not custom, so the word is unused; the
    // preset is custom but the plural is missing; both words are set and there is nothing left to
    // say.
    EXPECT_EQ(ConfigRegistry::note(word, store), "Used once names.preset is custom.");
    store.setString("levelNamesPreset", "custom");
    store.setString("levelName.project.singular", "Job");
    EXPECT_EQ(ConfigRegistry::note(word, store),
              "Project keeps its name until both its singular and plural are set.");
    store.setString("levelName.project.plural", "Jobs");
    EXPECT_EQ(ConfigRegistry::note(word, store), std::nullopt);
    // The pair is judged level by level: the finished project pair does not help to-do, which has
    // only its plural.
    store.setString("levelName.todo.plural", "Steps");
    EXPECT_EQ(ConfigRegistry::note(*ConfigRegistry::setting("names.todo.plural"), store),
              "To-do keeps its name until both its singular and plural are set.");
    EXPECT_EQ(ConfigRegistry::note(*ConfigRegistry::setting("week.start"), store), std::nullopt);
}

TEST(ConfigRegistryTest, SettingsChangedIsPostedWithoutContents) {
    InProcessNotificationCenter center;
    std::vector<DistributedNotification> seen;
    // The observer has to be in place before the post, and it subscribes with the literal name, so
    // a changed name would leave the list empty.
    center.addObserver("com.dravilon.quib.settingsChanged",
                       [&](const DistributedNotification& n) { seen.push_back(n); });
    SettingsChangeNotification::post(center);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, SettingsChangeNotification::name());
    // The notification carries no key or value, so a receiver has to read the store to learn what
    // changed.
    EXPECT_TRUE(seen[0].userInfo.empty());
}

}  // namespace
}  // namespace quib
