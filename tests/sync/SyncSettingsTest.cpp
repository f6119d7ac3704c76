// The settings a screen changes: what each write stores, the refusals, and when observers hear.
#include "sync/SyncSettings.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "settings/SyncExclusion.hpp"

namespace quib {
namespace {

// GoogleTest builds a new fixture for each test, so the store, the list of heard configurations
// and the counter start afresh. Within a test, the store and the settings made over it see each
// other's writes, which lets a test play another writer.
class SyncSettingsTest : public ::testing::Test {
protected:
    // The observer captures this fixture, so the settings must not be used after the test ends.
    // Each call appends a copy, so the list's length is the number of notices.
    SyncSettings settings() {
        return SyncSettings(store, [this](const SyncConfig& config) { heard.push_back(config); });
    }
    // The iCloud question, counting how often it is asked.
    SyncSettings::ICloudQuestion iCloud(bool available,
                                        std::optional<std::string> reason = std::nullopt) {
        // The answer is captured by value and stays the same on each call; only the counter is
        // shared, through the fixture.
        return [this, available, reason] {
            ++asked;
            return ICloudAvailability::Answer{available, reason};
        };
    }

    UserDefaults store = UserDefaults::inMemory();
    std::vector<SyncConfig> heard;
    int asked = 0;
};

TEST_F(SyncSettingsTest, WritesAreClampedAndReadBack) {
    struct Case {
        const char* name;
        std::function<void(SyncSettings&)> change;
        const char* key;
        PlistValue stored;
    };
    // The interval is held within 15 to 3600 and after-write within 1 to 600. A stored 0 means no
    // after-write sync, so a request for 0 must become 1, or it would read back as none.
    const Case cases[] = {
        {"interval below", [](SyncSettings& s) { s.setInterval(5); }, "syncInterval",
         PlistValue::integer(15)},
        {"interval above", [](SyncSettings& s) { s.setInterval(10000); }, "syncInterval",
         PlistValue::integer(3600)},
        {"interval within", [](SyncSettings& s) { s.setInterval(90); }, "syncInterval",
         PlistValue::integer(90)},
        {"after-write 0", [](SyncSettings& s) { s.setAfterWrite(0); }, "syncAfterWrite",
         PlistValue::integer(1)},
        {"after-write none", [](SyncSettings& s) { s.setAfterWrite(std::nullopt); },
         "syncAfterWrite", PlistValue::integer(0)},
        {"after-write above", [](SyncSettings& s) { s.setAfterWrite(900); }, "syncAfterWrite",
         PlistValue::integer(600)},
        {"after-write negative", [](SyncSettings& s) { s.setAfterWrite(-3); }, "syncAfterWrite",
         PlistValue::integer(1)},
        {"folder made normal", [](SyncSettings& s) { s.setFolder("/Users/a/../a/Sync"); },
         "syncFolder", PlistValue::string("/Users/a/Sync")},
        {"folder path", [](SyncSettings& s) { s.setPath(SyncConfig::Path::folder); }, "syncPath",
         PlistValue::string("folder")},
    };
    for (const auto& c : cases) {
        // A new store for each row, before the settings are made over it, so a key written by an
        // earlier row cannot satisfy a later one.
        store = UserDefaults::inMemory();
        SyncSettings made = settings();
        c.change(made);
        EXPECT_EQ(store.object(c.key), c.stored) << c.name;
        // The configuration the object holds must equal a new reading of the store; a clamp
        // applied on only one side would show here.
        EXPECT_EQ(made.config(), SyncConfig::stored(store)) << c.name;
    }
    SyncSettings made = settings();
    // The other direction of the 0 rule: what is stored as 0 comes back as no value, not as zero
    // seconds.
    made.setAfterWrite(std::nullopt);
    EXPECT_EQ(made.config().afterWrite, std::nullopt);
    made.setFolder("/Users/a/../a/Sync");
    EXPECT_EQ(made.config().folder, std::filesystem::path("/Users/a/Sync"));
}

// Notices depend on whether the resulting configuration differs, not on whether a key was written.
// Storing the default 60 adds a key but changes nothing an observer could see, so it is silent.
TEST_F(SyncSettingsTest, ObserversHearOnlyADifferentConfiguration) {
    store.setString("syncPath", "icloud");
    SyncSettings made = settings();
    made.setPath(SyncConfig::Path::icloud);
    made.reload();
    made.setInterval(60);  // the default, now stored
    EXPECT_TRUE(heard.empty());

    made.setInterval(30);
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard.back().interval, 30);

    // Another writer's change is heard at the next reload, once.
    store.setBool("actionSyncEnabled", true);
    // The first reload finds the switch changed and tells observers; it also becomes the new basis
    // for comparison, so the second finds no difference.
    made.reload();
    made.reload();
    ASSERT_EQ(heard.size(), 2U);
    EXPECT_TRUE(heard.back().enabled);

    SyncConfig same = made.config();
    made.setConfig(same);
    EXPECT_EQ(heard.size(), 2U);
    // Row sync is part of the comparison too, so this one changed field is enough for a third
    // notice.
    same.rowSyncOn = true;
    made.setConfig(same);
    EXPECT_EQ(heard.size(), 3U);
}

TEST_F(SyncSettingsTest, RowSyncKeepsTheSwitchOff) {
    store.setBool("iCloudSyncEnabled", true);
    SyncSettings made = settings();
    // The return value is the refusal's sentence, and no value means the change was made.
    // Switching off is allowed while row sync is on, and stores false rather than removing the
    // key.
    EXPECT_EQ(made.setEnabled(true), SyncExclusion::rowSyncIsOn);
    EXPECT_FALSE(store.contains("actionSyncEnabled"));
    EXPECT_EQ(made.setEnabled(false), std::nullopt);
    EXPECT_EQ(store.storedBool("actionSyncEnabled"), false);

    // Already on: switching on again writes true without asking about row sync.
    store.setBool("actionSyncEnabled", true);
    made.reload();
    EXPECT_EQ(made.setEnabled(true), std::nullopt);
    EXPECT_EQ(store.storedBool("actionSyncEnabled"), true);
    // On but held: the switch stays true in the store while row sync keeps the configuration from
    // being used.
    EXPECT_TRUE(made.config().heldByRowSync());

    // The screen's switch and onboarding refuse the same way, writing nothing.
    store.remove("actionSyncEnabled");
    made.reload();
    // iCloud is offered as available here, so the refusal can only come from row sync. That check
    // has to come first, since the question is never asked.
    EXPECT_EQ(made.setEnabledFromSettings(true, false, iCloud(true)), SyncExclusion::rowSyncIsOn);
    EXPECT_EQ(made.turnOnThroughICloud(), SyncExclusion::rowSyncIsOn);
    EXPECT_FALSE(store.contains("actionSyncEnabled"));
    EXPECT_FALSE(store.contains("syncPath"));
    EXPECT_EQ(asked, 0);
}

TEST_F(SyncSettingsTest, TheScreensSwitchFallsToICloudOnlyWhenItMayBeUsed) {
    store.setString("syncPath", "folder");
    {
        SyncSettings made = settings();
        // The stored path is folder, but this screen offers no folders, so switching on moves the
        // path to iCloud once the question is answered with yes.
        EXPECT_EQ(made.setEnabledFromSettings(true, false, iCloud(true)), std::nullopt);
        EXPECT_EQ(store.storedString("syncPath"), "icloud");
        EXPECT_EQ(store.storedBool("actionSyncEnabled"), true);
        EXPECT_EQ(asked, 1);
    }
    // Replacing the whole store drops the switch written by the block above; only the folder path
    // is left.
    store.replaceAll({{"syncPath", PlistValue::string("folder")}});
    {
        SyncSettings made = settings();
        // Without a reason from the answer a standard one is filled in; with one, as in the next
        // call, that text is put into the same sentence.
        EXPECT_EQ(made.setEnabledFromSettings(true, false, iCloud(false)),
                  "iCloud cannot be used: this build is not signed for iCloud.");
        EXPECT_EQ(made.setEnabledFromSettings(true, false, iCloud(false, "no account")),
                  "iCloud cannot be used: no account.");
        // The whole store is compared, so a refusal may neither switch on nor leave the path
        // already moved to iCloud.
        EXPECT_EQ(store.dictionaryRepresentation(),
                  PlistValue::Dictionary({{"syncPath", PlistValue::string("folder")}}));
    }
    {
        // A screen that offers folders switches on without asking; not ready until a folder.
        asked = 0;
        SyncSettings made = settings();
        EXPECT_EQ(made.setEnabledFromSettings(true, true, iCloud(false)), std::nullopt);
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(made.config().enabled);
        EXPECT_FALSE(made.config().isReady());
        EXPECT_EQ(store.storedString("syncPath"), "folder");
        // Switching off never asks either.
        EXPECT_EQ(made.setEnabledFromSettings(false, false, iCloud(false)), std::nullopt);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(store.storedBool("actionSyncEnabled"), false);
    }
    {
        // The iCloud path asks even when folders are offered.
        store.replaceAll({});
        // With an empty store the path is iCloud by default. The counter is still 0 from the block
        // above, so the 1 below belongs to this call.
        SyncSettings made = settings();
        EXPECT_EQ(made.setEnabledFromSettings(true, true, iCloud(false, "signed out")),
                  "iCloud cannot be used: signed out.");
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(store.contains("actionSyncEnabled"));
    }
}

TEST_F(SyncSettingsTest, OnboardingTurnsOnThroughICloudUnlessAFolderIsChosen) {
    // On through a set folder: nothing to do, nothing written.
    const PlistValue::Dictionary onThroughFolder = {
        {"actionSyncEnabled", PlistValue::boolean(true)},
        {"syncFolder", PlistValue::string("/Users/a/Sync")}};
    store.replaceAll(onThroughFolder);
    // One object serves all three cases. The store is replaced beneath it without a reload, so
    // turnOnThroughICloud has to judge by what is stored now, not by the configuration it was made
    // with.
    SyncSettings made = settings();
    EXPECT_EQ(made.turnOnThroughICloud(), std::nullopt);
    EXPECT_EQ(store.dictionaryRepresentation(), onThroughFolder);

    // On with the folder path but no folder: the path goes to iCloud.
    store.replaceAll({{"actionSyncEnabled", PlistValue::boolean(true)},
                      {"syncPath", PlistValue::string("folder")}});
    // Had it gone by the earlier configuration, on through a set folder, it would have done
    // nothing and the path would still be folder.
    EXPECT_EQ(made.turnOnThroughICloud(), std::nullopt);
    EXPECT_EQ(store.storedString("syncPath"), "icloud");
    EXPECT_TRUE(made.config().isReady());

    // Off with a folder chosen: on, and the folder stays.
    store.replaceAll({{"syncFolder", PlistValue::string("/Users/a/Sync")}});
    EXPECT_EQ(made.turnOnThroughICloud(), std::nullopt);
    EXPECT_FALSE(store.contains("syncPath"));
    // No path is stored, yet the key names the folder: a set folder without a stored path is read
    // as the folder path.
    EXPECT_EQ(made.config().pathKey(), "folder:/Users/a/Sync");
}

}  // namespace
}  // namespace quib
