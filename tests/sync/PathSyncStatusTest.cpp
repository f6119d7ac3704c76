/*
 * Checks what PathSyncStatus tells about syncing: the view of the sync folder, the count of this
 * Mac's actions the path still lacks, the stored status, the gaps in other Macs' work and the
 * reason a join waits. Tests seed a Mac's tables by SQL or through writePathState, and fake paths
 * hand back scripted fetches and positions. Joining takes two separate marks, a log_join row and a
 * pathId in the path state, and several results change with one or both. The stored status is read
 * at the fixed instant readAt, so its time limits do not move with the real clock. Later tests
 * build a status by hand and check gaps and waitingToJoin without a database.
 */
#include "sync/PathSyncStatus.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "AdoptFixture.hpp"
#include "PassPathFake.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/PathState.hpp"
#include "sync/PathError.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncStatusLines.hpp"

namespace quib::pathSyncStatusTest {
namespace {

using namespace adoptfixture;
using passfake::FakePath;

// The name spells the first and last seq, each padded to 19 digits, then the key, so this batch
// covers seqs 1 to 5 of keyM. That matches the 5 that foldingSnapshot states for keyM.
const std::string batchName = "0000000000000000001-0000000000000000005-" + keyM + ".quibbatch";
const std::string batchId = keyM + "/" + batchName;

// A snapshot of no rows made by `keyM` that folds its batch `batchName` first.
Compaction::Snapshot foldingSnapshot(std::int64_t cut) {
    // The fold is stated twice, in the first action's fields and in the head, and the two must
    // name the same batch. The callers here store just the actions, so the text in the fields is
    // what reaches the database.
    Compaction::Snapshot snapshot = bareSnapshot(cut, keyM, {{keyM, 5}});
    Json fields = parseJson(snapshot.actions.front().fields);
    // The value is JSON text inside single quotes, itself a string of the outer JSON:
    // '{"<keyM>":["<batchName>"]}'. The fields are therefore parsed, changed and dumped again
    // rather than patched as text.
    fields["folded"] = "'{\"" + keyM + "\":[\"" + batchName + "\"]}'";
    snapshot.actions.front().fields = fields.dump();
    snapshot.head.folded = {{keyM, {batchName}}};
    return snapshot;
}

// A fetch that lists `listed` under `keyM`, `onChain` of them named by claims.
Fetched fetchListing(const std::vector<std::string>& listed,
                     const std::vector<std::string>& onChain) {
    Fetched fetched;
    // Both sets hold ids of the form key/name, so a name in both counts as claimed, and one that
    // is just listed is off the chain.
    for (const std::string& name : listed) fetched.chain.editListed().insert(keyM + "/" + name);
    for (const std::string& name : onChain) fetched.chain.editBatches().insert(keyM + "/" + name);
    return fetched;
}

const Instant joinDay = fromUnixSeconds(1'772'323'200);  // 2026-03-01

void markJoined(Mac& mac) {
    // This row alone makes toSend count, but the status needs a pathId in the path state as well
    // before own numbers are held to wait.
    mac.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, ?)", {columnValue(joinDay)});
}

std::int64_t ownActions(Mac& mac, const std::string& key) {
    // This is a row count, not a highest seq. Expectations such as own - 2 hold because the Mac's
    // own seqs run from 1 without a hole, so the count equals the last seq.
    return mac.db().scalarInteger("SELECT COUNT(*) FROM action WHERE machine = ?", {key});
}

PathSyncStatus::FolderView viewOf(Mac& mac, const Fetched& fetched,
                                  const ActionSync::Position& lacking) {
    // view takes a database instead of the app, so the read has to be opened around it here.
    return mac.app->read(
        [&] { return PathSyncStatus::view(mac.db(), fetched, lacking, keyOf(mac)); });
}

TEST(PathSyncStatusView, BatchesNoClaimNamesAreOffTheChainInOrder) {
    Mac mac(keyA);
    // The names are listed out of order and two of the four are claimed. Taking c and d away
    // leaves a and b, which come back sorted and with their key folder in front.
    const Fetched fetched = fetchListing({"c", "a", "b", "d"}, {"c", "d"});

    const PathSyncStatus::FolderView view = viewOf(mac, fetched, {});

    EXPECT_EQ(view.offChain, (std::vector<std::string>{keyM + "/a", keyM + "/b"}));
    EXPECT_TRUE(view.waitingOnNames.empty());
    // Before this Mac joined nothing of it is owed to the path: a count, not an unknown.
    EXPECT_EQ(view.toSend, 0);
}

TEST(PathSyncStatusView, EveryHeldSnapshotThePathContradictsNamesItsMaker) {
    Mac mac(keyA);
    // Two snapshots with cuts a day apart fold the same batch. The view lists one entry for each
    // contradicted snapshot, not for each maker, which is why the same name is expected twice
    // below.
    holdWires(mac, foldingSnapshot(todayCut() - dayMs).actions);
    holdWires(mac, foldingSnapshot(todayCut()).actions);
    // A batch the snapshots folded is listed but off the chain, which holds another batch
    // of those seqs.
    const std::string other = "0000000000000000001-0000000000000000006-" + keyM + ".quibbatch";
    Fetched contradicting = fetchListing({batchName, other}, {other});
    // The claim id is derived from the batch name and maps back to that name. claimId gives an
    // optional, so the name must be one it can take apart. The claimed batch covers 1 to 6 and so
    // overlaps the folded 1 to 5 under another name, which is the contradiction.
    contradicting.chain.editClaims()[*PathChain::claimId(keyM, other)] = other;
    const Fetched agreeing = fetchListing({batchName}, {batchName});

    EXPECT_EQ(viewOf(mac, contradicting, {}).waitingOnNames,
              (std::vector<std::string>{"0D000000", "0D000000"}));
    // Here the chain names the very batch the snapshots folded, so neither of them waits.
    EXPECT_TRUE(viewOf(mac, agreeing, {}).waitingOnNames.empty());

    mac.app->write([&] {
        testing::writeUnlogged(mac.db(),
                               "INSERT INTO device(id, name, createdAt, updatedAt) "
                               "VALUES (?, 'Studio', 'c', 'u')",
                               {columnValue(*Uuid::parse(keyM))});
    });
    // Without a device row the maker was told as 0D000000; with the row in place both entries
    // carry its name.
    EXPECT_EQ(viewOf(mac, contradicting, {}).waitingOnNames,
              (std::vector<std::string>{"Studio", "Studio"}));
}

TEST(PathSyncStatusToSend, CountsThisMacsActionsThePathLacks) {
    Mac mac(keyA);
    mac.company("Acme");
    mac.company("Beta");
    const std::int64_t own = ownActions(mac, keyA);
    // The count must be above 2, or own - 2 below would be zero and look the same as a path that
    // lacks nothing.
    ASSERT_GT(own, 2);
    const auto count = [&](const ActionSync::Position& lacking) {
        return mac.app->read([&] { return PathSyncStatus::toSend(mac.db(), keyA, lacking); });
    };

    EXPECT_EQ(count({}), 0) << "not joined yet";
    markJoined(mac);
    // A key the position leaves out counts as held up to 0, so each own action is still to send.
    EXPECT_EQ(count({}), own);
    // Despite its name, lacking gives the last seq the path holds for each key. With 2 held, seqs
    // 3 up to own remain, which is own - 2.
    EXPECT_EQ(count({{keyA, 2}}), own - 2);
    EXPECT_EQ(count({{keyA, own}}), 0);
    // Another Mac's actions are never this Mac's to send.
    EXPECT_EQ(count({{keyA, own}, {keyB, 0}}), 0);
}

TEST(PathSyncStatusToSend, ActionsStoredUnderALowerCaseSpellingCountAsThePathStatesThem) {
    testing::PassDatabase base;
    std::string lower = testing::macA;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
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

    // Seqs 5 and 6 are left. Had the lower-case rows been matched with no stated key, 1 to 3 would
    // count as well and give 5.
    EXPECT_EQ(lacking, 2);
}

// A path that states what it holds, or fails to.
class PositionPath : public FakePath {
public:
    // Left empty, position() throws, as for a path that cannot answer. A map that is set but empty
    // is an answer: the path holds nothing.
    std::optional<Seqs> holds;
    int asked = 0;
    Seqs position() override {
        // Counted before the throw, so a failed question shows up too and a zero proves that
        // position() was not called.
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
    // The fetch says 1 while the path will state own, so the two sources give different counts and
    // the result shows which one was used.
    fetched.position = {{keyA, 1}};
    PositionPath path;

    // With no fetch there is nothing to view, and the path is not even asked for its position.
    EXPECT_FALSE(PathSyncStatus::folderView(*mac.app, path, std::nullopt));
    EXPECT_EQ(path.asked, 0);

    path.holds = ActionPath::Seqs{{keyA, own}};
    const auto stated = PathSyncStatus::folderView(*mac.app, path, fetched);
    ASSERT_TRUE(stated);
    EXPECT_EQ(stated->toSend, 0);
    EXPECT_EQ(stated->offChain, (std::vector<std::string>{keyM + "/x"}));

    // position() now throws. The error stays inside folderView, which falls back to the fetch's
    // position of 1 and counts own - 1.
    path.holds.reset();
    const auto fallback = PathSyncStatus::folderView(*mac.app, path, fetched);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->toSend, own - 1);
}

TEST(PathSyncFolderView, ADatabaseThatCannotBeReadGivesNoView) {
    Mac mac(keyA);
    // Without log_join the query behind the count fails. folderView answers with no view instead
    // of throwing, although the path and the fetch are both fine; PathSyncStatus::read, by
    // contrast, lets such errors out.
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
        // The path states that it holds nothing, so once joined, all of this Mac's actions are
        // still to send.
        path.holds = ActionPath::Seqs{};
        PathNote note;
        note.account = "someone";
        // These counts and names are ones the folder view of this setup cannot produce, so the
        // stored note shows whether the pass replaced them or kept the path's own.
        note.toSend = 99;
        note.offChain = {"path's own"};
        note.waitingOnNames = {"Elsewhere"};
        path.pathNote = note;
    }
    PathState state() {
        // Reads the note back from the database, so the tests check what the pass stored and not
        // the object held by the fake path.
        return mac.app->read([&] { return PathState::read(mac.db()); });
    }
};

TEST_F(NotePass, AJoinedPassKeepsTheFolderViewOfItsOwnFetchInTheNote) {
    // Both marks are set before the pass: the log_join row and, below, a stored pathId. The next
    // test sets neither, and its pass stops early.
    markJoined(mac);
    PathState stored;
    stored.pathId = "PATH-1";
    mac.app->write([&] { writePathState(mac.db(), stored, true); });
    path.fetches = {fetchListing({"x"}, {})};
    const Instant now = mac.now();

    PathSync::run(*mac.app, path, now, false);

    const std::optional<PathNote> note = state().pathNote;
    ASSERT_TRUE(note);
    // The account comes through from the path's own note, while the counts, the names and the time
    // beside it are replaced by those of the folder view.
    EXPECT_EQ(note->account, "someone");
    EXPECT_EQ(note->toSend, ownActions(mac, keyA));
    EXPECT_EQ(note->offChain, (std::vector<std::string>{keyM + "/x"}));
    EXPECT_TRUE(note->waitingOnNames.empty());
    ASSERT_TRUE(note->asOf);
    // The note keeps its time in seconds as a double, while an Instant counts milliseconds: 1,500
    // ms would be stored as 1.5.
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
    // The position was not asked for either, so the kept 99 is not a recount that happened to
    // agree.
    EXPECT_EQ(path.asked, 0);
}

// --- the stored status ---------------------------------------------------------------------

std::string lowerKey(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

// An action of another Mac parked in the inbox.
void park(Mac& mac, const std::string& machine, std::int64_t seq, std::int64_t atWall,
          std::int64_t version = 1, std::optional<std::string> seen = std::nullopt) {
    // The row goes straight into the inbox, past any check a real arrival would meet, so tests can
    // park damaged or newer actions. seen is JSON text mapping a key to the last seq the sender
    // saw of it, and is NULL when not given. Every parked action has the same target, keyN,
    // whoever its machine is.
    mac.db().execute(
        "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, tbl, target, op, fields, "
        "seen, version, receivedAt) VALUES (?, ?, ?, 0, 'company.add', 'company', ?, 'insert', "
        "'{}', ?, ?, '2026-01-01 00:00:00.000')",
        {machine, seq, atWall, columnValue(*Uuid::parse(keyN)), columnValue(seen), version});
}

void nameDevice(Mac& mac, const std::string& key, const std::string& name) {
    mac.app->write([&] {
        testing::writeUnlogged(mac.db(),
                               "INSERT INTO device(id, name, createdAt, updatedAt) "
                               "VALUES (?, ?, 'c', 'u')",
                               {columnValue(*Uuid::parse(key)), name});
    });
}

SyncConfig folderConfig() {
    SyncConfig config;
    config.enabled = true;
    config.path = SyncConfig::Path::folder;
    config.folder = "/sf";
    return config;
}

const Instant readAt = fromUnixSeconds(1'780'000'000);
// The inbox keeps wall times in milliseconds, the same unit an Instant counts in, so limits can be
// added to this number directly.
const std::int64_t readAtMs = readAt.time_since_epoch().count();

TEST(PathSyncStatusRead, AFreshDatabaseWaitsOnNothing) {
    Mac mac(keyA);
    const SyncConfig config = folderConfig();

    const PathSyncStatus status = PathSyncStatus::read(*mac.app, config, readAt);

    EXPECT_EQ(status.config, config);
    // With no stored row the path state reads as a default one, not as an error.
    EXPECT_EQ(status.state, PathState{});
    EXPECT_FALSE(status.joined);
    EXPECT_FALSE(status.joinedAt);
    EXPECT_EQ(status.waiting, 0);
    EXPECT_EQ(status.waitingForTime, 0);
    EXPECT_EQ(status.waitingForNewerQuib, 0);
    EXPECT_EQ(status.waitingForOwnNumbers, 0);
    EXPECT_TRUE(status.unreadable.empty());
    EXPECT_TRUE(status.clockAhead.empty());
    EXPECT_TRUE(status.refused.empty());
    EXPECT_FALSE(status.needsRejoin);
}

TEST(PathSyncStatusRead, EachInboxActionCountsUnderTheFirstRuleThatHolds) {
    Mac mac(keyA);
    // The limit is 300,000 ms, five minutes, and it is inclusive: exactly that far ahead is not
    // waiting for its time, while one millisecond more is.
    park(mac, keyB, 1, readAtMs + 300'000);       // due within the bound: waits for an earlier one
    park(mac, keyB, 2, readAtMs + 300'001);       // beyond it: waits for its time
    park(mac, keyB, 3, readAtMs + 9'000'000, 2);  // newer, however far ahead
    park(mac, keyM, 1, readAtMs, 3);

    const PathSyncStatus status = PathSyncStatus::read(*mac.app, folderConfig(), readAt);

    // waiting counts all four rows, including those counted again under a narrower reason. The
    // version is looked at before the time, so keyB's seq 3 counts as newer although it is also
    // far ahead. The first row falls under no narrower reason and shows up in this total alone.
    EXPECT_EQ(status.waiting, 4);
    EXPECT_EQ(status.waitingForTime, 1);
    EXPECT_EQ(status.waitingForNewerQuib, 2);
    EXPECT_EQ(status.waitingForOwnNumbers, 0);
    EXPECT_EQ(status.unreadable, (std::vector<std::string>{keyB + ":3", keyM + ":1"}));
}

TEST(PathSyncStatusRead, OwnNumbersWaitOnlyOnceJoinedThroughAPath) {
    Mac mac(keyA);
    // The first action saw this Mac's seq 9 and the second its seq 4. With a path known to hold up
    // to 5, just the first has to wait.
    park(mac, keyB, 1, readAtMs, 1, "{\"" + keyA + "\":9}");
    park(mac, keyB, 2, readAtMs, 1, "{\"" + keyA + "\":4}");
    // A Mac's own numbers never hold back its own action, whatever the spelling.
    park(mac, lowerKey(keyA), 1, readAtMs, 1, "{\"" + keyA + "\":100}");
    park(mac, keyM, 1, readAtMs, 1, "{\"" + keyN + "\":100}");
    const auto ownWaits = [&] {
        return PathSyncStatus::read(*mac.app, folderConfig(), readAt).waitingForOwnNumbers;
    };

    EXPECT_EQ(ownWaits(), 0) << "not joined";
    markJoined(mac);
    EXPECT_EQ(ownWaits(), 0) << "joined without a path";

    // The path is known to hold this Mac's actions up to 5: it differs from 6 on.
    PathState state;
    state.pathId = "PATH-1";
    // The first number is the seq from which the path differs, so what it is known to hold ends
    // one before it, at 5.
    state.behind = {{keyA, PathState::Behind{6, 0, std::nullopt}}};
    mac.app->write([&] { writePathState(mac.db(), state, true); });

    const PathSyncStatus status = PathSyncStatus::read(*mac.app, folderConfig(), readAt);
    EXPECT_TRUE(status.joined);
    EXPECT_EQ(status.joinedAt, joinDay);
    EXPECT_EQ(status.state.pathId, "PATH-1");
    // One of four rows qualifies. Seq 4 is within the known 5, the lower-case row is this Mac's
    // own, and the last one saw numbers of keyN, which are not this Mac's.
    EXPECT_EQ(status.waitingForOwnNumbers, 1);
    EXPECT_EQ(status.waiting, 4);
}

// A damaged file of this Mac's own keys no longer holds its first join back (once joined, the
// pass sets it aside and sends it again): the status names what does hold the join, or none.
TEST(PathSyncStatusRead, ADamagedFileOfThisMacsOwnHoldsNoJoin) {
    Mac mac(keyA);
    // The same damage is built for different keys, so a difference in the outcome can come just
    // from whose file it is.
    const auto damagedOf = [](const std::string& key) {
        return Skipped{.name = Batch::name(1, 2, key),
                       .key = key,
                       .why = Skipped::Why::partial,
                       .first = 1,
                       .last = 2};
    };
    Skipped arriving{.name = "0000000000000000001.claim",
                     .key = "00000000-0000-4000-8000-000000000001",
                     .why = Skipped::Why::partial,
                     .first = 1,
                     .claimLength = 100,
                     .isClaim = true};
    // waits is what waitingToJoin should give. Empty means that no reason is told, as after a
    // failed pass, where the error itself is what there is to show.
    struct Case {
        const char* name;
        std::vector<Skipped> skipped;
        std::optional<std::string> lastError;
        std::optional<PathSync::WaitReason> waits;
    };
    const std::vector<Case> cases = {
        {"beside a snapshot arriving", {damagedOf(keyOf(mac)), arriving}, std::nullopt,
         PathSync::WaitReason::snapshot},
        {"after a failed join", {damagedOf(keyOf(mac))}, "boom", std::nullopt},
        {"beside another Mac's", {damagedOf(keyOf(mac)), damagedOf(keyM)}, std::nullopt,
         PathSync::WaitReason::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathState state;
        state.lastRunAt = readAt;
        state.lastError = c.lastError;
        state.skipped = c.skipped;
        // The state goes through the database and is read back, so the status also knows this
        // Mac's own keys. A hand-built status without them could not tell its own damaged file
        // from another Mac's.
        mac.app->write([&] { writePathState(mac.db(), state, true); });
        const PathSyncStatus status = PathSyncStatus::read(*mac.app, folderConfig(), readAt);
        EXPECT_EQ(status.waitingToJoin(), c.waits);
    }
}

// Another Mac's action in the log with the clock it saw.
void logged(Mac& mac, const std::string& machine, std::int64_t seq, const std::string& seen) {
    mac.db().execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields, seen) "
        "VALUES (?, ?, ?, 0, 'company.add', 'company', ?, 'insert', '{}', ?)",
        {machine, seq, readAtMs, columnValue(*Uuid::parse(keyN)), columnValue(seen)});
    // log_seen keeps the highest seq logged for a machine, so a lower one logged later does not
    // pull it down. Rows below need not exist: logging keyM's seq 3 alone makes the status hold
    // keyM up to 3.
    mac.db().execute("INSERT INTO log_seen(machine, seq) VALUES (?, ?) ON CONFLICT(machine) DO "
                     "UPDATE SET seq = MAX(seq, excluded.seq)",
                     {machine, seq});
}

// What the other Macs saw of a Mac comes from each one's newest action, in the log or held in
// the inbox; a Mac's own view of itself, this Mac's keys and a forgotten Mac say nothing. Only
// a status of sync on reads it.
TEST(PathSyncStatusRead, WhatTheOtherMacsSawComesFromTheirNewestActions) {
    const std::string forgotten = "0F000000-0000-4000-8000-00000000000F";
    Mac mac(keyA);
    markJoined(mac);
    mac.app->write([&] {
        logged(mac, keyM, 3, "{\"" + keyB + "\":1}");
        logged(mac, keyB, 1, "{\"" + keyM + "\":3}");
        // This is keyB's newest action, so its 5 for keyM replaces the 3 from seq 1. Its entries
        // for keyA (own key), keyB (its view of itself) and the forgotten Mac must all be dropped.
        logged(mac, keyB, 2, "{\"" + keyM + "\":5,\"" + keyA + "\":40,\"" + keyB + "\":9,\"" +
                                 forgotten + "\":8}");
        park(mac, keyN, 1, readAtMs, 1, "{\"" + lowerKey(keyM) + "\":9}");
        // Newest goes by seq and not by the value seen: seq 4 says 7 and wins over the 9 of seq 1.
        // The key is in lower case here and must still be counted as keyM.
        park(mac, keyN, 4, readAtMs, 1, "{\"" + lowerKey(keyM) + "\":7}");
        testing::writeUnlogged(mac.db(),
                               "INSERT INTO device(id, name, createdAt, updatedAt, forgottenSeq) "
                               "VALUES (?, 'Gone', 'c', 'u', 8)",
                               {columnValue(*Uuid::parse(forgotten))});
    });

    const PathSyncStatus status = PathSyncStatus::read(*mac.app, folderConfig(), readAt);
    // For keyM the newest views are 5 from keyB and 7 from keyN, and the highest wins. keyB gets 1
    // from keyM's only action.
    EXPECT_EQ(status.seenOf, (std::map<std::string, std::int64_t>{{keyM, 7}, {keyB, 1}}));
    EXPECT_EQ(status.held.at(keyM), 3);
    EXPECT_TRUE(status.ownKeys.contains(keyA));
    // keyM is held up to 3 and was seen up to 7, so 4 to 7 are missing. keyB is held up to 2 and
    // was seen at 1, so it has no gap. Without a folder view the cause cannot be narrowed down.
    EXPECT_EQ(PathSyncStatus::gaps(status, std::nullopt),
              (std::vector<PathSyncStatus::Gap>{
                  {keyM, 4, 7, PathSyncStatus::Gap::Cause::unknown}}));

    SyncConfig off = folderConfig();
    off.enabled = false;
    const PathSyncStatus quiet = PathSyncStatus::read(*mac.app, off, readAt);
    EXPECT_TRUE(quiet.seenOf.empty());
    EXPECT_TRUE(PathSyncStatus::gaps(quiet, std::nullopt).empty());
}

// Work of another Mac that a snapshot held here folded is no file the sync client still owes
// this copy: the prune may have taken those files from the folder for good. One that folds no
// further than this Mac holds explains nothing.
TEST(PathSyncStatusRead, WorkAHeldSnapshotFoldedIsAGapTheFoldExplains) {
    using Cause = PathSyncStatus::Gap::Cause;
    Mac mac(keyA);
    markJoined(mac);
    mac.app->write([&] {
        logged(mac, keyM, 3, "{}");
        logged(mac, keyB, 1, "{\"" + keyM + "\":9}");
    });
    const auto gapOf = [&](const std::optional<PathSyncStatus::FolderView>& view) {
        const PathSyncStatus status = PathSyncStatus::read(*mac.app, folderConfig(), readAt);
        return PathSyncStatus::gaps(status, view);
    };
    PathSyncStatus::FolderView view;
    // Both keys are in the view, so the gap reads as not delivered. A key absent here would be
    // told as a folder left out.
    view.keys = {keyM, keyB};
    EXPECT_EQ(gapOf(view), (std::vector<PathSyncStatus::Gap>{{keyM, 4, 9, Cause::notDelivered}}));

    // This fold reaches keyM's seq 3, which is held already, so the gap from 4 stays unexplained.
    holdWires(mac, bareSnapshot(todayCut() - dayMs, keyB, {{keyM, 3}, {keyB, 1}}).actions);
    EXPECT_EQ(gapOf(view), (std::vector<PathSyncStatus::Gap>{{keyM, 4, 9, Cause::notDelivered}}));

    // The fold now reaches 8, past the held 3. It does not cover seq 9, yet the whole gap from 4
    // to 9 is told as folded, since there is one cause for each Mac.
    holdWires(mac, bareSnapshot(todayCut(), keyB, {{keyM, 8}, {keyB, 1}}).actions);
    const PathSyncStatus status = PathSyncStatus::read(*mac.app, folderConfig(), readAt);
    EXPECT_EQ(status.foldedTo.at(keyM), 8);
    EXPECT_EQ(PathSyncStatus::gaps(status, view),
              (std::vector<PathSyncStatus::Gap>{{keyM, 4, 9, Cause::folded}}));
    // The snapshot is held in this database, so its explanation stands without the folder having
    // been read.
    EXPECT_EQ(PathSyncStatus::gaps(status, std::nullopt)[0].cause, Cause::folded);
    // A file on the path that tells the gap still tells it.
    PathSyncStatus withClaim = status;
    withClaim.state.skipped = {Skipped{.name = "0000000000000000004.claim",
                                       .key = keyM,
                                       .why = Skipped::Why::partial,
                                       .first = 4,
                                       .isClaim = true}};
    EXPECT_EQ(PathSyncStatus::gaps(withClaim, view)[0].cause, Cause::skippedFile);
}

// Each other Mac with a gap is told once, by what tells the most: a renamed key folder or a
// skipped file of its, a batch waiting for its claim, then what the other Macs saw, with the
// folder read or not. This Mac's own keys and what it holds already are no gap.
TEST(PathSyncStatusGaps, EachOtherMacOnceByWhatTellsTheMost) {
    using Cause = PathSyncStatus::Gap::Cause;
    PathSyncStatus status;
    status.ownKeys = {keyA};
    // Each Mac tests another rule. keyB lacks work from 5 on, keyM from 3 on, and keyN holds
    // everything the others saw, so its gap can come just from the renamed folder.
    status.held = {{keyB, 4}, {keyM, 2}, {keyN, 6}};
    status.seenOf = {{keyA, 50}, {keyB, 9}, {keyM, 6}, {keyN, 6}};
    Skipped claim{.name = "0000000000000000005.claim",
                  .key = keyB,
                  .why = Skipped::Why::partial,
                  .first = 5,
                  .isClaim = true};
    // The folder is called by the lower-case key, and writer says which Mac it belongs to. It
    // tells no last seq, so the gap starts after the held 6 and has an open end.
    Skipped renamed{.name = lowerKey(keyN), .why = Skipped::Why::foreign, .writer = keyN};
    Skipped heldAlready = claim;
    heldAlready.key = keyM;
    // Seq 2 of keyM is held already, so this skipped file must not become keyM's cause.
    heldAlready.first = 2;
    status.state.skipped = {claim, renamed, heldAlready};
    PathSyncStatus::FolderView view;
    view.keys = {keyB};
    // A batch of keyB's seqs 5 to 6 waits for its claim, but the skipped file at seq 5 ranks
    // higher and gives the cause. The end of that gap is still 9, from what the other Macs saw.
    view.unclaimed = {{keyB, "b", 5, 6, std::nullopt}};

    EXPECT_EQ(PathSyncStatus::gaps(status, view),
              (std::vector<PathSyncStatus::Gap>{{keyB, 5, 9, Cause::skippedFile},
                                                {keyM, 3, 6, Cause::folderLeftOut},
                                                {keyN, 7, std::nullopt, Cause::renamedFolder}}));
    view.keys.insert(keyM);
    // Gaps come in key order, which puts keyM at index 1. Adding its key to the view changes the
    // cause and nothing else.
    EXPECT_EQ(PathSyncStatus::gaps(status, view)[1].cause, Cause::notDelivered);
    EXPECT_EQ(PathSyncStatus::gaps(status, std::nullopt)[1].cause, Cause::unknown);
}

TEST(PathSyncStatusRead, ClocksAndRefusalsInMachineOrderWithTheirNames) {
    Mac mac(keyA);
    nameDevice(mac, keyM, "Studio");
    // The clock row has the key in lower case. The result must keep that spelling but still find
    // the device name, which is looked up by the key itself.
    mac.db().execute("INSERT INTO log_clock(machine, aheadMs, atWall) VALUES (?, 90000, 5)",
                     {lowerKey(keyM)});
    // A machine that is no UUID must not fail the read; it is listed without a name.
    mac.db().execute("INSERT INTO log_clock(machine, aheadMs, atWall) VALUES (?, 1, 2)",
                     {std::string("not-a-uuid")});
    // Inserted with keyN first, so the expected order proves that the read sorts by machine.
    mac.db().execute("INSERT INTO log_refused(machine, seq) VALUES (?, 7), (?, 3)", {keyN, keyM});

    const PathSyncStatus status = PathSyncStatus::read(*mac.app, folderConfig(), readAt);

    EXPECT_EQ(status.clockAhead,
              (std::vector<PathSyncStatus::ClockAhead>{{lowerKey(keyM), "Studio", 90'000, 5},
                                                       {"not-a-uuid", std::nullopt, 1, 2}}));
    EXPECT_EQ(status.refused, (std::vector<PathSyncStatus::Refused>{{keyM, 3}, {keyN, 7}}));
    EXPECT_EQ(status.names.at(keyM), "Studio");
}

TEST(PathSyncStatusRead, ValuesTheTablesShouldNotHoldFailTheRead) {
    Mac mac(keyA);
    mac.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'last spring')");
    // A joinedAt that is no instant makes the whole read throw instead of passing for not joined.
    EXPECT_THROW(PathSyncStatus::read(*mac.app, folderConfig(), readAt), std::exception);

    Mac other(keyA);
    park(other, keyB, 1, readAtMs, 1, "{not json");
    // The second Mac is joined through a path as in the test of own numbers, where the seen clocks
    // decide what waits. The broken text is then something the read has to parse.
    markJoined(other);
    PathState state;
    state.pathId = "PATH-1";
    state.behind = {{keyA, PathState::Behind{6, 0, std::nullopt}}};
    other.app->write([&] { writePathState(other.db(), state, true); });
    EXPECT_THROW(PathSyncStatus::read(*other.app, folderConfig(), readAt), std::exception);
}

// The tool opens a status command's database read-only, with no machine bound to its
// connection: the status still reads under the key the database holds.
TEST(PathSyncStatusRead, AReadOnlyOpenReadsUnderTheKeyTheDatabaseHolds) {
    // mkdtemp overwrites the X characters in place, so it needs a writable string and not a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "quib-status-XXXXXX").string();
    const std::filesystem::path folder(::mkdtemp(pattern.data()));
    std::string key;
    {
        // This handle lives in its own block, so it is released before the same folder is opened
        // read-only. The key is copied out to compare with what the second open reports.
        const std::shared_ptr<AppDatabase> app =
            AppDatabase::onDisk(testing::dataFolderOptions(folder));
        key = app->deviceKey().value();
        app->write([&] {
            // The device row of this very Mac carries a forgottenSeq, here 0. That it is set at
            // all is what makes the status ask for a rejoin, so the read must have matched the row
            // with the stored key.
            testing::writeUnlogged(app->writer(),
                                   "INSERT INTO device(id, name, createdAt, updatedAt, "
                                   "forgottenSeq) VALUES (?, 'Here', 'c', 'u', 0)",
                                   {columnValue(*Uuid::parse(key))});
        });
    }
    AppDatabase::OpenOptions readOnly;
    readOnly.directory = folder;
    readOnly.readOnly = true;
    const std::shared_ptr<AppDatabase> app = AppDatabase::onDisk(readOnly);
    ASSERT_EQ(app->deviceKey(), key);

    EXPECT_EQ(PathSyncStatus::read(*app, folderConfig(), readAt).needsRejoin,
              Rejoin::Reason::forgotten);
    std::filesystem::remove_all(folder);
}

// What the path state says belongs to the folder it was last found at; with another folder
// set, the status tells of that one: nothing joined, skipped or sent there yet.
TEST(PathSyncStatusRead, AStateFoundAtAnotherFolderTellsNothingOfTheFolderSetNow) {
    Mac mac(keyA);
    markJoined(mac);
    Skipped skipped;
    skipped.name = "stray";
    skipped.key = keyM;
    skipped.why = Skipped::Why::wrong;
    PathState stored;
    stored.pathId = "PATH-1";
    stored.pathFrom = {"PATH-0"};
    // probed joins the path id and the folder with a bar. The folder part is compared with the
    // configured folder to decide whether the stored state applies.
    stored.probed = "PATH-1|/sf";
    stored.lastRunAt = readAt;
    stored.lastReceiveAt = readAt;
    stored.skipped = {skipped};
    stored.behind = {{keyM, PathState::Behind{6, 0, std::nullopt}}};
    // Each call first overwrites the stored state, so the cases do not depend on one another. The
    // log_join row stays in place throughout.
    const auto readFor = [&](const PathState& state, const std::string& folder) {
        mac.app->write([&] { writePathState(mac.db(), state, true); });
        SyncConfig config = folderConfig();
        config.folder = folder;
        return PathSyncStatus::read(*mac.app, config, readAt);
    };

    struct Case {
        std::string folder;
        std::optional<std::string> probed;
        bool describes;
    };
    // A trailing slash is still the same folder, and a state with no probe is taken to apply
    // wherever the folder is. The last case guards against comparing by prefix: /sf/old starts
    // with /sf but is another folder.
    for (const Case& c :
         {Case{"/sf", "PATH-1|/sf", true}, Case{"/sf/", "PATH-1|/sf", true},
          Case{"/elsewhere", std::nullopt, true}, Case{"/elsewhere", "PATH-1|/sf", false},
          Case{"/sf", "PATH-1|/sf/old", false}}) {
        PathState state = stored;
        state.probed = c.probed;
        const PathSyncStatus status = readFor(state, c.folder);
        const std::string label = c.folder + " after " + c.probed.value_or("no probe");
        if (c.describes) {
            EXPECT_EQ(status.state.pathId, "PATH-1") << label;
            EXPECT_EQ(status.state.skipped.size(), 1u) << label;
            EXPECT_TRUE(status.joined) << label;
            EXPECT_EQ(status.joinedAt, joinDay) << label;
        } else {
            EXPECT_EQ(status.state, PathState{}) << label;
            // The log_join row is still there, so joined and joinedAt are held back on purpose for
            // the new folder, not missing from the database.
            EXPECT_FALSE(status.joined) << label;
            EXPECT_FALSE(status.joinedAt) << label;
        }
    }

    PathSyncStatusLines::Shown shown;
    // The formatters are passed in, so the lines compare exactly. If the old run time leaked
    // through, the last line would show a D followed by seconds instead of never.
    shown.date = [](Instant at) { return "D" + std::to_string(unixSeconds(at)); };
    shown.folder = [](const std::filesystem::path& folder) { return folder.string(); };
    EXPECT_EQ(
        PathSyncStatusLines::lines(readFor(stored, "/elsewhere"), shown),
        (std::vector<std::string>{"Sync: on, through the folder /elsewhere",
                                  "Not joined yet: the first sync joins.", "Last sync: never"}));

    // The last pass failed, maybe here: its failure stays in sight.
    PathState failed = stored;
    failed.lastError = "the folder is not there";
    // Just the error and the time of that run survive. The path id, the skipped files and the
    // positions belong to the other folder and are dropped.
    PathState kept;
    kept.lastError = failed.lastError;
    kept.lastRunAt = failed.lastRunAt;
    EXPECT_EQ(readFor(failed, "/elsewhere").state, kept);
}

// --- why the join waits -------------------------------------------------------------------

struct JoinCase {
    // This also becomes part of the test's name, for which GoogleTest accepts letters, digits and
    // underscores and needs each name to differ.
    std::string name;
    std::function<void(PathSyncStatus&)> change;
    std::optional<PathSync::WaitReason> expected;
};

// Lets GoogleTest print a failing case by its name; without it the value would appear as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const JoinCase& c) {
    return out << c.name;
}

class JoinWaits : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinWaits, ByTheFirstRuleThatHolds) {
    PathSyncStatus status;
    // The starting point is a ready folder config, one pass done, nothing joined and nothing
    // skipped, which alone gives the snapshot reason. Each case then changes this, and several set
    // emptySeenAt as well, to show that the tested rule comes first.
    status.config = folderConfig();
    status.state.lastRunAt = readAt;
    GetParam().change(status);
    EXPECT_EQ(status.waitingToJoin(), GetParam().expected);
}

Skipped skippedAs(Skipped::Why why, std::string key = keyM) {
    Skipped entry;
    entry.name = "0000000000000000001.quibclaim";
    entry.key = std::move(key);
    entry.why = why;
    return entry;
}

INSTANTIATE_TEST_SUITE_P(
    PathSyncStatus, JoinWaits,
    ::testing::Values(JoinCase{"ASnapshotNotWholeYet", [](PathSyncStatus&) {},
                               PathSync::WaitReason::snapshot},
                      JoinCase{"NotReady",
                               [](PathSyncStatus& s) {
                                   // With row sync on, the config is not ready to sync through the
                                   // path, so no reason is given, although the empty path below
                                   // would otherwise give confirming.
                                   s.config.rowSyncOn = true;
                                   s.state.emptySeenAt = readAt;
                               },
                               std::nullopt},
                      JoinCase{"Joined",
                               [](PathSyncStatus& s) {
                                   s.joined = true;
                                   s.state.emptySeenAt = readAt;
                               },
                               std::nullopt},
                      JoinCase{"NoPassYet",
                               [](PathSyncStatus& s) {
                                   // Until a pass has run, nothing is known about the path, so
                                   // even a set emptySeenAt gives no reason.
                                   s.state.lastRunAt.reset();
                                   s.state.emptySeenAt = readAt;
                               },
                               std::nullopt},
                      JoinCase{"AnUnreadableFileBeforeAnEmptyPath",
                               [](PathSyncStatus& s) {
                                   // All three sources are set at once: a skipped file, an empty
                                   // path and an error. The unreadable file wins, so this check
                                   // has to stay ahead of the other two.
                                   s.state.skipped = {skippedAs(Skipped::Why::conflictCopy),
                                                      skippedAs(Skipped::Why::wrong)};
                                   s.state.emptySeenAt = readAt;
                                   s.state.lastError = "boom";
                               },
                               PathSync::WaitReason::unreadable},
                      JoinCase{"AnEmptyPathToConfirm",
                               [](PathSyncStatus& s) {
                                   // A foreign entry does not count as unreadable, so the empty
                                   // path decides, and it comes before the error.
                                   s.state.skipped = {skippedAs(Skipped::Why::foreign)};
                                   s.state.emptySeenAt = readAt;
                                   s.state.lastError = "boom";
                               },
                               PathSync::WaitReason::confirming},
                      JoinCase{"AFailedPass", [](PathSyncStatus& s) { s.state.lastError = "boom"; },
                               std::nullopt},
                      JoinCase{"ASnapshotClaimStillArrivingStopsNothing",
                               [](PathSyncStatus& s) {
                                   // A partial file of another key would normally be told as
                                   // unreadable. This one is a snapshot claim of known length
                                   // still arriving, so it is passed over and the result is the
                                   // same as in the untouched first case.
                                   Skipped claim =
                                       skippedAs(Skipped::Why::partial,
                                                 "00000000-0000-4000-8000-000000000001");
                                   claim.isClaim = true;
                                   claim.claimLength = 100;
                                   s.state.skipped = {claim};
                               },
                               PathSync::WaitReason::snapshot}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

// --- asking the path ------------------------------------------------------------------------

// A path whose fetch records what it was asked and can fail.
class FetchPath : public PositionPath {
public:
    std::optional<Seqs> askedFor;
    bool fetchFails = false;
    Fetched fetch(const Seqs& lacking) override {
        // Recorded before the possible throw, so a test can see what was asked even when the fetch
        // fails.
        askedFor = lacking;
        if (fetchFails) throw PathError(PathError::Kind::unreachable, "gone");
        return FakePath::fetch(lacking);
    }
};

TEST(PathSyncFolderView, FetchesBeyondWhatThisDatabaseHoldsAndCountsByTheFetch) {
    Mac mac(keyA);
    mac.company("Acme");
    markJoined(mac);
    const std::int64_t own = ownActions(mac, keyA);
    FetchPath path;
    Fetched fetched = fetchListing({"x", "y"}, {"y"});
    fetched.position = {{keyA, 1}};
    // holds is left empty, so a call to position() would throw. The count must come from the
    // fetch's position of 1.
    path.fetches = {fetched};

    const auto view = PathSyncStatus::folderView(*mac.app, path);

    ASSERT_TRUE(view);
    ASSERT_TRUE(path.askedFor);
    // The fetch is asked with what this database holds, its own actions included, so the path need
    // hand over just what lies beyond.
    EXPECT_EQ(path.askedFor->at(keyA), own);
    EXPECT_EQ(view->toSend, own - 1);
    EXPECT_EQ(view->offChain, (std::vector<std::string>{keyM + "/x"}));
    EXPECT_EQ(path.asked, 0) << "the fetch says what the path holds";

    path.fetchFails = true;
    // An unreachable path gives no view instead of an exception.
    EXPECT_FALSE(PathSyncStatus::folderView(*mac.app, path));
}

TEST(PathSyncToSend, CountsByWhatThePathStatesAndNoneWhenItCannotSay) {
    Mac mac(keyA);
    mac.company("Acme");
    const std::int64_t own = ownActions(mac, keyA);
    PositionPath path;
    path.holds = ActionPath::Seqs{{keyA, 1}};

    // Before joining, the answer is a real 0 and not an empty result, because nothing is owed to
    // the path yet.
    EXPECT_EQ(PathSyncStatus::toSend(*mac.app, path), 0) << "not joined";
    markJoined(mac);
    EXPECT_EQ(PathSyncStatus::toSend(*mac.app, path), own - 1);
    EXPECT_EQ(PathSyncStatus::toSendBlocking(*mac.app, path), own - 1);

    path.holds.reset();
    // When the path cannot say, the result is empty, so a caller can tell an unknown count from
    // nothing to send. Unlike folderView given a fetch, there is no other position to fall back
    // on.
    EXPECT_FALSE(PathSyncStatus::toSend(*mac.app, path));
    EXPECT_FALSE(PathSyncStatus::toSendBlocking(*mac.app, path));
}

}  // namespace
}  // namespace quib::pathSyncStatusTest
