// The real binary on Macs sharing a folder whose key folders a tool gives back an older date,
// as tools that copy a folder's date with its contents leave it: `touch -d` with the date the
// folder had before its newest batch came, and two copies of the folder kept in step by
// `rsync -a` run both ways, as a home-made sync does. A Mac that had listed the folder under
// that date took it for unchanged and never received the other Mac's newest work. Each Mac's
// clock is set a few seconds on for each of its passes through the faketime library, as passes
// some seconds apart run, so that every listing is one a later pass may trust; skipped where
// the library (or rsync) is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "cli/SharedFolderFixture.hpp"
#include "cli/ToolRun.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

bool succeeds(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command prints, without its last line's end.
std::string printedBy(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class LogSyncDatePutBack : public SharedFolderMacsTest {
protected:
    LogSyncDatePutBack() : SharedFolderMacsTest(2, Clocks::apart) {}

    // One pass of the Mac, its clock four seconds past its pass before.
    std::string pass(const Environment& mac) {
        int& seconds = clocks_[mac.at("QUIB_DATA_DIR")];
        seconds += 4;
        return ok(quib::testing::withFakeClock(mac, "+" + std::to_string(seconds) + "s"),
                  "logsync now");
    }

    // The key folder the Mac writes its batches into, below `folder`.
    fs::path keyFolderOf(const Environment& mac, const fs::path& folder) const {
        std::ifstream in(fs::path(mac.at("QUIB_DATA_DIR")) / "device-key");
        std::string key;
        in >> key;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return folder / key;
    }

    std::multiset<std::string> notesOn(const Environment& mac) const {
        std::multiset<std::string> notes;
        for (const Json& entry : okJson(mac, "entry list --from 2024-03-01 --to 2024-03-31")) {
            notes.insert(entry.at("note").get<std::string>());
        }
        return notes;
    }

    void addEntry(const Environment& mac, int day, const std::string& note) const {
        ok(mac, "entry add -p Web --start '2024-03-0" + std::to_string(day) +
                    " 09:00' --duration 30m -n '" + note + "'");
    }

    void expectSettled(const Environment& mac) const {
        const Json status = okJson(mac, "logsync status");
        EXPECT_TRUE(status.at("behind").empty()) << status.dump();
        EXPECT_TRUE(status.at("missing").empty()) << status.dump();
        EXPECT_EQ(status.at("toSend"), 0) << status.dump();
        EXPECT_EQ(status.at("waiting"), 0) << status.dump();
    }

private:
    std::map<std::string, int> clocks_;
};

// The steps as a user met them: A has B's entry from two passes four seconds apart; B adds
// another and sends it; the date B's key folder had before is put back. A's next pass receives
// the entry, where every pass of A used to say it received nothing and its status named
// nothing missing.
TEST_F(LogSyncDatePutBack, AKeyFolderWhoseDateWasPutBackIsReadAtTheNextPass) {
    joinFirst({"Acme"});
    if (HasFatalFailure()) return;
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    configure(macB);
    const std::string joined = pass(macB);
    ASSERT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
    ok(macA, "project add Web -c Acme");
    pass(macA);
    pass(macB);

    addEntry(macB, 1, "first");
    pass(macB);
    pass(macA);
    EXPECT_EQ(pass(macA), "Received 0 actions; sent 0 in 0 files.\n");
    ASSERT_EQ(notesOn(macA), (std::multiset<std::string>{"first"}));
    const fs::path keyFolder = keyFolderOf(macB, shared);
    ASSERT_TRUE(fs::is_directory(keyFolder)) << keyFolder;
    const std::string date = printedBy("stat -c %y '" + keyFolder.string() + "'");
    ASSERT_FALSE(date.empty());

    addEntry(macB, 2, "second");
    EXPECT_EQ(pass(macB), "Received 0 actions; sent 1 in 1 file.\n");
    ASSERT_NE(printedBy("stat -c %y '" + keyFolder.string() + "'"), date);
    ASSERT_TRUE(succeeds("touch -d '" + date + "' '" + keyFolder.string() + "'"));
    EXPECT_EQ(pass(macA), "Received 1 action; sent 0 in 0 files.\n");
    EXPECT_EQ(notesOn(macA), (std::multiset<std::string>{"first", "second"}));
    EXPECT_EQ(pass(macA), "Received 0 actions; sent 0 in 0 files.\n");
    expectSettled(macA);
}

// Each Mac on its own copy of the folder, the two copies kept in step by `rsync -a` run both
// ways between passes, as a home-made sync does: each run gives a key folder the date of the
// other copy's, the date it had before its newest batches came. Both Macs end with every entry.
TEST_F(LogSyncDatePutBack, TwoCopiesKeptByRsyncBothWaysGetEveryEntry) {
    if (!succeeds("rsync --version")) GTEST_SKIP() << "rsync is not installed";
    const fs::path copyA = shared;
    const fs::path copyB = root / "copy-of-b";
    fs::create_directories(copyB);
    const auto keepInStep = [&] {
        ASSERT_TRUE(succeeds("rsync -a '" + copyA.string() + "/' '" + copyB.string() + "/'"));
        ASSERT_TRUE(succeeds("rsync -a '" + copyB.string() + "/' '" + copyA.string() + "/'"));
    };
    joinFirst({"Acme"});
    if (HasFatalFailure()) return;
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    ok(macA, "project add Web -c Acme");
    pass(macA);
    keepInStep();
    ok(macB, "config set logsync.path folder");
    ok(macB, "config set logsync.folder '" + copyB.string() + "'");
    ok(macB, "config set logsync.enabled on");
    const std::string joined = pass(macB);
    ASSERT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;

    std::multiset<std::string> all;
    for (int day = 1; day <= 3; ++day) {
        for (const auto& [mac, name] : {std::pair{&macA, "A"}, std::pair{&macB, "B"}}) {
            const std::string note = name + std::to_string(day);
            addEntry(*mac, day, note);
            all.insert(note);
            pass(*mac);
            keepInStep();
            pass(macA);
            pass(macB);
            keepInStep();
        }
    }
    for (int round = 0; round < 2; ++round) {
        pass(macA);
        pass(macB);
        keepInStep();
    }
    EXPECT_EQ(notesOn(macA), all);
    EXPECT_EQ(notesOn(macB), all);
    expectSettled(macA);
    expectSettled(macB);
}

}  // namespace
}  // namespace quib::cli::testing
