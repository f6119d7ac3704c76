/*
 * Holds the table of settings known by a dotted key, a second table of names that are not settings
 * with the reason for each, and the notes told about a setting. buildAll() makes the rows through
 * make(), and all() keeps the result from its first call on. setting() finds a row by the key a
 * person typed; note() takes a row and reads the store to tell what else matters about it. A row
 * ties what is typed to what is stored, and the two can differ in name or type: total-time is kept
 * as totalTime, 5 idle minutes as 300 seconds.
 */
#include "settings/ConfigRegistry.hpp"

#include <mutex>

#include "settings/LevelNames.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/UserDefaults.hpp"
#include "support/BuildSettings.hpp"

namespace quib {

namespace {

using Choice = ConfigSetting::Choice;
using Stored = ConfigSetting::Stored;
using Unit = ConfigSetting::Unit;

// The stored side is a bool, not the word: on is kept as true.
std::vector<Choice> onOff() {
    return {{"on", true}, {"off", false}};
}

// Choices that store their own names as strings.
std::vector<Choice> named(std::initializer_list<const char*> names) {
    std::vector<Choice> choices;
    for (const char* name : names) choices.push_back({name, std::string(name)});
    return choices;
}

// Each pair is the typed name, then the stored text. Renaming the first changes what people type;
// changing the second would leave values already stored without a matching choice.
std::vector<Choice> strings(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<Choice> choices;
    for (const auto& [name, stored] : pairs) choices.push_back({name, std::string(stored)});
    return choices;
}

// defaultValue is the typed name, not the stored value: menu-bar.show has total-time here, not
// totalTime. A field without a parameter, such as defaultIn, is set by the caller on the result.
ConfigSetting make(std::string key, std::string storeKey, ConfigSetting::Kind kind,
                   std::string defaultValue, std::string summary,
                   std::optional<Unit> unit = std::nullopt) {
    ConfigSetting setting;
    setting.key = std::move(key);
    setting.storeKey = std::move(storeKey);
    setting.kind = std::move(kind);
    setting.defaultValue = std::move(defaultValue);
    setting.summary = std::move(summary);
    setting.unit = unit;
    return setting;
}

// all() hands the rows out in the order they are pushed here. Keys have to be in lower case,
// because setting() lowercases the text it looks up and then compares exactly.
std::vector<ConfigSetting> buildAll() {
    std::vector<ConfigSetting> all;
    // 1: reports and days
    all.push_back(make("reports.default-period", "defaultReportsPeriod",
                       strings({{"today", "today"},
                                {"yesterday", "yesterday"},
                                {"week", "thisWeek"},
                                {"last-week", "lastWeek"},
                                {"month", "thisMonth"},
                                {"last-month", "lastMonth"}}),
                       "today", "The period a report covers when none is named."));
    // The stored number counts from Sunday as 1 to Saturday as 7, so Monday is 2. The list merely
    // starts at Monday; a choice's position plays no part in its number.
    all.push_back(make("week.start", "weekStart",
                       std::vector<Choice>{{"monday", std::int64_t{2}},
                                           {"tuesday", std::int64_t{3}},
                                           {"wednesday", std::int64_t{4}},
                                           {"thursday", std::int64_t{5}},
                                           {"friday", std::int64_t{6}},
                                           {"saturday", std::int64_t{7}},
                                           {"sunday", std::int64_t{1}}},
                       "monday", "The first day of the week in reports."));
    all.push_back(make("day.time-zone", "dayTimeZone", ConfigSetting::TimeZone{}, "local",
                       "The time zone days are cut in: today, weeks, months, caps and retainers. "
                       "local follows this Mac (TZ in the CLI)."));
    // 2: billing
    all.push_back(make("billing.enabled", "billingEnabled", onOff(), "on",
                       "Money. Off leaves rates, amounts and billable totals out everywhere."));
    {
        // Off is stored as zero minutes and the other choices as the number itself: 15 is kept as
        // the integer 15. timers.idle-after is typed in minutes too, but kept in seconds.
        std::vector<Choice> increments{{"off", std::int64_t{0}}};
        for (std::int64_t minutes : {1, 5, 6, 10, 15, 30, 60}) {
            increments.push_back({std::to_string(minutes), minutes});
        }
        all.push_back(make("billing.increment", "billingIncrementMinutes", increments, "off",
                           "Each entry's billed time rounds up to a multiple of this many minutes.",
                           Unit::minutes));
    }
    // 3: level names
    {
        // The choices come from LevelNames, so a preset added to allPresets() is offered here
        // without a change. Each is stored under the raw name it is typed as.
        std::vector<Choice> presets;
        for (auto preset : LevelNames::allPresets()) {
            std::string raw(LevelNames::rawValue(preset));
            presets.push_back({raw, raw});
        }
        all.push_back(make("names.preset", LevelNames::presetKey, presets, "freelancer",
                           "What the three levels (company, project and to-do) are called."));
        // Makes a singular and a plural row for each level. The company level gives
        // names.company.singular and names.company.plural, and note() finds such rows by the
        // names.company. prefix, so the shape of the key must change in both places or in neither.
        for (auto level : LevelNames::allLevels()) {
            std::string raw(LevelNames::rawValue(level));
            std::string words = level == LevelNames::Level::todo ? "to-do" : raw;
            for (bool plural : {false, true}) {
                std::string number = plural ? "plural" : "singular";
                all.push_back(make("names." + raw + "." + number,
                                   LevelNames::storeKey(level, plural),
                                   ConfigSetting::Text::levelWord, "",
                                   "Your " + number + " word for the " + words +
                                       " level, used once names.preset is custom."));
            }
        }
    }
    // 4: timers
    all.push_back(
        make("timers.on-sleep", "sleepBehavior",
             strings({{"pause", "pause"}, {"ask", "ask"}, {"keep-running", "keepRunning"}}),
             "pause", "What running timers do when the Mac sleeps."));
    {
        // Typed in minutes, kept in seconds as a double: 5 becomes 300.0. The cast fixes the
        // stored type, which would otherwise be an integer as in billing.increment. Unit::minutes
        // describes the typed number, not the stored one.
        std::vector<Choice> idle;
        for (std::int64_t minutes : {1, 2, 5, 10, 15, 30}) {
            idle.push_back({std::to_string(minutes), static_cast<double>(minutes * 60)});
        }
        all.push_back(make("timers.idle-after", "idleThresholdSeconds", idle, "5",
                           "Minutes without input before Quib asks whether to keep that time "
                           "(quib-cli idle).",
                           Unit::minutes));
    }
    // 5: keep-awake
    all.push_back(make("keep-awake.on", "keepAwakeOn", onOff(), "off",
                       "Keep the Mac awake. Needs the Quib app running."));
    // The typed names differ from the stored ones: 30m is kept as minutes30, 2h as hours2. This
    // row only says how long; keep-awake.on is the switch.
    all.push_back(make("keep-awake.for", "keepAwakeChoice",
                       strings({{"timer", "whileTimerRuns"},
                                {"always", "indefinitely"},
                                {"30m", "minutes30"},
                                {"1h", "hour1"},
                                {"2h", "hours2"},
                                {"5h", "hours5"}}),
                       "timer",
                       "How long keep-awake.on lasts: while a timer runs, always, or a set time "
                       "from when it is switched on."));
    // 6: menu bar
    all.push_back(
        make("menu-bar.show", "menuBarExtra",
             strings({{"nothing", "nothing"}, {"money", "money"}, {"total-time", "totalTime"}}),
             "total-time", "What the menu bar shows next to the running timer's clock."));
    // Follow is a kind of its own and not a list of choices, since a company's id can be given and
    // ids are not known when this table is built.
    all.push_back(make("menu-bar.follow", "menuBarFollow", ConfigSetting::Follow{}, "newest",
                       "Which running timer the menu bar clock shows. A company's id is in "
                       "quib-cli company list --ids."));
    all.push_back(make("menu-bar.when-idle", "menuBarWhenIdle",
                       strings({{"icon", "icon"}, {"total-time", "totalTime"}}), "total-time",
                       "What the menu bar shows while no timer runs."));
    // 7: appearance
    all.push_back(make("appearance.mode", "appearanceMode", named({"system", "light", "dark"}),
                       "system", "The Quib app's look: light, dark, or the same as macOS."));
    // These names must match the ids of the Theme constants: the text is stored as typed, and
    // Theme::named() gives Azure for an id it does not know. A theme added to Theme has to be
    // added here as well before it can be chosen by this key.
    all.push_back(
        make("appearance.theme", "theme",
             named({"azure", "stone", "ocean", "mint", "rose", "amber", "graphite", "mono"}),
             "azure", "The Quib app's accent colour."));
    all.push_back(make("appearance.text-size", "textSize", named({"compact", "regular", "large"}),
                       "regular", "How large the Quib app's text is."));
    // The four appearance rows spell out the store keys that AppearanceSettings also names
    // (appearanceMode, theme, textSize, appIcon). A key changed in one place alone would leave the
    // two working on different entries of the store.
    all.push_back(make("appearance.icon", "appIcon", named({"system", "light", "dark"}), "system",
                       "The Quib app's icon in the Dock and on its About page: ink on paper "
                       "(light), paper on ink (dark), or the same as macOS."));
    // 8: shortcuts
    all.push_back(make("shortcuts.toggle-timer", "globalShortcutEnabled", onOff(), "on",
                       "The Quib app's keyboard shortcut that starts and stops a timer."));
    // 9: exports
    all.push_back(make("export.name", "brandingName", ConfigSetting::Text::free, "",
                       "Your name on PDF and HTML exports."));
    all.push_back(make("export.second-line", "brandingSecondLine", ConfigSetting::Text::free, "",
                       "A second line under your name on exports."));
    all.push_back(make("export.quib-branding", "brandingShowQuib", onOff(), "on",
                       "Whether exports carry Quib's mark and credit."));
    // 10: row sync
    all.push_back(make("sync.enabled", "iCloudSyncEnabled", onOff(), "off",
                       "Row sync through iCloud, the fallback Settings does not offer (Settings › "
                       "System › Sync is logsync.enabled). Needs a build signed for iCloud and a "
                       "signed-in account."));
    // 11: action-log sync
    all.push_back(make("logsync.enabled", "actionSyncEnabled", onOff(), "off",
                       "Sync with your other Macs (Settings › System › Sync), the action-log "
                       "sync, through the path below; the first sync after turning it on joins "
                       "them. Never on with row sync (sync.enabled)."));
    {
        // Built as a local first because make() takes no defaultIn. The icloud passed here is the
        // fixed default; defaultIn gives the one that holds for a particular store.
        auto path = make("logsync.path", "syncPath", named({"folder", "icloud"}), "icloud",
                         "What carries the action-log sync between Macs: icloud, your iCloud "
                         "account, through the Quib app; folder, a folder every Mac can reach "
                         "(logsync.folder). Macs on one path do not see the other's.");
        // Without a stored path the sync goes through the folder whenever one is stored.
        path.defaultIn = [](const UserDefaults& store) {
            // Worked out at each call from the store passed in, so the default can change while
            // the table, built once, stays the same.
            return std::string(SyncConfig::rawValue(SyncConfig::defaultPath(store)));
        };
        all.push_back(std::move(path));
    }
    all.push_back(make("logsync.folder", "syncFolder", ConfigSetting::Text::folder, "",
                       "The folder every Mac's action-log sync goes through, such as one in "
                       "Dropbox or OneDrive, or an SMB or NFS share. Move every Mac to a new "
                       "folder."));
    // The limits come from SyncConfig, so the range offered here cannot drift from the one defined
    // there.
    all.push_back(make("logsync.interval", "syncInterval",
                       ConfigSetting::Number{SyncConfig::intervalRange.lowest,
                                             SyncConfig::intervalRange.highest, false},
                       "60", "How often the Quib app runs the action-log sync, in seconds.",
                       Unit::seconds));
    // The last field is true here and false for logsync.interval, in step with the summaries: only
    // this one offers off.
    all.push_back(make("logsync.after-write", "syncAfterWrite",
                       ConfigSetting::Number{SyncConfig::afterWriteRange.lowest,
                                             SyncConfig::afterWriteRange.highest, true},
                       "5",
                       "How soon after a change on this Mac the Quib app runs the action-log "
                       "sync, in seconds; off waits for the next one.",
                       Unit::seconds));
    // 12: agents
    all.push_back(make("agents.count-in-totals", "agentTimeInTotals", onOff(), "off",
                       "Count agent time in Tracked time. Off keeps it apart; on, time copied to "
                       "a project counts twice."));
    all.push_back(make("agents.ask-agent-to-name", "agentAsksToName", onOff(), "off",
                       "Ask the agent to name its work at the start of a session, at the cost of "
                       "an extra step each session. Off, Quib names it. Never in headless runs."));
    // 13: updates
    all.push_back(
        make("updates.check", "updatesCheck", onOff(), "on",
             "Check " + std::string(BuildSettings::webHost) + " once a day for a newer Quib."));
    return all;
}

// Maps a store key, environment variable or entitlement to the reason it has no row in buildAll().
// Reasons for stored state begin with the word state; the others tell what keeps the name from
// being a setting. The map orders by key, not as written, and a key entered twice keeps just one
// of its reasons without any complaint.
std::map<std::string, std::string> buildUnlisted() {
    // One text for the two iCloud entitlements below, whose values are fixed by signing, so there
    // is nothing to set.
    const std::string entitlement =
        "not a setting: an entitlement read from this process's signature";
    // One text for the four shortcut keys below. Whether the toggle shortcut is on is a setting,
    // shortcuts.toggle-timer; the combination itself is not.
    const std::string keyPress = "needs a key press: a combination is recorded, not typed";
    return {
        {"pendingIdlePrompt",
         "state: the idle question still on screen; `quib-cli idle` shows and answers it"},
        {"recoveryNotice",
         "state: the popover's notice until dismissed, one line each (crash recovery, a long "
         "sleep, a timer not restarted beside another Mac's, another Mac's stop that cut this "
         "Mac's timer), joined rather than replaced, the words as written; `quib-cli status` and "
         "`quib-cli notice list` show each (as a `Notice:` line in status), with its day once "
         "that day has passed, and `quib-cli notice dismiss` clears them as the popover's × "
         "does"},
        {"recoveryNoticeWritten",
         "state: when each line of the notice was written, the line to seconds since 1970, so a "
         "line read on a later day is shown with its day; a line with none (stored by an earlier "
         "Quib) is shown as it is; `quib-cli notice list --json` gives it as `writtenAt`"},
        {"recoveryNoticeCuts",
         "state: what each cut line of the notice holds, the line to its JSON (the machine whose "
         "edit stood, and each entry it cut: id, title, seconds lost, kind), so the popover's "
         "line opens the entry and groups a machine's cuts of a day under one line; `quib-cli "
         "notice list` shows the entries under their line and `--json` gives them as `entries`; "
         "it goes with its line"},
        {"recoveryNoticeLeft",
         "state: what `quib-cli` left for the next launch's notice while no app ran: a crash "
         "recovery's count, latest end and line (`text`, replaced in place when a second "
         "recovery is counted in), and the lines it joined to the notice (`lines`, such as "
         "`logsync now`'s cut notice); the CLI writes it, the next launch takes it over, "
         "`quib-cli status` shows every line as `notice`, and dismissing the notice (the "
         "popover, `quib-cli notice dismiss`) clears it"},
        {"collapseOverrides", "state: which companies are folded in the popover today"},
        {"zoneNotice",
         "state: the popover's notice after the Mac's time zone changed, until answered; app "
         "only (a system event in a running process), and `quib-cli status` says it"},
        {"overruledSeen",
         "state: the notes that a pick was overruled the popover has dismissed; `quib-cli "
         "status` leaves them out, and dismissing one from the CLI is not yet"},
        {"lastSeenTimeZone",
         "state: the app's own record of the last zone it saw, for the zone notice"},
        {"collapseOverridesDay", "state: the day those folds belong to"},
        {"lastAddedProjectId", "state: where the add bar last put a to-do"},
        {"keepAwakeDeadline",
         "state: when a timed keep-awake runs out; written with keep-awake.on and keep-awake.for"},
        {"iCloudLastSyncAt", "state: when sync last finished"},
        {"QUIB_ICLOUD_SIGNED",
         "not a setting: a test-only environment variable answering whether the app is signed "
         "for iCloud (docs/TESTING.md)"},
        {"QUIB_TEST_CLOUD_STORE",
         "not a setting: a test-only environment variable naming the file of an emulated record "
         "store that the action log syncs through while QUIB_ICLOUD_SIGNED is 1"},
        {"QUIB_CLOUDKIT_ZONE",
         "not a setting: a test-only environment variable naming a test zone "
         "`QuibActions-test-…` (docs/TESTING.md)"},
        {"QUIB_ICLOUD_ENVIRONMENT",
         "not a setting: a test-only environment variable naming the iCloud environment the app "
         "QUIB_ICLOUD_SIGNED stands for (docs/TESTING.md)"},
        {"QUIB_CLOUDKIT_CONTRACT",
         "not a setting: an environment variable that launches the signed app to run the "
         "CloudKit contract check and exit (docs/TESTING.md)"},
        {"QUIB_CLOUDKIT_DROP_ZONE",
         "not a setting: an environment variable that launches the signed app to delete a test "
         "zone and exit (docs/TESTING.md)"},
        {"com.apple.developer.icloud-container-identifiers", entitlement},
        {"com.apple.developer.icloud-container-environment", entitlement},
        {"iCloudAccountChangedNotice", "state: a notice waiting to be acknowledged"},
        {"onboarded", "state: whether the welcome window has been shown"},
        {"shortcutHintOpens",
         "state: how many opens of the popover have flashed its keys' chips (`ShortcutHints`); "
         "app only, a picture of the keys with no setting behind it"},
        {"moveToApplicationsDeclined",
         "state: \"Do not ask again\" on the Move to Applications prompt, which is app only (it "
         "acts on the running bundle); moving Quib in the Finder makes it moot"},
        {"crashReportSends",
         "state: what this Mac has sent, for its limits of 5 reports a day and each crash once; "
         "written when the service takes a report, by the app or `quib-cli crash send`; `crash "
         "list` shows `sent`"},
        {"updateStatus",
         "state: what the last update check found, written by the app; `quib-cli update` shows "
         "it"},
        {"crashReportWatch",
         "state the app keeps for itself: this copy's last pid and launch instant, and the "
         "crashes it has offered; `quib-cli crash list` shows `offered`"},
        {"globalShortcutKeyCode", keyPress},
        {"globalShortcutModifiers", keyPress},
        {"globalShortcutOpenPopoverKeyCode", keyPress},
        {"globalShortcutOpenPopoverModifiers", keyPress},
    };
}

}  // namespace

// Built on the first call and kept until the process ends; C++ runs the initialiser once even when
// several threads arrive together. The vector is const from then on, so the pointers setting()
// hands out stay valid.
const std::vector<ConfigSetting>& ConfigRegistry::all() {
    static const std::vector<ConfigSetting> table = buildAll();
    return table;
}

const std::map<std::string, std::string>& ConfigRegistry::unlisted() {
    static const std::map<std::string, std::string> table = buildUnlisted();
    return table;
}

// Trims and lowercases the typed text, then compares whole keys, so Week.Start with spaces around
// it finds week.start. Store keys are not looked at: weekStart becomes weekstart and finds
// nothing. The pointer leads into the table, is not the caller's to free, and is null for an
// unknown key.
const ConfigSetting* ConfigRegistry::setting(std::string_view named) {
    std::string wanted = leveltext::lowercased(leveltext::trimmedWhitespace(named));
    for (const auto& setting : all()) {
        if (setting.key == wanted) return &setting;
    }
    return nullptr;
}

// Speaks of the path this Mac is not on: with icloud stored, it tells of Macs on the folder. Any
// path other than icloud gets the second sentence, so a third path would need its own.
std::string ConfigRegistry::syncPathNote(const UserDefaults& store) {
    if (SyncConfig::stored(store).path == SyncConfig::Path::icloud) {
        return "Macs syncing through a folder do not see this Mac's work, nor it theirs.";
    }
    return "Macs syncing through iCloud do not see this Mac's work, nor it theirs.";
}

// Gives what a person should know about a setting beside its value, or nothing. The store is read
// at the time of the call, so to describe a change this must be called after the change is
// written.
std::optional<std::string> ConfigRegistry::note(const ConfigSetting& after,
                                                const UserDefaults& store) {
    if (after.storeKey == "syncPath") return syncPathNote(store);
    struct Prefix {
        const char* prefix;
        LevelNames::Level level;
        const char* title;
    };
    // The closing dot keeps the match to whole parts of the key, and names.preset starts with none
    // of these, so it has no note. The prefixes must agree with the keys buildAll() makes from the
    // raw level names; a level missing here would simply go without a note.
    const Prefix prefixes[] = {
        {"names.company.", LevelNames::Level::company, "Company"},
        {"names.project.", LevelNames::Level::project, "Project"},
        {"names.todo.", LevelNames::Level::todo, "To-do"},
    };
    for (const auto& [prefix, level, title] : prefixes) {
        if (!after.key.starts_with(prefix)) continue;
        auto names = LevelNames::read(store);
        // The preset is tested first because the words are not in use under another preset,
        // however many of them are filled in.
        if (names.preset != LevelNames::Preset::custom) return "Used once names.preset is custom.";
        // With the custom preset and only names.company.singular set, the note says that Company
        // keeps its name until both are set.
        if (names.isHalfFilled(level)) {
            return std::string(title) +
                   " keeps its name until both its singular and plural are set.";
        }
        // A key starts with at most one of the prefixes, so there is no use in trying the rest.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quib
