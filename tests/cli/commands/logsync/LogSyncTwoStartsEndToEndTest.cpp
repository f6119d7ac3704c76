// The real binary on Macs that each see the shared folder through a copy of their own, as a
// sync client keeps them: a new Mac that turns sync on before its client has brought the
// folder down, with its clock right or behind (through the faketime library), two Macs that
// each became the first of their copy while the client kept them apart, and a client's copy
// of the identity file holding another id. The copies are made as
// a client makes them: the first file keeps its name, the other becomes a conflict copy on
// both sides, and every other file goes both ways with its times kept. Only a first Mac's
// join goes through `run`, whose clock can step past the minute a first Mac waits for; it
// runs an hour behind, so that nothing it writes is ahead of the other Macs' clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/SharedFolderFixture.hpp"
#include "cli/ToolRun.hpp"
#include "support/Instant.hpp"

namespace quib::cli::testing {
namespace {

namespace fs = std::filesystem;

const std::string conflictCopy = "quib-path (C conflicted copy 2027-01-01).json";

class LogSyncTwoStarts : public SharedFolderMacsTest {
protected:
    LogSyncTwoStarts() : SharedFolderMacsTest(3) {}

    void SetUp() override {
        SharedFolderMacsTest::SetUp();
        copyOfC = root / "copy-of-c";
        fs::create_directories(copyOfC);
    }

    // Sync on through the Mac's own copy of the folder.
    void configureOn(const Environment& mac, const fs::path& folder) const {
        ok(mac, "config set logsync.path folder");
        ok(mac, "config set logsync.folder '" + folder.string() + "'");
        ok(mac, "config set logsync.enabled on");
    }

    // The folder's identity, written as a Mac writes it at `made` (a day ago), before any Mac
    // joined.
    void startTheFolderAs(const std::string& id,
                          std::chrono::system_clock::time_point made =
                              std::chrono::system_clock::now() - std::chrono::hours{24}) const {
        const std::string at = internetDateTime(
            Instant(std::chrono::floor<std::chrono::seconds>(made)), "UTC");
        std::ofstream(shared / "quib-path.json", std::ios::binary)
            << R"({"createdAt":")" + at + R"(","format":1,"id":")" + id + R"("})";
    }

    static Json pathFileIn(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return parseJson(text);
    }
    static std::string idIn(const fs::path& file) {
        return pathFileIn(file).at("id").get<std::string>();
    }

    // What the client does when both sides made the identity file: the shared one keeps the
    // name, C's becomes a conflict copy on both sides, and everything else goes both ways.
    void clientMeetsTheTwoIdentities() const {
        shell("cp -p '" + (copyOfC / "quib-path.json").string() + "' '" +
              (shared / conflictCopy).string() + "'");
        shell("mv '" + (copyOfC / "quib-path.json").string() + "' '" +
              (copyOfC / conflictCopy).string() + "'");
        shell("cp -a '" + shared.string() + "/.' '" + copyOfC.string() + "/'");
        keepInStep();
    }
    // New files go both ways, their times kept; nothing standing is replaced.
    void keepInStep() const {
        shell("cp -an '" + copyOfC.string() + "/.' '" + shared.string() + "/'");
        shell("cp -an '" + shared.string() + "/.' '" + copyOfC.string() + "/'");
    }
    static void shell(const std::string& command) {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::set<std::string> companiesOn(const Environment& mac) const {
        std::set<std::string> names;
        for (const Json& company : okJson(mac, "company list")) {
            names.insert(company.at("name").get<std::string>());
        }
        return names;
    }
    std::string keyOf(const Environment& mac) const {
        for (const Json& machine : okJson(mac, "machine list")) {
            if (machine.value("here", false)) return machine.at("key").get<std::string>();
        }
        ADD_FAILURE() << "no machine is here";
        return "";
    }
    Json skippedOn(const Environment& mac) const {
        return okJson(mac, "logsync status").at("skipped");
    }

    // A and B share the folder, which was started as `folderId` at `made`; C adds a company
    // of its own and turns sync on over its empty copy before its client brought anything
    // down, its clock as `cClock` leaves it.
    void cSyncsBeforeItsClient(const std::string& folderId,
                               std::chrono::system_clock::time_point made =
                                   std::chrono::system_clock::now() - std::chrono::hours{24},
                               const Environment* cClock = nullptr) {
        startTheFolderAs(folderId, made);
        joinFirst({"Acme"});
        if (HasFatalFailure()) return;
        configure(macs[1]);
        ASSERT_EQ(ok(macs[1], "logsync now").rfind("Joined the folder: ", 0), 0u);
        ok(macs[0], "project add Web -c Acme");
        ok(macs[0], "logsync now");
        ok(macs[1], "logsync now");

        const Environment& macC = macs[2];
        configureOn(macC, copyOfC);
        ok(cClock ? *cClock : macC, "company add Own3");
        EXPECT_EQ(ok(cClock ? *cClock : macC, "logsync now"),
                  "Waiting to join: the folder is empty; run again in a minute to be its first "
                  "Mac.\n");
        ASSERT_TRUE(fs::exists(copyOfC / "quib-path.json"));
        cId = idIn(copyOfC / "quib-path.json");
    }

    // Passes on every Mac, the client keeping the copies in step after each, until every Mac
    // holds the same companies; none of them fails.
    void passesUntilTheyAgree() {
        for (int round = 0; round < 3; ++round) {
            for (const Environment& mac : macs) {
                const Ran pass = on(mac, "logsync now");
                EXPECT_EQ(pass.status, 0) << pass.standardError;
                EXPECT_EQ(pass.standardError.find("another Quib folder"), std::string::npos)
                    << pass.standardError;
                keepInStep();
            }
        }
    }

    // The new Mac joins the folder as it stands, as a later Mac with a database of its own
    // (its clock as `cClock` leaves it for the join, then put right): the others take its
    // company, it takes theirs, and the identity file its wait made is listed as another
    // start on every Mac until a user moves it aside.
    void expectCJoinedTheStandingFolder(const std::string& folderId,
                                        const Environment* cClock = nullptr) {
        const Environment& macC = macs[2];
        const std::string joined = ok(cClock ? *cClock : macC, "logsync now");
        EXPECT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
        keepInStep();
        passesUntilTheyAgree();
        const std::set<std::string> all{"Acme", "Own3"};
        for (const Environment& mac : macs) {
            EXPECT_EQ(companiesOn(mac), all);
            EXPECT_EQ(okJson(mac, "logsync status").at("pathId"), folderId);
            EXPECT_EQ(okJson(mac, "logsync status").at("lastError"), nullptr);
        }
        const Json listed = Json::array({{{"name", conflictCopy}, {"why", "otherPath"}}});
        EXPECT_EQ(skippedOn(macs[0]), listed);
        EXPECT_EQ(skippedOn(macC), listed);
        const std::string status = ok(macs[0], "logsync status");
        EXPECT_NE(status.find("Skipped: 1 file, \"" + conflictCopy +
                              "\" (another start of this folder; set it aside)\n"),
                  std::string::npos)
            << status;

        EXPECT_EQ(ok(macs[0], "logsync set-aside '" + conflictCopy + "' -y"),
                  "Moved " + conflictCopy + " aside. The next sync goes on without it.\n");
        // The client takes the move to the other copy.
        fs::remove(copyOfC / conflictCopy);
        for (const Environment& mac : macs) {
            ok(mac, "logsync now");
            EXPECT_EQ(skippedOn(mac), Json::array());
        }
        EXPECT_EQ(idIn(shared / "quib-path.json"), folderId);
    }

    // C becomes the first Mac of its copy while the client keeps it apart from the folder A
    // and B share, which was started a day before; the client then meets the two identities.
    // A's user may not set C's start aside while C's work in the folder says C is on it, and
    // can once C left it and sent work from the start it joined. With `setAsideFirst`, C's start reaches A's copy before C's work,
    // A's user sets it aside, as A's status invites, before C syncs again, and the client
    // takes the move to C's copy. Either way C is told the truth, leaves as told and joins
    // again, keeping its data and its key.
    void laterFirstMacLeavesAndJoinsAgain(bool setAsideFirst) {
        const std::string folderId = "7FFFFFFF-0000-4000-8000-000000000000";
        startTheFolderAs(folderId);
        joinFirst({"Acme"});
        if (HasFatalFailure()) return;
        configure(macs[1]);
        ASSERT_EQ(ok(macs[1], "logsync now").rfind("Joined the folder: ", 0), 0u);

        const Environment& macC = macs[2];
        configureOn(macC, copyOfC);
        runOn(macC, {"company", "add", "Own3"});
        runOn(macC, {"logsync", "now"});
        const std::string first = runOn(macC, {"logsync", "now"}, std::chrono::seconds{61});
        ASSERT_EQ(first.rfind("Joined the folder as its first Mac.\n", 0), 0u) << first;
        ASSERT_NE(idIn(copyOfC / "quib-path.json"), folderId);

        clientMeetsTheTwoIdentities();
        for (const Environment& mac : {macs[0], macs[1]}) {
            const Ran pass = on(mac, "logsync now");
            EXPECT_EQ(pass.status, 0) << pass.standardError;
            keepInStep();
        }
        const std::string cKey = keyOf(macC);
        const std::string setAside = "logsync set-aside '" + conflictCopy + "' -y";
        if (setAsideFirst) {
            const fs::path onItsWay = root / "c-work-on-its-way";
            fs::rename(shared / cKey, onItsWay);
            ok(macs[0], setAside);
            fs::rename(onItsWay, shared / cKey);
            fs::remove(copyOfC / conflictCopy);
            keepInStep();
            ASSERT_FALSE(fs::exists(copyOfC / conflictCopy));
        } else {
            const Ran kept = on(macs[0], setAside);
            EXPECT_EQ(kept.status, 3);
            EXPECT_EQ(kept.standardError,
                      "error: " + conflictCopy +
                          " is a start of this folder that Macs have joined: each is told at its "
                          "next sync how to join the start that stands. Set it aside once none is "
                          "on it.\n");
            EXPECT_TRUE(fs::exists(shared / conflictCopy));
        }
        const Ran refused = on(macC, "logsync now");
        EXPECT_EQ(refused.status, 3);
        EXPECT_EQ(refused.standardError,
                  "error: Two Macs each started " + copyOfC.string() +
                      " as its first Mac while their sync clients were apart, and the other start "
                      "stands. To go on, turn sync off, run `quib-cli logsync leave`, turn sync on "
                      "and sync again: this Mac then joins the folder as it stands and keeps its "
                      "data and its name, so forget it on no other Mac.\n");
        EXPECT_TRUE(refused.standardOutput.empty());

        const std::string key = cKey;
        ok(macC, "config set logsync.enabled off");
        // The leave is the way back in: it never asks the other Macs to forget this one.
        EXPECT_EQ(ok(macC, "logsync leave -y"),
                  "Left the sync folder. Turn sync on and sync again: this Mac joins the folder as "
                  "it stands and keeps its data and its name.\n");
        ok(macC, "config set logsync.enabled on");
        const std::string joined = ok(macC, "logsync now");
        EXPECT_EQ(joined.rfind("Joined the folder: ", 0), 0u) << joined;
        keepInStep();
        passesUntilTheyAgree();
        const std::set<std::string> all{"Acme", "Own3"};
        for (const Environment& mac : macs) {
            EXPECT_EQ(companiesOn(mac), all);
            EXPECT_EQ(okJson(mac, "logsync status").at("pathId"), folderId);
        }
        // It goes on under its key, so no other Mac has a Mac to forget.
        EXPECT_EQ(keyOf(macC), key);
        std::set<std::string> listed;
        for (const Json& machine : okJson(macs[0], "machine list")) {
            listed.insert(machine.at("key").get<std::string>());
        }
        EXPECT_TRUE(listed.contains(key));
        EXPECT_EQ(okJson(macs[0], "machine list").size(), listed.size());
        if (!setAsideFirst) {
            // C's newest work in the folder names its start until it sends again, from the
            // start it joined now.
            ok(macC, "project add Site -c Own3");
            ok(macC, "logsync now");
            keepInStep();
            ok(macs[0], "logsync now");
            EXPECT_EQ(ok(macs[0], setAside),
                      "Moved " + conflictCopy + " aside. The next sync goes on without it.\n");
        }
    }

    // C's clock ten minutes behind, or held at the second the folder was started (`sameSecond`),
    // whose id is the largest a start can have: the dates, and in the same second the ids,
    // would give C's start the folder.
    void newMacWithItsClockBehindJoinsTheFolder(bool sameSecond) {
        if (!quib::testing::fakeTimeLibrary()) {
            GTEST_SKIP()
                << "the faketime library is not installed (scripts/install-deps installs it)";
        }
        const std::string folderId = "FFFFFFFE-FFFF-4FFF-BFFF-FFFFFFFFFFFF";
        const auto made =
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const std::string madeText = internetDateTime(Instant(made), "UTC");
        // "2027-01-02 10:00:00", where libfaketime holds the clock.
        const std::string held = madeText.substr(0, 10) + " " + madeText.substr(11, 8);
        const Environment cBehind =
            quib::testing::withFakeClock(macs[2], sameSecond ? held : "-600s");
        cSyncsBeforeItsClient(folderId, made, &cBehind);
        if (HasFatalFailure()) return;
        const std::string cMade =
            pathFileIn(copyOfC / "quib-path.json").at("createdAt").get<std::string>();
        if (sameSecond) {
            ASSERT_EQ(cMade, madeText);
            ASSERT_LT(cId, folderId);
        } else {
            ASSERT_LT(*parseInternetDateTime(cMade), Instant(made)) << cMade;
        }
        clientMeetsTheTwoIdentities();
        // The Macs that joined go on as before C came.
        for (const Environment& mac : {macs[0], macs[1]}) {
            const Ran pass = on(mac, "logsync now");
            EXPECT_EQ(pass.status, 0) << pass.standardError;
            EXPECT_EQ(okJson(mac, "logsync status").at("pathId"), folderId);
            keepInStep();
        }
        expectCJoinedTheStandingFolder(folderId, &cBehind);
    }

    fs::path copyOfC;
    std::string cId;
};

// The identity C's wait made sorts before the folder's: it is still the later of the two.
TEST_F(LogSyncTwoStarts, ANewMacWhoseWaitMadeASmallerIdJoinsTheFolderAsItStands) {
    const std::string folderId = "FFFFFFFE-FFFF-4FFF-BFFF-FFFFFFFFFFFF";
    cSyncsBeforeItsClient(folderId);
    if (HasFatalFailure()) return;
    ASSERT_LT(cId, folderId);
    clientMeetsTheTwoIdentities();
    expectCJoinedTheStandingFolder(folderId);
}

TEST_F(LogSyncTwoStarts, ANewMacWhoseWaitMadeALargerIdJoinsTheFolderAsItStands) {
    const std::string folderId = "00000001-0000-4000-8000-000000000000";
    cSyncsBeforeItsClient(folderId);
    if (HasFatalFailure()) return;
    ASSERT_GT(cId, folderId);
    clientMeetsTheTwoIdentities();
    expectCJoinedTheStandingFolder(folderId);
}

// The new Mac's clock dates the start its wait made before the folder's, whose Macs have
// joined and sent their work, or in the folder's very second with the smaller id: A and B
// still stand on the folder's start, and C joins it, as when its clock is right.

TEST_F(LogSyncTwoStarts, ANewMacWhoseClockIsTenMinutesBehindJoinsTheFolderAsItStands) {
    newMacWithItsClockBehindJoinsTheFolder(false);
}

TEST_F(LogSyncTwoStarts, ANewMacWhoseStartFallsInTheFoldersSecondJoinsTheFolderAsItStands) {
    newMacWithItsClockBehindJoinsTheFolder(true);
}

// A first Mac on each side while the client kept the copies apart: the one that started
// later is told the truth and the way out, and going that way keeps its data.

TEST_F(LogSyncTwoStarts, TheLaterOfTwoFirstMacsLeavesAndJoinsAgainKeepingItsData) {
    laterFirstMacLeavesAndJoinsAgain(false);
}

// The start C joined is in the spoilt folder, not beside the one that stands, when C looks:
// A's user set it aside before C's work came to say a Mac was on it.
TEST_F(LogSyncTwoStarts, AFirstMacWhoseStartWasSetAsideBeforeItSawItLoseLeavesAndJoinsAgain) {
    laterFirstMacLeavesAndJoinsAgain(true);
}

// A client's copy of the identity file that holds another id, made later, under either of
// the names clients give: listed as skipped on the Macs, which go on, and set aside by hand.
TEST_F(LogSyncTwoStarts, ACopyOfTheIdentityFileWithAnotherIdIsSkippedAndSetAside) {
    joinFirst({"Acme"});
    if (HasFatalFailure()) return;
    configure(macs[1]);
    ASSERT_EQ(ok(macs[1], "logsync now").rfind("Joined the folder: ", 0), 0u);
    const std::string folderId = idIn(shared / "quib-path.json");
    // Made later than the folder's own, never in the same second, where the smaller id would
    // stand.
    const std::string later =
        internetDateTime(Instant(std::chrono::floor<std::chrono::seconds>(
                             std::chrono::system_clock::now() + std::chrono::hours{1})),
                         "UTC");
    for (const std::string name : {"quib-path (1).json", "quib-path-FB.json"}) {
        SCOPED_TRACE(name);
        std::ofstream(shared / name, std::ios::binary)
            << R"({"createdAt":")" + later +
                   R"(","format":1,"id":"00000001-0000-4000-8000-000000000000"})";
        for (const Environment& mac : {macs[0], macs[1]}) {
            const std::string pass = ok(mac, "logsync now");
            EXPECT_NE(pass.find("Skipped: 1 file; `quib-cli logsync status` names them.\n"),
                      std::string::npos)
                << pass;
            EXPECT_EQ(skippedOn(mac), Json::array({{{"name", name}, {"why", "otherPath"}}}));
        }
        const Json moved = okJson(macs[1], "logsync set-aside '" + name + "' -y");
        EXPECT_EQ(moved, Json({{"setAside", name}}));
        EXPECT_FALSE(fs::exists(shared / name));
        for (const Environment& mac : {macs[0], macs[1]}) {
            EXPECT_EQ(ok(mac, "logsync now"), "Received 0 actions; sent 0 in 0 files.\n");
            EXPECT_EQ(skippedOn(mac), Json::array());
            EXPECT_EQ(okJson(mac, "logsync status").at("pathId"), folderId);
        }
    }
}

}  // namespace
}  // namespace quib::cli::testing
