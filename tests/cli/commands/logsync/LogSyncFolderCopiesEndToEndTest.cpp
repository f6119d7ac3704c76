// The real binary on Macs that each read their own copy of the shared folder, as a sync
// client keeps one: A and C share the folder itself, B a copy that a client fills from it,
// file by file with the origin's times, late, out of order, now and then without a file, an
// old copy of one, a key folder left out or renamed. What B's status and its --json say of
// every file it passes over and of every gap in A's work it can see must be true: whose work
// is missing from which action, and what may bring it. Only the first Mac's join goes
// through `run`, whose clock can step past the minute a first Mac waits for; it runs an hour
// behind, so that nothing it writes is ahead of the other Macs' clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli/SharedFolderFixture.hpp"

namespace quib::cli::testing::folderCopies {
namespace {

namespace fs = std::filesystem;

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

void setHoursOld(const fs::path& file, int hours) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours{hours});
}

// What a sync client does on B's side: files it has not brought yet come over from the
// folder with their times, those `held` names (relative to the folder) excepted.
void deliver(const fs::path& from, const fs::path& to, const std::set<std::string>& held = {}) {
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path relative = entry.path().lexically_relative(from);
        if (held.contains(relative.string())) continue;
        const fs::path placed = to / relative;
        if (entry.is_directory()) {
            fs::create_directories(placed);
        } else if (!fs::exists(placed)) {
            fs::copy_file(entry.path(), placed);
            fs::last_write_time(placed, fs::last_write_time(entry.path()));
        }
    }
}

class LogSyncFolderCopies : public SharedFolderMacsTest {
protected:
    LogSyncFolderCopies() : SharedFolderMacsTest(3) {}

    void SetUp() override {
        macs.clear();
        SharedFolderMacsTest::SetUp();
        copyB = root / "copy-of-B";
        fs::create_directories(copyB);
    }

    void configureAt(const Environment& mac, const fs::path& folder) const {
        ok(mac, "config set logsync.path folder");
        ok(mac, "config set logsync.folder '" + folder.string() + "'");
        ok(mac, "config set logsync.enabled on");
    }

    std::string keyOf(const Environment& mac) const {
        for (const Json& machine : okJson(mac, "machine list")) {
            if (machine.at("here").get<bool>()) return machine.at("key").get<std::string>();
        }
        ADD_FAILURE() << "no machine here";
        return {};
    }

    std::set<std::string> companiesOn(const Environment& mac) const {
        std::set<std::string> names;
        for (const Json& company : okJson(mac, "company list")) {
            names.insert(company.at("name").get<std::string>());
        }
        return names;
    }

    // A, named Studio, starts the folder with Acme; C, named Den, joins it; B joins its own
    // copy of it. A then adds Late in one more batch, which C takes before it adds Seen:
    // C's work then says it saw A's up to the end of that batch. Nothing of either has
    // reached B's copy yet.
    void setUpMacs() {
        joinFirst({"Acme"});
        if (HasFatalFailure()) return;
        const Environment& macA = macs[0];
        const Environment& macC = macs[2];
        ok(macA, "machine rename here Studio");
        ok(macA, "logsync now");
        configure(macC);
        ok(macC, "logsync now");
        ok(macC, "machine rename here Den");
        ok(macC, "logsync now");
        ok(macA, "logsync now");
        deliver(shared, copyB);
        configureAt(macs[1], copyB);
        const std::string joined = ok(macs[1], "logsync now");
        ASSERT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
        ASSERT_EQ(companiesOn(macs[1]), (std::set<std::string>{"Acme"}));

        keyA = keyOf(macA);
        keyC = keyOf(macC);
        const std::set<std::string> before = namesIn(shared / keyA);
        ok(macA, "company add Late");
        ok(macA, "logsync now");
        for (const std::string& name : namesIn(shared / keyA)) {
            if (before.contains(name)) continue;
            if (name.ends_with(".claim")) lateClaim = name;
            if (name.ends_with(".quibbatch")) lateBatch = name;
        }
        ASSERT_FALSE(lateClaim.empty());
        ASSERT_FALSE(lateBatch.empty());
        lateFirst = std::stoll(lateBatch.substr(0, 19));
        lateLast = std::stoll(lateBatch.substr(20, 19));
        ok(macC, "logsync now");
        ok(macC, "company add Seen");
        ok(macC, "logsync now");
    }

    static std::set<std::string> namesIn(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string inA(const std::string& name) const { return keyA + "/" + name; }

    // B's status after a pass, as text and as JSON.
    std::string statusOfB() const {
        ok(macs[1], "logsync now");
        return ok(macs[1], "logsync status");
    }

    // B's missing list: one gap of A's from `from`, as far as C saw A's work.
    Json missingOfA(std::int64_t from, const std::string& cause) const {
        return Json::array({Json{{"key", keyA},
                                 {"name", "Studio"},
                                 {"from", from},
                                 {"seenTo", lateLast},
                                 {"cause", cause}}});
    }

    // Once the client brings everything, B holds all the work and owes and lacks nothing.
    void expectWholeOnceDelivered() {
        deliver(shared, copyB);
        ok(macs[1], "logsync now");
        ok(macs[1], "logsync now");
        EXPECT_EQ(companiesOn(macs[1]), (std::set<std::string>{"Acme", "Late", "Seen"}));
        const Json status = okJson(macs[1], "logsync status");
        EXPECT_EQ(status.at("missing"), Json::array()) << status.dump();
        EXPECT_EQ(status.at("behind"), Json::array()) << status.dump();
        EXPECT_EQ(status.at("skipped"), Json::array()) << status.dump();
    }

    fs::path copyB;
    std::string keyA;
    std::string keyC;
    std::string lateClaim;
    std::string lateBatch;
    std::int64_t lateFirst = 0;
    std::int64_t lateLast = 0;
};

// A claim B's copy holds that names no batch it could ever hold: one whose batch name leads
// outside the folder, one delivered empty. It is named once, as what holds A's work back, and
// never as waiting, nor as a lost claim.
struct NoBatchCase {
    const char* name;
    const char* bytes;
    const char* what;
};

std::ostream& operator<<(std::ostream& out, const NoBatchCase& c) {
    return out << c.name;
}

class LogSyncClaimNamingNoBatch : public LogSyncFolderCopies,
                                  public ::testing::WithParamInterface<NoBatchCase> {};

TEST_P(LogSyncClaimNamingNoBatch, NeverWaits) {
    const NoBatchCase& c = GetParam();
    setUpMacs();
    if (HasFatalFailure()) return;
    deliver(shared, copyB, {inA(lateClaim)});
    std::ofstream(copyB / keyA / lateClaim, std::ios::binary) << c.bytes;

    const std::string status = statusOfB();
    EXPECT_TRUE(hasLine(status, "Studio's work from its action " + std::to_string(lateFirst) +
                                    " on does not reach this Mac: its claim " + inA(lateClaim) +
                                    " " + c.what +
                                    ". Move it away, or forget Studio if it is gone."))
        << status;
    EXPECT_TRUE(hasLine(status, "Skipped: 1 file, \"" + lateClaim + "\" (it cannot be read)"))
        << status;
    for (const char* untrue : {"waits", "lost its claim", "gives the claim back"}) {
        EXPECT_EQ(status.find(untrue), std::string::npos) << untrue << "\n" << status;
    }
    const Json json = okJson(macs[1], "logsync status");
    EXPECT_EQ(json.at("missing"), missingOfA(lateFirst, "skippedFile")) << json.dump();
    // Nothing outside the folder was read or touched: B's own data are as they were.
    EXPECT_EQ(companiesOn(macs[1]), (std::set<std::string>{"Acme"}));
}

INSTANTIATE_TEST_SUITE_P(
    LogSyncFolderCopies, LogSyncClaimNamingNoBatch,
    ::testing::Values(NoBatchCase{"ABatchNameLeadingOutsideTheFolder",
                                  R"({"batch":"../../../data/quib.sqlite","format":1,"length":10})",
                                  "cannot be read"},
                      NoBatchCase{"AClaimDeliveredEmpty", "", "is empty"}),
    [](const ::testing::TestParamInfo<NoBatchCase>& info) { return info.param.name; });

// A readable claim whose batch the client has not brought: it waits for its batch the hour,
// saying the client has not delivered it; after the hour it promises A's next sync only
// where A's own copy lacks the batch too. Once the batch arrives, B holds everything.
TEST_F(LogSyncFolderCopies, AClaimWaitsForItsBatchAndThenSaysWhatMayBringIt) {
    setUpMacs();
    if (HasFatalFailure()) return;
    deliver(shared, copyB, {inA(lateBatch)});
    const std::string young = statusOfB();
    EXPECT_TRUE(hasLine(young, "Skipped: 1 file, \"" + lateClaim + "\" (its batch is not here yet)"))
        << young;
    EXPECT_TRUE(hasLine(young, inA(lateClaim) +
                                   " waits for its batch from Studio: the sync client has not "
                                   "delivered it yet, so Studio's work from its action " +
                                   std::to_string(lateFirst) + " on waits too."))
        << young;
    EXPECT_EQ(young.find("forget"), std::string::npos) << young;

    setHoursOld(copyB / keyA / lateClaim, 2);
    const std::string old = statusOfB();
    EXPECT_TRUE(hasLine(old, inA(lateClaim) +
                                 " names a file this copy of the folder does not hold, so "
                                 "Studio's work from its action " +
                                 std::to_string(lateFirst) +
                                 " on does not reach this Mac: the sync client keeps it back, or, "
                                 "if Studio's own copy lacks it too, Studio's next sync sends it. "
                                 "Forget Studio if it is gone."))
        << old;
    EXPECT_EQ(okJson(macs[1], "logsync status").at("missing"),
              missingOfA(lateFirst, "skippedFile"));
    expectWholeOnceDelivered();
}

// A batch that arrives before its claim waits for the claim the hour; after it, the claim is
// told as missing from this copy, and A's own next sync is promised only where A's copy lacks
// it too: A's copy holds it, and A's passes change nothing here. Beside an empty behind and
// nothing to send, the JSON names the four actions of A's that C has seen and B lacks.
TEST_F(LogSyncFolderCopies, ABatchBeforeItsClaimWaitsAndIsNeverPromisedToTheOwner) {
    setUpMacs();
    if (HasFatalFailure()) return;
    deliver(shared, copyB, {inA(lateClaim)});
    const std::string batchId = inA(lateBatch);
    const std::string from = std::to_string(lateFirst);
    const std::string young = statusOfB();
    EXPECT_TRUE(hasLine(young, "Studio's work from its action " + from + " on waits for its claim: " +
                                   batchId +
                                   " is here, but the sync client has not delivered its claim yet."))
        << young;
    EXPECT_EQ(young.find("lost its claim"), std::string::npos) << young;

    setHoursOld(copyB / keyA / lateBatch, 2);
    ok(macs[0], "logsync now");
    const std::string old = statusOfB();
    EXPECT_TRUE(hasLine(old, "Studio's work from its action " + from +
                                 " on does not reach this Mac: " + batchId +
                                 " has no claim in this copy of the folder. The sync client may "
                                 "keep it back; if Studio's own copy lacks it too, Studio's next "
                                 "sync gives it back."))
        << old;
    const Json json = okJson(macs[1], "logsync status");
    EXPECT_EQ(json.at("behind"), Json::array()) << json.dump();
    EXPECT_EQ(json.at("toSend"), 0) << json.dump();
    EXPECT_EQ(json.at("missing"), missingOfA(lateFirst, "unclaimedBatch")) << json.dump();
    expectWholeOnceDelivered();
}

// B's client keeps an old copy of A's claim: it names a batch that is gone, while A's batch
// that starts at that action stands. B takes A's work from that batch, and says the claim is
// an old copy the client keeps.
TEST_F(LogSyncFolderCopies, AnOldCopyOfAClaimGivesWayToTheNewerBatch) {
    setUpMacs();
    if (HasFatalFailure()) return;
    deliver(shared, copyB, {inA(lateClaim)});
    const std::string gone = lateBatch.substr(0, 20) + lateBatch.substr(0, 19) + "-" + keyA +
                             ".quibbatch";
    std::ofstream(copyB / keyA / lateClaim, std::ios::binary)
        << R"({"batch":")" + gone + R"(","format":1,"length":400})";
    setHoursOld(copyB / keyA / lateClaim, 24);

    const std::string status = statusOfB();
    EXPECT_TRUE(hasLine(status, inA(lateClaim) +
                                    " is an old copy: it names a file no longer there, and "
                                    "Studio's newer batch from its action " +
                                    std::to_string(lateFirst) +
                                    " stands in its place, which this Mac takes. The sync client "
                                    "keeps an old copy of the claim."))
        << status;
    EXPECT_EQ(status.find("Not on the chain"), std::string::npos) << status;
    EXPECT_EQ(status.find("waits"), std::string::npos) << status;
    EXPECT_EQ(companiesOn(macs[1]), (std::set<std::string>{"Acme", "Late", "Seen"}));
    const Json json = okJson(macs[1], "logsync status");
    EXPECT_EQ(json.at("missing"), Json::array()) << json.dump();
    EXPECT_EQ(json.at("offChain"), Json::array()) << json.dump();
}

// A copy that leaves A's key folder out: the other Macs' work shows, by what they saw, that
// A's work goes on past what B holds. B says so, and what may be the cause.
TEST_F(LogSyncFolderCopies, AKeyFolderLeftOutIsToldByWhatTheOtherMacsSaw) {
    setUpMacs();
    if (HasFatalFailure()) return;
    deliver(shared, copyB);
    fs::remove_all(copyB / keyA);
    const std::string status = statusOfB();
    EXPECT_TRUE(hasLine(status, "Studio's work from its action " + std::to_string(lateFirst) +
                                    " to " + std::to_string(lateLast) +
                                    " does not reach this Mac: your other Macs have seen it, but "
                                    "this copy of the folder holds no folder of Studio's. The sync "
                                    "client may leave that folder out; set it to sync the whole "
                                    "folder."))
        << status;
    EXPECT_EQ(okJson(macs[1], "logsync status").at("missing"),
              missingOfA(lateFirst, "folderLeftOut"));
    expectWholeOnceDelivered();
}

// A copy whose key folders' names came out lower-cased: B names each such folder as A's or
// C's under a changed name, never as not Quib's; and a Mac that joins such a copy is never
// told the folder is empty, nor joins it as its first Mac, a minute on or not.
TEST_F(LogSyncFolderCopies, KeyFoldersUnderAChangedCaseAreNoEmptyFolder) {
    setUpMacs();
    if (HasFatalFailure()) return;
    deliver(shared, copyB);
    for (const std::string& key : {keyA, keyC}) fs::rename(copyB / key, copyB / lowerCased(key));
    const std::string status = statusOfB();
    EXPECT_TRUE(hasLine(status, "Studio's work from its action " + std::to_string(lateFirst) +
                                    " on does not reach this Mac: Studio's folder stands in this "
                                    "copy of the folder as \"" + lowerCased(keyA) +
                                    "\", its name's case changed. The share or the sync client "
                                    "changes names; set it to keep them as they are."))
        << status;
    EXPECT_EQ(status.find("not Quib's"), std::string::npos) << status;
    std::set<std::string> renamed;
    const Json json = okJson(macs[1], "logsync status");
    for (const Json& gap : json.at("missing")) {
        if (gap.at("cause") == "renamedFolder") renamed.insert(gap.at("key").get<std::string>());
    }
    EXPECT_EQ(renamed, (std::set<std::string>{keyA, keyC}));

    // A new Mac on a copy holding every Mac's folder under a changed case.
    const fs::path lowered = root / "lowered";
    fs::create_directories(lowered);
    deliver(shared, lowered);
    for (const auto& entry : fs::directory_iterator(shared)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name != "spoilt") fs::rename(lowered / name, lowered / lowerCased(name));
    }
    const Environment macD{{"HOME", (root / "macD" / "home").string()},
                           {"XDG_CONFIG_HOME", (root / "macD" / "config").string()},
                           {"QUIB_DATA_DIR", (root / "macD" / "data").string()}};
    configureAt(macD, lowered);
    clockFromNow();
    for (int pass = 0; pass < 2; ++pass) {
        const std::string said = runOn(macD, {"logsync", "now"}, std::chrono::seconds{61});
        EXPECT_EQ(said.rfind("Waiting to join: another Mac's folder stands in the folder under "
                             "a changed name, which this Mac cannot read; set the share or the "
                             "sync client to keep names as they are.\n",
                             0),
                  0u)
            << said;
        EXPECT_EQ(said.find("empty"), std::string::npos) << said;
        EXPECT_EQ(said.find("first Mac"), std::string::npos) << said;
    }
    const Json waiting = okJson(macD, "logsync status");
    EXPECT_EQ(waiting.at("joined"), false);
    EXPECT_EQ(waiting.at("waitingToJoin"), "unreadable");
    const std::string told = ok(macD, "logsync status");
    EXPECT_EQ(told.find("the folder is empty"), std::string::npos) << told;
    EXPECT_TRUE(hasLine(told, "Skipped: 2 files, \"" + std::min(lowerCased(keyA), lowerCased(keyC)) +
                                  "\" (its name's case was changed) and 1 more"))
        << told;
}

}  // namespace
}  // namespace quib::cli::testing::folderCopies
