/*
 * Checks the order in which a data folder is chosen and the exact wording when one is refused.
 * Accepted folders are compared directly, while refusals go through one helper that turns the
 * thrown error into its message.
 */
#include "cli/frame/DataFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cli/frame/CLIError.hpp"

namespace quib::cli {
namespace {

std::string refusal(const std::optional<std::string>& option, const Environment& environment) {
    try {
        resolveDataFolder(option, environment, "/default");
    } catch (const CLIError& error) {
        EXPECT_EQ(error.exitCode(), 1);
        return error.message();
    }
    // An accepted folder gives the empty string, so a case that stops being refused fails on its
    // message.
    return "";
}

TEST(DataFolder, TakesTheOptionThenTheVariableThenTheDefault) {
    const Environment environment = {{"QUIB_DATA_DIR", "/from/env"}, {"HOME", "/home/me"}};
    EXPECT_EQ(resolveDataFolder("/from/option", environment, "/default"), "/from/option");
    EXPECT_EQ(resolveDataFolder(std::nullopt, environment, "/default"), "/from/env");
    EXPECT_EQ(resolveDataFolder(std::nullopt, {}, "/default"), "/default");
    EXPECT_EQ(resolveDataFolder("~/d", environment, "/default"), "/home/me/d");
    // A folder that does not exist yet passes; creating it is the open's decision.
    EXPECT_EQ(resolveDataFolder("/no/such/folder", {}, "/default"), "/no/such/folder");
}

TEST(DataFolder, RefusesWhatNamesNoFolder) {
    EXPECT_EQ(refusal("", {}), "--data-dir names no folder; give the folder holding quib.sqlite.");
    // A variable holding only blanks is refused rather than passed over for the default.
    EXPECT_EQ(refusal(std::nullopt, {{"QUIB_DATA_DIR", "  \t "}}),
              "$QUIB_DATA_DIR names no folder; give the folder holding quib.sqlite.");
    // The message repeats the option as typed but gives the parent folder with ~ already replaced
    // from HOME.
    EXPECT_EQ(refusal("~/d/quib.sqlite", {{"HOME", "/home/me"}}),
              "--data-dir ~/d/quib.sqlite is the database file; give its folder, /home/me/d.");
    // The file has to exist: a path with nothing there would be accepted.
    const std::string file = ::testing::TempDir() + "quib-data-folder-file";
    std::ofstream(file) << "x";
    EXPECT_EQ(
        refusal(file, {}),
        "--data-dir " + file + " is a file, not a folder; give the folder holding quib.sqlite.");
}

}  // namespace
}  // namespace quib::cli
