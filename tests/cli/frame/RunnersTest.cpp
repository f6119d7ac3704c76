/*
 * Tests what surrounds a command's body: the checks before parsing, opening the database or the
 * settings, turning exceptions into exit codes, the notices sent afterwards, and the context a
 * body receives. `TempHome` gives each test its own folders and environment, and `DatabaseRunner`
 * adds counters for the notices. Most runner tests pass in a small body of their own, or
 * `recordingBody`, which leaves what it saw in the static fields of `Seen`; those outlive a test
 * and are therefore reset in `SetUp`. The last test runs the built executable in a shell.
 */
#include "cli/frame/Runners.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/frame/QuibCommand.hpp"
#include "export/Branding.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/ConfigError.hpp"
#include "settings/LevelNames.hpp"
#include "settings/UserDefaults.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

// The second line of the missing-database failure. It is shared because the text form and the JSON
// form must carry the same words.
const std::string hint =
    "Nothing has been tracked here yet. Run `quib-cli company add <name>`, or open the Quib app, "
    "to create it; `quib-cli data path` shows the folder quib-cli looks in.";

// A temporary home: its own data and preferences folders, removed afterwards.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` writes the unique name over the X's in place, so it needs a string it may
        // change, and `root` can be set only after the call.
        std::string pattern = (fs::temp_directory_path() / "quib-runners-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // All three variables point below `root`, so nothing is read from or written to the real
        // home. The folders themselves are not created here; a test that needs one makes it.
        environment = {{"HOME", (root / "home").string()},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_DATA_HOME", (root / "share").string()}};
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw on a failed removal, so cleaning up
        // cannot hide the result of the test.
        fs::remove_all(root, ignored);
    }

    // Copies the environment as it stands at the time of the call. Changes to the fixture's
    // `environment` must come before it, while changes to the returned inputs stay with that one
    // run.
    RunInputs inputs(std::vector<std::string> arguments = {}) const {
        RunInputs made;
        made.arguments = std::move(arguments);
        made.environment = environment;
        made.now = Instant{Milliseconds{1714546800000}};  // 2024-05-01 07:00 UTC
        return made;
    }

    CLIResult run(std::vector<std::string> arguments) const {
        return QuibCLI::run(inputs(std::move(arguments)));
    }

    // Parses straight against the command tree, without the steps `QuibCLI::run` puts in front, so
    // the arguments have to be in canonical form. The check is an `EXPECT` because a fatal
    // assertion cannot be used in a function that returns a value.
    static ParsedCommand parsed(const std::vector<std::string>& arguments) {
        const ParseOutcome outcome = parseArguments(quibCommand(), arguments);
        EXPECT_EQ(outcome.kind, ParseOutcome::Kind::command) << outcome.message;
        return outcome.parsed;
    }

    fs::path root;
    Environment environment;
};

// --- run: the steps before parsing ---

using RunFrame = TempHome;

TEST_F(RunFrame, ARefusedSuiteRefusesEveryCommandEvenTheVersion) {
    fs::create_directories(root / "folder");
    struct Case {
        std::string suite;
        std::vector<std::string> args;
        std::string stderrText;
    };
    // The version and `--json` cases show the order of the steps: the suite is checked before the
    // version is answered, yet by then it is already known whether the failure has to be printed
    // as JSON.
    const std::vector<Case> cases = {
        {"  ",
         {"--version"},
         "error: $QUIB_DEFAULTS_SUITE names no preferences; give a domain, or the path of a "
         ".plist file.\n"},
        {(root / "folder").string(),
         {"status"},
         "error: $QUIB_DEFAULTS_SUITE " + (root / "folder").string() +
             " is a folder; give a domain, or the path of a .plist file.\n"},
        {"",
         {"-j", "-v"},
         "{\n  \"code\": 1,\n  \"error\": \"$QUIB_DEFAULTS_SUITE names no preferences; give a "
         "domain, or the path of a .plist file.\"\n}\n"},
    };
    for (const auto& c : cases) {
        RunInputs given = inputs(c.args);
        given.environment["QUIB_DEFAULTS_SUITE"] = c.suite;
        EXPECT_EQ(QuibCLI::run(given), (CLIResult{1, "", c.stderrText})) << c.suite;
    }
    // A usable suite answers as usual.
    RunInputs fine = inputs({"--version"});
    // The file does not exist yet. A path that could become a settings file is accepted; only one
    // that is already a folder is refused.
    fine.environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
    EXPECT_EQ(QuibCLI::run(fine), (CLIResult{0, "quib-cli 1.0.0\n", ""}));
}

TEST_F(RunFrame, TheUsersLevelWordsReachTheCommandsAndComeBackInFailures) {
    const fs::path suite = root / "suite.plist";
    // Set on the fixture and not on a single run, so the runs that produce the expected results in
    // the table below see the same settings.
    environment["QUIB_DEFAULTS_SUITE"] = suite.string();
    LevelNames names;
    names.preset = LevelNames::Preset::custom;
    names.custom[LevelNames::Level::company] = {"Client", "Clients"};
    UserDefaults store = UserDefaults::file(suite);
    // Puts the words into the suite file before the first run, since each run reads them from
    // there.
    names.write(store);

    struct Case {
        std::vector<std::string> args;
        CLIResult result;
    };
    // There is no database in this home, so the first two cases compare one failure with another:
    // the custom word has to end in exactly the same result as `company list`. A bare `clients`
    // gets there through the default verb. In the third case the sentence keeps the typed
    // `client`, while the help it points to is named by the canonical `company`.
    const std::vector<Case> cases = {
        // Rewritten to the canonical command: the same answer as the canonical words give.
        {{"client", "list"}, run({"company", "list"})},
        {{"clients"}, run({"company", "list"})},
        // The routing's sentence names the word the user typed.
        {{"client", "lst"},
         {1, "",
          "error: `lst` is not a verb of `quib-cli client`. Did you mean `list`?\n"
          "Run `quib-cli company --help` for the list.\n"}},
    };
    for (const auto& c : cases) {
        const CLIResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.result.exitCode);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, c.result.standardError);
    }

    // Without the custom words, the same word is no command at all.
    environment.erase("QUIB_DEFAULTS_SUITE");
    EXPECT_EQ(run({"client", "list"})
                  .standardError.rfind(
                      "error: `client` is not a quib-cli command; the commands are:\n", 0),
              0u);
}

TEST_F(RunFrame, AboutSpeaksTheStoredWordsAndBilling) {
    const fs::path suite = root / "suite.plist";
    environment["QUIB_DEFAULTS_SUITE"] = suite.string();
    UserDefaults store = UserDefaults::file(suite);
    LevelNames names;
    names.preset = LevelNames::Preset::custom;
    names.custom[LevelNames::Level::company] = {"Client", "Clients"};
    names.write(store);
    // Turning billing off has to take the words about earnings out of the summary, which is what
    // the last check of this test looks for.
    store.setBool("billingEnabled", false);
    const CLIResult result = run({"about"});
    EXPECT_EQ(result.exitCode, 0);
    // Only the company level was renamed, so the other two levels keep their usual words.
    EXPECT_NE(result.standardOutput.find("Client \u203A Project \u203A To-do"), std::string::npos)
        << result.standardOutput;
    EXPECT_EQ(result.standardOutput.find("earned"), std::string::npos);
}

// --- the database runner ---

struct Seen {
    // Static, because `recordingBody` is a plain function and has no object in which to keep what
    // it saw.
    static inline int calls = 0;
    static inline bool readOnly = false;
    static inline std::optional<fs::path> file;
    static inline std::optional<fs::path> dataDir;
    static inline bool json = false;
    static inline std::optional<int> columns;
    static inline bool canAsk = false;
    static inline std::string agentCommand;
    static inline Branding branding;
    static inline bool hasStore = false;
    static inline std::string calendarZone;
    static inline std::string daysCalendarZone;
    // Clears the counter and the two paths. The other fields keep the values of the last recorded
    // call, so a test should read them only after a run that reached the body.
    static void reset() {
        calls = 0;
        file.reset();
        dataDir.reset();
    }
};

// Stands in for a real command. It uses `context.db` unchecked, so it fits only the runner that
// opens a database.
CommandOutput recordingBody(CLIContext& context, const ParsedCommand&) {
    ++Seen::calls;
    Seen::readOnly = context.db->isReadOnly();
    Seen::file = context.db->fileURL();
    Seen::dataDir = context.dataDir();
    Seen::json = context.json;
    Seen::columns = context.terminalColumns;
    Seen::canAsk = context.hasSomeoneToAsk();
    Seen::agentCommand = context.agentRuntime.command;
    Seen::branding = context.branding;
    Seen::hasStore = context.store.has_value();
    Seen::calendarZone = context.calendarZone;
    Seen::daysCalendarZone = context.calendar.zoneId();
    CommandOutput output;
    output.text = "done";
    output.json = jsonOutput(Json{{"done", true}});
    // Claims a write exactly when the database was opened for writing. The counts of data notices
    // rest on this: `company add` reports a write, `company list` does not.
    output.didWrite = !context.db->isReadOnly();
    return output;
}

class DatabaseRunner : public TempHome {
protected:
    void SetUp() override {
        // The base class has to go first, because `folder` is built from the `root` it sets.
        TempHome::SetUp();
        Seen::reset();
        // Only names the folder. Several tests depend on its being absent until they or a command
        // create it.
        folder = root / "data";
    }

    // The notifiers hold a pointer to the fixture, so the inputs must not outlive the test.
    RunInputs counting(std::vector<std::string> arguments = {}) {
        RunInputs made = inputs(std::move(arguments));
        made.notifier = [this] { ++dataNotices; };
        made.settingsNotifier = [this] { ++settingsNotices; };
        made.appNotifier = [this](const AppRequest& request, const fs::path& at) {
            requests.emplace_back(request, at);
        };
        return made;
    }

    // The body is the test's own choice, but the parsed command still decides how the database is
    // opened: read-only for `company list`, created if needed for `company add`.
    CLIResult dispatch(const std::vector<std::string>& arguments, DatabaseBody body) {
        return dispatchSubcommand(parsed(arguments), body, counting());
    }

    fs::path folder;
    int dataNotices = 0;
    int settingsNotices = 0;
    std::vector<std::pair<AppRequest, fs::path>> requests;
};

TEST_F(DatabaseRunner, AMissingDatabaseIsReportedWithTheHintAndNothingIsMade) {
    const std::string file = (folder / "quib.sqlite").string();
    EXPECT_EQ(dispatch({"company", "list", "--data-dir", folder.string()}, recordingBody),
              (CLIResult{3, "", "error: no database at " + file + "\n" + hint + "\n"}));
    // Under `--json` the two lines become one string, so the line break between them appears as an
    // escaped `\n`.
    EXPECT_EQ(dispatch({"company", "list", "--data-dir", folder.string(), "-j"}, recordingBody),
              (CLIResult{3, "",
                         "{\n  \"code\": 3,\n  \"error\": \"no database at " + file + "\\n" + hint +
                             "\"\n}\n"}));
    // Read-only opens create neither the folder nor the file; the body never ran.
    EXPECT_FALSE(fs::exists(folder));
    // Exit code 3 alone would not prove this, since a body that throws can end in the same code.
    EXPECT_EQ(Seen::calls, 0);
    EXPECT_EQ(dataNotices, 0);
}

TEST_F(DatabaseRunner, AReadOnlyCommandFindsTheFreshDatabaseAsItWasLeft) {
    fs::create_directories(folder);
    EXPECT_EQ(dispatch({"company", "list", "--data-dir", folder.string()}, recordingBody).exitCode,
              3);
    // An existing folder without a database is still a missing database, and trying to open it
    // must leave no file behind.
    EXPECT_TRUE(fs::is_empty(folder));

    // A creating command makes it, and its write is announced once.
    EXPECT_EQ(dispatch({"company", "add", "Acme", "--data-dir", folder.string()}, recordingBody),
              (CLIResult{0, "done\n", ""}));
    EXPECT_FALSE(Seen::readOnly);
    EXPECT_EQ(Seen::file, folder / "quib.sqlite");
    EXPECT_EQ(Seen::dataDir, folder);
    EXPECT_EQ(dataNotices, 1);

    // Taken after the creating run, so that the unchanged time at the end shows that a read-only
    // run does not touch the file.
    const auto written = fs::last_write_time(folder / "quib.sqlite");
    EXPECT_EQ(dispatch({"company", "list", "--data-dir", folder.string(), "--json"}, recordingBody),
              (CLIResult{0, "{\n  \"done\": true\n}\n", ""}));
    EXPECT_TRUE(Seen::readOnly);
    EXPECT_TRUE(Seen::json);
    // Still 1 from the creating run: reading is not announced.
    EXPECT_EQ(dataNotices, 1);
    EXPECT_EQ(fs::last_write_time(folder / "quib.sqlite"), written);
}

TEST_F(DatabaseRunner, TheContextCarriesWhatTheRunWasGiven) {
    const fs::path suite = root / "suite.plist";
    environment["QUIB_DEFAULTS_SUITE"] = suite.string();
    UserDefaults store = UserDefaults::file(suite);
    Branding("Ada", "Studio", false, false).write(store);

    store.setString("dayTimeZone", "Europe/Berlin");

    RunInputs given = counting();
    given.calendarZone = "Asia/Tokyo";
    given.terminalColumns = 72;
    given.ask = [](const std::string&) { return std::optional<std::string>("y"); };
    given.agentRuntime.command = "/opt/quib-cli";
    // No `--data-dir` is given in this test, so the folder has to come from the variable.
    given.environment["QUIB_DATA_DIR"] = folder.string();
    EXPECT_EQ(dispatchSubcommand(parsed({"company", "add", "Acme"}), recordingBody, given).exitCode,
              0);
    EXPECT_EQ(Seen::file, folder / "quib.sqlite");
    EXPECT_EQ(Seen::columns, 72);
    EXPECT_TRUE(Seen::canAsk);
    EXPECT_EQ(Seen::agentCommand, "/opt/quib-cli");
    EXPECT_EQ(Seen::branding, Branding("Ada", "Studio", false, false));
    // Days follow the stored zone; the zone the run was given stays at hand beside it.
    EXPECT_EQ(Seen::daysCalendarZone, "Europe/Berlin");
    EXPECT_EQ(Seen::calendarZone, "Asia/Tokyo");
}

TEST_F(DatabaseRunner, RefusesFoldersThatAreNone) {
    fs::create_directories(root / "x");
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> dataDirVariable;
        std::string stderrText;
    };
    // Each refusal names the source of the bad folder, the option or the variable, and a value
    // made only of blanks counts as none. In the last case the file name is cut off and `~` is
    // replaced by this home, so `~/d/quib.sqlite` leads to the advice `home/d`, while the typed
    // form is quoted back unchanged.
    const std::vector<Case> cases = {
        {{"company", "add", "Acme", "--data-dir", ""},
         std::nullopt,
         "error: --data-dir names no folder; give the folder holding quib.sqlite.\n"},
        {{"company", "add", "Acme"},
         " \t",
         "error: $QUIB_DATA_DIR names no folder; give the folder holding quib.sqlite.\n"},
        {{"company", "add", "Acme", "--data-dir", "~/d/quib.sqlite"},
         std::nullopt,
         "error: --data-dir ~/d/quib.sqlite is the database file; give its folder, " +
             (root / "home" / "d").string() + ".\n"},
    };
    for (const auto& c : cases) {
        RunInputs given = counting();
        // Without a value the variable stays unset, which is not the same as set but blank.
        if (c.dataDirVariable) given.environment["QUIB_DATA_DIR"] = *c.dataDirVariable;
        EXPECT_EQ(dispatchSubcommand(parsed(c.args), recordingBody, given),
                  (CLIResult{1, "", c.stderrText}));
    }
    EXPECT_EQ(Seen::calls, 0);
}

TEST_F(DatabaseRunner, MapsWhatABodyThrows) {
    fs::create_directories(folder);
    // Creates a database first. Without it the read-only `list` below would stop with code 3
    // before any body could throw.
    ASSERT_EQ(
        dispatch({"company", "add", "Acme", "--data-dir", folder.string()}, recordingBody).exitCode,
        0);
    const std::vector<std::string> list = {"company", "list", "--data-dir", folder.string()};
    struct Case {
        DatabaseBody body;
        CLIResult result;
    };
    // The exit codes tell the causes apart: 2 for a name that was not found, 1 for a mistake in
    // what was asked and for a deletion nobody confirmed, 3 for any other exception, whose own
    // text becomes the message. The candidates of a not-found error follow on indented lines of
    // their own.
    const std::vector<Case> cases = {
        {[](CLIContext&, const ParsedCommand&) -> CommandOutput {
             throw CLIError::notFound("No company is called \"Acne\".", {"Acme", "Beta"});
         },
         {2, "", "error: No company is called \"Acne\".\n  Acme\n  Beta\n"}},
        {[](CLIContext&, const ParsedCommand&) -> CommandOutput {
             throw ConfigError::unknownKey("colour");
         },
         {1, "", ""}},
        {[](CLIContext&, const ParsedCommand&) -> CommandOutput {
             throw std::runtime_error("disk on fire");
         },
         {3, "", "error: disk on fire\n"}},
        {[](CLIContext& context, const ParsedCommand&) -> CommandOutput {
             // The inputs of these runs carry no way to ask, so an unconfirmed deletion has to
             // refuse before anything happens.
             context.confirmDelete("Delete Acme?", false);
             return {};
         },
         {1, "",
          "error: Nothing was deleted: stdin is not a terminal, so there is no one to ask. Add "
          "--yes (-y) to delete without being asked.\n"}},
    };
    for (const auto& c : cases) {
        const CLIResult result = dispatch(list, c.body);
        EXPECT_EQ(result.exitCode, c.result.exitCode);
        EXPECT_EQ(result.standardOutput, "");
        // An empty text in the table means that the wording is not pinned here; then only the
        // `error: ` prefix is required.
        if (!c.result.standardError.empty()) {
            EXPECT_EQ(result.standardError, c.result.standardError);
        } else {
            EXPECT_EQ(result.standardError.rfind("error: ", 0), 0u) << result.standardError;
        }
    }

    // Under --json a timer running elsewhere is told with its runs.
    const CLIResult elsewhere =
        dispatch({"company", "list", "--data-dir", folder.string(), "--json"},
                 [](CLIContext&, const ParsedCommand&) -> CommandOutput {
                     throw CLIError::runningElsewhere("A timer runs on Studio.", {}, "UTC");
                 });
    // The list of runs is empty and its key is printed all the same, so a reader of the JSON can
    // recognise this kind of failure by the key.
    EXPECT_EQ(elsewhere, (CLIResult{1, "",
                                    "{\n  \"code\": 1,\n  \"error\": \"A timer runs on Studio.\",\n"
                                    "  \"runningElsewhere\": []\n}\n"}));
}

TEST_F(DatabaseRunner, PostsWhatTheOutputAsksFor) {
    fs::create_directories(folder);
    const CLIResult result = dispatch({"company", "add", "Acme", "--data-dir", folder.string()},
                                      [](CLIContext&, const ParsedCommand&) {
                                          CommandOutput output;
                                          // Each field of the output triggers its own notice,
                                          // independent of the others, and so all of them are set
                                          // in a single run.
                                          output.didWrite = true;
                                          output.didChangeSettings = true;
                                          output.appRequest =
                                              AppRequest::simple(AppRequest::Kind::syncNow);
                                          output.note = "a note";
                                          return output;
                                      });
    // The body set no text, so stdout stays empty without even a line break; the note goes to
    // stderr.
    EXPECT_EQ(result, (CLIResult{0, "", "a note\n"}));
    EXPECT_EQ(dataNotices, 1);
    EXPECT_EQ(settingsNotices, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, AppRequest::simple(AppRequest::Kind::syncNow));
    // The request is sent with the folder that was used, not with the path of the database file.
    EXPECT_EQ(requests[0].second, folder);
}

TEST_F(DatabaseRunner, TheAgentsHooksNeverSeeAFailure) {
    // No database at all: any other command fails, the hook stays silent.
    EXPECT_EQ(dispatch({"agent", "event", "idle", "--data-dir", folder.string()}, recordingBody),
              (CLIResult{0, "", ""}));
    // Silence is granted to `agent event` only; another verb of the same group reports the missing
    // database as usual.
    EXPECT_EQ(dispatch({"agent", "list", "--data-dir", folder.string()}, recordingBody).exitCode,
              3);
}

// --- the settings and folder runners ---

TEST_F(DatabaseRunner, ASettingsCommandThatWroteIsAnnouncedOnceAndItsNoteIsNeverShown) {
    // Sets `didWrite` and not `didChangeSettings`. For the settings runner the store is what gets
    // written, so this alone has to lead to a settings notice and to no data notice.
    const auto wrote = [](SettingsScene& scene, const ParsedCommand&) {
        scene.store.setString("brandingName", "Ada");
        CommandOutput output;
        output.text = "set";
        output.note = "restart the app";
        output.didWrite = true;
        return output;
    };
    const auto read = [](SettingsScene& scene, const ParsedCommand&) {
        CommandOutput output;
        output.text = scene.store.storedString("brandingName").value_or("none");
        // Set here as well, to show that the note is dropped after a read just as after a write.
        output.note = "a note";
        return output;
    };
    environment["QUIB_DEFAULTS_SUITE"] = (root / "suite.plist").string();
    EXPECT_EQ(runSettingsCommand(parsed({"config", "list"}), wrote, counting()),
              (CLIResult{0, "set\n", ""}));
    EXPECT_EQ(settingsNotices, 1);
    // The second run opens the suite afresh, so getting the value back shows that the first run's
    // write reached the file. Nothing was written this time, and the count of notices stays at 1.
    EXPECT_EQ(runSettingsCommand(parsed({"config", "list"}), read, counting()),
              (CLIResult{0, "Ada\n", ""}));
    EXPECT_EQ(settingsNotices, 1);
    EXPECT_EQ(dataNotices, 0);
}

TEST_F(DatabaseRunner, TheFolderCommandGetsTheFolderOrItsRefusal) {
    const auto shows = [](const fs::path& at, const ParsedCommand&) {
        CommandOutput output;
        output.text = at.string();
        return output;
    };
    const auto fails = [](const fs::path&, const ParsedCommand&) -> CommandOutput {
        throw std::runtime_error("cannot look");
    };
    // `~` is replaced by the HOME of the inputs. The folder need not exist, since this runner only
    // works out a path and opens nothing.
    EXPECT_EQ(runFolderCommand(parsed({"data", "path", "--data-dir", "~/x"}), shows, counting()),
              (CLIResult{0, (root / "home" / "x").string() + "\n", ""}));
    // With neither the option nor the variable given, the folder is `quib` below the data home.
    EXPECT_EQ(runFolderCommand(parsed({"data", "path"}), shows, counting()),
              (CLIResult{0, (root / "share" / "quib").string() + "\n", ""}));
    EXPECT_EQ(
        runFolderCommand(parsed({"data", "path", "--data-dir", "~/x/quib.sqlite"}), shows,
                         counting()),
        (CLIResult{1, "",
                   "error: --data-dir ~/x/quib.sqlite is the database file; give its folder, " +
                       (root / "home" / "x").string() + ".\n"}));
    // An unexpected exception ends in code 3 here too, the same as in the database runner.
    EXPECT_EQ(runFolderCommand(parsed({"data", "path"}), fails, counting()),
              (CLIResult{3, "", "error: cannot look\n"}));
}

// --- the context ---

TEST(CLIContextTest, WithoutDefaultsItKeepsTheGivenCalendarAndTheFirstWords) {
    const CLIContext context(AppDatabase::inMemory(), true, Instant{}, Calendar("Europe/Paris"),
                             std::nullopt, std::nullopt, std::nullopt, Branding());
    EXPECT_EQ(context.calendar, Calendar("Europe/Paris"));
    EXPECT_TRUE(context.billingEnabled);
    EXPECT_EQ(context.billingIncrementMinutes, 0);
    EXPECT_EQ(context.reportsPeriod, DefaultsValues::defaultReportsPeriod());
    EXPECT_EQ(context.names, LevelNames::freelancer());
    // A database in memory has no file, so there is no folder to report.
    EXPECT_FALSE(context.dataDir().has_value());
    EXPECT_FALSE(context.settings.has_value());
    EXPECT_EQ(context.agentRuntime.currentDirectory, "/var/empty");
}

TEST(CLIContextTest, DefaultsSetTheCalendarAndTheStoreDoublesAsSettings) {
    DefaultsValues defaults;
    defaults.dayTimeZone = "Asia/Tokyo";
    defaults.weekStart = 1;
    UserDefaults store = UserDefaults::inMemory();
    const CLIContext context(AppDatabase::inMemory(), false, Instant{}, Calendar("UTC"), defaults,
                             store, std::nullopt, Branding());
    // The calendar passed in was UTC; the stored zone and week start replace it.
    EXPECT_EQ(context.calendar.zoneId(), "Asia/Tokyo");
    EXPECT_EQ(context.calendar.firstWeekday(), 1);
    EXPECT_EQ(context.daysZoneName(), "Asia/Tokyo");
    // No separate settings were passed, so the context falls back to the store it was given.
    EXPECT_EQ(context.settings, store);
}

TEST(CLIContextTest, ConfirmsAndChoosesByTheAnswer) {
    CLIContext context(AppDatabase::inMemory(), false, Instant{}, Calendar(), std::nullopt,
                       std::nullopt, std::nullopt, Branding());
    // Already confirmed, so no question is put, even though this context has nobody to ask.
    EXPECT_NO_THROW(context.confirmDelete("Delete?", true));
    std::string asked;
    // The lambda keeps the question in `asked`, so that its exact wording can be checked after the
    // refusal.
    context.confirm = [&asked](const std::string& question) {
        asked = question;
        return false;
    };
    try {
        context.confirmDelete("Delete Acme?", false);
        // Reached only if nothing was thrown; without this line a deletion that went ahead would
        // pass the test unnoticed.
        ADD_FAILURE() << "a declined question must refuse";
    } catch (const CLIError& error) {
        EXPECT_EQ(error.message(), "Nothing was deleted.");
        EXPECT_EQ(error.exitCode(), 1);
    }
    // The caller supplies just the first sentence. The warning and the choice, with no as the
    // default, are added by `confirmDelete`.
    EXPECT_EQ(asked, "Delete Acme? This cannot be undone. [y/N] ");

    // No `ask` has been set so far, so there is no choice to return. This has to come before the
    // loop, which sets one.
    EXPECT_EQ(context.choose("Which?", {{"a", "all"}, {"n", "none"}}), std::nullopt);
    // The short key and the full word both lead to the option's position in the list: `n` and
    // `none` give 1. An answer that matches neither is no choice, and the same holds when no
    // answer comes.
    for (const auto& [answer, index] :
         std::vector<std::pair<std::optional<std::string>, std::optional<std::size_t>>>{
             {"a", 0},
             {"all", 0},
             {"n", 1},
             {"none", 1},
             {"x", std::nullopt},
             {std::nullopt, std::nullopt}}) {
        // `answer` is a structured binding, which a C++17 lambda cannot capture directly, so it is
        // copied into a variable of the lambda's own.
        context.ask = [answer = answer](const std::string&) { return answer; };
        EXPECT_EQ(context.choose("Which?", {{"a", "all"}, {"n", "none"}}), index);
    }
}

TEST(CLIContextTest, NamesTheDaysZoneAsTZDoesWhileTheClocksAgree) {
    CLIContext context(AppDatabase::inMemory(), false, Instant{Milliseconds{1714546800000}},
                       Calendar("Europe/Berlin"), std::nullopt, std::nullopt, std::nullopt,
                       Branding());
    EXPECT_EQ(context.daysZoneName(), "Europe/Berlin");
    // Names the same zone in other letters; the result keeps the canonical spelling.
    context.environment["TZ"] = "europe/berlin";
    EXPECT_EQ(context.daysZoneName(), "Europe/Berlin");
    // At the fixed instant, 07:00 UTC, it is 09:00 in Berlin and 16:00 in Tokyo. The clocks
    // differ, so the name in `TZ` is not used.
    context.environment["TZ"] = "Asia/Tokyo";
    EXPECT_EQ(context.daysZoneName(), "Europe/Berlin");
    // A name that is no zone is passed over without an error.
    context.environment["TZ"] = "Not/AZone";
    EXPECT_EQ(context.daysZoneName(), "Europe/Berlin");
}

// --- branding and the agent runtime ---

TEST(BrandingTest, ReadsTheStoreStrictly) {
    UserDefaults store = UserDefaults::inMemory();
    EXPECT_EQ(Branding(store, true), Branding("", "", true, true));
    store.setString("brandingName", "Ada");
    store.setInt("brandingSecondLine", 3);  // not a text: reads as empty
    store.setInt("brandingShowQuib", 0);    // not a boolean: the default stands
    EXPECT_EQ(Branding(store, false), Branding("Ada", "", true, false));
    // Stores a name with blanks around it and an empty second line. The read below has to return
    // the blanks untrimmed, and the empty text has to replace the number stored above.
    Branding(" Ada ", "", false, true).write(store);
    // `true` was written as the last value and `false` comes back: that field follows the argument
    // given when reading, not the store.
    EXPECT_EQ(Branding(store, false), Branding(" Ada ", "", false, false));
    EXPECT_EQ(store.storedString("brandingSecondLine"), "");
}

TEST(AgentRuntimeTest, FindsItsOwnCommandPath) {
    // Linux offers the running executable as this link. The test uses its own program as a command
    // that is sure to exist and to be executable.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string folder = self.parent_path().string();
    const std::string name = self.filename().string();
    // An absolute path is returned as it is, without a search.
    EXPECT_EQ(AgentRuntime::commandPath("/usr/local/bin/quib-cli", folder),
              "/usr/local/bin/quib-cli");
    // Relative and empty PATH entries are never tried.
    EXPECT_EQ(AgentRuntime::commandPath(name, "bin::/nonexistent:" + folder + ":/usr/bin"),
              folder + "/" + name);
    // Not on the PATH, a relative path, or no PATH: this process's own executable.
    EXPECT_EQ(AgentRuntime::commandPath("no-such-tool-here", "/nonexistent"), self.string());
    // The name contains a slash, so the `PATH` is not searched even though its one folder holds
    // the program.
    EXPECT_EQ(AgentRuntime::commandPath("./" + name, folder), self.string());
    EXPECT_EQ(AgentRuntime::commandPath(name, std::nullopt), self.string());
    // The stand-alone runtime must still be callable: reading its input gives an empty text.
    EXPECT_EQ(AgentRuntime::none().readInput(), "");
    EXPECT_EQ(AgentRuntime::none().command, "quib-cli");
    EXPECT_FALSE(AgentRuntime::none().claudeSettings.has_value());
}

// --- the real binary ---

std::string shell(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    // `pclose` waits for the command to end, so the output has to be read to its end first; a
    // command with a full pipe would otherwise be cut off.
    status = WEXITSTATUS(pclose(pipe));
    return output;
}

TEST_F(RunFrame, TheBinaryRefusesABadSuiteAndSpeaksTheUsersWords) {
    int status = -1;
    // An assignment in front of the command holds for that one process, so neither the test's
    // environment nor the later commands are affected.
    EXPECT_EQ(shell("QUIB_DEFAULTS_SUITE=' ' " QUIB_CLI_BINARY " --version 2>&1", status),
              "error: $QUIB_DEFAULTS_SUITE names no preferences; give a domain, or the path of "
              "a .plist file.\n");
    EXPECT_EQ(status, 1);
    // With stderr thrown away nothing may remain, which shows that the refusal is not printed on
    // stdout.
    EXPECT_EQ(shell("QUIB_DEFAULTS_SUITE=' ' " QUIB_CLI_BINARY " --version 2>/dev/null", status),
              "");

    const std::string suite = (root / "suite.plist").string();
    LevelNames names;
    names.preset = LevelNames::Preset::custom;
    names.custom[LevelNames::Level::company] = {"Client", "Clients"};
    UserDefaults store = UserDefaults::file(suite);
    // This process writes the file and the executable reads it, so the words have to be on disk
    // before the command starts.
    names.write(store);
    // Under --json the failure is one object on stderr, in the user's words.
    const std::string failure = shell(
        "QUIB_DEFAULTS_SUITE='" + suite + "' " QUIB_CLI_BINARY " --json client lst 2>&1 >/dev/null",
        status);
    EXPECT_EQ(status, 1);
    // Parsing the whole of stderr also proves that nothing but the object was written there.
    const Json object = Json::parse(failure);
    EXPECT_EQ(object["code"], 1);
    EXPECT_EQ(object["error"], "`lst` is not a verb of `quib-cli client`. Did you mean `list`?");
    EXPECT_EQ(object["candidates"][0], "list");
}

}  // namespace
}  // namespace quib::cli
