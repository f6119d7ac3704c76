// The fold after a command that wrote: when it runs, what the day's try records, and what
// stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "actionlog/ActionScope.hpp"
#include "cli/CommandFixture.hpp"
#include "database/Database.hpp"
#include "database/LogSwitchChecks.hpp"

namespace quib::cli {
namespace {

class CompactionStep : public testing::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The log's clock is the system's: the fold's day must be today's.
        now = systemNow();
    }

    // The run's writes land two days back, as if made then.
    void writeTwoDaysBack(const std::vector<std::string>& arguments) {
        Environment saved = environment;
        environment["QUIB_CLOCK_SKEW_SECONDS"] = "-172800";
        ok(arguments);
        environment = saved;
    }

    // The try row's day and heldBack; none without a row.
    std::optional<std::pair<std::string, std::optional<std::string>>> todaysTry() const {
        auto db = openDatabase();
        auto row = db->writer().queryRow("SELECT day, heldBack FROM log_compact_try WHERE id = 1");
        if (!row) return std::nullopt;
        return std::pair{row->text("day"), row->optionalText("heldBack")};
    }
    std::string today() const { return backupStamp(now).substr(0, 10); }
    std::int64_t count(const std::string& sql) const {
        return openDatabase()->writer().scalarInteger(sql);
    }
    std::size_t safetyCopies() const {
        std::size_t found = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("quib-before-compaction-") && name.ends_with(".sqlite")) ++found;
        }
        return found;
    }
};

TEST_F(CompactionStep, TheFirstWriteOfTheDayRecordsItsTryAndTheSecondTriesNothing) {
    writeTwoDaysBack({"company", "add", "Old"});
    using Try = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(todaysTry(), (Try{today(), "noActionSince"}));

    // Written today, this would fold: it is not tried again.
    ok({"company", "add", "New"});
    EXPECT_EQ(todaysTry(), (Try{today(), "noActionSince"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM log_snapshot"), 0);
}

TEST_F(CompactionStep, AReadingCommandNeverCompacts) {
    writeTwoDaysBack({"company", "add", "Old"});
    auto db = writable();
    db->writer().execute("DELETE FROM log_compact_try");
    db.reset();
    ok({"company", "list"});
    EXPECT_EQ(todaysTry(), std::nullopt);
}

TEST_F(CompactionStep, WhileTheLogSyncsThePassFoldsAndWithItOffTheCommandDoes) {
    std::filesystem::create_directories(root / "shared");
    ok({"config", "set", "logsync.folder", (root / "shared").string()});
    ok({"config", "set", "logsync.path", "folder"});
    ok({"config", "set", "logsync.enabled", "on"});
    writeTwoDaysBack({"company", "add", "Old"});
    EXPECT_EQ(todaysTry(), std::nullopt);
    const Json before = okJson({"company", "list"});

    ok({"config", "set", "logsync.enabled", "off"});
    ok({"company", "add", "New"});
    using Try = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(todaysTry(), (Try{today(), std::nullopt}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM log_snapshot"), 1);
    EXPECT_EQ(safetyCopies(), 1U);

    // The fold changed no row: the listing is the earlier one with the new company.
    const Json after = okJson({"company", "list"});
    ASSERT_TRUE(after.is_array());
    Json withoutNew = Json::array();
    for (const Json& company : after) {
        if (company.value("name", "") != "New") withoutNew.push_back(company);
    }
    EXPECT_EQ(withoutNew, before);
    EXPECT_EQ(after.size(), before.size() + 1);
}

// The real tool, as a user runs it twice on one day.
TEST_F(CompactionStep, TheToolFoldsAtMostOnceADay) {
    const auto tool = [&](const std::string& extra, const std::string& arguments) {
        std::string command = "env -i";
        for (const auto& [name, value] : environment) command += " " + name + "='" + value + "'";
        command += " " + extra + " " QUIB_CLI_BINARY " " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str());
    };
    ASSERT_EQ(tool("QUIB_CLOCK_SKEW_SECONDS=-172800", "company add Old"), 0);
    using Try = std::pair<std::string, std::optional<std::string>>;
    EXPECT_EQ(todaysTry(), (Try{today(), "noActionSince"}));
    ASSERT_EQ(tool("", "company add New"), 0);
    EXPECT_EQ(todaysTry(), (Try{today(), "noActionSince"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM log_snapshot"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM company"), 2);
}

}  // namespace
}  // namespace quib::cli
