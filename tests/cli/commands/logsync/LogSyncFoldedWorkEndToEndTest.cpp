// The real binary on Macs sharing one folder after one of them folded the log, the days set
// through the faketime library: what the status says of a snapshot's files, which are no
// Mac's, and of work a snapshot folded and a prune took from the folder, which no sync client
// still owes. Skipped where the library is not installed (scripts/install-deps installs it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/SharedFolderFixture.hpp"
#include "cli/ToolRun.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

class LogSyncFoldedWork : public SharedFolderMacsTest {
protected:
    LogSyncFoldedWork() : SharedFolderMacsTest(3, Clocks::apart) {}

    Environment daysOn(const Environment& mac, int days) const {
        return quib::testing::withFakeClock(mac, "+" + std::to_string(days) + "d");
    }

    // The desk starts the folder and the others join it; those named go by their names.
    void join(const std::vector<std::string>& names) {
        joinFirst({"Acme"});
        if (HasFatalFailure()) return;
        for (std::size_t i = 1; i < macs.size(); ++i) {
            configure(macs[i]);
            ok(macs[i], "logsync now");
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            ok(macs[i], "machine rename here " + names[i]);
            ok(macs[i], "logsync now");
        }
        for (std::size_t i = 0; i < names.size(); ++i) ok(macs[i], "logsync now");
    }

    // This Mac's machine key.
    std::string keyOf(const Environment& mac) const {
        for (const Json& machine : okJson(mac, "machine list")) {
            if (machine.value("here", false)) return machine.at("key").get<std::string>();
        }
        ADD_FAILURE() << "no machine is here";
        return "";
    }

    // A day on, the Macs that write work each write again and sync, which lets the log fold
    // at the day's midnight. The snapshot's maker (the lowest key) goes last: a pass looks at
    // a fold once a day. It folds and sends the snapshot before any other Mac syncs again.
    // Which Mac that is.
    std::size_t foldADayOn(std::vector<std::size_t> writing) {
        std::sort(writing.begin(), writing.end(),
                  [&](std::size_t a, std::size_t b) { return keyOf(macs[a]) > keyOf(macs[b]); });
        for (const std::size_t i : writing) {
            const Environment mac = daysOn(macs[i], 1);
            ok(mac, "company add Day" + std::to_string(i));
            const std::string pass = ok(mac, "logsync now");
            if (i != writing.back()) continue;
            EXPECT_TRUE(hasLine(pass, "Folded the log."))
                << pass << ok(mac, "log compact --dry-run");
            ok(mac, "logsync now");
        }
        return writing.back();
    }

    // The one snapshot key's folder in the shared folder.
    fs::path snapshotFolder() const {
        std::optional<fs::path> found;
        for (const auto& entry : fs::directory_iterator(shared)) {
            if (entry.is_directory() && entry.path().filename().string().starts_with("00000000-")) {
                EXPECT_FALSE(found.has_value()) << "two snapshot keys";
                found = entry.path();
            }
        }
        EXPECT_TRUE(found.has_value()) << "no snapshot key";
        return found.value_or(shared);
    }

    static bool hasLine(const std::string& text, const std::string& line) {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }
};

// A share that changes the case of names, then a claim emptied on the way: the status names
// the snapshot's files as the folded history, not as a Mac called 00000000, and the Mac that
// folded it is the one to forget if it is gone. Once the folder is whole again the other Mac
// takes the snapshot.
TEST_F(LogSyncFoldedWork, ASnapshotsFilesAreToldAsTheFoldedHistory) {
    join({"Desk", "Laptop"});
    if (HasFatalFailure()) return;
    const std::size_t maker = foldADayOn({0U, 1U});
    if (HasFailure()) return;
    const Environment other = daysOn(macs[maker == 0 ? 1 : 0], 1);
    const fs::path folder = snapshotFolder();
    const std::string key = folder.filename().string();
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    ASSERT_NE(lower, key);

    fs::rename(folder, shared / lower);
    ok(other, "logsync now");
    const std::string renamed = ok(other, "logsync status");
    EXPECT_TRUE(hasLine(renamed,
                        "The folded history from its action 1 on does not reach this "
                        "Mac: its folder stands in this copy of the folder as \"" +
                            lower +
                            "\", its name's case changed. The share or the sync client "
                            "changes names; set it to keep them as they are."))
        << renamed;
    EXPECT_EQ(renamed.find("00000000's"), std::string::npos) << renamed;
    fs::rename(shared / lower, folder);

    const fs::path claim = folder / "0000000000000000001.claim";
    ASSERT_TRUE(fs::exists(claim));
    fs::resize_file(claim, 0);
    ok(other, "logsync now");
    const std::string emptied = ok(other, "logsync status");
    EXPECT_TRUE(hasLine(emptied,
                        "The folded history from its action 1 on does not reach this "
                        "Mac: its claim " +
                            key +
                            "/0000000000000000001.claim is empty. Move it away, or "
                            "forget the Mac that folded it if it is gone."))
        << emptied;
    EXPECT_EQ(emptied.find("00000000's"), std::string::npos) << emptied;

    // Moved away as the line says, the Mac that folded it places the claim again.
    ok(other, "logsync set-aside " + key + "/0000000000000000001.claim -y");
    ok(daysOn(macs[maker], 1), "logsync now");
    const std::string taken = ok(other, "logsync now");
    EXPECT_TRUE(hasLine(taken, "Took a snapshot from another Mac.")) << taken;
    EXPECT_EQ(ok(other, "logsync status").find("folded history"), std::string::npos);
}

// A laptop that joined, wrote work of its own and went away for a week before it sent any:
// the desk and the studio folded the studio's work and pruned the files the laptop never read.
// The laptop's status says that the others moved on without it, which the rejoin mends, and
// not that a sync client still owes it the studio's work; its JSON lists that work as folded.
TEST_F(LogSyncFoldedWork, WorkTheOthersFoldedAndPrunedIsToldByTheRejoinAlone) {
    join({"Desk", "Studio"});
    if (HasFatalFailure()) return;
    const Environment& studio = macs[1];
    const Environment& laptop = macs[2];
    ok(laptop, "company add Away");
    for (const std::string name : {"One", "Two", "Three"}) {
        ok(studio, "company add " + name);
        ok(studio, "logsync now");
    }
    ok(macs[0], "logsync now");
    const std::size_t maker = foldADayOn({0U, 1U});
    if (HasFailure()) return;
    // The other takes the snapshot and works on, which shows the maker that every Mac that
    // syncs took it: the maker prunes what it covers.
    const std::size_t taker = maker == 0 ? 1 : 0;
    ok(daysOn(macs[taker], 1), "logsync now");
    ok(daysOn(macs[taker], 1), "company add After");
    ok(daysOn(macs[taker], 1), "logsync now");
    const Json pruning = okJson(daysOn(macs[maker], 1), "logsync now");
    ASSERT_GT(pruning.at("pruned").get<std::int64_t>(), 0) << pruning.dump();

    const Environment back = daysOn(laptop, 7);
    const std::string movedOn =
        "Your other Macs moved on without this Mac's latest work. What you do here stays here "
        "until it rejoins.";
    const std::string pass = ok(back, "logsync now");
    ASSERT_TRUE(hasLine(pass, movedOn + " (quib-cli machine rejoin)")) << pass;
    const std::string status = ok(back, "logsync status");
    EXPECT_TRUE(hasLine(status, movedOn)) << status;
    EXPECT_EQ(status.find("'s work from its action"), std::string::npos) << status;
    EXPECT_EQ(status.find("not delivered"), std::string::npos) << status;

    const Json missing = okJson(back, "logsync status").at("missing");
    bool studios = false;
    for (const Json& gap : missing) {
        EXPECT_EQ(gap.at("cause"), "folded") << missing.dump();
        studios = studios || gap.at("key") == keyOf(studio);
    }
    EXPECT_TRUE(studios) << missing.dump();
}

}  // namespace
}  // namespace quib::cli::testing
