// The process entry: what the real binary makes of TZ before anything reads a zone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "cli/CommandFixture.hpp"
#include "database/Database.hpp"
#include "settings/AppDefaults.hpp"

namespace quib::cli {
namespace {

class MainTest : public testing::CommandTest {
protected:
    struct Outcome {
        int status = -1;
        std::string standardOutput;
        std::string standardError;
    };

    // Runs the binary with this fixture's environment only, and TZ as given.
    Outcome binary(const std::string& tz, const std::string& arguments) const {
        std::string command = "env -i";
        for (const auto& [name, value] : environment) command += " " + name + "='" + value + "'";
        command += " TZ='" + tz + "' " QUIB_CLI_BINARY " " + arguments + " 2>'" +
                   (root / "stderr").string() + "'";
        Outcome outcome;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return outcome;
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) {
            outcome.standardOutput += buffer.data();
        }
        outcome.status = WEXITSTATUS(pclose(pipe));
        std::FILE* error = std::fopen((root / "stderr").c_str(), "r");
        if (error) {
            while (std::fgets(buffer.data(), buffer.size(), error)) {
                outcome.standardError += buffer.data();
            }
            std::fclose(error);
        }
        return outcome;
    }

    std::set<std::string> recordedZones() const {
        std::set<std::string> found;
        for (const Row& row : openDatabase()->writer().query(
                 "SELECT DISTINCT COALESCE(startZone, '(none)') AS zone FROM time_entry"))
            found.insert(row.text("zone"));
        return found;
    }
};

TEST_F(MainTest, ATZGivenAsAZoneinfoPathIsAdoptedUnderItsRealName) {
    const Outcome seeded = binary("/usr/share/zoneinfo/Asia/Tokyo", "seed-sample-data");
    EXPECT_EQ(seeded.status, 0) << seeded.standardError;
    EXPECT_EQ(seeded.standardError, "");
    // Days were cut in Tokyo's zone and every entry recorded it.
    EXPECT_EQ(recordedZones(), std::set<std::string>{"Asia/Tokyo"});

    std::filesystem::remove_all(dataDir);
    EXPECT_EQ(binary(":asia/tokyo", "seed-sample-data").status, 0);
    EXPECT_EQ(recordedZones(), std::set<std::string>{"Asia/Tokyo"});
}

TEST_F(MainTest, ATZThatNamesNoZoneIsReportedFirstUnlessDaysFollowANamedZone) {
    const Outcome unknown = binary("Nowhere/Atlantis", "data path");
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.standardOutput, dataDir.string() + "\n");
    const std::string lead =
        "TZ=Nowhere/Atlantis names no time zone Quib knows; days are cut in this Mac's (";
    EXPECT_EQ(unknown.standardError.rfind(lead, 0), 0u) << unknown.standardError;
    // One line, before anything the command says.
    const auto end = unknown.standardError.find(").\n");
    ASSERT_NE(end, std::string::npos) << unknown.standardError;
    EXPECT_EQ(unknown.standardError.substr(end + 3),
              "No database there yet: the app, or quib-cli company add, makes quib.sqlite on "
              "first use.\n");

    // Entries made under it record no zone: the one they run in is not the one TZ names.
    EXPECT_EQ(binary("Nowhere/Atlantis", "seed-sample-data").status, 0);
    EXPECT_EQ(recordedZones(), std::set<std::string>{"(none)"});

    // A known zone, `config` first, or a stored days' zone: not a word.
    EXPECT_EQ(binary("Europe/Paris", "data path").standardError.find("TZ="), std::string::npos);
    EXPECT_EQ(binary("Nowhere/Atlantis", "config get week.start").standardError, "");
    AppDefaults::sharedStore(environment).setString("dayTimeZone", "Europe/Berlin");
    EXPECT_EQ(binary("Nowhere/Atlantis", "data path").standardError.find("TZ="), std::string::npos);
}

}  // namespace
}  // namespace quib::cli
