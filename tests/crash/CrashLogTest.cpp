/*
 * Checks how CrashLog reads a log. Text goes through fromData and files through contentsOf, and
 * both give nothing instead of a partial log when the input is refused. On a parsed log the tests
 * change single keys of the fixture and look at what each accessor returns. The rest covers time:
 * stamps parsed to seconds and nanoseconds, written back as UTC with four decimals, and converted
 * to and from millisecond instants.
 */
#include "crash/CrashLog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "crash/CrashFixtures.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

using testing::crashBody;
using testing::crashHeader;
using testing::crashText;
using testing::parsedLog;

// Returns the optional as it is, so a test can expect a refusal; parsedLog would throw.
std::optional<CrashLog> fromText(const std::string& text) {
    return CrashLog::fromData(text, "/x/quib-cli-1.ips");
}

// A valid log padded to exactly `size` bytes.
std::string logOfSize(std::size_t size) {
    Json body = crashBody();
    // The empty pad is measured first, so that its key, quotes and layout are already counted in
    // the bare text.
    body["pad"] = "";
    const std::string bare = crashText(crashHeader(), body);
    // An 'x' needs no escape, so each one adds exactly one byte. The size must be at least that of
    // the bare text, since the subtraction is unsigned and would wrap.
    body["pad"] = std::string(size - bare.size(), 'x');
    std::string text = crashText(crashHeader(), body);
    EXPECT_EQ(text.size(), size);
    return text;
}

TEST(CrashLogTest, TheSizeLimitIsTwoMebibytes) {
    // The limit itself is still accepted and one byte more is refused, both for text and, below,
    // for files.
    EXPECT_TRUE(fromText(logOfSize(CrashLog::mostBytes)));
    EXPECT_FALSE(fromText(logOfSize(CrashLog::mostBytes + 1)));
    testing::TempFolder folder;
    testing::writeText(folder / "quib-cli-a.ips", logOfSize(CrashLog::mostBytes));
    testing::writeText(folder / "quib-cli-b.ips", logOfSize(CrashLog::mostBytes + 1));
    EXPECT_TRUE(CrashLog::contentsOf(folder / "quib-cli-a.ips"));
    EXPECT_FALSE(CrashLog::contentsOf(folder / "quib-cli-b.ips"));
    // A missing file gives nothing; it does not throw.
    EXPECT_FALSE(CrashLog::contentsOf(folder / "quib-cli-missing.ips"));
}

TEST(CrashLogTest, MalformedFilesGiveNoLog) {
    const std::string header = writeJson(crashHeader());
    const std::string body = writeJson(crashBody());
    // The header is valid and the brackets balance, so only the nesting of 200 arrays can be the
    // reason for the refusal.
    std::string deep = "{\"bug_type\":\"309\",\"incident_id\":\"" +
                       std::string(testing::kIncident) + "\"}\n{\"a\":" + std::string(200, '[') +
                       std::string(200, ']') + "}";
    struct Case {
        const char* what;
        std::string text;
        bool read;
    };
    // Each row spoils one thing in the valid pair of the first row, so a wrong result names the
    // rule that broke.
    const Case cases[] = {
        {"whole", header + "\n" + body, true},
        {"no line feed", header + body, false},
        {"nothing after the line feed", header + "\n", false},
        {"header an array", "[" + header + "]\n" + body, false},
        {"body an array", header + "\n[" + body + "]", false},
        {"body not JSON", header + "\n{\"a\":", false},
        {"trailing bytes", header + "\n" + body + "x", false},
        {"nested past the parser's depth", deep, false},
    };
    for (const auto& c : cases) EXPECT_EQ(fromText(c.text).has_value(), c.read) << c.what;
}

TEST(CrashLogTest, BugTypeAndIncidentForms) {
    struct Case {
        const char* what;
        Json bugType;
        Json incident;
        bool read;
        std::string shownIncident;
    };
    // The bug type may be the text or the number 309. The incident has to be a text in hyphenated
    // UUID form; lower case is accepted and given back in upper case.
    const Case cases[] = {
        {"text 309", "309", "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3", true,
         "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"},
        {"number 309", 309, testing::kIncident, true, testing::kIncident},
        {"number 288", 288, testing::kIncident, false, ""},
        {"text 288", "288", testing::kIncident, false, ""},
        {"no bug type", nullptr, testing::kIncident, false, ""},
        {"a word for an incident", "309", "crash", false, ""},
        {"a UUID without hyphens", "309", "0A1B2C3D4E5F4A6B8C7D8E9FA0B1C2D3", false, ""},
        {"an incident that is a number", "309", 12, false, ""},
    };
    for (const auto& c : cases) {
        Json header = crashHeader();
        // A null in the table means the key is missing, not that it holds null.
        if (c.bugType.is_null()) {
            header.erase("bug_type");
        } else {
            header["bug_type"] = c.bugType;
        }
        header["incident_id"] = c.incident;
        const auto log = fromText(crashText(header, crashBody()));
        // Stops the test on a mismatch, so the accessors below run only on a log that was
        // expected.
        ASSERT_EQ(log.has_value(), c.read) << c.what;
        if (log) {
            EXPECT_EQ(log->incident(), c.shownIncident) << c.what;
            // Also holds for the row whose header had the number: the accessor always gives text.
            EXPECT_EQ(log->bugType(), "309") << c.what;
        }
    }
}

TEST(CrashLogTest, MembersComeFromTheirKeys) {
    const CrashLog log = parsedLog(crashHeader(), crashBody());
    EXPECT_EQ(log.url, "/x/quib-cli-1.ips");
    EXPECT_EQ(log.appName(), "quib-cli");
    // The fixture has no bundleID key, which gives nothing, while the empty one further down stays
    // an empty text.
    EXPECT_EQ(log.bundleID(), std::nullopt);
    EXPECT_EQ(log.version(), "1.2.0");
    EXPECT_EQ(log.build(), "120");
    EXPECT_EQ(log.pid(), 4242);
    EXPECT_EQ(log.model(), "Mac14,2");
    EXPECT_EQ(log.exception(), "EXC_BAD_ACCESS (SIGSEGV)");
    // The fixture's stamp is at +0100, so 10:23:40 becomes 09:23:40 in UTC.
    EXPECT_EQ(CrashLog::utcText(*log.procLaunch()), "2024-01-15 09:23:40.0000 +0000");

    Json header = crashHeader();
    // Empty values are not treated alike. An empty version or model counts as absent, an empty
    // bundleID is kept, and a missing app name reads as an empty text. Values of the wrong type, a
    // number for the build or a text for the pid, count as absent.
    header["app_version"] = "";
    header["build_version"] = 12;
    header["bundleID"] = "";
    header.erase("app_name");
    Json body = crashBody();
    body["pid"] = "4242";
    body["modelCode"] = "";
    const CrashLog bare = parsedLog(header, body);
    EXPECT_EQ(bare.appName(), "");
    EXPECT_EQ(bare.bundleID(), "");
    EXPECT_EQ(bare.version(), std::nullopt);
    EXPECT_EQ(bare.build(), std::nullopt);
    EXPECT_EQ(bare.pid(), std::nullopt);
    EXPECT_EQ(bare.model(), std::nullopt);
}

TEST(CrashLogTest, SystemVersionForms) {
    // Only the exact prefix "macOS " is cut off, so "Mac OS X 10.15" stays whole. The prefix alone
    // leaves an empty text, which still counts as a value, unlike an empty or numeric entry.
    const std::pair<Json, std::optional<std::string>> cases[] = {
        {"macOS 14.2.1 (23C71)", "14.2.1 (23C71)"},
        {"Mac OS X 10.15", "Mac OS X 10.15"},
        {"macOS ", ""},
        {"", std::nullopt},
        {14, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        Json header = crashHeader();
        header["os_version"] = value;
        EXPECT_EQ(parsedLog(header, crashBody()).osVersion(), expected) << value;
    }
}

TEST(CrashLogTest, ExceptionForms) {
    // The type is required. The signal is added in parentheses only when it is not empty, and an
    // exception that is plain text instead of an object gives nothing.
    const std::pair<Json, std::optional<std::string>> cases[] = {
        {{{"type", "EXC_CRASH"}, {"signal", "SIGABRT"}}, "EXC_CRASH (SIGABRT)"},
        {{{"type", "EXC_CRASH"}}, "EXC_CRASH"},
        {{{"type", "EXC_CRASH"}, {"signal", ""}}, "EXC_CRASH"},
        {{{"type", ""}, {"signal", "SIGABRT"}}, std::nullopt},
        {"EXC_CRASH", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        Json body = crashBody();
        body["exception"] = value;
        EXPECT_EQ(parsedLog(crashHeader(), body).exception(), expected) << value;
    }
}

TEST(CrashLogTest, TimeFallsBackToTheHeadersStamp) {
    Json body = crashBody();
    // The half second shows that the body's captureTime is used, not the header's stamp.
    EXPECT_EQ(CrashLog::utcText(*parsedLog(crashHeader(), body).time()),
              "2024-01-15 09:23:45.5000 +0000");
    // An unreadable captureTime counts like a missing one, so the header's stamp of 45.00 is used.
    body["captureTime"] = "yesterday";
    EXPECT_EQ(CrashLog::utcText(*parsedLog(crashHeader(), body).time()),
              "2024-01-15 09:23:45.0000 +0000");
    Json header = crashHeader();
    header.erase("timestamp");
    // The body still holds the unreadable time here, so neither source is left.
    EXPECT_EQ(parsedLog(header, body).time(), std::nullopt);
}

TEST(CrashLogTest, StampsParseExactlyThePattern) {
    struct Case {
        const char* text;
        std::optional<std::string> utc;
    };
    // The fraction is optional but takes one to nine digits, and the signed offset is required.
    // Offsets reach 18 hours either way, and their minutes are not held to 59: +0199 is 159
    // minutes, so 10:23:45 becomes 07:44:45. Dates have to exist, so 29 February passes in 2024
    // and not in 2023. Blanks before or after the stamp are refused.
    const Case cases[] = {
        {"2024-01-15 10:23:45.00 +0100", "2024-01-15 09:23:45.0000 +0000"},
        {"2024-01-15 10:23:45 -0800", "2024-01-15 18:23:45.0000 +0000"},
        {"2024-02-30 10:00:00 +0000", std::nullopt},
        {"2024-01-15 10:23:45.1234567890 +0000", std::nullopt},
        {"2024-01-15 10:23:45.123456789 +0000", "2024-01-15 10:23:45.1235 +0000"},
        {"2024-01-15 10:23:45 +0199", "2024-01-15 07:44:45.0000 +0000"},
        {"2024-01-15 10:23:45.5 +0000", "2024-01-15 10:23:45.5000 +0000"},
        {"2024-01-15 10:23:45.0012 +0000", "2024-01-15 10:23:45.0012 +0000"},
        {"2024-02-29 00:00:00 +0000", "2024-02-29 00:00:00.0000 +0000"},
        {"2023-02-29 00:00:00 +0000", std::nullopt},
        {"2024-01-15 10:23:45 +1800", "2024-01-14 16:23:45.0000 +0000"},
        {"2024-01-15 10:23:45 +1801", std::nullopt},
        {"2024-01-15 10:23:45 -1800", "2024-01-16 04:23:45.0000 +0000"},
        {"2024-01-15 10:23:45", std::nullopt},
        {"2024-01-15T10:23:45 +0000", std::nullopt},
        {"2024-01-15 10:23 +0000", std::nullopt},
        {"2024-01-15 24:00:00 +0000", std::nullopt},
        {"2024-01-15 10:60:00 +0000", std::nullopt},
        {"2024-01-15 10:00:60 +0000", std::nullopt},
        {"2024-13-01 10:00:00 +0000", std::nullopt},
        {"2024-01-15 10:23:45. +0000", std::nullopt},
        {"2024-01-15 10:23:45 +0000 ", std::nullopt},
        {" 2024-01-15 10:23:45 +0000", std::nullopt},
        {"2024-01-15 10:23:45 0000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto moment = CrashLog::date(c.text);
        EXPECT_EQ(moment ? std::optional(CrashLog::utcText(*moment)) : std::nullopt, c.utc)
            << c.text;
    }
    // Parsing keeps all nine digits; rounding to four happens only in utcText.
    EXPECT_EQ(CrashLog::date("2024-01-15 10:23:45.123456789 +0000")->nanoseconds, 123456789);
    // Leading zeros keep their place: .0012 seconds is 1200000 nanoseconds, not 12.
    EXPECT_EQ(CrashLog::date("2024-01-15 10:23:45.0012 +0000")->nanoseconds, 1'200'000);
}

TEST(CrashLogTest, UtcTextRoundsWithoutCarrying) {
    EXPECT_EQ(CrashLog::utcText({0, 0}), "1970-01-01 00:00:00.0000 +0000");
    // .99996 would round up to a whole second; the text stops at .9999 so that the second never
    // changes.
    EXPECT_EQ(CrashLog::utcText({41, 999'960'000}), "1970-01-01 00:00:41.9999 +0000");
    // A half in the fifth decimal rounds up: .12345 becomes .1235.
    EXPECT_EQ(CrashLog::utcText({41, 123'450'000}), "1970-01-01 00:00:41.1235 +0000");
    // Nanoseconds count forward from the second even before 1970, so -2 and a half billion means
    // 1.5 seconds before the epoch.
    EXPECT_EQ(CrashLog::utcText({-2, 500'000'000}), "1969-12-31 23:59:58.5000 +0000");
    // Besides an ordinary moment, these are the first second of year 1 and the last of year 9999,
    // the ends of four-digit years.
    for (const CrashTime moment :
         {CrashTime{1'705'310'625, 123'456'789}, CrashTime{-62'135'596'800, 1},
          CrashTime{253'402'300'799, 999'999'999}}) {
        const auto back = CrashLog::date(CrashLog::utcText(moment));
        ASSERT_TRUE(back) << CrashLog::utcText(moment);
        // The seconds are subtracted before multiplying, because the largest value times a billion
        // would not fit in 64 bits.
        const std::int64_t difference = (back->seconds - moment.seconds) * 1'000'000'000 +
                                        (back->nanoseconds - moment.nanoseconds);
        // 100000 nanoseconds is one unit of the fourth decimal. The last moment comes closest to
        // it: .999999999 is written as .9999, a loss of 99999.
        EXPECT_LE(std::abs(difference), 100'000) << CrashLog::utcText(moment);
    }
}

TEST(CrashLogTest, TimesBecomeInstantsTowardThePast) {
    // Nanoseconds below a millisecond are dropped, so 5.999999999 seconds gives 5999 and not 6000.
    EXPECT_EQ(CrashTime({5, 999'999'999}).toInstant().time_since_epoch().count(), 5999);
    EXPECT_EQ(CrashTime({-1, 500'000'000}).toInstant().time_since_epoch().count(), -500);
    // One millisecond before the epoch is second -1 plus 999 milliseconds, so the nanoseconds stay
    // positive.
    EXPECT_EQ(CrashTime::fromInstant(Instant(Milliseconds(-1))), (CrashTime{-1, 999'000'000}));
    // The earliest time has to land exactly on the smallest instant, without overflowing on the
    // way.
    EXPECT_EQ(CrashTime::earliest().toInstant(), Instant::min());
}

TEST(CrashLogTest, OnlyARegularFileIsRead) {
    testing::TempFolder folder;
    const auto real = folder / "real.ips";
    testing::writeText(real, crashText(crashHeader(), crashBody()));
    // Proves that the content is good, so the link to this same file below is refused for being a
    // link.
    ASSERT_TRUE(CrashLog::contentsOf(real));
    std::filesystem::create_symlink(real, folder / "quib-cli-link.ips");
    std::filesystem::create_directory(folder / "quib-cli-folder.ips");
    const auto fifo = folder / "quib-cli-fifo.ips";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(CrashLog::contentsOf(folder / "quib-cli-link.ips"));
    EXPECT_FALSE(CrashLog::contentsOf(folder / "quib-cli-folder.ips"));
    // No writer ever opens the FIFO: a reader that opened it for reading would wait forever.
    EXPECT_FALSE(CrashLog::contentsOf(fifo));
}

}  // namespace
}  // namespace quib
