/*
 * Exercises the config verbs at three depths. The first tests call `configGet`, `configSet`,
 * `configUnset` and `configList` directly on an in-memory store and pass their output through
 * `settingsResult`; later ones send whole command lines through `QuibCLI::run` with a suite file
 * named in the environment; the final one starts the built binary from a shell. A change made by
 * one call is seen by the next call of the same test, through the in-memory store or the suite
 * file. Beside it runs a count of change notices, which has to rise for a stored change and stay
 * put for a read, a refusal or a repeat.
 */
#include "cli/commands/config/ConfigCommands.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/frame/QuibCLI.hpp"
#include "cli/frame/Runners.hpp"
#include "cli/output/JSONText.hpp"
#include "settings/ConfigRegistry.hpp"

namespace quib::cli {
namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with an empty store and a
// count of zero. Several tests depend on that when they expect the store to be empty or compare
// `notices` with a fixed number.
class ConfigCommands : public ::testing::Test {
protected:
    ConfigCommands() { context.environment = {{"HOME", "/nonexistent-home"}}; }

    // The whole result as the settings runner prints it.
    CLIResult run(const std::function<CommandOutput(const SettingsContext&)>& body,
                  bool json = false) {
        // The verb runs inside the lambda, so a failure it raises is turned by `settingsResult`
        // into an exit code and message and does not escape into the test. `context` goes in by
        // reference, which is why a test can alter `context.store` or `context.columns` between
        // two calls and see the effect.
        return settingsResult([&] { return body(context); }, json, "UTC", [this] { ++notices; });
    }
    CLIResult set(const std::string& key, const std::string& value, bool json = false) {
        return run([&](const SettingsContext& c) { return configSet(c, key, value); }, json);
    }
    CLIResult get(const std::string& key, bool json = false) {
        return run([&](const SettingsContext& c) { return configGet(c, key); }, json);
    }
    CLIResult unset(const std::string& key, bool json = false) {
        return run([&](const SettingsContext& c) { return configUnset(c, key); }, json);
    }
    // Reads standard output only. Failures under JSON are printed on standard error, so tests of
    // refusals parse that stream themselves.
    Json jsonOf(const CLIResult& result) { return parseJson(result.standardOutput); }

    // The members are filled by position, so this list must follow the field order of
    // `SettingsContext`. The constructor body runs afterwards and assigns the environment.
    SettingsContext context{UserDefaults::inMemory(), {}, Instant{}, std::nullopt, false};
    // Counts calls of the notifier handed to `settingsResult`. One successful set or unset that
    // alters the store adds exactly one.
    int notices = 0;
};

// Follows one value through its three forms: as typed, as stored and as shown. For example "5m" is
// stored as 300.0 seconds and read back as "5", because the setting speaks in minutes while its
// store key holds seconds.
TEST_F(ConfigCommands, SetStoresTheNormalisedValueAndGetShowsIt) {
    struct Case {
        std::string key, typed, storeKey;
        PlistValue stored;
        std::string shown;
    };
    // The rows share one store, so a row must differ from what an earlier row left behind. The
    // second idle row replaces 300.0 with 600.0; typing "5m" again there would give an "Unchanged"
    // reply and no notice.
    const std::vector<Case> cases = {
        {"timers.idle-after", "5m", "idleThresholdSeconds", PlistValue::real(300.0), "5"},
        {"timers.idle-after", "10 minutes", "idleThresholdSeconds", PlistValue::real(600.0), "10"},
        {"billing.increment", "1h", "billingIncrementMinutes", PlistValue::integer(60), "60"},
        {"week.start", "Sunday", "weekStart", PlistValue::integer(1), "sunday"},
        {"updates.check", "off", "updatesCheck", PlistValue::boolean(false), "off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.typed);
        // Taken afresh for each row, since the count keeps growing across the loop.
        const int before = notices;
        const CLIResult result = set(c.key, c.typed);
        EXPECT_EQ(result, (CLIResult{0, "Set " + c.key + " to " + c.shown + ".\n", ""}));
        // Looks under the store key and not the key the user types. The expected values also fix
        // the stored type: a real for the idle seconds, an integer for the billing minutes and the
        // weekday, a boolean for the switch.
        EXPECT_EQ(context.store.object(c.storeKey), c.stored);
        EXPECT_EQ(notices, before + 1);
        EXPECT_EQ(get(c.key), (CLIResult{0, c.shown + "\n", ""}));
    }
}

// A refusal has to leave three things alone: standard output, the store and the notice count. The
// code is 1 here because the key is known and only the value is wrong; an unknown key gives 2.
TEST_F(ConfigCommands, RefusedValuesChangeNothingAndExitWithTheirCodes) {
    struct Case {
        std::string key, typed;
        std::int32_t code;
        std::string stderrText;
    };
    // Two rows sit just past a limit. "61m" is 3660 seconds, above the 3600 allowed, and the run
    // of 25 letters is one more than the 24 characters a name may have.
    const std::vector<Case> cases = {
        {"logsync.interval", "61m", 1,
         "error: \"61m\" is not a value for logsync.interval; it takes 15 to 3600 seconds.\n"},
        {"week.start", "someday", 1,
         "error: \"someday\" is not a value for week.start; it takes one of:\n  monday\n  "
         "tuesday\n  wednesday\n  thursday\n  friday\n  saturday\n  sunday\n"},
        {"names.todo.plural", "two\nlines", 1,
         "error: names.todo.plural takes one line: no line breaks or control characters.\n"},
        {"names.company.singular", std::string(25, 'x'), 1,
         "error: names.company.singular takes at most 24 characters.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.typed);
        EXPECT_EQ(set(c.key, c.typed), (CLIResult{c.code, "", c.stderrText}));
        // Checked inside the loop so that the trace names the row that wrote something. The store
        // began empty, so staying empty proves that nothing was stored.
        EXPECT_TRUE(context.store.dictionaryRepresentation().empty());
    }
    EXPECT_EQ(notices, 0);
}

// Text output puts each choice on its own line, as the `week.start` row above shows. In JSON the
// same choices are joined by commas in "error", and scripts get them separately in "candidates".
TEST_F(ConfigCommands, ARefusedChoiceUnderJSONListsTheChoicesInTheMessage) {
    const Json failure = parseJson(set("timers.on-sleep", "nap", true).standardError);
    EXPECT_EQ(failure["error"],
              "\"nap\" is not a value for timers.on-sleep; it takes one of: pause, ask, "
              "keep-running.");
    EXPECT_EQ(failure["code"], 1);
    // The three strings form a JSON array, and arrays compare in order, so the choices must also
    // come in the order the message gives them.
    EXPECT_EQ(failure["candidates"], Json({"pause", "ask", "keep-running"}));
}

TEST_F(ConfigCommands, AMisspeltZoneOffersTheNamesNearIt) {
    const CLIResult result = set("day.time-zone", "Europe/Londn");
    EXPECT_EQ(result.exitCode, 1);
    // `rfind` with position 0 can match only at the very start, so this is a prefix test. Further
    // near names may follow the first without failing it; what matters is that Europe/London leads
    // the list.
    EXPECT_EQ(result.standardError.rfind("error: \"Europe/Londn\" is not a time zone; "
                                         "day.time-zone takes local or a zone name. Near it:\n"
                                         "  Europe/London\n",
                                         0),
              0u)
        << result.standardError;
}

// An unknown key is reported with exit code 2. The text form shortens its list of candidates,
// while the JSON form gives them all.
TEST_F(ConfigCommands, UnknownKeysFailWithEveryKeyClosestFirst) {
    const CLIResult result = get("timers");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.standardOutput, "");
    // The text shows eight candidates and counts the remainder. With the 36 settings that the
    // binary test below expects, the line reads "… and 28 more". The subtraction is unsigned, so
    // it needs a registry of at least eight settings.
    const std::size_t others = ConfigRegistry::all().size() - 8;
    EXPECT_EQ(result.standardError.rfind("error: No setting is called \"timers\".\n"
                                         "  timers.on-sleep\n  timers.idle-after\n",
                                         0),
              0u)
        << result.standardError;
    EXPECT_NE(result.standardError.find("  \u2026 and " + std::to_string(others) + " more\n"),
              std::string::npos);

    // The message repeats the typed text exactly, leading space and capitals included, although
    // the search for near keys ignores both.
    const Json failure = parseJson(get(" Week.Strt", true).standardError);
    EXPECT_EQ(failure["error"], "No setting is called \" Week.Strt\".");
    EXPECT_EQ(failure["code"], 2);
    // Stops the test on a wrong size, so that the first candidate is read only from a full list.
    ASSERT_EQ(failure["candidates"].size(), ConfigRegistry::all().size());
    EXPECT_EQ(failure["candidates"][0], "week.start");

    // Every verb finds settings the same way.
    EXPECT_EQ(set("timer.idle", "5").exitCode, 2);
    EXPECT_EQ(unset("timer.idle").exitCode, 2);
    // The failed set above must not have stored "5" under any key.
    EXPECT_TRUE(context.store.dictionaryRepresentation().empty());
}

// Calls the ranking directly, without a store or a fixture, because it depends only on the typed
// text and the list of settings it is given.
TEST(ConfigSuggestions, RankBeginningThenWordThenContainingThenSharedStart) {
    // Reduces the suggested settings to their keys, so that an order can be compared as plain
    // strings.
    const auto keysFor = [](const std::string& typed) {
        std::vector<std::string> keys;
        for (const auto* s : configSuggestions(typed, ConfigRegistry::all())) {
            keys.push_back(s->key);
        }
        return keys;
    };
    std::vector<std::string> registryOrder;
    for (const auto& s : ConfigRegistry::all()) registryOrder.push_back(s.key);
    // Blank text gives nothing to rank by, so the settings stay in registry order.
    EXPECT_EQ(keysFor("  "), registryOrder);
    EXPECT_EQ(keysFor("LOGSYNC"), keysFor("logsync"));
    // sync.enabled begins with "sync"; logsync.path has a word that begins with "path";
    // the logsync keys merely contain "sync".
    const auto sync = keysFor("sync");
    // `sync.enabled` wins by beginning with the text. The logsync keys hold "sync" only in the
    // middle of a word and so come after it, whatever their place in the registry.
    EXPECT_EQ(sync[0], "sync.enabled");
    EXPECT_EQ(sync[1], "logsync.enabled");
    EXPECT_EQ(keysFor("path")[0], "logsync.path");
    const auto idle = keysFor("idle");
    // No better match competes here: "idle" begins the second word of this key, just after the
    // dot.
    EXPECT_EQ(idle[0], "timers.idle-after");
    // The misspelt text is not contained in `week.start`, so only the shared start can count: both
    // begin with the seven characters "week.st" and part at the eighth.
    EXPECT_EQ(keysFor("week.strt")[0], "week.start");
}

TEST_F(ConfigCommands, GetFindsTheKeyInAnyCaseAndWritesTheRegistryKey) {
    // Spaces around the key and its capitals are ignored. Nothing is stored, so the value printed
    // is the default.
    EXPECT_EQ(get(" Week.Start "), (CLIResult{0, "monday\n", ""}));
    const CLIResult result = get("timers.idle-after", true);
    // Compared as raw text, which fixes the alphabetical order of the keys and the indentation as
    // well as the content. "unchanged" and "invalid" are absent because each appears only when it
    // applies.
    EXPECT_EQ(result.standardOutput,
              "{\n"
              "  \"default\": \"5\",\n"
              "  \"description\": \"Minutes without input before Quib asks whether to keep that "
              "time (quib-cli idle).\",\n"
              "  \"isSet\": false,\n"
              "  \"key\": \"timers.idle-after\",\n"
              "  \"value\": \"5\",\n"
              "  \"values\": [\n    \"1\",\n    \"2\",\n    \"5\",\n    \"10\",\n    \"15\",\n"
              "    \"30\"\n  ]\n"
              "}\n");
    // A setting that takes free text has no fixed choices, and its record leaves "values" out
    // altogether instead of giving an empty array.
    EXPECT_FALSE(jsonOf(get("export.name", true)).contains("values"));
}

TEST_F(ConfigCommands, AnEmptyValueIsBareForScriptsAndQuotedForPeople) {
    // An empty value prints nothing at all, not even the line break that follows other values.
    EXPECT_EQ(get("export.name"), (CLIResult{0, "", ""}));
    // Sentences meant for people show the empty value as a pair of quotes, since "its default, ."
    // would be unreadable. Nothing was stored, so the unset has nothing to do and still succeeds
    // with code 0.
    EXPECT_EQ(unset("export.name"),
              (CLIResult{0, "Unchanged: export.name is already on its default, \"\".\n", ""}));
    const CLIResult full = run(
        [](const SettingsContext& c) { return configList(c, {"export.name"}, TableOptions{}); });
    // Only the beginning is compared. It holds the quoted value, the note and the indent of the
    // description that follows.
    EXPECT_EQ(full.standardOutput.rfind("export.name = \"\" (default)\n  ", 0), 0u);
}

TEST_F(ConfigCommands, SettingTheSameValueAgainIsUnchanged) {
    set("week.start", "sunday");
    // The later checks expect the count to stay at 1, which means something only if the first set
    // was really announced.
    ASSERT_EQ(notices, 1);
    // The comparison is made after the typed value is normalised: "SUNDAY" becomes "sunday",
    // equals what is stored, and nothing is written or announced.
    EXPECT_EQ(set("week.start", "SUNDAY"),
              (CLIResult{0, "Unchanged: week.start is sunday.\n", ""}));
    EXPECT_EQ(notices, 1);
    const Json dto = jsonOf(set("week.start", "sunday", true));
    // The JSON reply to a repeated set is the usual record with "unchanged" added.
    EXPECT_EQ(dto["unchanged"], true);
    EXPECT_EQ(dto["isSet"], true);
    EXPECT_EQ(notices, 1);
}

// Whether a set changes anything is judged against what is stored, not against what is shown.
// `week.start` already reads as monday here, but only as its default, so storing monday is a
// change, and the setting then counts as set.
TEST_F(ConfigCommands, SettingTheDefaultsOwnTextMakesItSet) {
    EXPECT_EQ(set("week.start", "monday"), (CLIResult{0, "Set week.start to monday.\n", ""}));
    EXPECT_EQ(notices, 1);
    const Json dto = jsonOf(get("week.start", true));
    EXPECT_EQ(dto["isSet"], true);
    EXPECT_FALSE(dto.contains("unchanged"));
    const CLIResult full =
        run([](const SettingsContext& c) { return configList(c, {"week.start"}, TableOptions{}); });
    // The first line ends after the value. The "(default)" note is gone even though the value
    // equals the default, because the note tells whether something is stored.
    EXPECT_EQ(full.standardOutput,
              "week.start = monday\n  The first day of the week in reports.\n  Takes monday, "
              "tuesday, wednesday, thursday, friday, saturday or sunday.\n");
}

// A stored value that cannot be read as the setting's type must not break reading: the default is
// used in its place. It still counts as set, so that it can be noticed and removed.
TEST_F(ConfigCommands, AnUnusableStoredValueShowsTheDefaultAndCountsAsSet) {
    // Written straight into the store, because `configSet` would refuse "soon".
    context.store.setString("idleThresholdSeconds", "soon");
    EXPECT_EQ(get("timers.idle-after"), (CLIResult{0, "5\n", ""}));
    const Json dto = jsonOf(get("timers.idle-after", true));
    // Plain `get` prints only the default and says nothing of the bad value. The JSON record flags
    // it, and the full listing below names it in its note.
    EXPECT_EQ(dto["invalid"], true);
    EXPECT_EQ(dto["isSet"], true);
    const CLIResult full = run([](const SettingsContext& c) {
        return configList(c, {"timers.idle-after"}, TableOptions{});
    });
    EXPECT_EQ(
        full.standardOutput.rfind("timers.idle-after = 5 (default; stored value not usable)\n", 0),
        0u);
    // Replacing it with the default's own text is still a change.
    EXPECT_EQ(set("timers.idle-after", "5"), (CLIResult{0, "Set timers.idle-after to 5.\n", ""}));
    // The set just above replaced the bad value with a good one, so it is put back to test unset
    // from the same state.
    context.store.setString("idleThresholdSeconds", "soon");
    EXPECT_EQ(unset("timers.idle-after"),
              (CLIResult{0, "Reset timers.idle-after to 5, its default.\n", ""}));
    // Unset deletes the key. Storing the default's value in its place would leave the setting
    // marked as set.
    EXPECT_FALSE(context.store.contains("idleThresholdSeconds"));
}

TEST_F(ConfigCommands, UnsetRemovesTheValueAndNamesTheDefault) {
    set("billing.increment", "15");
    // The set that prepares this test has already added a notice, so the unset is measured from
    // here.
    const int before = notices;
    EXPECT_EQ(unset("billing.increment"),
              (CLIResult{0, "Reset billing.increment to off, its default.\n", ""}));
    EXPECT_FALSE(context.store.contains("billingIncrementMinutes"));
    EXPECT_EQ(notices, before + 1);
    // A second unset finds nothing stored. It reports the default with "unchanged" and sends no
    // notice, which the last check confirms.
    const Json dto = jsonOf(unset("billing.increment", true));
    EXPECT_EQ(dto["unchanged"], true);
    EXPECT_EQ(dto["value"], "off");
    EXPECT_EQ(notices, before + 1);
}

TEST_F(ConfigCommands, UnsetOfTheSyncPathSaysWhichMacsNoLongerSeeThisOne) {
    // Written directly to the store, so that the test needs no real sync folder. Sync is not
    // switched on here, and the reset succeeds; the next test switches it on and expects a
    // refusal.
    context.store.setString("syncPath", "folder");
    EXPECT_EQ(unset("logsync.path"),
              (CLIResult{0,
                         "Reset logsync.path to icloud, its default.\nMacs syncing through a "
                         "folder do not see this Mac's work, nor it theirs.\n",
                         ""}));
    // Here the stored path already equals the default. Removing it is still a reset, but the Mac
    // stays on the same path, so the extra sentence about other Macs does not appear.
    context.store.setString("syncPath", "icloud");
    EXPECT_EQ(unset("logsync.path"),
              (CLIResult{0, "Reset logsync.path to icloud, its default.\n", ""}));
}

TEST_F(ConfigCommands, UnsetOfAFolderSyncWithoutAFolderIsRefusedWhenICloudCannotServe) {
    context.store.setString("syncPath", "folder");
    // With sync on, going back to the default path would mean syncing through iCloud at once, so
    // the reset depends on whether iCloud can be used.
    context.store.setBool("actionSyncEnabled", true);
    const CLIResult result = unset("logsync.path");
    // The outcome depends on the machine that runs the test. Exit code 0 means that iCloud was
    // usable and the reset went through, which leaves no refusal to check. The skip also ends the
    // test here.
    if (result.exitCode == 0) GTEST_SKIP() << "iCloud answers in this environment";
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardError.rfind("error: iCloud cannot be used: ", 0), 0u);
    // The refusal has to come before the key is removed, so the folder path is still stored.
    EXPECT_EQ(context.store.storedString("syncPath"), "folder");
    EXPECT_EQ(notices, 0);
}

// The word is stored even though it has no effect yet, and the extra line says when it will. An
// unchanged value gets the same line, since it is still waiting too.
TEST_F(ConfigCommands, ALevelWordNotesThatItWaitsForTheCustomPreset) {
    EXPECT_EQ(set("names.company.singular", "Client"),
              (CLIResult{0,
                         "Set names.company.singular to Client.\nUsed once names.preset is "
                         "custom.\n",
                         ""}));
    EXPECT_EQ(set("names.company.singular", "Client"),
              (CLIResult{0,
                         "Unchanged: names.company.singular is Client.\nUsed once names.preset "
                         "is custom.\n",
                         ""}));
    // Under JSON only the record is printed.
    const CLIResult json = set("names.company.singular", "Client", true);
    // The note is dropped under JSON, not moved to standard error.
    EXPECT_EQ(json.standardError, "");
    EXPECT_EQ(jsonOf(json)["value"], "Client");
}

TEST_F(ConfigCommands, ListShowsEverySettingWithItsNote) {
    set("week.start", "sunday");
    TableOptions plain;
    // Set explicitly, so that the checks below do not depend on the style a fresh `TableOptions`
    // starts with.
    plain.style = TableStyle::plain;
    const CLIResult result =
        run([&](const SettingsContext& c) { return configList(c, {}, plain); });
    ASSERT_EQ(result.exitCode, 0);
    std::vector<std::string> lines;
    std::string line;
    // Splits the output at line breaks. Text after the last break would not be added to `lines`.
    for (char ch : result.standardOutput) {
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    // A lower bound, because the heading line comes on top of the rows. It also makes sure that
    // `lines[0]` exists.
    ASSERT_GE(lines.size(), ConfigRegistry::all().size());
    EXPECT_EQ(lines[0].rfind("Setting", 0), 0u);
    EXPECT_NE(lines[0].find("Value"), std::string::npos);
    EXPECT_NE(lines[0].find("Description"), std::string::npos);
    // The space after the key keeps a key from matching a longer one that begins with it. An
    // unmatched key gives an empty string.
    const auto rowOf = [&](const std::string& key) {
        for (const auto& l : lines) {
            if (l.rfind(key + " ", 0) == 0) return l;
        }
        return std::string();
    };
    const std::string weekRow = rowOf("week.start");
    EXPECT_NE(weekRow.find("sunday"), std::string::npos);
    // This check would also pass on an empty row. The checks for "sunday" and for the description
    // are what prove that the row was found.
    EXPECT_EQ(weekRow.find("(default)"), std::string::npos);
    EXPECT_NE(weekRow.find("The first day of the week in reports. Takes monday,"),
              std::string::npos);
    // The gaps are matched with " +" because the padding grows with the widest entry in a column.
    // The pattern needs the quoted empty value and the note in that order.
    EXPECT_TRUE(
        std::regex_search(rowOf("export.name"), std::regex("^export\\.name +\"\" +\\(default\\) ")))
        << rowOf("export.name");

    // No terminal width: nothing is cut short.
    EXPECT_EQ(result.standardOutput.find("\u2026"), std::string::npos);
    // The same call is repeated with only the width changed, so an ellipsis in the output can come
    // only from fitting rows into 60 columns.
    context.columns = 60;
    const CLIResult narrow =
        run([&](const SettingsContext& c) { return configList(c, {}, plain); });
    EXPECT_NE(narrow.standardOutput.find("\u2026"), std::string::npos);
}

TEST_F(ConfigCommands, ListAsJSONGivesEveryRecordInRegistryOrder) {
    set("week.start", "sunday");
    const Json records = jsonOf(
        run([](const SettingsContext& c) { return configList(c, {}, TableOptions{}); }, true));
    // Must hold before the loop, which uses one index for both the records and the registry.
    ASSERT_EQ(records.size(), ConfigRegistry::all().size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["key"], ConfigRegistry::all()[i].key);
    }
    // Relies on `week.start` being the second setting of the registry. A setting added ahead of it
    // moves this index.
    const Json& week = records[1];
    // Both sides are parsed values, so the order of keys in the literal is free, but a missing or
    // additional field fails the comparison.
    EXPECT_EQ(
        week,
        Json::parse(
            R"({"default":"monday","description":"The first day of the week in reports.","isSet":true,"key":"week.start","value":"sunday","values":["monday","tuesday","wednesday","thursday","friday","saturday","sunday"]})"));
}

TEST_F(ConfigCommands, ListOfNamedKeysDropsRepeatsAndStopsAtAnUnknownOne) {
    const auto list = [&](std::vector<std::string> keys, bool json = false) {
        return run([keys](const SettingsContext& c) { return configList(c, keys, {}); }, json);
    };
    // The second key is the first in capitals, and it is dropped as a repeat. The other two are
    // shown in the order given, with a blank line between them.
    const CLIResult two = list({"week.start", "WEEK.START", "billing.enabled"});
    EXPECT_EQ(two.standardOutput,
              "week.start = monday (default)\n  The first day of the week in reports.\n  Takes "
              "monday, tuesday, wednesday, thursday, friday, saturday or sunday.\n\n"
              "billing.enabled = on (default)\n  Money. Off leaves rates, amounts and billable "
              "totals out everywhere.\n  Takes on or off.\n");
    // Even a single named key gives an array, so a script can read every list the same way.
    EXPECT_EQ(jsonOf(list({"timers.idle-after"}, true)).size(), 1u);
    const CLIResult unknown = list({"week.start", "nonsense"});
    EXPECT_EQ(unknown.exitCode, 2);
    // `week.start` is valid and comes first, yet nothing is printed for it: one unknown key fails
    // the whole request.
    EXPECT_EQ(unknown.standardOutput, "");
}

// Through the whole frame, as a person or a script runs it.
CLIResult runTool(std::vector<std::string> arguments, Environment environment, int& notices) {
    RunInputs inputs;
    inputs.arguments = std::move(arguments);
    inputs.environment = std::move(environment);
    // Holds a reference to the caller's counter, which therefore has to outlive the run. Every
    // caller keeps it as a local of the test.
    inputs.settingsNotifier = [&notices] { ++notices; };
    return QuibCLI::run(inputs);
}

TEST(SettingsRunner, RefusesASuiteItCannotUse) {
    int notices = 0;
    // A suite name of two spaces counts as naming nothing. The run stops with code 1 and no
    // notice, and does not fall back to another store.
    const CLIResult result =
        runTool({"config", "set", "week.start", "sunday"},
                {{"HOME", "/nonexistent-home"}, {"QUIB_DEFAULTS_SUITE", "  "}}, notices);
    EXPECT_EQ(result, (CLIResult{1, "",
                                 "error: $QUIB_DEFAULTS_SUITE names no preferences; give a "
                                 "domain, or the path of a .plist file.\n"}));
    EXPECT_EQ(notices, 0);
}

TEST(SettingsRunner, WritesToTheSuiteFileTheEnvironmentNames) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("quib-config-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const Environment environment{{"HOME", folder.string()},
                                  {"QUIB_DEFAULTS_SUITE", (folder / "suite.plist").string()}};
    int notices = 0;
    EXPECT_EQ(runTool({"config", "set", "updates.check", "off"}, environment, notices),
              (CLIResult{0, "Set updates.check to off.\n", ""}));
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "suite.plist"));
    // This run shares nothing with the first but the environment, so the value has to come back
    // through the suite that it names.
    EXPECT_EQ(runTool({"config", "get", "updates.check"}, environment, notices),
              (CLIResult{0, "off\n", ""}));
    // Reading sends no notice, so the count is still the one from the set.
    EXPECT_EQ(notices, 1);
    std::filesystem::remove_all(folder);
}

TEST(SettingsRunner, ListTakesKeysAndAStyleFromTheCommandLine) {
    int notices = 0;
    // The suite path lies in a folder that is not there. Reading it acts like reading an empty
    // store, so the listing shows the default.
    const Environment environment{{"HOME", "/nonexistent-home"},
                                  {"QUIB_DEFAULTS_SUITE", "/nonexistent-home/suite.plist"}};
    const CLIResult result =
        runTool({"config", "list", "week.start", "--style", "plain"}, environment, notices);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // Naming a key selects the full form, and a table style given with it does not turn the output
    // back into a table.
    EXPECT_TRUE(result.standardOutput.starts_with("week.start = monday (default)\n"))
        << result.standardOutput;
}

}  // namespace
}  // namespace quib::cli

namespace quib::cli {
namespace {

// Runs complete command lines against a suite file in a folder of its own. Between two calls of
// `run`, only that file and `notices` carry anything over.
class ConfigThroughRun : public ::testing::Test {
protected:
    ConfigThroughRun() {
        // The test name keeps tests of one process apart, and the process id keeps processes
        // apart. GoogleTest sets the current test before it builds the fixture, so the name can be
        // read here.
        folder = std::filesystem::temp_directory_path() /
                 ("quib-config-run-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left, since an old suite file
        // would change the defaults that the tests expect.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    // Runs even when an ASSERT ends the test early, so the folder does not stay behind.
    ~ConfigThroughRun() override { std::filesystem::remove_all(folder); }

    CLIResult run(std::vector<std::string> arguments) {
        RunInputs inputs;
        inputs.arguments = std::move(arguments);
        inputs.environment = {{"HOME", folder.string()},
                              {"QUIB_DEFAULTS_SUITE", (folder / "suite.plist").string()}};
        inputs.settingsNotifier = [this] { ++notices; };
        return QuibCLI::run(inputs);
    }

    std::filesystem::path folder;
    int notices = 0;
};

TEST_F(ConfigThroughRun, SetGetUnsetAndList) {
    EXPECT_EQ(run({"config", "set", "timers.idle-after", "5m"}),
              (CLIResult{0, "Set timers.idle-after to 5.\n", ""}));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(run({"config", "get", "timers.idle-after"}), (CLIResult{0, "5\n", ""}));
    EXPECT_EQ(run({"config", "unset", "timers.idle-after"}),
              (CLIResult{0, "Reset timers.idle-after to 5, its default.\n", ""}));
    // One notice for the set and one for the unset; the get between them added none.
    EXPECT_EQ(notices, 2);
    const CLIResult refused = run({"config", "set", "logsync.interval", "61m", "--json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(parseJson(refused.standardError)["error"],
              "\"61m\" is not a value for logsync.interval; it takes 15 to 3600 seconds.");
    // Without a verb, `config` does what `config list` does. Comparing whole results covers the
    // exit code and both streams.
    EXPECT_EQ(run({"config"}), run({"config", "list"}));
    EXPECT_EQ(parseJson(run({"config", "list", "-j"}).standardOutput).size(),
              ConfigRegistry::all().size());
    EXPECT_EQ(run({"config", "get", "nope"}).exitCode, 2);
}

TEST(ConfigHelp, SetShowsWhatItTakesAndItsExamples) {
    RunInputs inputs;
    inputs.arguments = {"config", "set", "--help"};
    const CLIResult result = QuibCLI::run(inputs);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardError, "");
    // Compared in full, so a change of wording, of a line's wrapping or of a column's width has to
    // be repeated here.
    EXPECT_EQ(result.standardOutput,
              "OVERVIEW: Change a setting.\n"
              "\n"
              "`quib-cli config list` shows what each setting takes. A switch takes on or off.\n"
              "A number of minutes may carry its unit: 5, 5m and \"5 minutes\" are the same. A\n"
              "value the setting does not take is refused, and nothing changes.\n"
              "\n"
              "EXAMPLES:\n"
              "  quib-cli config set week.start sunday\n"
              "  quib-cli config set timers.idle-after 10m\n"
              "  quib-cli config set billing.enabled off\n"
              "  quib-cli config set export.name \"Jane Doe\"\n"
              "\n"
              "USAGE: quib-cli config set <key> <value> [--json]\n"
              "\n"
              "ARGUMENTS:\n"
              "  <key>                   The setting, as `quib-cli config list` names it.\n"
              "  <value>                 The new value.\n"
              "\n"
              "OPTIONS:\n"
              "  -j, --json              Print JSON instead of text.\n"
              "  -h, --help              Show help information.\n");
}

TEST(ConfigHelp, EachVerbAndTheGroupShowTheirOwnTexts) {
    // `pieces` are parts of the help text that must appear somewhere in it. Their order and the
    // text between them are not checked.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> pieces;
    };
    // The rows also cover the three ways to ask for help: `--help`, `-h` and a leading `help`.
    const std::vector<Case> cases = {
        {{"config", "--help"},
         {"OVERVIEW: Show or change Quib's settings.\n", "so config takes no --data-dir.",
          "\nEXAMPLES:\n"
          "  quib-cli config                              # every setting\n"
          "  quib-cli config get week.start\n"
          "  quib-cli config set week.start sunday\n"
          "  quib-cli config unset week.start             # back to its default\n",
          "\nUSAGE: quib-cli config [<subcommand>]\n"}},
        {{"help", "config", "list"},
         {"OVERVIEW: List every setting: its value, what it does and what it takes.\n",
          "The Note column says (default) for a setting that was never changed.",
          "  quib-cli config list timers.idle-after       # one setting, in full\n"
          "  quib-cli config list week.start export.name\n"
          "  quib-cli config list -j\n",
          "\nUSAGE: quib-cli config list [<key> ...] [--style <style>] [--json]\n",
          "  <key>                   Settings to show in full, instead of the table.\n"}},
        {{"config", "get", "-h"},
         {"OVERVIEW: Print one setting's value.\n",
          "Prints the value alone, so a script can read it.",
          "  quib-cli config get billing.enabled -j       # with its default and values\n",
          "  <key>                   The setting, as `quib-cli config list` names it.\n"}},
        {{"config", "unset", "--help"},
         {"OVERVIEW: Put a setting back on its default.\n",
          "The reply names the default. `quib-cli config list` then marks the setting\n(default) "
          "again.\n",
          "  quib-cli config unset week.start\n  quib-cli config unset timers.idle-after\n",
          "\nUSAGE: quib-cli config unset <key> [--json]\n"}},
    };
    for (const auto& c : cases) {
        RunInputs inputs;
        inputs.arguments = c.arguments;
        // The last argument is added because three-word rows need it. For the two-word row it
        // repeats the second, giving "config --help --help".
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments.back());
        const CLIResult result = QuibCLI::run(inputs);
        EXPECT_EQ(result.exitCode, 0);
        for (const auto& piece : c.pieces) {
            EXPECT_NE(result.standardOutput.find(piece), std::string::npos)
                << piece << "\n---\n"
                << result.standardOutput;
        }
    }
}

// Runs a command through the shell and collects its standard output; a caller that wants standard
// error as well adds `2>&1`. `status` receives the raw wait status, not the exit code, and keeps
// its old value if the pipe cannot be opened.
std::string configShellOutput(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Called only after reading to the end, so the command is not cut off while it still has
    // output to write. It also waits for the command to finish, which is what makes the status
    // available.
    status = ::pclose(pipe);
    return out;
}

TEST_F(ConfigThroughRun, TheBinaryChangesAndReadsTheSuite) {
    // The variables are set in front of the command, so they apply to that one process.
    // `QUIB_CLI_BINARY` stands directly after a string literal and joins it, so it must expand to
    // a string literal itself.
    const std::string prefix = "HOME='" + folder.string() + "' QUIB_DEFAULTS_SUITE='" +
                               (folder / "suite.plist").string() + "' " QUIB_CLI_BINARY;
    int status = 0;
    EXPECT_EQ(configShellOutput(prefix + " config set updates.check off", status),
              "Set updates.check to off.\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(configShellOutput(prefix + " config get updates.check", status), "off\n");
    // The message goes to standard error, so the streams are merged to catch it in the pipe.
    const std::string unknown = configShellOutput(prefix + " config get updates.chek 2>&1", status);
    // A raw status has to be unpacked before it can be compared with a code: on the usual Unix
    // layout, exit code 2 arrives as 512. The checks against 0 above need no unpacking.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(unknown.rfind("error: No setting is called \"updates.chek\".\n  updates.check\n", 0),
              0u)
        << unknown;
    const std::string list = configShellOutput(prefix + " config list -j", status);
    // A written number and not the registry's size, so adding or removing a setting has to be
    // matched here.
    EXPECT_EQ(parseJson(list).size(), 36u);
}

}  // namespace
}  // namespace quib::cli
