/*
 * Writes crash logs below a temporary home folder and checks which of them the lookup lists, in
 * what order, and which files it opens on the way. Small helpers build logs that differ in
 * program, incident and capture time, and the tests place them under the folder that CrashLogs
 * derives from HOME. The environment or folder list is passed in, so the home folder of the user
 * running the tests plays no part. Logs have to be on disk before the lookup runs, and in the last
 * test also before the folder is watched.
 */
#include "crash/CrashLogs.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "crash/CrashFixtures.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

using testing::crashBody;
using testing::crashHeader;
using testing::crashText;

// The text is 36 characters long, so 40 bytes hold it with its terminator. The number is padded to
// twelve digits: 14 ends in 000000000014. With no letters in it, such an id reads the same in
// either case.
std::string incidentNumber(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// A log of the given program and incident, captured `second` seconds into 2024-01-15 UTC.
std::string logFor(const std::string& app, const std::string& incident, int second,
                   std::optional<std::string> bundle = std::nullopt) {
    Json header = crashHeader(incident);
    header["app_name"] = app;
    if (bundle) header["bundleID"] = *bundle;
    Json body = crashBody();
    char stamp[64];
    // Seconds past 59 carry into the minutes, so 95 is written as 00:01:35. This holds for values
    // below 3600.
    std::snprintf(stamp, sizeof stamp, "2024-01-15 00:%02d:%02d +0000", second / 60, second % 60);
    body["captureTime"] = stamp;
    return crashText(header, body);
}

std::vector<std::string> incidentsOf(const std::vector<CrashLog>& logs) {
    std::vector<std::string> ids;
    for (const auto& log : logs) ids.push_back(log.incident());
    return ids;
}

// Expected order by second: E at 95, 8 at 80, 2 at 20, then 14 and 1 both at 10, 11 at 5, and the
// undated 12 last. Incident 1 also has a retired copy at second 15; if that copy were the one
// listed, 1 would come before 14. The E twins differ in case alone, and the one in the main folder
// wins although the retired one is later.
TEST(CrashLogsTest, FindsEachIncidentOfThisProductOnceNewestFirst) {
    testing::TempFolder home;
    const auto reports = CrashLogs::reportsFolder(home.path());
    const auto retired = reports / "Retired";
    const std::string bundle(CrashLogs::defaultBundleID);
    struct Entry {
        const char* why;
        std::filesystem::path file;
        std::string text;
    };
    std::string undated = logFor("quib-cli", incidentNumber(12), 0);
    {
        Json header = crashHeader(incidentNumber(12));
        Json body = crashBody();
        // Both the captureTime in the body and the timestamp in the header have to go, so that the
        // log carries neither date. It is still listed, after the dated ones.
        body.erase("captureTime");
        header.erase("timestamp");
        undated = crashText(header, body);
    }
    Json foreign = crashHeader(incidentNumber(13));
    foreign["bug_type"] = "288";
    // Rows with incidents 3, 4, 5, 6, 7, 9, 10 and 13 must not be listed. A log of Quib needs the
    // matching bundle, while one of quib-cli is accepted without it, even in a file named
    // Quib-f.ips. The large row appends mostBytes spaces to a complete log, which puts it over the
    // limit whatever the log's own size.
    const Entry entries[] = {
        {"the tool", reports / "quib-cli-2024-01-15-000010.ips",
         logFor("quib-cli", incidentNumber(1), 10)},
        {"the app", reports / "Quib-2024-01-15-000020.ips",
         logFor("Quib", incidentNumber(2), 20, bundle)},
        {"the app with another bundle", reports / "Quib-b.ips",
         logFor("Quib", incidentNumber(3), 30, "com.other")},
        {"the app with no bundle", reports / "Quib-c.ips", logFor("Quib", incidentNumber(4), 40)},
        {"another program", reports / "Quib-d.ips", logFor("Other", incidentNumber(5), 50)},
        {"capital extension", reports / "quib-cli-e.IPS",
         logFor("quib-cli", incidentNumber(6), 60)},
        {"quib- without cli-", reports / "quib-x.ips", logFor("quib-cli", incidentNumber(7), 70)},
        {"the tool under the app's name", reports / "Quib-f.ips",
         logFor("quib-cli", incidentNumber(8), 80)},
        {"in a subfolder", reports / "sub" / "quib-cli-g.ips",
         logFor("quib-cli", incidentNumber(9), 90)},
        {"too large", reports / "quib-cli-h.ips",
         logFor("quib-cli", incidentNumber(10), 100) + std::string(CrashLog::mostBytes, ' ')},
        {"not a crash log", reports / "quib-cli-i.ips", crashText(foreign, crashBody())},
        {"the same incident, retired", retired / "quib-cli-a.ips",
         logFor("quib-cli", incidentNumber(1), 15)},
        {"retired only", retired / "quib-cli-b.ips", logFor("quib-cli", incidentNumber(11), 5)},
        {"undated", retired / "quib-cli-c.ips", undated},
        {"same time as the tool's", retired / "quib-cli-d.ips",
         logFor("quib-cli", incidentNumber(14), 10)},
        {"same incident in lower case", retired / "quib-cli-e.ips",
         logFor("quib-cli", "00000000-0000-4000-8000-00000000000e", 99)},
        {"upper-case twin", reports / "quib-cli-z.ips",
         logFor("quib-cli", "00000000-0000-4000-8000-00000000000E", 95)},
    };
    for (const auto& entry : entries) testing::writeText(entry.file, entry.text);
    // The link leads to the log of incident 1, so it can't add an id to the list. The url check
    // further down shows that the real file is listed and not the link.
    std::filesystem::create_symlink(reports / "quib-cli-2024-01-15-000010.ips",
                                    reports / "quib-cli-j.ips");

    const auto logs = CrashLogs::forEnvironment({{"HOME", home.path().string()}}).all();
    EXPECT_EQ(incidentsOf(logs),
              (std::vector<std::string>{"00000000-0000-4000-8000-00000000000E", incidentNumber(8),
                                        incidentNumber(2), incidentNumber(14), incidentNumber(1),
                                        incidentNumber(11), incidentNumber(12)}));
    // The copy in the diagnostic-reports folder is the one listed.
    const auto first = std::find_if(logs.begin(), logs.end(), [](const CrashLog& log) {
        return log.incident() == incidentNumber(1);
    });
    ASSERT_NE(first, logs.end());
    EXPECT_EQ(first->url, reports / "quib-cli-2024-01-15-000010.ips");
    EXPECT_EQ(logs.front().url, reports / "quib-cli-z.ips");
}

TEST(CrashLogsTest, MissingFoldersGiveNothing) {
    testing::TempFolder home;
    // An empty folder list and folders that don't exist both give an empty result instead of an
    // error.
    EXPECT_TRUE(CrashLogs({}, "com.dravilon.quib").all().empty());
    EXPECT_TRUE(CrashLogs::forEnvironment({{"HOME", home.path().string()}}).all().empty());
    const auto reports = CrashLogs::reportsFolder(home.path());
    // Now the main folder exists but Retired does not; the missing one must not hide the log in
    // the other.
    testing::writeText(reports / "quib-cli-a.ips", logFor("quib-cli", incidentNumber(1), 1));
    EXPECT_EQ(CrashLogs::forEnvironment({{"HOME", home.path().string()}}).all().size(), 1u);
}

TEST(CrashLogsTest, TheFoldersAreUnderTheHomeFolderWhateverTheVariableSays) {
    const Environment environment{{"HOME", "/home/al"}, {"QUIB_CRASH_LOGS", "/elsewhere"}};
    const auto logs = CrashLogs::forEnvironment(environment);
    // The order matters as well: the main folder stands before Retired, in line with its copy
    // winning when both hold an incident.
    EXPECT_EQ(logs.folders, (std::vector<std::filesystem::path>{
                                "/home/al/Library/Logs/DiagnosticReports",
                                "/home/al/Library/Logs/DiagnosticReports/Retired"}));
    EXPECT_EQ(logs.bundleID, "com.dravilon.quib");
    EXPECT_EQ(CrashLogs::forEnvironment(environment, "com.test").bundleID, "com.test");
    EXPECT_EQ(CrashLogs::folderVariable, "QUIB_CRASH_LOGS");
}

TEST(CrashLogsTest, OpensNoFileOfAnotherProgram) {
    testing::TempFolder home;
    const auto reports = CrashLogs::reportsFolder(home.path());
    testing::writeText(reports / "quib-cli-a.ips", logFor("quib-cli", incidentNumber(1), 1));
    // The ids run from 100 to 499, clear of incident 1, and the file names start with neither
    // quib-cli- nor Quib-.
    for (int i = 0; i < 400; ++i) {
        testing::writeText(reports / ("Other-" + std::to_string(i) + ".ips"),
                           logFor("Other", incidentNumber(100 + i), 1));
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch starts after the files are written, since writing them opens them too and would
    // fill the list.
    ASSERT_GE(::inotify_add_watch(watch, reports.c_str(), IN_OPEN), 0);
    const auto logs = CrashLogs::forEnvironment({{"HOME", home.path().string()}}).all();
    EXPECT_EQ(logs.size(), 1u);
    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        // The descriptor is non-blocking, so read returns -1 once the queue is empty and the loop
        // ends instead of hanging.
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Opening the watched folder itself gives an event without a name, which is skipped
            // here.
            if (event->len > 0) opened.emplace_back(event->name);
            // The length of an event includes the padding after its name, so the step is the fixed
            // part plus len, not the length of the string.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(opened, std::vector<std::string>{"quib-cli-a.ips"});
}

}  // namespace
}  // namespace quib
