/*
 * Crashes real child processes to check the log that CrashLogWriter leaves. crashInChild forks,
 * installs the writer for a temporary home and runs a crashing function, then the parent reads the
 * child's signal and looks at the files. The first test follows a log from there through CrashLogs
 * to a composed report, and others give the writer a home it cannot use or links in its way. In
 * each of those cases the child still has to die by its own signal.
 */
#include "platform/CrashLogWriter.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "crash/CrashFixtures.hpp"
#include "crash/CrashLogs.hpp"
#include "crash/CrashReport.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

// Writing to a page mapped without any access raises SIGSEGV, and volatile keeps the store from
// being optimised away. If the mapping fails, the child exits normally, so the expected signal is
// missing and the test fails.
void faultOnAGuardPage() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::_Exit(5);
    *static_cast<volatile int*>(page) = 1;
}

void abortNow() {
    std::abort();
}

struct ChildEnd {
    pid_t pid;
    int signal;  // 0 when it exited instead
};

// Installs the writer in a child with `home` and crashes it.
ChildEnd crashInChild(const std::filesystem::path& home, void (*crash)()) {
    // The handlers are installed only in the child, so the test process keeps its own.
    const pid_t child = ::fork();
    if (child == 0) {
        // Keeps the deliberate crash from leaving a core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // Exit codes 3 and 4 mean that the install failed or that the crash did not happen; both
        // end as signal 0. _Exit skips the exit handlers copied from the test process.
        if (!CrashLogWriter::install(home, "1.0.0", "104")) std::_Exit(3);
        crash();
        std::_Exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // WTERMSIG means something only when a signal ended the child, so the status is tested first.
    return {child, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list and no exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.push_back(entry.path());
    }
    return files;
}

mode_t modeOf(const std::filesystem::path& path) {
    // Zeroed first, so a path that cannot be read gives mode 0 and fails the comparisons. lstat
    // looks at a link itself, and the mask drops the file type.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(CrashLogWriterTest, ACrashLeavesALogTheReaderLists) {
    struct Case {
        void (*crash)();
        int signal;
        const char* exception;
    };
    const Case cases[] = {
        {faultOnAGuardPage, SIGSEGV, "EXC_BAD_ACCESS (SIGSEGV)"},
        {abortNow, SIGABRT, "EXC_CRASH (SIGABRT)"},
    };
    for (const auto& c : cases) {
        testing::TempFolder home;
        // A second of margin on each side allows for rounding and for the coarser steps of the
        // recorded time.
        const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
        const ChildEnd end = crashInChild(home.path(), c.crash);
        const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
        EXPECT_EQ(end.signal, c.signal) << c.exception;
        const auto reports = CrashLogs::reportsFolder(home.path());
        // The home starts empty, so the writer made these folders itself, open to their owner
        // only.
        EXPECT_EQ(modeOf(home / "Library"), 0700u);
        EXPECT_EQ(modeOf(reports), 0700u);
        const auto files = filesIn(reports);
        // Stops here unless there is exactly one file, since files[0] is used below.
        ASSERT_EQ(files.size(), 1u) << c.exception;
        EXPECT_TRUE(files[0].filename().string().starts_with("quib-cli-"));
        EXPECT_EQ(files[0].extension(), ".ips");
        EXPECT_EQ(modeOf(files[0]), 0600u);

        // Finds the log again through the reader's own search under HOME, not by the path already
        // known.
        const auto logs = CrashLogs::forEnvironment({{"HOME", home.path().string()}}).all();
        ASSERT_EQ(logs.size(), 1u) << c.exception;
        const CrashLog& log = logs[0];
        EXPECT_EQ(log.appName(), "quib-cli");
        EXPECT_EQ(log.version(), "1.0.0");
        EXPECT_EQ(log.build(), "104");
        // The pid ties the log to this child.
        EXPECT_EQ(log.pid(), end.pid);
        EXPECT_EQ(log.exception(), c.exception);
        ASSERT_TRUE(log.time());
        EXPECT_GE(log.time()->toInstant(), toInstant(before));
        EXPECT_LE(log.time()->toInstant(), toInstant(after));
        ASSERT_TRUE(log.procLaunch());
        EXPECT_LE(*log.procLaunch(), *log.time());
        EXPECT_TRUE(CrashLog::isUuidText(log.incident()));
        ASSERT_TRUE(log.body["threads"].is_array());
        // Only the thread that crashed is recorded.
        ASSERT_EQ(log.body["threads"].size(), 1u);
        EXPECT_EQ(log.body["threads"][0]["triggered"], true);
        EXPECT_FALSE(log.body["threads"][0]["frames"].empty());

        const auto report =
            CrashReport::compose(&log, "", "", CrashRedaction(home.path().string(), {}),
                                 {"1.0.0", "104", "Linux", "unknown"}, "salt");
        // The facts passed in name the system, while the app and exception on this line come from
        // the log, which shows that the report used it.
        EXPECT_NE(report.text.find(std::string(", quib-cli, ") + c.exception + "\n"),
                  std::string::npos);
    }
}

TEST(CrashLogWriterTest, AHomeThatIsAFileGetsNoLog) {
    testing::TempFolder folder;
    testing::writeText(folder / "home", "a file");
    // SIGSEGV and not 0 means that install still succeeded and that failing to write a log did not
    // hide the crash.
    EXPECT_EQ(crashInChild(folder / "home", faultOnAGuardPage).signal, SIGSEGV);
    // The one file is "home" itself.
    EXPECT_EQ(filesIn(folder.path()).size(), 1u);
}

// Writes the second in UTC as the log names have it; second 0 gives 1970-01-01-000000.
std::string fileStamp(std::time_t seconds) {
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &utc);
    return text;
}

TEST(CrashLogWriterTest, PlantedLinksAreNotFollowed) {
    testing::TempFolder folder;
    const auto home = folder / "home";
    const auto reports = CrashLogs::reportsFolder(home);
    std::filesystem::create_directories(reports);
    const auto target = folder / "target";
    const std::time_t now = std::time(nullptr);
    // The second of the crash is not known beforehand, so links are planted for seven names, from
    // one second ago to five seconds ahead.
    for (std::time_t second = now - 1; second <= now + 5; ++second) {
        std::filesystem::create_symlink(target,
                                        reports / ("quib-cli-" + fileStamp(second) + ".ips"));
    }
    EXPECT_EQ(crashInChild(home, faultOnAGuardPage).signal, SIGSEGV);
    // The links dangle, so a writer that followed one would have created the target.
    EXPECT_FALSE(std::filesystem::exists(target));
    std::size_t logs = 0;
    for (const auto& file : filesIn(reports)) {
        if (std::filesystem::is_symlink(file)) continue;
        ++logs;
        // The plain name was taken by a link, so the log has to carry the suffix -1. If the crash
        // came after the planted seconds, the plain name would be free and this would fail.
        EXPECT_TRUE(file.filename().string().ends_with("-1.ips")) << file;
    }
    EXPECT_EQ(logs, 1u);

    // A link in place of a folder on the way leads nowhere either.
    const auto elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const auto otherHome = folder / "other";
    std::filesystem::create_directories(otherHome / "Library");
    // This time the link stands for a folder on the path, so a writer that followed it would put
    // its log in elsewhere.
    std::filesystem::create_directory_symlink(elsewhere, otherHome / "Library" / "Logs");
    EXPECT_EQ(crashInChild(otherHome, faultOnAGuardPage).signal, SIGSEGV);
    EXPECT_TRUE(filesIn(elsewhere).empty());
}

TEST(CrashLogWriterTest, SignalsAndTheirExceptionTypes) {
    EXPECT_STREQ(CrashLogWriter::exceptionType(SIGSEGV), "EXC_BAD_ACCESS");
    EXPECT_STREQ(CrashLogWriter::exceptionType(SIGBUS), "EXC_BAD_ACCESS");
    EXPECT_STREQ(CrashLogWriter::exceptionType(SIGABRT), "EXC_CRASH");
    EXPECT_STREQ(CrashLogWriter::signalName(SIGBUS), "SIGBUS");
    // A signal without a type gives an empty text, not null. EXPECT_STREQ compares characters, not
    // addresses.
    EXPECT_STREQ(CrashLogWriter::exceptionType(SIGTERM), "");
}

}  // namespace
}  // namespace quib
