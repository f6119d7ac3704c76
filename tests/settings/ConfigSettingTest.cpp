/*
 * Drives settings from typed text to the preferences file and back: parsing, refusal, storage
 * type, the text shown, and the changes one setting makes to other keys. The fixture gives a test
 * its own temporary home, environment and suite file, and passes a fixed time to set, so stored
 * deadlines can be checked exactly. Results are mostly read through a second store opened over the
 * same file, which shows that a change reached the disk. Refusals arrive as ConfigError exceptions
 * and are compared as whole values. Several tests depend on the order of their calls, because
 * changing a zone or a keep-awake setting also removes or rewrites related keys.
 */
#include "settings/ConfigSetting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "TempFolder.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/ConfigRegistry.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Given in milliseconds, whereas stored deadlines are in seconds: this moment is 1718000000, and
// one hour later is 1718003600.
const Instant settingNow{Milliseconds(1718000000000)};

// GoogleTest builds a new fixture object for each test, so files, environment changes and stored
// values do not leak from one test to the next.
class ConfigSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Sync folder must exist, since logsync.folder refuses a path where nothing is found.
        fs::create_directories(folder / "home" / "Sync");
        // HOME is what "~" expands to in typed folders, and QUIB_ICLOUD_SIGNED set to "1" lets the
        // iCloud paths be chosen. The map has to be filled before the shared store is made from
        // it.
        environment = {{"HOME", (folder / "home").string()},
                       {"XDG_CONFIG_HOME", (folder / "config").string()},
                       {"QUIB_ICLOUD_SIGNED", "1"},
                       {"QUIB_DEFAULTS_SUITE", (folder / "suite").string()}};
        store = AppDefaults::sharedStore(environment);
        // The helpers read suite.plist directly, so the store has to write there. A fatal failure
        // in SetUp keeps the test body from running, so nothing is then written to another store.
        ASSERT_EQ(store.filePath(), folder / "suite.plist");
    }

    // Throwing here makes a mistyped key fail with its name instead of dereferencing a null
    // pointer.
    const ConfigSetting& setting(std::string_view key) {
        const ConfigSetting* found = ConfigRegistry::setting(key);
        if (found == nullptr) throw std::runtime_error("no setting " + std::string(key));
        return *found;
    }

    // Returns the text shown for the new value. The environment is passed on each call, so a test
    // can change the member and the next set sees it.
    std::string set(std::string_view key, std::string_view typed) {
        return setting(key).set(typed, store, settingNow, environment);
    }

    // Turns an expected exception into a value to compare. If the text is accepted, the failure is
    // recorded with key and text and an empty error is returned, so the test goes on to its next
    // case. Exceptions of other types pass through.
    ConfigError refusal(std::string_view key, std::string_view typed) {
        try {
            set(key, typed);
        } catch (const ConfigError& error) {
            return error;
        }
        ADD_FAILURE() << key << " took " << typed;
        return {};
    }

    // Reads the raw contents, so comparing two results also catches a change to an unrelated key.
    // A missing file gives an empty string.
    std::string fileText() {
        std::ifstream in(folder / "suite.plist");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // What another process sees: a fresh store over the same file.
    UserDefaults reopened() { return UserDefaults::file(folder / "suite.plist"); }

    // Declared before the store and therefore destroyed after it.
    TempFolder folder;
    Environment environment;
    // An in-memory placeholder until SetUp puts the file-backed store in its place.
    UserDefaults store = UserDefaults::inMemory();
};

// One setting followed through its three forms. For timers.idle-after, "5m" is typed, the real
// number 300.0 is stored in seconds, and "5" is shown in minutes.
struct RoundTrip {
    const char* key;
    std::string typed;
    PlistValue stored;
    std::string shown;
};

TEST_F(ConfigSettingTest, EverySettingSetsShowsAndUnsetsThroughTheSuiteFile) {
    const std::string uuid = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";
    // A company id typed in lower case is stored and shown in upper case, so one company has one
    // spelling.
    const std::string upper = "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B";
    const std::string sync = (folder / "home" / "Sync").string();
    // The stored column fixes the plist type as well as the value, since strict readers tell them
    // apart: week.start is an integer, the idle threshold a real, switches are booleans. Level
    // words are trimmed, while export.name keeps its spaces.
    const RoundTrip cases[] = {
        {"reports.default-period", "Week", PlistValue::string("thisWeek"), "week"},
        {"week.start", " Sunday ", PlistValue::integer(1), "sunday"},
        {"day.time-zone", "europe/london", PlistValue::string("Europe/London"), "Europe/London"},
        {"billing.enabled", "no", PlistValue::boolean(false), "off"},
        {"billing.increment", "1h", PlistValue::integer(60), "60"},
        {"names.preset", "Custom", PlistValue::string("custom"), "custom"},
        {"names.company.singular", " Client ", PlistValue::string("Client"), "Client"},
        {"names.company.plural", "Clients", PlistValue::string("Clients"), "Clients"},
        {"names.project.singular", "Job", PlistValue::string("Job"), "Job"},
        {"names.project.plural", "Jobs", PlistValue::string("Jobs"), "Jobs"},
        {"names.todo.singular", "Step", PlistValue::string("Step"), "Step"},
        {"names.todo.plural", "Steps", PlistValue::string("Steps"), "Steps"},
        {"timers.on-sleep", "keep-running", PlistValue::string("keepRunning"), "keep-running"},
        {"timers.idle-after", "5m", PlistValue::real(300.0), "5"},
        {"keep-awake.on", "YES", PlistValue::boolean(true), "on"},
        {"keep-awake.for", "1H", PlistValue::string("hour1"), "1h"},
        {"menu-bar.show", "money", PlistValue::string("money"), "money"},
        {"menu-bar.follow", "Company:" + uuid, PlistValue::string("company:" + upper),
         "company:" + upper},
        {"menu-bar.when-idle", "icon", PlistValue::string("icon"), "icon"},
        {"appearance.mode", "dark", PlistValue::string("dark"), "dark"},
        {"appearance.theme", "mint", PlistValue::string("mint"), "mint"},
        {"appearance.text-size", "large", PlistValue::string("large"), "large"},
        {"appearance.icon", "light", PlistValue::string("light"), "light"},
        {"shortcuts.toggle-timer", "0", PlistValue::boolean(false), "off"},
        {"export.name", "  Ada  ", PlistValue::string("  Ada  "), "  Ada  "},
        {"export.second-line", "Design & code", PlistValue::string("Design & code"),
         "Design & code"},
        {"export.quib-branding", "false", PlistValue::boolean(false), "off"},
        {"sync.enabled", "on", PlistValue::boolean(true), "on"},
        {"logsync.enabled", "true", PlistValue::boolean(true), "on"},
        {"logsync.path", "folder", PlistValue::string("folder"), "folder"},
        {"logsync.folder", "~/Sync/", PlistValue::string(sync), sync},
        {"logsync.interval", "2m", PlistValue::integer(120), "120"},
        {"logsync.after-write", "off", PlistValue::integer(0), "off"},
        {"agents.count-in-totals", "on", PlistValue::boolean(true), "on"},
        {"agents.ask-agent-to-name", "1", PlistValue::boolean(true), "on"},
        {"updates.check", "off", PlistValue::boolean(false), "off"},
    };
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.typed);
        // Each case alone: the two syncs refuse to be on together.
        fs::remove(folder / "suite.plist");
        const ConfigSetting& s = setting(c.key);
        covered.insert(s.key);
        EXPECT_EQ(s.set(c.typed, store, settingNow, environment), c.shown);
        // Read through a second store, so a value held only in the memory of the first would not
        // pass.
        auto disk = reopened();
        EXPECT_EQ(disk.object(s.storeKey), c.stored);
        EXPECT_EQ(s.value(disk), c.shown);
        EXPECT_FALSE(s.hasUnusableStoredValue(disk));
        s.unset(store, settingNow);
        EXPECT_FALSE(reopened().contains(s.storeKey));
        // Compared with the effective default and not the fixed one, because the default of
        // logsync.path is derived from the store.
        EXPECT_EQ(s.value(reopened()), s.effectiveDefault(reopened()));
    }
    // Forces the table to stay complete: a setting added to the registry without a row here makes
    // the counts differ.
    EXPECT_EQ(covered.size(), ConfigRegistry::all().size());
}

TEST_F(ConfigSettingTest, OtherAcceptedSpellings) {
    // Typed units are converted to what the setting stores. "1h" becomes 3600 for
    // logsync.interval, which counts seconds, and "30 minutes" becomes 1800.0 for the idle
    // threshold.
    const RoundTrip cases[] = {
        {"billing.increment", "60 min", PlistValue::integer(60), "60"},
        {"billing.increment", "OFF", PlistValue::integer(0), "off"},
        {"billing.increment", "15", PlistValue::integer(15), "15"},
        {"timers.idle-after", "30 minutes", PlistValue::real(1800.0), "30"},
        {"timers.idle-after", "1h", PlistValue::real(3600.0), ""},
        {"logsync.interval", "1h", PlistValue::integer(3600), "3600"},
        {"logsync.interval", "+90", PlistValue::integer(90), "90"},
        {"logsync.interval", "90 s", PlistValue::integer(90), "90"},
        {"logsync.after-write", "10", PlistValue::integer(10), "10"},
        {"menu-bar.follow", "OLDEST", PlistValue::string("oldest"), "oldest"},
        {"logsync.folder", "", PlistValue::string(""), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.typed);
        // An empty shown text with a stored value that is not a string marks a row to be refused.
        // The last row also shows an empty text, but it stores a string: an empty folder is
        // accepted and means none.
        if (c.shown.empty() && c.stored.kind() != PlistValue::Kind::string) {
            // 1h is 60 minutes, which is no choice of the idle threshold.
            EXPECT_EQ(refusal(c.key, c.typed).kind, ConfigError::Case::invalidValue);
            continue;
        }
        EXPECT_EQ(set(c.key, c.typed), c.shown);
        EXPECT_EQ(reopened().object(setting(c.key).storeKey), c.stored);
    }
}

TEST_F(ConfigSettingTest, RefusalsCarryTheirReasonsAndChangeNothing) {
    fs::create_directories(folder / "home" / "Synced");
    // This marker inside a folder is what makes Quib treat it as synced by Syncthing and refuse
    // it.
    std::ofstream(folder / "home" / "Synced" / ".stfolder") << "";
    std::ofstream(folder / "home" / "notes.txt") << "x";
    const std::string home = (folder / "home").string();
    // Writes something first, so the file exists and the comparison at the end is not between two
    // empty strings.
    store.setString("kept", "yes");
    const std::string before = fileText();

    const std::vector<std::string> idleNames{"1", "2", "5", "10", "15", "30"};
    const std::vector<std::string> incrementNames{"off", "1", "5", "6", "10", "15", "30", "60"};
    const std::vector<std::string> followValues{"newest", "oldest", "company:<id>"};
    struct Case {
        const char* key;
        std::string typed;
        ConfigError expected;
    };
    // Cases sit close to the limits: 61m is 3660 seconds, just over 3600, and 14 is just under 15.
    // Some would match a stored value and are still refused: 300 seconds equals the 5 minute
    // choice but seconds are not taken there, and billing.increment stores 0 for "off" but does
    // not accept a typed "0".
    const Case cases[] = {
        {"timers.idle-after", "300s",
         ConfigError::invalidValue("timers.idle-after", "300s", idleNames)},
        {"billing.increment", "2h",
         ConfigError::invalidValue("billing.increment", "2h", incrementNames)},
        {"billing.increment", "0",
         ConfigError::invalidValue("billing.increment", "0", incrementNames)},
        {"billing.enabled", "maybe",
         ConfigError::invalidValue("billing.enabled", "maybe", {"on", "off"})},
        {"logsync.interval", "61m",
         ConfigError::outOfRange("logsync.interval", "61m", "15 to 3600 seconds")},
        {"logsync.interval", "1.5",
         ConfigError::outOfRange("logsync.interval", "1.5", "15 to 3600 seconds")},
        {"logsync.interval", "14",
         ConfigError::outOfRange("logsync.interval", "14", "15 to 3600 seconds")},
        {"logsync.interval", "99999999999999999999",
         ConfigError::outOfRange("logsync.interval", "99999999999999999999", "15 to 3600 seconds")},
        {"logsync.after-write", "0",
         ConfigError::outOfRange("logsync.after-write", "0", "off, or 1 to 600 seconds")},
        {"names.company.singular", std::string(25, 'a'),
         ConfigError::tooLong("names.company.singular", 24)},
        {"names.company.singular", "a\tb", ConfigError::notOneLine("names.company.singular")},
        {"names.todo.plural", "two\nlines", ConfigError::notOneLine("names.todo.plural")},
        {"menu-bar.follow", "company:xyz",
         ConfigError::invalidValue("menu-bar.follow", "company:xyz", followValues)},
        {"logsync.folder", "Sync",
         ConfigError::notAFolder("logsync.folder", "Sync", "it is not an absolute path")},
        {"logsync.folder", "~/Missing",
         ConfigError::notAFolder("logsync.folder", "~/Missing", "nothing is there")},
        {"logsync.folder", home + "/notes.txt",
         ConfigError::notAFolder("logsync.folder", home + "/notes.txt",
                                 "it is a file, not a folder")},
        {"logsync.folder", "~/Synced",
         ConfigError::unsupportedFolder(
             "logsync.folder", "~/Synced",
             "Quib cannot sync through Syncthing (or Resilio Sync): each Mac may keep its own "
             "file for a while.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.typed);
        EXPECT_EQ(refusal(c.key, c.typed), c.expected);
    }
    // Checked once after the whole list, so a refusal that had already written part of its change
    // would show here.
    EXPECT_EQ(fileText(), before);
}

// The error repeats the text as typed and offers between one and five zone names. Which names are
// offered is not checked.
TEST_F(ConfigSettingTest, UnknownZoneOffersAtMostFiveNames) {
    auto error = refusal("day.time-zone", "Europe/Londn");
    EXPECT_EQ(error.kind, ConfigError::Case::unknownZone);
    EXPECT_EQ(error.typed, "Europe/Londn");
    EXPECT_LE(error.values.size(), 5u);
    EXPECT_FALSE(error.values.empty());
    EXPECT_FALSE(reopened().contains("dayTimeZone"));
}

// The limit of 24 is inclusive; a word of 25 letters is refused in the refusals test.
TEST_F(ConfigSettingTest, LevelWordOfExactlyTheLimitIsTaken) {
    std::string word(24, 'w');
    EXPECT_EQ(set("names.project.plural", word), word);
    std::string accented;
    // Twenty-four rounds give 72 bytes and 48 code points but 24 visible characters. A limit
    // counted in bytes or code points would refuse this word.
    for (int i = 0; i < 24; ++i) accented += "e\xCC\x81";  // e + combining acute: one character
    EXPECT_EQ(set("names.project.singular", accented), accented);
}

TEST_F(ConfigSettingTest, LocalRemovesTheZoneAndItsNotice) {
    set("day.time-zone", "Europe/Paris");
    store.setString("zoneNotice", "moved");
    // "local" is never stored as a zone. It is expressed by the absence of dayTimeZone, so setting
    // it removes the key, and the notice about the old zone goes with it.
    EXPECT_EQ(set("day.time-zone", "LOCAL"), "local");
    EXPECT_FALSE(reopened().contains("dayTimeZone"));
    EXPECT_FALSE(reopened().contains("zoneNotice"));
    // Nothing is left to remove the second time, and the call still succeeds and shows "local".
    EXPECT_EQ(set("day.time-zone", "local"), "local");
}

TEST_F(ConfigSettingTest, SettingTheSameValueWritesNothingAndRunsNoSideEffect) {
    set("day.time-zone", "Europe/Paris");
    // Stored after the zone, because changing the zone would have removed it. It then serves as a
    // marker: if it is still there at the end, the zone's side effect did not run again.
    store.setString("zoneNotice", "moved");
    set("keep-awake.on", "on");
    set("keep-awake.for", "1h");
    auto deadline = reopened().storedDouble("keepAwakeDeadline");
    ASSERT_TRUE(deadline.has_value());
    EXPECT_DOUBLE_EQ(*deadline, 1718000000.0 + 3600.0);
    const std::string before = fileText();
    // An hour has passed, so a recomputed deadline would be 1718007200 instead of 1718003600 and
    // the file would differ.
    Instant later = settingNow + std::chrono::hours(1);
    EXPECT_EQ(setting("keep-awake.for").set("1h", store, later, environment), "1h");
    // The typed text is normalized before it is compared with the stored value, so other letter
    // case does not count as a change.
    EXPECT_EQ(setting("day.time-zone").set("europe/paris", store, later, environment),
              "Europe/Paris");
    EXPECT_EQ(fileText(), before);
    EXPECT_TRUE(reopened().contains("zoneNotice"));
}

// Follows keys that change along with a setting. keepAwakeDeadline exists while keep-awake is on
// with a timed choice, and the steps below enter and leave that state in turn.
TEST_F(ConfigSettingTest, SideEffectsOfAChange) {
    store.setString("zoneNotice", "moved");
    set("day.time-zone", "Asia/Tokyo");
    EXPECT_FALSE(reopened().contains("zoneNotice"));
    set("keep-awake.for", "30m");
    EXPECT_FALSE(reopened().contains("keepAwakeDeadline"));  // keep-awake is off
    set("keep-awake.on", "on");
    // Turning keep-awake on picks up the choice made earlier: 30 minutes from the fixed time is
    // 1718001800.
    EXPECT_EQ(reopened().storedDouble("keepAwakeDeadline"), 1718000000.0 + 1800.0);
    set("keep-awake.for", "always");
    // "always" has no end, so the deadline has to go, or the old one would still be stored for a
    // choice without a limit.
    EXPECT_FALSE(reopened().contains("keepAwakeDeadline"));
    set("keep-awake.for", "2h");
    // Unsetting returns keep-awake to its default, off, so it must clear the deadline just as
    // typing "off" would.
    setting("keep-awake.on").unset(store, settingNow);
    EXPECT_FALSE(reopened().contains("keepAwakeDeadline"));
}

// A value of the wrong type, out of range or not among the choices is treated as if nothing were
// stored, but is still reported as unusable, so the user can be told about it.
TEST_F(ConfigSettingTest, UnusableStoredValuesShowTheDefault) {
    struct Case {
        const char* key;
        PlistValue stored;
    };
    // Stored text is matched more strictly than typed text: "OLDEST" may be typed, but a stored
    // "Newest" is unusable. Numbers are strict as well: 4000 exceeds the limit of 3600, 301.0 is
    // no idle choice, and the real 2.0 does not pass for the integer in week.start.
    const Case cases[] = {
        {"billing.enabled", PlistValue::integer(1)},
        {"billing.enabled", PlistValue::string("on")},
        {"logsync.interval", PlistValue::real(5.0)},
        {"logsync.interval", PlistValue::integer(4000)},
        {"logsync.after-write", PlistValue::boolean(false)},
        {"week.start", PlistValue::real(2.0)},
        {"timers.idle-after", PlistValue::boolean(true)},
        {"timers.idle-after", PlistValue::real(301.0)},
        {"day.time-zone", PlistValue::string("Mars/Olympus")},
        {"menu-bar.follow", PlistValue::string("company:nope")},
        {"menu-bar.follow", PlistValue::string("Newest")},
        {"logsync.folder", PlistValue::string("relative")},
        {"names.company.singular", PlistValue::string("a\nb")},
        {"export.name", PlistValue::integer(3)},
    };
    for (const auto& c : cases) {
        const ConfigSetting& s = setting(c.key);
        SCOPED_TRACE(c.key);
        store.set(s.storeKey, c.stored);
        EXPECT_EQ(s.storedValue(store), std::nullopt);
        EXPECT_TRUE(s.hasUnusableStoredValue(store));
        EXPECT_EQ(s.value(store), s.defaultValue);
        // An absent key is not an unusable one, which the next check shows. Removing it also
        // leaves the store clean for the following row.
        store.remove(s.storeKey);
        EXPECT_FALSE(s.hasUnusableStoredValue(store));
    }
    // A whole-number real is a number, so it matches a double choice.
    store.set("idleThresholdSeconds", PlistValue::integer(600));
    EXPECT_EQ(setting("timers.idle-after").value(store), "10");
}

TEST_F(ConfigSettingTest, TheTwoSyncsNeverRunAtOnce) {
    set("logsync.enabled", "on");
    // The check works in both directions. Whichever sync is on, the other refuses and its message
    // names the key to turn off first.
    auto rowSync = refusal("sync.enabled", "on");
    EXPECT_EQ(rowSync, ConfigError::syncExclusive(
                           "sync.enabled",
                           "Sync with your other Macs (logsync.enabled) is on. Turn it off first: "
                           "the two never run at once."));
    // Already on: no check.
    EXPECT_EQ(set("logsync.enabled", "on"), "on");
    set("logsync.enabled", "off");
    set("sync.enabled", "on");
    EXPECT_EQ(refusal("logsync.enabled", "on"),
              ConfigError::syncExclusive("logsync.enabled",
                                         "Row sync, the older iCloud sync (sync.enabled), is on. "
                                         "Turn it off first: the two never run at once."));
    // Still the false written by the earlier "off": the refused attempt changed nothing, and
    // turning a switch off stores false instead of removing the key.
    EXPECT_EQ(reopened().storedBool("actionSyncEnabled"), false);
}

TEST_F(ConfigSettingTest, ICloudRefusalsWhenThisProcessMayNotUseIt) {
    // Takes effect at once, because the helpers hand this map to each call.
    environment["QUIB_ICLOUD_SIGNED"] = "0";
    const auto notSigned =
        ConfigError::iCloudUnavailable("logsync.path", "this build is not signed for iCloud");
    EXPECT_EQ(refusal("logsync.path", "icloud"), notSigned);
    EXPECT_EQ(ConfigError::iCloudSentence(notSigned.reason),
              "iCloud cannot be used: this build is not signed for iCloud.");
    // Turning the sync on while it would go through iCloud.
    auto error = refusal("logsync.enabled", "on");
    EXPECT_EQ(error.kind, ConfigError::Case::iCloudUnavailable);
    // Through a folder it may.
    set("logsync.folder", "~/Sync");
    // Works although no path was ever set: the stored folder turns the derived default of
    // logsync.path into "folder", so the sync does not need iCloud.
    EXPECT_EQ(set("logsync.enabled", "on"), "on");

    // Unsetting the path would move the running sync onto iCloud when no folder is stored.
    set("logsync.path", "folder");
    const ConfigSetting& path = setting("logsync.path");
    EXPECT_EQ(path.unsetRefusal(store, environment), std::nullopt);  // a folder is stored
    // Removed straight from the store while the sync is on. The explicit "folder" path still
    // holds, but unsetting it would now fall back to "icloud", which this process may not use.
    store.remove("syncFolder");
    EXPECT_EQ(path.unsetRefusal(store, environment), notSigned);
    environment["QUIB_ICLOUD_SIGNED"] = "1";
    EXPECT_EQ(path.unsetRefusal(store, environment), std::nullopt);
    // Settings that do not decide where the sync goes have no reason to refuse an unset.
    EXPECT_EQ(setting("logsync.interval").unsetRefusal(store, environment), std::nullopt);
}

// These phrases tell the user what a setting accepts. A fixed list of choices is joined into
// words, with the unit behind the numbers, while ranges and free text have wording of their own.
TEST_F(ConfigSettingTest, TakesPhrases) {
    struct Case {
        const char* key;
        const char* takes;
    };
    const Case cases[] = {
        {"reports.default-period", "today, yesterday, week, last-week, month or last-month"},
        {"billing.increment", "1, 5, 6, 10, 15, 30 or 60 minutes, or off"},
        {"timers.idle-after", "1, 2, 5, 10, 15 or 30 minutes"},
        {"keep-awake.for", "timer, always, 30m, 1h, 2h or 5h"},
        {"logsync.interval", "15 to 3600 seconds"},
        {"logsync.after-write", "off, or 1 to 600 seconds"},
        {"billing.enabled", "on or off"},
        {"menu-bar.follow", "newest, oldest or company:<id>"},
        {"day.time-zone", "local, or a time zone name such as Europe/London"},
        {"export.name", "any text"},
        {"names.todo.plural", "one line of at most 24 characters"},
        {"logsync.folder", "the absolute path of a folder, or \"\" for none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setting(c.key).takes(), c.takes) << c.key;
    }
    // Covers the short lists: none, one, and two without a comma. Longer lists take commas with
    // "or" before the last item, as in "30m, 1h, 2h or 5h" above.
    EXPECT_EQ(ConfigSetting::joinedAsList({}), "");
    EXPECT_EQ(ConfigSetting::joinedAsList({"a"}), "a");
    EXPECT_EQ(ConfigSetting::joinedAsList({"a", "b"}), "a or b");
}

}  // namespace
}  // namespace quib
