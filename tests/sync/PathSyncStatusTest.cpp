#include "sync/PathSyncStatus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "AdoptFixture.hpp"
#include "PassPathFake.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/PathState.hpp"
#include "sync/PathSync.hpp"

namespace quib::pathSyncStatusTest {
namespace {

using namespace adoptfixture;
using passfake::FakePath;

const std::string batchName = "0000000000000000001-0000000000000000005-" + keyM + ".quibbatch";
const std::string batchId = keyM + "/" + batchName;

// A snapshot of no rows made by `keyM` that folds its batch `batchName` first.
Compaction::Snapshot foldingSnapshot(std::int64_t cut) {
    Compaction::Snapshot snapshot = bareSnapshot(cut, keyM, {{keyM, 5}});
    Json fields = parseJson(snapshot.actions.front().fields);
    fields["folded"] = "'{\"" + keyM + "\":[\"" + batchName + "\"]}'";
    snapshot.actions.front().fields = fields.dump();
    snapshot.head.folded = {{keyM, {batchName}}};
    return snapshot;
}

// A fetch that lists `listed` under `keyM`, `onChain` of them named by claims.
Fetched fetchListing(const std::vector<std::string>& listed,
                     const std::vector<std::string>& onChain) {
    Fetched fetched;
    for (const std::string& name : listed) fetched.chain.editListed().insert(keyM + "/" + name);
    for (const std::string& name : onChain) fetched.chain.editBatches().insert(keyM + "/" + name);
    return fetched;
}

void markJoined(Mac& mac) {
    mac.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01T00:00:00.000Z')");
}

std::int64_t ownActions(Mac& mac, const std::string& key) {
    return mac.db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?", {key});
}

PathSyncStatus::FolderView viewOf(Mac& mac, const Fetched& fetched,
                                  const ActionSync::Position& lacking) {
    return mac.app->read(
        [&] { return PathSyncStatus::view(mac.db(), fetched, lacking, keyOf(mac)); });
}

TEST(PathSyncStatusView, BatchesNoClaimNamesAreOffTheChainInOrder) {
    Mac mac(keyA);
    const Fetched fetched = fetchListing({"c", "a", "b", "d"}, {"c", "d"});

    const PathSyncStatus::FolderView view = viewOf(mac, fetched, {});

    EXPECT_EQ(view.offChain, (std::vector<std::string>{keyM + "/a", keyM + "/b"}));
    EXPECT_TRUE(view.waitingOnNames.empty());
    // Before this Mac joined nothing of it is owed to the path: a count, not an unknown.
    EXPECT_EQ(view.toSend, 0);
}

TEST(PathSyncStatusView, EveryHeldSnapshotThePathContradictsNamesItsMaker) {
    Mac mac(keyA);
    holdWires(mac, foldingSnapshot(todayCut() - dayMs).actions);
    holdWires(mac, foldingSnapshot(todayCut()).actions);
    // A batch the snapshots folded is listed but no claim names it.
    const Fetched contradicting = fetchListing({batchName}, {});
    const Fetched agreeing = fetchListing({batchName}, {batchName});

    EXPECT_EQ(viewOf(mac, contradicting, {}).waitingOnNames,
              (std::vector<std::string>{"0D000000", "0D000000"}));
    EXPECT_TRUE(viewOf(mac, agreeing, {}).waitingOnNames.empty());

    mac.app->write([&] {
        testing::writeUnlogged(mac.db(),
                               "INSERT INTO device(id, name, createdAt, updatedAt) "
                               "VALUES (?, 'Studio', 'c', 'u')",
                               {columnValue(*Uuid::parse(keyM))});
    });
    EXPECT_EQ(viewOf(mac, contradicting, {}).waitingOnNames,
              (std::vector<std::string>{"Studio", "Studio"}));
}

TEST(PathSyncStatusToSend, CountsThisMacsActionsThePathLacks) {
    Mac mac(keyA);
    mac.company("Acme");
    mac.company("Beta");
    const std::int64_t own = ownActions(mac, keyA);
    ASSERT_GT(own, 2);
    const auto count = [&](const ActionSync::Position& lacking) {
        return mac.app->read([&] { return PathSyncStatus::toSend(mac.db(), keyA, lacking); });
    };

    EXPECT_EQ(count({}), 0) << "not joined yet";
    markJoined(mac);
    EXPECT_EQ(count({}), own);
    EXPECT_EQ(count({{keyA, 2}}), own - 2);
    EXPECT_EQ(count({{keyA, own}}), 0);
    // Another Mac's actions are never this Mac's to send.
    EXPECT_EQ(count({{keyA, own}, {keyB, 0}}), 0);
}

TEST(PathSyncStatusToSend, ActionsStoredUnderALowerCaseSpellingCountAsThePathStatesThem) {
    testing::PassDatabase base;
    std::string lower = testing::macA;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // An older build stored the first actions under the lower-case spelling.
    base.actions(lower, 1, 3);
    base.actions(testing::macA, 4, 6);
    base.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01T00:00:00.000Z')");

    // The path states its keys in upper case: it holds this Mac's actions up to 4.
    const std::int64_t lacking = base.app().read([&] {
        return PathSyncStatus::toSend(base.db(), testing::macA, {{testing::macA, 4}});
    });

    EXPECT_EQ(lacking, 2);
}

// A path that states what it holds, or fails to.
class PositionPath : public FakePath {
public:
    std::optional<Seqs> holds;
    int asked = 0;
    Seqs position() override {
        ++asked;
        if (!holds) throw std::runtime_error("the path cannot say");
        return *holds;
    }
};

TEST(PathSyncFolderView, ThePathsOwnPositionCountsElseTheFetchs) {
    Mac mac(keyA);
    mac.company("Acme");
    markJoined(mac);
    const std::int64_t own = ownActions(mac, keyA);
    Fetched fetched = fetchListing({"x"}, {});
    fetched.position = {{keyA, 1}};
    PositionPath path;

    EXPECT_FALSE(PathSyncStatus::folderView(*mac.app, path, std::nullopt));
    EXPECT_EQ(path.asked, 0);

    path.holds = ActionPath::Seqs{{keyA, own}};
    const auto stated = PathSyncStatus::folderView(*mac.app, path, fetched);
    ASSERT_TRUE(stated);
    EXPECT_EQ(stated->toSend, 0);
    EXPECT_EQ(stated->offChain, (std::vector<std::string>{keyM + "/x"}));

    path.holds.reset();
    const auto fallback = PathSyncStatus::folderView(*mac.app, path, fetched);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->toSend, own - 1);
}

TEST(PathSyncFolderView, ADatabaseThatCannotBeReadGivesNoView) {
    Mac mac(keyA);
    mac.db().execute("DROP TABLE log_join");
    PositionPath path;
    path.holds = ActionPath::Seqs{};

    EXPECT_FALSE(PathSyncStatus::folderView(*mac.app, path, Fetched{}));
}

// --- the note a pass keeps ---------------------------------------------------------------

class NotePass : public ::testing::Test {
protected:
    Mac mac{keyA};
    PositionPath path;

    void SetUp() override {
        mac.company("Acme");
        path.holds = ActionPath::Seqs{};
        PathNote note;
        note.account = "someone";
        note.toSend = 99;
        note.offChain = {"path's own"};
        note.waitingOnNames = {"Elsewhere"};
        path.pathNote = note;
    }
    PathState state() {
        return mac.app->read([&] { return PathState::read(mac.db()); });
    }
};

TEST_F(NotePass, AJoinedPassKeepsTheFolderViewOfItsOwnFetchInTheNote) {
    markJoined(mac);
    PathState stored;
    stored.pathId = "PATH-1";
    mac.app->write([&] { writePathState(mac.db(), stored, true); });
    path.fetches = {fetchListing({"x"}, {})};
    const Instant now = mac.now();

    PathSync::run(*mac.app, path, now, false);

    const std::optional<PathNote> note = state().pathNote;
    ASSERT_TRUE(note);
    EXPECT_EQ(note->account, "someone");
    EXPECT_EQ(note->toSend, ownActions(mac, keyA));
    EXPECT_EQ(note->offChain, (std::vector<std::string>{keyM + "/x"}));
    EXPECT_TRUE(note->waitingOnNames.empty());
    ASSERT_TRUE(note->asOf);
    EXPECT_DOUBLE_EQ(*note->asOf, double(now.time_since_epoch().count()) / 1000.0);
}

TEST_F(NotePass, APassThatStopsBeforeJoiningKeepsThePathsOwnCounts) {
    // An empty path seen for the first time: the join waits, and the pass's fetch is not
    // handed on.
    PathSync::run(*mac.app, path, mac.now(), false);

    const std::optional<PathNote> note = state().pathNote;
    ASSERT_TRUE(note);
    EXPECT_EQ(note->toSend, 99);
    EXPECT_EQ(note->offChain, (std::vector<std::string>{"path's own"}));
    EXPECT_EQ(note->waitingOnNames, (std::vector<std::string>{"Elsewhere"}));
    EXPECT_EQ(path.asked, 0);
}

}  // namespace
}  // namespace quib::pathSyncStatusTest
