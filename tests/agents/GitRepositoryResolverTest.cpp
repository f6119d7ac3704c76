/*
 * Checks which key and name GitRepositoryResolver gives a folder, using real repositories that
 * /usr/bin/git makes in a temporary folder. The expected order is: a usable origin remote gives
 * the key, otherwise the main working tree's path does, and outside a repository the folder
 * itself. A missing or hanging git must lead to that last answer too, within the time limit.
 */
#include "agents/GitRepositoryResolver.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "settings/TempFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class GitRepositoryResolverTest : public ::testing::Test {
protected:
    // HOME points into the temporary folder and the system configuration is switched off, so the
    // machine's own git settings cannot alter the result. ASSERT_EQ returns from this helper
    // alone; the calling test runs on, already marked as failed.
    void git(const std::string& arguments) const {
        const std::string line = "HOME='" + folder.path().string() +
                                 "' GIT_CONFIG_NOSYSTEM=1 /usr/bin/git " + arguments +
                                 " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    void makeRepository(const fs::path& at) const {
        fs::create_directories(at);
        git("init -q '" + at.string() + "'");
        // The identity is passed with -c because the empty HOME has none to offer. The commit
        // gives "worktree add -b" a starting point for its new branch.
        git("-C '" + at.string() + "' -c user.name=t -c user.email=t@t commit -q --allow-empty -m one");
    }
    // git prefers GIT_DIR to searching upwards from the folder, so the remote-based keys come out
    // right only if the resolver keeps this value from taking effect.
    GitRepositoryResolver resolver(double timeout = 2.0) const {
        return GitRepositoryResolver("/usr/bin/git", timeout,
                                     {{"HOME", folder.path().string()}, {"PATH", "/usr/bin:/bin"},
                                      {"GIT_DIR", "/nonexistent"}});
    }

    TempFolder folder;
};

TEST_F(GitRepositoryResolverTest, ClonesOfOneRemoteShareAKey) {
    makeRepository(folder / "a");
    makeRepository(folder / "b");
    // The two spellings of one remote must meet in one key: user, scheme and ".git" go, and the
    // key is in lower case while the name keeps "Repo". Adding a remote just records it, so no
    // network is needed.
    git("-C '" + (folder / "a").string() + "' remote add origin git@codehost:Owner/Repo.git");
    git("-C '" + (folder / "b").string() + "' remote add origin https://codehost/Owner/Repo.git");
    fs::create_directories(folder / "a" / "src");
    const RepositoryIdentity expected("codehost/owner/repo", "Repo");
    EXPECT_EQ(resolver().identity((folder / "a" / "src").string()), expected);
    EXPECT_EQ(resolver().identity((folder / "b").string()), expected);
}

TEST_F(GitRepositoryResolverTest, WithoutARemoteTheMainWorkingTreeNamesIt) {
    makeRepository(folder / "main");
    git("-C '" + (folder / "main").string() + "' worktree add -q '" + (folder / "linked").string() +
        "' -b side");
    const RepositoryIdentity expected((folder / "main").string(), "main");
    EXPECT_EQ(resolver().identity((folder / "main").string()), expected);
    // A linked working tree takes the main tree's path and name, so work in either counts as one
    // repository.
    EXPECT_EQ(resolver().identity((folder / "linked").string()), expected);
}

TEST_F(GitRepositoryResolverTest, AnUnusableRemoteFallsBackToThePath) {
    makeRepository(folder / "r");
    // A plain path has no host to build a key from, so it is treated like having no remote.
    git("-C '" + (folder / "r").string() + "' remote add origin /srv/git/r.git");
    EXPECT_EQ(resolver().identity((folder / "r").string()),
              RepositoryIdentity((folder / "r").string(), "r"));
}

TEST_F(GitRepositoryResolverTest, AFolderOutsideAnyRepositoryAndALinkToIt) {
    fs::create_directories(folder / "plain");
    fs::create_symlink(folder / "plain", folder / "link");
    const RepositoryIdentity expected((folder / "plain").string(), "plain");
    EXPECT_EQ(resolver().identity((folder / "plain").string()), expected);
    // The link is resolved to its target, so both ways in give one key. The next check shows this
    // holds even when git cannot be started.
    EXPECT_EQ(resolver().identity((folder / "link").string()), expected);
    EXPECT_EQ(GitRepositoryResolver("/nonexistent/git", 2.0).identity((folder / "link").string()),
              expected);
}

TEST_F(GitRepositoryResolverTest, AHungGitIsEndedAndLeavesNothingBehind) {
    fs::create_directories(folder / "plain");
    const fs::path fake = folder / "git";
    const fs::path pids = folder / "pids";
    // An ignored signal stays ignored across exec, so sleep disregards TERM as well and takes a
    // KILL to end. exec also keeps the process id, so the number recorded is that of the sleeping
    // process.
    std::ofstream(fake) << "#!/bin/sh\ntrap '' TERM\necho $$ >> '" << pids.string()
                        << "'\nexec sleep 30\n";
    fs::permissions(fake, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    const RepositoryIdentity found =
        GitRepositoryResolver(fake.string(), 1.0).identity((folder / "plain").string());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(found, RepositoryIdentity((folder / "plain").string(), "plain"));
    // Two runs of 1.0 s each give about 2 s. The lower bound leaves some slack for timers, and the
    // upper one is far below the 30 s that sleep would take.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    std::ifstream in(pids);
    int runs = 0;
    for (pid_t group = 0; in >> group; ++runs) {
        // Signal 0 is not delivered and just tests for existence; the negative number addresses
        // the whole process group. ESRCH means that nobody is left in it.
        EXPECT_NE(::kill(-group, 0), 0);
        EXPECT_EQ(errno, ESRCH);
    }
    // Guards the loop above, which would pass without checking anything if the script had never
    // written its id.
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace quib
