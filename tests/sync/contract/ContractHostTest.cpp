// The launcher end to end: the host program run with only the environment a test gives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "support/Files.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib::ContractHostTest {
namespace {

namespace fs = std::filesystem;

// code stays -1 when the host could not be started or did not exit by itself, for example when a
// signal ended it. No expected code is negative, so such a run fails its test.
struct Ran {
    int code = -1;
    std::string out;
    std::string err;
};

class ContractHostTest : public ::testing::Test {
protected:
    // Holds the home, the store file and the captured output of one test, and is removed with all
    // of it afterwards.
    fs::path folder;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quib-host-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
        // folder is set from it only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Starts the host, waits for its end and returns its exit code and output. HOME is the test's
    // folder, so a report path of ~/report.json ends up there.
    Ran run(std::vector<std::string> environment) {
        environment.push_back("HOME=" + folder.string());
        // The sanitizers' settings of the test run carry over.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            // getenv gives null for a variable that is not set, and such a name is left out.
            if (const char* value = std::getenv(name))
                environment.push_back(std::string(name) + "=" + value);
        }
        // Built only once environment is complete: a later push_back could move the strings and
        // leave these pointers dangling.
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        // posix_spawn finds the end of the list by this null pointer.
        envp.push_back(nullptr);
        const std::string outFile = (folder / "out.txt").string();
        const std::string errFile = (folder / "err.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is standard output and 2 standard error. O_TRUNC clears what an earlier run
        // of the same test left, as the case table runs the host several times in one folder.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // A copy, since argv takes pointers to non-const characters.
        std::string program = QUIB_CONTRACT_HOST;
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        // posix_spawn returns its error number, with 0 for success; pid has no meaning otherwise.
        const int spawned =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Ran ran;
        if (spawned != 0) return ran;
        int status = 0;
        // The output files are complete only once the host has ended, so the wait comes before
        // reading them.
        waitpid(pid, &status, 0);
        ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ran.out = readFile(outFile);
        ran.err = readFile(errFile);
        return ran;
    }
};

TEST_F(ContractHostTest, AContractRunOverAFileStoreExitsZeroWithAReportThatReadsBack) {
    const auto ran =
        run({"QUIB_ICLOUD_SIGNED=1", "QUIB_TEST_CLOUD_STORE=" + (folder / "store.sqlite").string(),
             "QUIB_CLOUDKIT_CONTRACT=~/report.json"});
    // The host's error text is printed with a wrong code, since the code alone says little.
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(ran.out.starts_with("Contract in QuibContract-"));
    EXPECT_TRUE(
        ran.out.ends_with("Report written to " + (folder / "report.json").string() + ".\n"));
    const auto report = CloudContract::Report::fromJson(readFile(folder / "report.json"));
    EXPECT_TRUE(report.passed);
    EXPECT_EQ(report.results.size(), 12u);
}

// The cases share one folder and run in order. A missing signature gives 3, dropping a zone the
// new store never had gives 0, and asking for both jobs gives 2, even though that case is not
// signed either.
TEST_F(ContractHostTest, WithoutAStoreOrAJobTheHostSaysSo) {
    struct Case {
        std::vector<std::string> environment;
        int code;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"QUIB_CLOUDKIT_CONTRACT=~/report.json"},
         3,
         "",
         "iCloud cannot be reached: this build is not signed for iCloud.\n"},
        {{"QUIB_CLOUDKIT_DROP_ZONE=QuibActions-test-x", "QUIB_ICLOUD_SIGNED=1",
          "QUIB_TEST_CLOUD_STORE=" + (folder / "store.sqlite").string()},
         0,
         "The zone QuibActions-test-x was already gone.\n",
         ""},
        {{"QUIB_CLOUDKIT_DROP_ZONE=QuibActions", "QUIB_CLOUDKIT_CONTRACT=x"},
         2,
         "",
         "Set QUIB_CLOUDKIT_CONTRACT or QUIB_CLOUDKIT_DROP_ZONE, not both: nothing was done.\n"},
        {{}, 0, "nothing asked\n", ""},
    };
    for (const auto& c : cases) {
        const auto ran = run(c.environment);
        EXPECT_EQ(ran.code, c.code) << ran.err;
        EXPECT_EQ(ran.out, c.out);
        EXPECT_EQ(ran.err, c.err);
    }
    // The first case asked for this very report; without a store none may be written.
    EXPECT_FALSE(fs::exists(folder / "report.json"));
}

}  // namespace
}  // namespace quib::ContractHostTest
