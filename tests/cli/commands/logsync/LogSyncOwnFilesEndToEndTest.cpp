// The real binary on three data folders sharing one folder, each machine with its own home,
// settings folder and data folder, through what befalls a machine's own files there: a claim
// deleted with its batch left, a sync client's copy of a claim moved aside by hand, and the
// first half of an old batch written under the machine's next batch's name. After the fault
// and the passes on each machine, a machine that joins afterwards lists every entry, no
// machine is behind or has anything left to send, and nothing any machine had is gone. Only
// the first machine's join goes through `run`, whose clock can step past the minute a first
// machine waits for; it runs an hour behind, so that nothing it writes is ahead of the other
// machines' clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/SharedFolderFixture.hpp"
#include "database/Database.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

class LogSyncOwnFiles : public SharedFolderMacsTest {
protected:
    LogSyncOwnFiles() : SharedFolderMacsTest(3) {}

    // A joins the empty folder as its first Mac with Acme and its project Web; B joins it.
    void joinAB() {
        joinFirst({"Acme"});
        if (::testing::Test::HasFatalFailure()) return;
        ok(macs[0], "project add Web -c Acme");
        ok(macs[0], "logsync now");
        configure(macs[1]);
        const std::string joined = ok(macs[1], "logsync now");
        ASSERT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
    }

    // An entry on the given January day of 2024, then a pass.
    void entryAndPass(const Environment& mac, int day) {
        const std::string date = "2024-01-0" + std::to_string(day);
        ok(mac, "entry add -p Web --start '" + date + " 09:00' --end '" + date + " 10:00'");
        ok(mac, "logsync now");
    }

    std::set<std::string> entriesOn(const Environment& mac) const {
        std::set<std::string> entries;
        for (const Json& entry : okJson(mac, "entry list --from 2024-01-01 --to 2024-01-31")) {
            entries.insert(entry.at("id").get<std::string>());
        }
        return entries;
    }

    std::string keyOf(const Environment& mac) const {
        for (const Json& machine : okJson(mac, "machine list")) {
            if (machine.at("here").get<bool>()) return machine.at("key").get<std::string>();
        }
        ADD_FAILURE() << "no machine here";
        return {};
    }

    // The names in one key folder that end in `suffix`, in order: batches and claims sort
    // by their first seq.
    std::vector<std::string> filesOf(const std::string& key, const std::string& suffix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(shared / key)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(suffix)) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The name of a four-action batch of `key` that begins just after the batch `after`.
    static std::string nextBatchName(const std::string& key, const std::string& after) {
        const std::int64_t next = std::stoll(after.substr(20, 19)) + 1;
        const auto padded = [](std::int64_t seq) {
            std::string text = std::to_string(seq);
            return text.insert(0, 19 - text.size(), '0');
        };
        return padded(next) + "-" + padded(next + 3) + "-" + key + ".quibbatch";
    }

    static std::string contentsOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // A and B joined, and B's first entry sent in one batch that A then read: that batch's
    // name, none when the joins or the send went otherwise.
    std::string oneBatchOfB() {
        joinAB();
        if (::testing::Test::HasFatalFailure()) return {};
        entryAndPass(macs[1], 1);
        ok(macs[0], "logsync now");
        const std::vector<std::string> batches = filesOf(keyOf(macs[1]), ".quibbatch");
        EXPECT_EQ(batches.size(), 1u);
        return batches.size() == 1 ? batches.front() : std::string{};
    }

    // C joins afterwards, every Mac passes once more, and all agree on `count` entries.
    void joinCAndAgree(std::size_t count) {
        configure(macs[2]);
        ok(macs[2], "logsync now");
        for (const Environment& mac : macs) ok(mac, "logsync now");
        expectAllAgree(count);
    }

    // Every Mac lists the same entries, `count` of them, and its status owes nothing.
    void expectAllAgree(std::size_t count) {
        const std::set<std::string> first = entriesOn(macs[0]);
        EXPECT_EQ(first.size(), count);
        for (const Environment& mac : macs) {
            EXPECT_EQ(entriesOn(mac), first);
            const Json status = okJson(mac, "logsync status");
            EXPECT_TRUE(status.at("behind").empty()) << status.dump();
            EXPECT_EQ(status.at("toSend"), 0) << status.dump();
            EXPECT_TRUE(status.at("unverified").empty()) << status.dump();
            EXPECT_TRUE(status.at("offChain").empty()) << status.dump();
            EXPECT_TRUE(status.at("lastError").is_null()) << status.dump();
        }
    }
};

// One of A's claims deleted, its batch left: a Mac joining then has none of A's work from
// there, and its status names A. A's next pass gives the claim back, the very bytes it was,
// and counts that batch as sent; everyone then reads A's chain whole.
TEST_F(LogSyncOwnFiles, ALostClaimIsGivenBackAndAMacJoiningLaterListsEveryEntry) {
    joinAB();
    const Environment& macA = macs[0];
    const Environment& macC = macs[2];
    for (int day = 1; day <= 3; ++day) entryAndPass(macA, day);
    const std::string keyA = keyOf(macA);
    const std::vector<std::string> claims = filesOf(keyA, ".claim");
    ASSERT_GE(claims.size(), 3u);
    const fs::path lost = shared / keyA / claims[claims.size() - 2];
    const std::string claimText = contentsOf(lost);
    fs::remove(lost);

    ok(macs[1], "logsync now");
    configure(macC);
    const std::string joined = ok(macC, "logsync now");
    ASSERT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
    EXPECT_EQ(entriesOn(macC).size(), 1u);
    std::string nameOfA;
    for (const Json& machine : okJson(macC, "machine list")) {
        if (machine.at("key") == keyA) nameOfA = machine.at("name").get<std::string>();
    }
    ASSERT_FALSE(nameOfA.empty());
    const std::string seq = std::to_string(std::stoll(lost.filename().string().substr(0, 19)));
    // Its batch is here and its claim is not: a claim may only be on its way, for an hour.
    std::string batch;
    for (const std::string& name : filesOf(keyA, ".quibbatch")) {
        if (name.starts_with(lost.filename().string().substr(0, 19))) batch = name;
    }
    const std::string told = ok(macC, "logsync status");
    EXPECT_NE(told.find(nameOfA + "'s work from its action " + seq + " on waits for its claim: " +
                        keyA + "/" + batch +
                        " is here, but the sync client has not delivered its claim yet.\n"),
              std::string::npos)
        << told;

    EXPECT_EQ(ok(macA, "logsync now"), "Received 0 actions; sent 1 in 1 file.\n");
    EXPECT_EQ(contentsOf(lost), claimText);
    EXPECT_EQ(ok(macA, "logsync now"), "Received 0 actions; sent 0 in 0 files.\n");
    for (const Environment& mac : macs) ok(mac, "logsync now");
    expectAllAgree(3);
}

// A sync client's copy of one of A's claims stands beside it, and B's status lists it as a
// conflict copy. Setting the copy aside by hand moves exactly the copy and says so; the claim
// stays as it was, and a Mac joining afterwards reads A's chain whole.
TEST_F(LogSyncOwnFiles, SettingAsideAConflictCopyOfAClaimMovesTheCopyAlone) {
    joinAB();
    const Environment& macA = macs[0];
    const Environment& macB = macs[1];
    for (int day = 1; day <= 2; ++day) entryAndPass(macA, day);
    const std::string keyA = keyOf(macA);
    const std::vector<std::string> claims = filesOf(keyA, ".claim");
    ASSERT_GE(claims.size(), 2u);
    const std::string claim = claims.back();
    const std::string copy = claim.substr(0, 19) + " (1).claim";
    const std::string claimText = contentsOf(shared / keyA / claim);
    fs::copy_file(shared / keyA / claim, shared / keyA / copy);

    ok(macB, "logsync now");
    const std::string listed = ok(macB, "logsync status");
    EXPECT_NE(listed.find("\"" + copy + "\" (a conflict copy)"), std::string::npos) << listed;
    EXPECT_EQ(ok(macB, "logsync set-aside '" + keyA + "/" + copy + "' -y"),
              "Moved " + keyA + "/" + copy + " aside. The next sync goes on without it.\n");

    EXPECT_EQ(contentsOf(shared / keyA / claim), claimText);
    EXPECT_FALSE(fs::exists(shared / keyA / copy));
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(shared / "spoilt" / keyA)) {
        aside.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside.front().rfind(copy + ".", 0), 0u) << aside.front();

    entryAndPass(macA, 3);
    joinCAndAgree(3);
}

// The first half of B's first batch is written under the name of B's next batch. It is not
// what its name says, so B's next pass moves it aside at once: B is not behind, goes on
// sending, has nothing to rejoin, and a Mac joining afterwards has everything.
TEST_F(LogSyncOwnFiles, AHalfOfAnOldBatchUnderTheNextNameGoesAsideAndSendingGoesOn) {
    const Environment& macB = macs[1];
    const std::string first = oneBatchOfB();
    ASSERT_FALSE(first.empty());
    const std::string keyB = keyOf(macB);
    const std::string old = contentsOf(shared / keyB / first);
    const fs::path cut = shared / keyB / nextBatchName(keyB, first);
    std::ofstream(cut, std::ios::binary) << old.substr(0, old.size() / 2);

    EXPECT_EQ(ok(macB, "logsync now"),
              "Received 0 actions; sent 0 in 0 files.\nMoved 1 unreadable file of this Mac's "
              "aside.\n");
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_EQ(ok(macB, "machine rejoin -y"), "Nothing to rejoin.\n");
    entryAndPass(macB, 2);
    joinCAndAgree(2);
}

// A database an earlier build left marked behind by such a file, the file deleted by hand
// since: the mark named nothing this Mac sent, and the next pass lifts it and sends on.
TEST_F(LogSyncOwnFiles, AMarkOnlyAnUnreadableOwnFileMadeIsLiftedOnceTheFileIsGone) {
    const Environment& macB = macs[1];
    const std::string first = oneBatchOfB();
    ASSERT_FALSE(first.empty());
    const std::string keyB = keyOf(macB);
    const std::int64_t next = std::stoll(first.substr(20, 19)) + 1;
    const std::string name = nextBatchName(keyB, first);
    {
        Database db = Database::open((fs::path(macB.at("QUIB_DATA_DIR")) / "quib.sqlite").string());
        db.execute("UPDATE path_state SET behind = ?, unverified = ? WHERE id = 1",
                   {"{\"" + keyB + "\":{\"from\":" + std::to_string(next) + ",\"lost\":" +
                        std::to_string(next + 3) + ",\"path\":" + std::to_string(next - 1) + "}}",
                    "{\"" + keyB + "/" + name + "\":1700000000.0}"});
    }
    ASSERT_FALSE(okJson(macB, "logsync status").at("behind").empty());

    entryAndPass(macB, 2);
    EXPECT_TRUE(okJson(macB, "logsync status").at("behind").empty());
    joinCAndAgree(2);
}

}  // namespace
}  // namespace quib::cli::testing
