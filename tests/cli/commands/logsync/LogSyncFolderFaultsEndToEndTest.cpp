// The real binary on two data folders sharing one folder, each machine with its own home,
// settings folder and data folder, through what a shared folder does to them: it looks empty
// while it is not mounted or not synced yet and then comes back, and one machine starts
// several passes at once. Only the first machine's join goes through `run`, whose clock can
// step past the minute a first machine waits for; it runs an hour behind, so that nothing it
// writes is ahead of the other machine's clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/SharedFolderFixture.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

class LogSyncFolderFaults : public SharedFolderMacsTest {
protected:
    LogSyncFolderFaults() : SharedFolderMacsTest(2) {}

    // Mac A adds its companies and joins the empty folder as its first Mac; B joins it.
    void joinBoth(const std::vector<std::string>& companies) {
        joinFirst(companies);
        if (::testing::Test::HasFatalFailure()) return;
        configure(macs[1]);
        const std::string second = ok(macs[1], "logsync now");
        ASSERT_EQ(second.rfind("Joined the folder: ", 0), 0u) << second;
    }

    std::set<std::string> companiesOn(const Environment& mac) const {
        std::set<std::string> names;
        for (const Json& company : okJson(mac, "company list")) {
            names.insert(company.at("name").get<std::string>());
        }
        return names;
    }

    // Every name below the folder, relative to it.
    std::set<std::string> everythingIn(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            names.insert(fs::relative(entry.path(), folder).string());
        }
        return names;
    }

    // The Mac's environment with the shared folder's file-system calls failing by `faults`
    // (the fault shim's rules), as a read-only share or a full disk fails them.
    Environment withFaults(const Environment& mac, const std::string& faults) const {
        Environment failing = mac;
        failing["LD_PRELOAD"] = QUIB_FAULT_SHIM;
        failing["QUIB_FAULT_ROOT"] = shared.string();
        failing["QUIB_FAULT"] = faults;
        return failing;
    }

    std::string keyOf(const Environment& mac) const {
        for (const Json& machine : okJson(mac, "machine list")) {
            if (machine.at("here").get<bool>()) return machine.at("key").get<std::string>();
        }
        ADD_FAILURE() << "no machine here";
        return {};
    }

    // The real tool started as `on` starts it, not waited for; its output goes to files
    // beside the folder. Its process id.
    pid_t start(const Environment& mac, const std::string& arguments) const {
        std::string command = "exec env -i";
        for (const auto& [name, value] : mac) command += " " + name + "='" + value + "'";
        command += " " QUIB_CLI_BINARY " " + arguments + " </dev/null >'" +
                   (root / "started.out").string() + "' 2>'" + (root / "started.err").string() +
                   "'";
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr,
                                         const_cast<char* const*>(argv), environ);
        EXPECT_EQ(failed, 0);
        return failed == 0 ? pid : -1;
    }

    // Several runs of the tool at once, each with its own standard error.
    std::vector<Ran> together(const std::vector<std::pair<Environment, std::string>>& runs) const {
        std::vector<std::future<Ran>> running;
        for (std::size_t at = 0; at < runs.size(); ++at) {
            running.push_back(std::async(std::launch::async, [this, &runs, at] {
                return quib::testing::runTool(runs[at].first, runs[at].second,
                                              root / ("stderr-" + std::to_string(at)));
            }));
        }
        std::vector<Ran> ran;
        for (auto& run : running) ran.push_back(run.get());
        return ran;
    }

    static bool hasLine(const std::string& text, const std::string& line) {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }

    static std::string actions(std::int64_t count) {
        return std::to_string(count) + (count == 1 ? " action" : " actions");
    }
    // What a pass says it sent, once it said it received `received`; -1 when it says
    // otherwise.
    static std::int64_t sentBy(const std::string& output, std::int64_t received) {
        const std::string start = "Received " + actions(received) + "; sent ";
        EXPECT_EQ(output.rfind(start, 0), 0u) << output;
        if (output.rfind(start, 0) != 0) return -1;
        return std::stoll(output.substr(start.size()));
    }

};

TEST_F(LogSyncFolderFaults, AnEmptiedFolderStopsTheJoinedMacsUntilTheRealOneIsBack) {
    joinBoth({"Acme"});
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    EXPECT_EQ(ok(macA, "logsync now"), "Received 0 actions; sent 0 in 0 files.\n");
    const std::set<std::string> before = everythingIn(shared);

    // The share is not mounted: its mount point is there and empty.
    const fs::path real = root / "shared.real";
    fs::rename(shared, real);
    fs::create_directories(shared);

    const std::string sentence =
        "The sync folder cannot be reached: " + shared.string() +
        " holds no quib-path.json; it may not be mounted or synced yet. To start the folder "
        "afresh on purpose, run `quib-cli logsync leave` and sync again.";
    for (const auto& [mac, company] : {std::pair{macA, "After A"}, std::pair{macB, "After B"}}) {
        ok(mac, "company add '" + std::string(company) + "'");
        const Ran pass = on(mac, "logsync now");
        EXPECT_EQ(pass.status, 3);
        EXPECT_EQ(pass.standardError, "error: " + sentence + "\n");
        EXPECT_TRUE(pass.standardOutput.empty()) << pass.standardOutput;
        // Nothing was written into the empty folder, not even a probe.
        EXPECT_TRUE(fs::is_empty(shared));

        const Json status = okJson(mac, "logsync status");
        EXPECT_EQ(status.at("lastError"), sentence);
        const std::string text = ok(mac, "logsync status");
        EXPECT_NE(text.find("Last error: " + sentence + "\n"), std::string::npos) << text;
    }
    // The share is back, as it was.
    fs::remove_all(shared);
    fs::rename(real, shared);
    EXPECT_EQ(everythingIn(shared), before);

    // One more pass on each Mac sends what each did meanwhile; A's next one takes B's.
    const std::int64_t fromA = sentBy(ok(macA, "logsync now"), 0);
    EXPECT_GT(fromA, 0);
    const std::int64_t fromB = sentBy(ok(macB, "logsync now"), fromA);
    EXPECT_GT(fromB, 0);
    EXPECT_EQ(ok(macA, "logsync now"), "Received " + actions(fromB) + "; sent 0 in 0 files.\n");

    const std::set<std::string> all{"Acme", "After A", "After B"};
    for (const Environment& mac : macs) {
        EXPECT_EQ(companiesOn(mac), all);
        const Json status = okJson(mac, "logsync status");
        EXPECT_TRUE(status.at("behind").empty()) << status.dump();
        EXPECT_TRUE(status.at("lastError").is_null()) << status.dump();
    }
}

TEST_F(LogSyncFolderFaults, TheStatusOfAJoinedMacSaysTheFolderLooksEmptyBeforeAnyPass) {
    joinBoth({"Acme"});
    const Environment& macA = macs[0];
    const fs::path real = root / "shared.real";
    fs::rename(shared, real);
    fs::create_directories(shared);

    const Json status = okJson(macA, "logsync status");
    EXPECT_EQ(status.at("lastError"),
              "The sync folder cannot be reached: " + shared.string() +
                  " holds no quib-path.json; it may not be mounted or synced yet. To start the "
                  "folder afresh on purpose, run `quib-cli logsync leave` and sync again.");
    EXPECT_TRUE(fs::is_empty(shared));

    // Starting afresh on purpose: leave, and the next sync waits to be the folder's first
    // Mac, as on any empty folder.
    ok(macA, "config set logsync.enabled off");
    ok(macA, "logsync leave --yes");
    ok(macA, "config set logsync.enabled on");
    EXPECT_EQ(ok(macA, "logsync now"),
              "Waiting to join: the folder is empty; run again in a minute to be its first "
              "Mac.\n");
}

// A claim of A's emptied in place, its key folder keeping its date: A's next pass gives the
// claim back from its log and sends on, B's takes A's work, and the other Mac's emptied claim
// marks nobody behind.
TEST_F(LogSyncFolderFaults, AnEmptiedClaimIsGivenBackByItsMacAndNobodyIsBehind) {
    joinBoth({"Acme"});
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    const auto keyOf = [&](const Environment& mac) {
        for (const Json& machine : okJson(mac, "machine list")) {
            if (machine.at("here").get<bool>()) return machine.at("key").get<std::string>();
        }
        ADD_FAILURE() << "no machine here";
        return std::string();
    };
    const auto firstClaimOf = [&](const Environment& mac) {
        std::set<fs::path> claims;
        for (const auto& entry : fs::directory_iterator(shared / keyOf(mac))) {
            if (entry.path().extension() == ".claim") claims.insert(entry.path());
        }
        return claims.empty() ? fs::path() : *claims.begin();
    };
    const fs::path claimOfA = firstClaimOf(macA);
    ASSERT_FALSE(claimOfA.empty());
    std::string claimText;
    {
        std::ifstream in(claimOfA, std::ios::binary);
        claimText.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::resize_file(claimOfA, 0);
    ok(macA, "company add 'After A'");
    ok(macB, "company add 'After B'");

    const std::string mended = ok(macA, "logsync now");
    EXPECT_NE(mended.find("Moved 1 unreadable file of this Mac's aside."), std::string::npos)
        << mended;
    {
        std::ifstream in(claimOfA, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), claimText);
    }
    ok(macB, "logsync now");
    ok(macA, "logsync now");

    // B's claim emptied: A passes it over and stays as it is; B gives it back.
    const fs::path claimOfB = firstClaimOf(macB);
    ASSERT_FALSE(claimOfB.empty());
    fs::resize_file(claimOfB, 0);
    ok(macA, "logsync now");
    EXPECT_TRUE(okJson(macA, "logsync status").at("behind").empty());
    ok(macB, "logsync now");
    ok(macA, "logsync now");

    const std::set<std::string> all{"Acme", "After A", "After B"};
    for (const Environment& mac : macs) {
        EXPECT_EQ(companiesOn(mac), all);
        const Json status = okJson(mac, "logsync status");
        EXPECT_TRUE(status.at("behind").empty()) << status.dump();
        EXPECT_TRUE(status.at("unverified").empty()) << status.dump();
        EXPECT_TRUE(status.at("skipped").empty()) << status.dump();
        EXPECT_EQ(status.at("toSend"), 0) << status.dump();
    }
}

// A Mac forgotten on another one goes on sending, and the others refuse what it sends: its
// own pass says so, as its status does, and its exit code stays that of a pass that ran.
TEST_F(LogSyncFolderFaults, AForgottenMacsPassSaysItWasForgottenAndWhere) {
    joinBoth({"Acme"});
    const Environment& macA = macs[0];
    const Environment& laptop = macs[1];
    ok(macA, "machine rename here Desk");
    ok(laptop, "machine rename here Laptop");
    for (const Environment* mac : {&macA, &laptop, &macA}) ok(*mac, "logsync now");
    ok(macA, "machine forget Laptop -y");
    ok(macA, "logsync now");

    ok(laptop, "company add Globex");
    const std::string sentence =
        "This Mac was forgotten on Desk. What you do here stays here until it rejoins. "
        "(quib-cli machine rejoin)";
    const Ran pass = on(laptop, "logsync now");
    EXPECT_EQ(pass.status, 0) << pass.standardError;
    // What it wrote to the folder no other Mac takes: it is said to stay here, not sent.
    EXPECT_EQ(pass.standardOutput,
              "Received 1 action; 2 new actions stay here.\n" + sentence + "\n");
    ok(laptop, "company add Initech");
    const Json json = okJson(laptop, "logsync now");
    EXPECT_EQ(json.at("needsRejoin"), "forgotten") << json.dump();
    EXPECT_EQ(json.at("forgottenBy"), "Desk") << json.dump();
    EXPECT_EQ(json.at("staysHere"), 2) << json.dump();
    EXPECT_EQ(json.at("sent"), 2) << json.dump();
    EXPECT_NE(ok(laptop, "logsync status").find("\n" + sentence + "\n"), std::string::npos);

    // Desk never takes the forgotten Mac's work, and its own passes say nothing of it.
    const std::string desk = ok(macA, "logsync now");
    EXPECT_EQ(desk.find("forgotten"), std::string::npos) << desk;
    EXPECT_FALSE(okJson(macA, "logsync now").contains("needsRejoin"));
    EXPECT_EQ(companiesOn(macA), (std::set<std::string>{"Acme"}));
}

// A share that became read-only: the pass still reads it and takes in the other Mac's work,
// and says that the folder could not be written to and what it took in; never that the
// folder cannot be reached. Once the share is writable again the work goes out.
TEST_F(LogSyncFolderFaults, AReadOnlyShareIsToldAsNotWritableWithWhatThePassReceived) {
    joinBoth({"Acme"});
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    ok(macA, "company add 'After A'");
    const std::int64_t fromA = sentBy(ok(macA, "logsync now"), 0);
    ASSERT_GT(fromA, 0);
    ok(macB, "company add 'After B'");

    const std::string sentence =
        "The sync folder could not be written to: " + shared.string() + " (Read-only file system).";
    const Ran pass =
        on(withFaults(macB, "create,mkdir,rename,unlink,openw:1+:EROFS"), "logsync now");
    EXPECT_EQ(pass.status, 3);
    EXPECT_EQ(pass.standardError,
              "error: " + sentence + " Received " + actions(fromA) + "; sent 0 in 0 files.\n");
    EXPECT_TRUE(pass.standardOutput.empty()) << pass.standardOutput;
    EXPECT_EQ(companiesOn(macB), (std::set<std::string>{"Acme", "After A", "After B"}));
    const std::string status = ok(macB, "logsync status");
    EXPECT_TRUE(hasLine(status, "Last error: " + sentence)) << status;
    EXPECT_EQ(status.find("cannot be reached"), std::string::npos) << status;

    EXPECT_GT(sentBy(ok(macB, "logsync now"), 0), 0);
    ok(macA, "logsync now");
    for (const Environment& mac : macs) {
        EXPECT_EQ(companiesOn(mac), (std::set<std::string>{"Acme", "After A", "After B"}));
        const Json json = okJson(mac, "logsync status");
        EXPECT_TRUE(json.at("behind").empty()) << json.dump();
        EXPECT_EQ(json.at("toSend"), 0) << json.dump();
        EXPECT_TRUE(json.at("lastError").is_null()) << json.dump();
    }
}

// A disk that fills between a claim and its batch: the pass names the folder, not a
// temporary file; the other Mac reads the claim as waiting for its batch and advises no
// forget, and the claim's own Mac tells it as its own next sync's to finish.
TEST_F(LogSyncFolderFaults, AClaimWaitingForSpaceIsToldAsWaitingForItsBatch) {
    joinBoth({"Acme"});
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    ok(macA, "machine rename here Desk");
    ok(macA, "logsync now");
    ok(macB, "logsync now");
    ok(macA, "company add Later");

    // The claim's bytes are written, the batch's are not.
    const Ran full = on(withFaults(macA, "write:2+:ENOSPC"), "logsync now");
    EXPECT_EQ(full.status, 3);
    EXPECT_EQ(full.standardError,
              "error: The sync folder could not be written to: " + shared.string() +
                  " (No space left on device). Received 0 actions; sent 0 in 0 files.\n");
    std::set<std::string> claims;
    for (const auto& entry : fs::directory_iterator(shared / keyOf(macA))) {
        if (entry.path().extension() == ".claim") claims.insert(entry.path().filename());
    }
    ASSERT_FALSE(claims.empty());
    const std::string id = keyOf(macA) + "/" + *claims.rbegin();

    ok(macB, "logsync now");
    const std::string other = ok(macB, "logsync status");
    const std::string seq = std::to_string(std::stoll(claims.rbegin()->substr(0, 19)));
    EXPECT_TRUE(hasLine(other, id + " waits for its batch from Desk: the sync client has not "
                                    "delivered it yet, so Desk's work from its action " +
                                    seq + " on waits too."))
        << other;
    EXPECT_EQ(other.find("forget"), std::string::npos) << other;

    // Still full at the claim's own Mac's next pass.
    EXPECT_EQ(on(withFaults(macA, "write:1+:ENOSPC"), "logsync now").status, 3);
    const std::string own = ok(macA, "logsync status");
    EXPECT_TRUE(hasLine(own, id + " is this Mac's claim, waiting for its batch: the next sync "
                                  "sends it."))
        << own;
    EXPECT_EQ(own.find("forget"), std::string::npos) << own;

    // Space again: the batch follows its claim and every Mac holds the work.
    EXPECT_GT(sentBy(ok(macA, "logsync now"), 0), 0);
    ok(macB, "logsync now");
    for (const Environment& mac : macs) {
        EXPECT_EQ(companiesOn(mac), (std::set<std::string>{"Acme", "Later"}));
        const Json json = okJson(mac, "logsync status");
        EXPECT_TRUE(json.at("behind").empty()) << json.dump();
        EXPECT_EQ(json.at("toSend"), 0) << json.dump();
    }
}

// A share that takes files but can neither rename one without replacing another nor link
// (exFAT or FAT, also through FUSE): a Mac's first pass is told that Quib cannot sync
// through it, and so is its status, and it leaves nothing in the folder; a Mac that had
// proved the folder before is told the same once it sends. Never that the folder could not
// be written to.
TEST_F(LogSyncFolderFaults, AShareThatCannotRefuseATakenNameIsRefusedForWhatItIs) {
    joinFirst({"Acme"});
    if (::testing::Test::HasFatalFailure()) return;
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    const std::string faults = "norepl:1+:EINVAL;link:1+:EPERM";
    const std::string refusal =
        "Quib cannot sync through this folder: it can replace a file another Mac has just "
        "written, so two Macs could each keep their own. A Dropbox or OneDrive folder, or an "
        "SMB or NFS share, works.";
    const std::set<std::string> before = everythingIn(shared);

    configure(macB);
    for (int pass = 0; pass < 2; ++pass) {
        const Ran ran = on(withFaults(macB, faults), "logsync now");
        EXPECT_EQ(ran.status, 3);
        EXPECT_EQ(ran.standardError, "error: " + refusal + "\n");
        EXPECT_TRUE(ran.standardOutput.empty()) << ran.standardOutput;
        // No probe, temporary or key folder of B's stays behind.
        EXPECT_EQ(everythingIn(shared), before);
    }
    const Ran json = on(withFaults(macB, faults), "logsync now --json");
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(parseJson(json.standardError), (Json{{"code", 3}, {"error", refusal}}));
    EXPECT_EQ(okJson(macB, "logsync status").at("lastError"), refusal);
    const std::string status = ok(macB, "logsync status");
    EXPECT_TRUE(hasLine(status, "Last error: " + refusal)) << status;
    EXPECT_EQ(status.find("could not be written"), std::string::npos) << status;
    // A folder refused for what it is is never promised a join.
    EXPECT_TRUE(hasLine(status,
                        "Not joined: the last sync refused its folder; the last error "
                        "says why."))
        << status;
    EXPECT_EQ(status.find("the first sync joins"), std::string::npos) << status;
    EXPECT_TRUE(companiesOn(macB).empty());

    ok(macA, "company add Later");
    const Ran send = on(withFaults(macA, faults), "logsync now");
    EXPECT_EQ(send.status, 3);
    EXPECT_EQ(send.standardError, "error: " + refusal + "\n");
    EXPECT_EQ(everythingIn(shared), before);

    // On a share that can, both go on as if nothing had happened.
    EXPECT_GT(sentBy(ok(macA, "logsync now"), 0), 0);
    const std::string joined = ok(macB, "logsync now");
    EXPECT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
    EXPECT_EQ(companiesOn(macB), (std::set<std::string>{"Acme", "Later"}));
    EXPECT_TRUE(okJson(macB, "logsync status").at("lastError").is_null());
}

// A pass of A's that stopped midway (Ctrl-Z, a signal, a folder that does not answer) holds
// the pass lock for as long as it stays stopped. A's next passes, and a leave, wait for it a
// few seconds only, then say which process holds it and what to do, as a write waiting for
// the database's lock does; once it goes on, everything does.
TEST_F(LogSyncFolderFaults, APassBehindAStoppedPassGivesUpNamingIt) {
    joinFirst({"Acme"});
    if (::testing::Test::HasFatalFailure()) return;
    const Environment& macA = macs[0];
    ok(macA, "company add Later");
    // It stops itself as it first reads the folder's path file, the lock in hand.
    const pid_t stopped = start(withFaults(macA, "openr:1:STOP:quib-path"), "logsync now");
    ASSERT_GT(stopped, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(stopped, &status, WUNTRACED), stopped);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the pass ended instead of stopping";

    const std::string process = std::to_string(stopped);
    const std::string sentence =
        "Another sync pass of this Mac (process " + process +
        ") has held logsync.lock for more than 5 seconds: it may still be working, be stopped, "
        "or wait on a folder that does not answer. Let it finish, resume it (fg, or kill -CONT " +
        process + ") or end it (kill " + process + "), then try again.";
    const std::vector<Ran> waited = together({{macA, "logsync now"}, {macA, "logsync now -j"}});
    EXPECT_EQ(waited[0].status, 3);
    EXPECT_EQ(waited[0].standardError, "error: " + sentence + "\n");
    EXPECT_TRUE(waited[0].standardOutput.empty()) << waited[0].standardOutput;
    EXPECT_EQ(waited[1].status, 3);
    EXPECT_EQ(parseJson(waited[1].standardError), (Json{{"code", 3}, {"error", sentence}}));
    EXPECT_TRUE(waited[1].standardOutput.empty()) << waited[1].standardOutput;

    ok(macA, "config set logsync.enabled off");
    const Ran leave = on(macA, "logsync leave --yes");
    EXPECT_EQ(leave.status, 3);
    EXPECT_EQ(leave.standardError, "error: " + sentence + "\n");
    EXPECT_TRUE(okJson(macA, "logsync status").at("joined").get<bool>());
    // The waits stored nothing of their own: the status tells of no failure.
    EXPECT_TRUE(okJson(macA, "logsync status").at("lastError").is_null());
    ok(macA, "config set logsync.enabled on");

    ASSERT_EQ(::kill(stopped, SIGCONT), 0);
    ASSERT_EQ(::waitpid(stopped, &status, 0), stopped);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ok(macA, "logsync now"), "Received 0 actions; sent 0 in 0 files.\n");
    configure(macs[1]);
    ok(macs[1], "logsync now");
    EXPECT_EQ(companiesOn(macs[1]), (std::set<std::string>{"Acme", "Later"}));
}

// Three passes started together on one machine: one sends, and the others find it sent.
TEST_F(LogSyncFolderFaults, PassesStartedTogetherOnOneMachineEachReportWhatItDid) {
    joinBoth({"Acme"});
    const Environment& macB = macs[1];
    for (const std::string name : {"One", "Two", "Three", "Four", "Five"}) {
        ok(macB, "company add " + name);
    }

    // Each waits for one signal, so that the three start within a moment of one another.
    const fs::path go = root / "go";
    std::vector<FILE*> pipes;
    for (int at = 0; at < 3; ++at) {
        std::string command = "while [ ! -e '" + go.string() + "' ]; do :; done; env -i";
        for (const auto& [name, value] : macB) command += " " + name + "='" + value + "'";
        command += " " QUIB_CLI_BINARY " logsync now </dev/null 2>&1";
        pipes.push_back(::popen(command.c_str(), "r"));
        ASSERT_NE(pipes.back(), nullptr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    std::ofstream{go} << "go";
    std::multiset<std::string> outputs;
    for (FILE* pipe : pipes) {
        std::string output;
        std::array<char, 4096> buffer{};
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            output.append(buffer.data(), n);
        }
        EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0) << output;
        outputs.insert(output);
    }
    const std::string nothing = "Received 0 actions; sent 0 in 0 files.\n";
    EXPECT_EQ(outputs.count(nothing), 2u);
    std::int64_t sent = 0;
    for (const std::string& output : outputs) {
        if (output == nothing) continue;
        sent = sentBy(output, 0);
        EXPECT_EQ(output, "Received 0 actions; sent " + std::to_string(sent) + " in 1 file.\n");
    }
    EXPECT_GT(sent, 0);
    EXPECT_EQ(ok(macs[0], "logsync now"), "Received " + actions(sent) + "; sent 0 in 0 files.\n");
    EXPECT_EQ(companiesOn(macs[0]), companiesOn(macB));
    EXPECT_EQ(companiesOn(macB).size(), 6u);
}

}  // namespace
}  // namespace quib::cli::testing
