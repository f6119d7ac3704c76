/*
 * Tests the command that prints the data folder and the one that folds SQLite's write-ahead log
 * into the database file. Most tests call the command functions directly on a temporary folder and
 * render the output as text or JSON; the last one goes through the whole command line. The
 * checkpoint tests write through the database's own writer first, so that the log has frames to
 * fold, and compare frame counts with each other rather than with fixed numbers.
 */
#include "cli/commands/data/DataCommands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "cli/frame/OutputText.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/output/JSONText.hpp"
#include "database/Database.hpp"

namespace quib::cli {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own and removes it at the end.
class DataCommands : public ::testing::Test {
protected:
    DataCommands() {
        // The process id and the test's name keep tests that run side by side in separate
        // processes out of each other's folders.
        folder = fs::temp_directory_path() /
                 ("quib-data-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~DataCommands() override { fs::remove_all(folder); }

    std::shared_ptr<AppDatabase> openDatabase() {
        AppDatabase::OpenOptions options;
        options.directory = folder;
        options.createIfMissing = true;
        // HOME is the temporary folder as well, not that of the person running the tests.
        options.environment = {{"HOME", folder.string()}};
        return AppDatabase::onDisk(options);
    }
    static CLIResult rendered(const CommandOutput& output, bool json) {
        return renderCommandOutput(output, json, "UTC", OutputRules::standalone);
    }

    fs::path folder;
};

TEST_F(DataCommands, PathPrintsTheFolderAndNotesAMissingDatabase) {
    const CommandOutput output = dataPath(folder);
    // The path alone goes to standard output, so a script can use it as it is; the remark about
    // the missing database goes to standard error.
    EXPECT_EQ(rendered(output, false),
              (CLIResult{0, folder.string() + "\n",
                         "No database there yet: the app, or quib-cli company add, makes "
                         "quib.sqlite on first use.\n"}));
    const CLIResult json = rendered(output, true);
    // In JSON the remark is replaced by the "exists" field.
    EXPECT_EQ(json.standardError, "");
    EXPECT_EQ(parseJson(json.standardOutput), Json({{"directory", folder.string()},
                                                    {"database", (folder / "quib.sqlite").string()},
                                                    {"exists", false}}));
}

TEST_F(DataCommands, PathWithADatabaseHasNoNote) {
    // An empty file is enough, since the command only looks whether the file is there and does not
    // open it as a database.
    std::ofstream(folder / "quib.sqlite") << "";
    const CommandOutput output = dataPath(folder);
    EXPECT_EQ(rendered(output, false), (CLIResult{0, folder.string() + "\n", ""}));
    EXPECT_EQ(parseJson(rendered(output, true).standardOutput)["exists"], true);
}

TEST_F(DataCommands, PathOfAFolderNotThereYetCreatesNothing) {
    // Asking for the path must have no side effect, even when the folder itself is missing.
    const fs::path missing = folder / "not-yet";
    const CommandOutput output = dataPath(missing);
    EXPECT_EQ(output.text, missing.string());
    EXPECT_FALSE(output.note.empty());
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DataCommands, CheckpointFoldsTheLogIntoTheFile) {
    auto database = openDatabase();
    database->writer().executeScript(
        "CREATE TABLE probe(x); INSERT INTO probe VALUES (1); INSERT INTO probe VALUES (2);");
    const CommandOutput first = dataCheckpoint(*database);
    const Json record = parseJson(encodeJSON(*first.json, "UTC"));
    // The number of frames depends on how SQLite lays out the pages, so the test takes it from the
    // record and only requires it to be above zero.
    const std::int64_t frames = record["walFrames"];
    ASSERT_GT(frames, 0);
    EXPECT_EQ(record["checkpointedFrames"], frames);
    EXPECT_EQ(record["complete"], true);
    EXPECT_EQ(first.text, "Checkpointed " + std::to_string(frames) + " of " +
                              std::to_string(frames) + " log frames into quib.sqlite.");
    // A checkpoint moves data that is already committed, so it does not count as a write.
    EXPECT_FALSE(first.didWrite);
    // The log is cut to zero length, not merely copied, which is why the second checkpoint finds
    // nothing to do.
    EXPECT_EQ(fs::file_size(folder / "quib.sqlite-wal"), 0u);

    const CommandOutput again = dataCheckpoint(*database);
    EXPECT_EQ(again.text, "Nothing to checkpoint: the log is empty.");
    EXPECT_EQ(parseJson(encodeJSON(*again.json, "UTC")),
              Json({{"walFrames", 0}, {"checkpointedFrames", 0}, {"complete", true}}));
}

TEST_F(DataCommands, CheckpointHeldBackByAReaderAsksToRunAgain) {
    auto database = openDatabase();
    database->writer().executeScript("CREATE TABLE probe(x); INSERT INTO probe VALUES (1);");
    // Empties the log first, so the frames counted later come only from the inserts below.
    dataCheckpoint(*database);
    database->writer().executeScript("INSERT INTO probe VALUES (2);");

    Database reader = Database::open((folder / "quib.sqlite").string());
    // BEGIN alone takes no snapshot in SQLite; the SELECT does. From here the reader is held at
    // the state with two rows.
    reader.executeScript("BEGIN; SELECT count(*) FROM probe;");
    // These frames come after the reader's snapshot. Folding them into the file would change pages
    // the reader may still need, so the checkpoint has to stop before them.
    database->writer().executeScript("INSERT INTO probe VALUES (3); INSERT INTO probe VALUES (4);");

    const CommandOutput held = dataCheckpoint(*database);
    const Json record = parseJson(encodeJSON(*held.json, "UTC"));
    EXPECT_EQ(record["complete"], false);
    EXPECT_LT(record["checkpointedFrames"].get<std::int64_t>(),
              record["walFrames"].get<std::int64_t>());
    EXPECT_EQ(held.text, "Checkpointed " + std::to_string(record["checkpointedFrames"].get<int>()) +
                             " of " + std::to_string(record["walFrames"].get<int>()) +
                             " log frames into quib.sqlite; a reader held the rest back, so run "
                             "it again.");

    // Ending the transaction releases the snapshot, and the next checkpoint can finish.
    reader.executeScript("COMMIT;");
    const Json after = parseJson(encodeJSON(*dataCheckpoint(*database).json, "UTC"));
    EXPECT_EQ(after["complete"], true);
}

TEST(DataCheckpointText, WordsEachOutcome) {
    // The frames in the log come first and those folded second, so {12, 8} reads "8 of 12".
    EXPECT_EQ((DataCheckpointOutput{12, 12}.text()),
              "Checkpointed 12 of 12 log frames into quib.sqlite.");
    EXPECT_EQ((DataCheckpointOutput{12, 8}.text()),
              "Checkpointed 8 of 12 log frames into quib.sqlite; a reader held the rest back, so "
              "run it again.");
    EXPECT_EQ((DataCheckpointOutput{0, 0}.text()), "Nothing to checkpoint: the log is empty.");
}

}  // namespace
}  // namespace quib::cli

namespace quib::cli {
namespace {

// Runs the whole command line with only these two variables set. The settings file lies in the
// given home too, so the user's own settings are not touched.
CLIResult runData(const std::filesystem::path& home, std::vector<std::string> arguments) {
    RunInputs inputs;
    inputs.arguments = std::move(arguments);
    inputs.environment = {{"HOME", home.string()},
                          {"QUIB_DEFAULTS_SUITE", (home / "suite.plist").string()}};
    return QuibCLI::run(inputs);
}

TEST_F(DataCommands, PathAndCheckpointThroughRun) {
    const fs::path data = folder / "data";
    EXPECT_EQ(runData(folder, {"data", "path", "--data-dir", data.string()}),
              (CLIResult{0, data.string() + "\n",
                         "No database there yet: the app, or quib-cli company add, makes "
                         "quib.sqlite on first use.\n"}));
    // Without a subcommand, data prints the path.
    EXPECT_EQ(runData(folder, {"data", "--data-dir", data.string()}).standardOutput,
              data.string() + "\n");
    EXPECT_FALSE(fs::exists(data));

    fs::create_directories(data);
    {
        AppDatabase::OpenOptions options;
        options.directory = data;
        options.createIfMissing = true;
        options.environment = {{"HOME", folder.string()}};
        auto database = AppDatabase::onDisk(options);
        // The database is closed at the end of this block, before the command opens it again.
        database->writer().executeScript("CREATE TABLE probe(x); INSERT INTO probe VALUES (1);");
    }
    const CLIResult checkpoint =
        runData(folder, {"data", "checkpoint", "--data-dir", data.string(), "-j"});
    EXPECT_EQ(checkpoint.exitCode, 0) << checkpoint.standardError;
    const Json record = parseJson(checkpoint.standardOutput);
    EXPECT_EQ(record["complete"], true);
    // SQLite may already fold the log when the last connection closes, so both counts can be zero
    // here. The test therefore only requires them to be equal.
    EXPECT_EQ(record["walFrames"], record["checkpointedFrames"]);
}

}  // namespace
}  // namespace quib::cli
