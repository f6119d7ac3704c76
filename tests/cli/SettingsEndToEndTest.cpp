// The real binary over a settings file that holds garbage: one warning on standard error
// naming the file, the default settings in force, and standard output still the command's
// own text or JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli/CommandFixture.hpp"
#include "cli/ToolRun.hpp"
#include "support/Files.hpp"
#include "support/Json.hpp"

namespace quib::cli {
namespace {

// Every run is a new process, so what one run sets up reaches the next only through files on disk.
class SettingsEndToEnd : public testing::CommandTest {
protected:
    // The shell truncates the error file at the start of each run and runTool reads it back before
    // returning, so one path serves runs made one after another.
    quib::testing::ToolRun tool(const std::string& arguments) const {
        return quib::testing::runTool(environment, arguments, root / "stderr");
    }
    std::filesystem::path settingsFile() const {
        return root / "config" / "quib" / "com.dravilon.quib.plist";
    }
};

TEST_F(SettingsEndToEnd, AGarbageFileIsNamedOnceOnStderrWhileJSONStaysWhole) {
    // Storing sunday first means the monday read back later can only be the default.
    ASSERT_EQ(tool("config set week.start sunday").status, 0);
    ASSERT_EQ(tool("company add Acme").status, 0);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the next run. The escape stops at the g, which is no hex digit.
    std::ofstream(settingsFile(), std::ios::trunc) << "\x01garbage, not a property list";
    const std::string warning =
        "warning: The preferences file " + settingsFile().string() +
        " is damaged (it is not a property list). Quib goes on with the default settings, and "
        "`quib-cli config set` will not write over the file until it is moved away.\n";

    const auto got = tool("config get week.start --json");
    EXPECT_EQ(got.status, 0);
    // Comparing the whole text also fails on a repeated warning.
    EXPECT_EQ(got.standardError, warning);
    const Json setting = parseJson(got.standardOutput);
    EXPECT_EQ(setting["value"], "monday");
    EXPECT_EQ(setting["isSet"], false);

    const auto listed = tool("company list --json");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.standardError, warning);
    EXPECT_EQ(parseJson(listed.standardOutput).at(0)["name"], "Acme");

    const auto refused = tool("config set week.start sunday");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.standardError.find("warning:"), std::string::npos) << refused.standardError;
    // The refused set must leave the damaged bytes as they were.
    EXPECT_EQ(readFile(settingsFile()), "\x01garbage, not a property list");
}

}  // namespace
}  // namespace quib::cli
