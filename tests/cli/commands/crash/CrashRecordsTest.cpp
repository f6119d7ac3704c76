/*
 * Checks how a parsed crash log becomes a JSON record and a row of list cells, above all when
 * parts of the log are absent. Both forms are made from the same log and the same two flags,
 * offered and sent.
 */
#include "cli/commands/crash/CrashRecords.hpp"

#include <gtest/gtest.h>

#include "cli/commands/crash/CrashList.hpp"
#include "crash/CrashFixtures.hpp"

namespace quib::cli {
namespace {

TEST(CrashRecordsTest, TimesAreWrittenInUtcWhateverTheLogsZone) {
    const struct {
        const char* capture;
        const char* timestamp;
        Json time;
        const char* cell;
    } cases[] = {
        {"2024-01-15 23:30:00.9000 +0200", "2024-01-15 23:30:01.00 +0200", "2024-01-15T21:30:00Z",
         "2024-01-15 21:30 UTC"},
        {nullptr, "2024-01-15 00:10:00.00 -0130", "2024-01-15T01:40:00Z", "2024-01-15 01:40 UTC"},
        {"not a time", nullptr, nullptr, "unknown time"},
    };
    // The capture time wins over the header's timestamp: 23:30:00.9 at +0200 gives 21:30:00, not
    // the header's 21:30:01. With the timestamp alone, 00:10 at -0130 gives 01:40. An unreadable
    // time counts as none.
    for (const auto& c : cases) {
        Json header = quib::testing::crashHeader();
        Json body = quib::testing::crashBody();
        header.erase("timestamp");
        body.erase("captureTime");
        if (c.capture) body["captureTime"] = c.capture;
        if (c.timestamp) header["timestamp"] = c.timestamp;
        const CrashLog log = quib::testing::parsedLog(header, body);
        EXPECT_EQ(crashRecord(log, false, false)["time"], c.time) << c.cell;
        EXPECT_EQ(crashListCells({log, false, false})[1], c.cell);
    }
}

TEST(CrashRecordsTest, MarksAndVersionCells) {
    Json header = quib::testing::crashHeader();
    header.erase("app_version");
    const CrashLog noVersion = quib::testing::parsedLog(header, quib::testing::crashBody());
    // Cell 3 is the version and cell 5 the marks. A missing version leaves a question mark before
    // the build, while a missing build drops the brackets altogether.
    EXPECT_EQ(crashListCells({noVersion, true, true})[3], "? (120)");
    EXPECT_EQ(crashListCells({noVersion, true, true})[5], "offered, sent");
    header = quib::testing::crashHeader();
    header.erase("build_version");
    const CrashLog noBuild = quib::testing::parsedLog(header, quib::testing::crashBody());
    EXPECT_EQ(crashListCells({noBuild, true, false})[3], "1.2.0");
    EXPECT_EQ(crashListCells({noBuild, true, false})[5], "offered");
    EXPECT_EQ(crashListCells({noBuild, false, false})[5], "");
}

}  // namespace
}  // namespace quib::cli
