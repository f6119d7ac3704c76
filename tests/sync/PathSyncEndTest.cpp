/*
 * Runs sync passes against a scripted path and a test database, and checks how a pass finishes:
 * what it prunes, what it remembers about doubtful files, when it folds and which error it keeps.
 * A typical test seeds rows and a stored PathState, fills the fake's `listing` and `fetches`,
 * calls PathSync::run with an explicit time, then compares the Outcome, the PathState read back
 * and the calls the fake recorded. The seeding has to agree with itself, because the local tables,
 * the stored state and the faked path are read together in one pass. A few tests call the static
 * decision functions directly, with no path at all.
 */
#include "sync/PathSyncEnd.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "CompactionFixture.hpp"
#include "PassPathFake.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"
#include "model/ColumnValue.hpp"
#include "services/DataServices.hpp"
#include "support/Uuid.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib::pathSyncEndTest {
namespace {

namespace fs = std::filesystem;
using passfake::FakePath;
using testing::writeUnlogged;

const std::string hereKey = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string thereKey = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string forgottenKey = "CCCCCCCC-0000-4000-8000-000000000003";
const std::string ownSnapshot = "00000000-AAAA-4AAA-8AAA-000000000001";
const std::string otherSnapshot = "00000000-BBBB-4BBB-8BBB-000000000002";

// 2026-03-10 08:00:00 UTC.
const Instant morning = Instant(std::chrono::milliseconds(1'773'129'600'000));

std::string endComputerName() {
    return "End Mac";
}

// A path that also prunes, and whose position and sends answer quietly; what it was asked
// to prune is kept.
class PruningPath : public FakePath {
public:
    // Holds copies of the arguments, since the tests look at them after PathSync::run has returned
    // and the references given to `prune` may no longer be valid.
    struct Asked {
        Compaction::Head head;
        Seqs refused;
        std::set<std::string> forgotten;
    };
    std::vector<Asked> pruned;
    // The count `prune` claims to have removed. It differs from the single call a pass makes, so
    // an Outcome showing 3 proves that the path's own answer was passed on and not the number of
    // calls.
    std::int64_t removes = 3;

    Seqs position() override { return {}; }
    PathState::Stamp send(const Batch&) override { return {}; }
    std::int64_t prune(const Compaction::Head& head, const Seqs& refused,
                       const std::set<std::string>& forgotten) override {
        // Recorded before the answer is given, so an empty `pruned` means the pass never asked,
        // not that it asked and removed nothing.
        pruned.push_back({head, refused, forgotten});
        return removes;
    }
};

// A joined Mac on `app`, bound to this Mac's key, on the path "PATH-1".
class JoinedMac {
public:
    // In memory under this Mac's key; on disk under the key the data folder gave it.
    explicit JoinedMac(std::shared_ptr<AppDatabase> database = nullptr)
        : app(database ? std::move(database)
                       : AppDatabase::inMemory(DataServices::groupEndSteps())) {
        MachineIdentity::setComputerNameSource(endComputerName);
        // Tests that write actions straight under `hereKey` count as this Mac's own work only
        // because of this binding. An on-disk database has a file URL and keeps its own key, so
        // such rows would belong to a stranger there.
        if (!app->fileURL()) MachineIdentity::bindMachine(db(), hereKey);
        db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01 00:00:00.000')");
        // Stores the id the fake path goes by, which makes the next run an ordinary later pass.
        // Without it the run would join the path first, as the first-pass fold test shows, where
        // no such state is stored and `joined` comes back set.
        PathState stored;
        stored.pathId = "PATH-1";
        store(stored);
    }
    Database& db() { return app->writer(); }
    PathState state() {
        return app->read([&] { return PathState::read(db()); });
    }
    // Replaces the stored state with the one given. Callers therefore start from `state()` and
    // change single fields; a fresh PathState would lose the path id set by the constructor.
    void store(const PathState& state) {
        app->write([&] { writePathState(db(), state, true); });
    }
    // Puts in a snapshot head that covers nothing and has no log_snapshot record beside it, enough
    // for tests that only need some local snapshot to exist. `key` must be a well-formed UUID,
    // because the parse result is dereferenced unchecked.
    void head(const std::string& key, const std::string& maker) {
        writeUnlogged(db(),
                      "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, "
                      "updatedAt) VALUES (?, 1000, ?, '{}', '{}', 'c', 'u')",
                      {columnValue(*Uuid::parse(key)), maker});
    }
    // The filled `forgottenSeq` is what marks the device as forgotten. Given another Mac's key,
    // that Mac's clocks stop counting; given this Mac's own key, it puts this Mac in the state
    // where it must rejoin.
    void forgottenDevice(const std::string& id) {
        writeUnlogged(db(),
                      "INSERT INTO device(id, name, createdAt, updatedAt, forgottenSeq) "
                      "VALUES (?, 'Gone', 'c', 'u', 4)",
                      {columnValue(*Uuid::parse(id))});
    }

    std::shared_ptr<AppDatabase> app;
};

// The path's view of a snapshot, with the same cut of 1000 as the row `JoinedMac::head` writes, so
// the two match when given the same key and maker. `covers` stays empty.
Compaction::Head headOf(const std::string& key, const std::string& maker) {
    return Compaction::Head{.key = key, .cut = 1000, .maker = maker};
}

// --- the prune --------------------------------------------------------------------------

// Snapshots of this Mac's cut at 500, 1000 (the one the path shows) and 2000.
const std::string olderSnapshot = Compaction::snapshotKey(hereKey, 500);
// The key is computed from the maker's key and the cut, so the three snapshots differ only by
// their cut and can be ordered as older and newer. They must stay below `hereKey` in this file:
// constants with dynamic initialisation are set up from top to bottom.
const std::string basisSnapshot = Compaction::snapshotKey(hereKey, 1000);
const std::string newerSnapshot = Compaction::snapshotKey(hereKey, 2000);
// A machine whose work the snapshots folded long ago.
const std::string farKey = "EEEEEEEE-0000-4000-8000-000000000005";

// A snapshot head row of `key` by `maker`, cut at `cut`, covering `covers` (a JSON object).
void putHead(JoinedMac& mac, const std::string& key, const std::string& maker, std::int64_t cut,
             const std::string& covers) {
    writeUnlogged(mac.db(),
                  "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, "
                  "updatedAt) VALUES (?, ?, ?, ?, '{}', 'c', 'u')",
                  {columnValue(*Uuid::parse(key)), cut, maker, covers});
}

// This database's record of folding or taking the snapshot `key` at `at`.
void putFolded(JoinedMac& mac, const std::string& key, Instant at) {
    // `createdAt` is the column that matters here. When a newer snapshot has been sent since, it
    // is the one stored time that still tells how old the snapshot on the path is.
    mac.db().execute(
        "INSERT INTO log_snapshot(machine, firstSeq, lastSeq, atWall, atCount, folded, "
        "createdAt, cut) VALUES (?, 1, 5, 1000, -1, 5, ?, 1000)",
        {key, storedInstantText(at)});
}

// One action of `machine` at `seq` that had seen `seen` (a JSON object).
void putSeen(JoinedMac& mac, const std::string& machine, std::int64_t seq,
             const std::string& seen) {
    // `seen` is the writer's clock at that action, and the last such clock tells what that Mac
    // already holds. The target is random, so rows written here do not touch the same record.
    writeUnlogged(mac.db(),
                  "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
                  "fields, background, seen, version, groupEnd) VALUES (?, ?, 2000, 0, "
                  "'company.update', 'g', 'company', ?, 'update', '{}', 0, ?, 1, 1)",
                  {machine, seq, columnValue(Uuid::random()), seen});
    // Keeps the sequence table in step with the inserted action. MAX stops a lower number from
    // winding it back: after 7, inserting 5 leaves `lastSeq` at 7.
    mac.db().execute(
        "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, 2000) ON CONFLICT(machine) "
        "DO UPDATE SET lastSeq = MAX(lastSeq, excluded.lastSeq)",
        {machine, seq});
}

Compaction::Head basisHead(const std::string& key, const std::string& maker, std::int64_t cut,
                           std::map<std::string, std::int64_t> covers) {
    return Compaction::Head{.key = key, .cut = cut, .maker = maker, .covers = std::move(covers)};
}

// The fetch of a pass that saw `snapshot` whole on the path, with the listed file ids.
Fetched seeingListed(const Compaction::Head& snapshot, const std::vector<std::string>& listed,
                     std::map<std::string, std::int64_t> position = {}) {
    // Carries no batches, so there is nothing to receive and the outcome depends on the snapshot,
    // the listed ids and the position alone.
    Fetched fetched;
    fetched.snapshot = snapshot;
    fetched.position = std::move(position);
    for (const std::string& id : listed) fetched.chain.editListed().insert(id);
    return fetched;
}

// Builds a file id as folder key, slash, batch name, with the same key in both parts. Given a
// snapshot's key it names a file of that snapshot; given a machine's key it names a batch of that
// machine's actions.
std::string batchId(const std::string& key, std::int64_t first, std::int64_t last) {
    return key + "/" + Batch::name(first, last, key);
}

// What goes is what the snapshot on the path covers, once every other Mac that syncs shows
// in its clocks that it holds all of it, or once the grace since this Mac made or sent that
// snapshot is over, however many snapshots came after it.
TEST(PathSyncPrune, WhatTheSnapshotOnThePathCoversGoesOnceEveryMacTookItOrItsGraceIsOver) {
    const Instant now = morning + std::chrono::days(30);
    // Taken from the code under test, so the boundary cases follow it if it changes. One second
    // less than the grace must not prune and exactly the grace must, so the comparison includes
    // the end.
    const std::chrono::milliseconds grace = PathSync::pruneGrace;
    const std::string covers = "{\"" + farKey + "\":10,\"" + thereKey + "\":6}";
    // Names only the far machine, although the snapshot also covers `thereKey` up to 6. That is
    // still enough to count as having taken all of it, since those six are the other Mac's own
    // actions and it need not list itself.
    const std::string sawAll = "{\"" + farKey + "\":10}";
    // One short of the 10 the snapshot covers, the smallest gap that must still hold the prune
    // back.
    const std::string sawPart = "{\"" + farKey + "\":9}";
    const std::string strayKey = "DDDDDDDD-0000-4000-8000-000000000004";
    struct Case {
        const char* name;
        std::string seen;                      // the other Mac's last clock
        std::chrono::milliseconds sinceMade;   // this database made the basis
        std::optional<std::string> newerHead;  // a newer head of this Mac's, just sent
        std::string maker = hereKey;           // of the basis
        bool mustRejoin = false;
        std::vector<std::string> listed;  // besides the older snapshot's batch
        bool olderListed = true;
        std::map<std::string, std::int64_t> position = {};
        bool forgetThere = false;
        std::string heldCovers = "";  // the local head's covers; empty: the basis's
        bool prunes = false;
    };
    // The older snapshot's batch is listed by default and gives the prune something to do, so
    // cases about single batches switch it off. The other Mac's numbers are covered up to 6: its
    // batch 1 to 6 may go, while 7 to 9 must stay. The stray key has a position of 3 on the path
    // but no clock in this log, so nobody can tell what it took, and one hour is not enough.
    const std::vector<Case> cases = {
        {.name = "taken by the other Mac, pruned at once",
         .seen = sawAll,
         .sinceMade = std::chrono::hours(1),
         .prunes = true},
        {.name = "not taken, a second before the grace",
         .seen = sawPart,
         .sinceMade = grace - std::chrono::seconds(1)},
        {.name = "not taken, the grace over", .seen = sawPart, .sinceMade = grace, .prunes = true},
        {.name = "the other Mac wrote having seen nothing",
         .seen = "{}",
         .sinceMade = std::chrono::hours(1)},
        {.name = "the grace runs from the snapshot on the path, not the newer one sent since",
         .seen = sawPart,
         .sinceMade = grace,
         .newerHead = newerSnapshot,
         .prunes = true},
        {.name = "a newer snapshot of this Mac's, taken, prunes by the one on the path",
         .seen = sawAll,
         .sinceMade = std::chrono::hours(1),
         .newerHead = newerSnapshot,
         .prunes = true},
        {.name = "made by another Mac", .seen = sawAll, .sinceMade = grace, .maker = thereKey},
        {.name = "this Mac must rejoin", .seen = sawAll, .sinceMade = grace, .mustRejoin = true},
        {.name = "nothing on the path that the snapshot makes superfluous",
         .seen = sawAll,
         .sinceMade = grace,
         .listed = {batchId(thereKey, 7, 9)},
         .olderListed = false},
        {.name = "a covered batch of the other Mac goes",
         .seen = sawAll,
         .sinceMade = std::chrono::hours(1),
         .listed = {batchId(thereKey, 1, 6)},
         .olderListed = false,
         .prunes = true},
        {.name = "a covered batch that holds a refused seq stays",
         .seen = sawAll,
         .sinceMade = grace,
         .listed = {batchId(forgottenKey, 1, 4)},
         .olderListed = false},
        {.name = "a Mac on the path this log never heard of waits for the grace",
         .seen = sawAll,
         .sinceMade = std::chrono::hours(1),
         .position = {{strayKey, 3}}},
        {.name = "a forgotten Mac's clocks are not waited for",
         .seen = sawPart,
         .sinceMade = std::chrono::hours(1),
         .forgetThere = true,
         .prunes = true},
        {.name = "a newer head here that does not hold the snapshot on the path",
         .seen = sawAll,
         .sinceMade = grace,
         .newerHead = newerSnapshot,
         .heldCovers = "{\"" + farKey + "\":4}"},
    };
    for (const Case& c : cases) {
        JoinedMac mac;
        // Just one head row exists locally. With `newerHead` it is the one cut at 2000, while the
        // path still shows the one cut at 1000, so the pass has to judge a snapshot that is no
        // longer its own head. It may do so only if the newer head holds what the older one
        // covers: a cover of 4 for the far machine does not hold 10.
        const std::string heldKey = c.newerHead.value_or(basisSnapshot);
        putHead(mac, heldKey, hereKey, c.newerHead ? 2000 : 1000,
                c.heldCovers.empty() ? covers : c.heldCovers);
        // Written under the basis's key even when a newer head exists, because the grace is
        // counted from this record. The newer snapshot gets its own record two minutes back, which
        // would be far too young to prune by.
        putFolded(mac, basisSnapshot, now - c.sinceMade);
        if (c.newerHead) putFolded(mac, *c.newerHead, now - std::chrono::minutes(2));
        mac.forgottenDevice(forgottenKey);
        if (c.forgetThere) mac.forgottenDevice(thereKey);
        if (c.mustRejoin) mac.forgottenDevice(hereKey);
        // The pair must come back exactly as the `refused` argument of the prune, which shows that
        // the pass hands the path what this table holds.
        mac.db().execute("INSERT INTO log_refused(machine, seq) VALUES (?, 3)", {forgottenKey});
        // Number 7 lies just past the snapshot's cover of 6, so this is an action the snapshot
        // does not contain, and its clock is the last word on what the other Mac has seen.
        putSeen(mac, thereKey, 7, c.seen);
        PathState stored = mac.state();
        stored.snapshotSentKey = heldKey;
        // Without a newer head, the sent time and the made time agree. With one they part: the
        // newer snapshot went out a minute ago while the basis is `sinceMade` old, so a grace
        // counted from this field would give the wrong answer.
        stored.snapshotSentAt = c.newerHead ? now - std::chrono::minutes(1) : now - c.sinceMade;
        mac.store(stored);
        std::vector<std::string> listed = c.listed;
        if (c.olderListed) listed.push_back(batchId(olderSnapshot, 1, 40));
        PruningPath path;
        path.fetches = {
            seeingListed(basisHead(basisSnapshot, c.maker, 1000, {{farKey, 10}, {thereKey, 6}}),
                         listed, c.position)};

        // `fold` is false, so no fold can change the head row under test. The prune must happen
        // all the same, as it does not depend on that flag.
        const PathSync::Outcome outcome = PathSync::run(*mac.app, path, now, false);

        // An ASSERT and not an EXPECT, because the checks below index the first entry. When it
        // fails it leaves the whole test, so the remaining cases do not run.
        ASSERT_EQ(path.pruned.size(), c.prunes ? 1u : 0u) << c.name;
        EXPECT_EQ(outcome.pruned, c.prunes ? 3 : 0) << c.name;
        if (!c.prunes) continue;
        EXPECT_EQ(path.pruned[0].head.key, basisSnapshot) << c.name;
        EXPECT_EQ(path.pruned[0].refused, (ActionPath::Seqs{{forgottenKey, 3}})) << c.name;
        EXPECT_TRUE(path.pruned[0].forgotten.contains(forgottenKey)) << c.name;
    }
}

// Which listed files a prune by a snapshot would remove: an older snapshot's, and a batch or
// claim whose last seq the snapshot covers unless it holds a refused seq.
TEST(PathSyncPrune, OnlyWhatTheSnapshotMakesSuperfluousCallsForAPrune) {
    // Covers the other Mac up to 6 and the far machine up to 10; the expected answers below follow
    // from these two numbers and from the cut of 1000.
    const Compaction::Head basis =
        basisHead(basisSnapshot, hereKey, 1000, {{farKey, 10}, {thereKey, 6}});
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        std::map<std::string, std::string> claims;
        ActionPath::Seqs refused;
        bool prunes;
    };
    // The same key as `thereKey` in lower case. The file must still match the cover, so keys read
    // from file ids are compared without regard to case.
    const std::string lowerThere = "bbbbbbbb-0000-4000-8000-000000000002";
    // A refused seq counts only inside the batch's own range, ends included: 6 keeps the batch 1
    // to 6, while 0 does not. The last two cases make sure the scan goes on after a file that must
    // stay: 1 to 3 holds the refused 2 but 4 to 6 may go, and the far machine's 11 to 12 is past
    // its cover of 10 but the next key has a batch that may go. A claim's range comes from the
    // batch name stored as its value.
    const std::vector<Case> cases = {
        {"nothing listed", {}, {}, {}, false},
        {"the snapshot's own batch", {batchId(basisSnapshot, 1, 40)}, {}, {}, false},
        {"a newer snapshot's batch", {batchId(newerSnapshot, 1, 40)}, {}, {}, false},
        {"an older snapshot's batch", {batchId(olderSnapshot, 1, 40)}, {}, {}, true},
        {"an older snapshot's claim alone",
         {},
         {{olderSnapshot + "/0000000000000000001", Batch::name(1, 40, olderSnapshot)}},
         {},
         true},
        {"a batch past the cover", {batchId(thereKey, 5, 7)}, {}, {}, false},
        {"a covered batch", {batchId(thereKey, 1, 6)}, {}, {}, true},
        {"a covered batch spelt in lower case", {batchId(lowerThere, 1, 6)}, {}, {}, true},
        {"a covered batch holding a refused seq",
         {batchId(thereKey, 1, 6)},
         {},
         {{thereKey, 6}},
         false},
        {"a covered batch past a refused seq",
         {batchId(thereKey, 1, 6)},
         {},
         {{thereKey, 0}},
         true},
        {"a claim of a covered batch",
         {},
         {{thereKey + "/0000000000000000001", Batch::name(1, 6, thereKey)}},
         {},
         true},
        {"a machine the snapshot does not cover", {batchId(forgottenKey, 1, 2)}, {}, {}, false},
        {"a covered batch after one holding a refused seq",
         {batchId(thereKey, 1, 3), batchId(thereKey, 4, 6)},
         {},
         {{thereKey, 2}},
         true},
        {"a covered batch under a key after one with none",
         {batchId(farKey, 11, 12), batchId(thereKey, 1, 6)},
         {},
         {},
         true},
    };
    for (const Case& c : cases) {
        PathChain chain;
        for (const std::string& id : c.listed) chain.editListed().insert(id);
        for (const auto& [id, name] : c.claims) chain.editClaims()[id] = name;
        EXPECT_EQ(PathSync::anythingToPrune(chain, basis, c.refused), c.prunes) << c.name;
    }
}

TEST(PathSyncPrune, WithoutAnyLocalSnapshotNothingIsPruned) {
    JoinedMac mac;
    const Instant now = morning + std::chrono::days(30);
    // Everything else speaks for a prune: the snapshot was sent thirty days ago and an older
    // snapshot's batch lies on the path. Only the local head row is left out.
    PathState stored = mac.state();
    stored.snapshotSentKey = ownSnapshot;
    stored.snapshotSentAt = morning;
    mac.store(stored);
    PruningPath path;
    const Compaction::Head basis = headOf(ownSnapshot, hereKey);
    path.fetches = {seeingListed(basis, {batchId(olderSnapshot, 1, 40)})};

    const PathSync::Outcome outcome = PathSync::run(*mac.app, path, now, true);

    EXPECT_TRUE(path.pruned.empty());
    EXPECT_EQ(outcome.pruned, 0);
    // Asks the same question without a pass. No value means there is nothing to decide by, which
    // is different from inputs that lead to a no.
    EXPECT_EQ(
        mac.app->read([&] { return PathSync::readPruneInputs(mac.db(), hereKey, now, basis, {}); }),
        std::nullopt);
}

TEST(PathSyncPrune, AFailingPruneIsThePassesFailure) {
    JoinedMac mac;
    // With this head row the pass gets as far as calling `prune`; without it nothing would be
    // thrown, as in the test before.
    mac.head(ownSnapshot, hereKey);
    const Instant now = morning + std::chrono::days(30);
    PathState stored = mac.state();
    stored.snapshotSentKey = ownSnapshot;
    stored.snapshotSentAt = morning;
    mac.store(stored);
    class FailingPath : public PruningPath {
    public:
        std::int64_t prune(const Compaction::Head&, const Seqs&,
                           const std::set<std::string>&) override {
            throw std::runtime_error("The folder cannot be listed.");
        }
    } path;
    path.fetches = {seeingListed(headOf(ownSnapshot, hereKey), {batchId(olderSnapshot, 1, 40)})};

    // The exception reaches the caller, yet the pass still stores its error and run time and ends
    // the path once. A failed fold is treated differently: there the run returns normally.
    EXPECT_THROW(PathSync::run(*mac.app, path, now, true), std::runtime_error);

    EXPECT_EQ(mac.state().lastError, "The folder cannot be listed.");
    EXPECT_EQ(mac.state().lastRunAt, now);
    EXPECT_EQ(path.ended, 1);
}

// --- the check bookkeeping --------------------------------------------------------------

TEST(PathSyncChecks, AnUnverifiedOwnFileKeepsItsFirstTimeAndHoldsTheFoldBackUntilItIsFine) {
    JoinedMac mac;
    // The log holds this Mac's numbers the file names, so its going does not make this Mac
    // behind.
    for (std::int64_t seq = 1; seq <= 3; ++seq) {
        mac.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
            "VALUES (?, ?, ?, 0, 'company.add', 'company', ?, 'insert', '{}')",
            {hereKey, seq, seq * 1000, columnValue(Uuid::random())});
    }
    const std::string name = Batch::name(1, 2, hereKey);
    const std::string id = hereKey + "/" + name;
    PathState stored = mac.state();
    stored.lastFoldAt = morning;
    // Two entries with the same old time: one for the file that is still unreadable, whose time
    // must survive, and one for a file that no longer turns up, which the first pass must drop.
    stored.unreadableSince = {{id, morning}, {thereKey + "/gone.quibbatch", morning}};
    mac.store(stored);
    PruningPath path;
    // The file is reported from both sides, by this Mac's own listing here and by the fetch below.
    // Both have to be cleared before the third pass, or the file would still count as doubtful.
    path.listing.unverified = {Skipped{.name = name, .key = hereKey, .why = Skipped::Why::partial}};
    Fetched fetched;
    fetched.skipped = {Skipped{.name = name, .key = hereKey, .why = Skipped::Why::partial}};
    path.fetches = {fetched};
    const Instant first = morning + std::chrono::hours(1);
    const Instant second = morning + std::chrono::hours(2);
    const Instant third = morning + std::chrono::hours(3);

    const PathSync::Outcome seen = PathSync::run(*mac.app, path, first, true);
    const PathState afterFirst = mac.state();
    PathSync::run(*mac.app, path, second, true);
    const PathState afterSecond = mac.state();
    path.listing.unverified.clear();
    path.fetches = {Fetched{}};
    const PathSync::Outcome fine = PathSync::run(*mac.app, path, third, true);
    const PathState afterThird = mac.state();

    EXPECT_EQ(seen.unverified, 1);
    // The clock for an unverified file starts at the pass that first met it, 09:00 here. The pass
    // at 10:00 must leave it at 09:00; otherwise the waiting time would start over with each pass.
    EXPECT_EQ(afterFirst.unverified, (std::map<std::string, Instant>{{id, first}}));
    EXPECT_EQ(afterFirst.unreadableSince, (std::map<std::string, Instant>{{id, morning}}));
    // `fold` was true, yet the fold time stays at 08:00: a fold that is held back does not count
    // as an attempt. Once the file is fine, the third pass moves it to 11:00.
    EXPECT_EQ(afterFirst.lastFoldAt, morning);
    EXPECT_EQ(afterSecond.unverified, (std::map<std::string, Instant>{{id, first}}));
    EXPECT_EQ(afterSecond.lastFoldAt, morning);
    EXPECT_EQ(fine.unverified, 0);
    EXPECT_TRUE(afterThird.unverified.empty());
    EXPECT_TRUE(afterThird.unreadableSince.empty());
    EXPECT_EQ(afterThird.lastFoldAt, third);
    EXPECT_TRUE(path.pruned.empty());
}

TEST(PathSyncChecks, AShortOwnBatchListedOnlyAsUnverifiedIsSetAsideAndSentAgainAfterAnHour) {
    JoinedMac mac;
    for (std::int64_t seq = 1; seq <= 2; ++seq) {
        mac.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
            "VALUES (?, ?, ?, 0, 'company.add', 'company', ?, 'insert', '{}')",
            {hereKey, seq, seq * 1000, columnValue(Uuid::random())});
    }
    const std::string name = Batch::name(1, 2, hereKey);
    const std::string id = hereKey + "/" + name;
    // Notes each file set aside as key, slash, name, the form of the ids in PathState, so the two
    // can be compared directly.
    struct SettingAsidePath : PruningPath {
        std::vector<std::string> asides;
        void setAside(const std::string& file, const std::string& key) override {
            asides.push_back(key + "/" + file);
        }
    } path;
    // Its claim states the bytes the log rebuilds: what the log holds is what the file held.
    const auto logged = PathSync::rebuildBatch(mac.db(), hereKey, 1, 2, hereKey, 0);
    // Must hold before the batch is dereferenced on the next line. The rebuild needs both actions
    // inserted above.
    ASSERT_TRUE(logged.batch.has_value());
    const auto claimed = static_cast<std::int64_t>(logged.batch->encoded().size());
    // Other Macs' fetch does not list this Mac's own files: only its own listing does.
    path.listing.unverified = {Skipped{.name = name,
                                       .key = hereKey,
                                       .why = Skipped::Why::partial,
                                       .first = 1,
                                       .last = 2,
                                       .writer = hereKey,
                                       .size = claimed / 2,
                                       .claimLength = claimed}};
    // Empty on purpose: the first time and the setting aside must come from the listing alone.
    path.fetches = {Fetched{}};

    PathSync::run(*mac.app, path, morning, true);
    const PathState afterFirst = mac.state();
    // Exactly `spoiltAfter` past the first sighting, so the limit itself is already enough. The
    // first pass only notes the time; the second acts on it.
    const PathSync::Outcome later =
        PathSync::run(*mac.app, path, morning + PathSync::spoiltAfter, true);

    EXPECT_EQ(afterFirst.unreadableSince, (std::map<std::string, Instant>{{id, morning}}));
    EXPECT_EQ(later.setAside, 1);
    EXPECT_EQ(path.asides, std::vector<std::string>{id});
    // Setting the file aside moves its id from the unreadable files to the checked ones, so it is
    // no longer waited for.
    EXPECT_TRUE(mac.state().ownChecked.contains(id));
    EXPECT_FALSE(mac.state().unreadableSince.contains(id));
}

TEST(PathSyncChecks, TheBehindMapTakesThePathsNumbersFromThisPassesFetch) {
    struct Case {
        const char* name;
        ActionPath::Seqs position;
        std::int64_t path;
    };
    // The two positions differ from what the listing says: its highest number for this Mac is 1. A
    // result of 7 or 0 can thus come only from the fetch, with 0 standing for a key the fetch does
    // not know.
    const std::vector<Case> cases = {
        {"the fetch saw the key", {{hereKey, 7}}, 7},
        {"the fetch lacks the key", {{thereKey, 7}}, 0},
    };
    for (const Case& c : cases) {
        JoinedMac mac;
        mac.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
            "VALUES (?, 1, 1000, 0, 'company.add', 'company', ?, 'insert', '{}')",
            {hereKey, columnValue(Uuid::random())});
        // Everything a prune needs is there but for this Mac being behind.
        mac.head(ownSnapshot, hereKey);
        PathState stored = mac.state();
        stored.lastFoldAt = morning;
        stored.snapshotSentKey = ownSnapshot;
        stored.snapshotSentAt = morning - std::chrono::days(30);
        mac.store(stored);
        // Another database wrote other actions under this Mac's key and number 1.
        ActionSync::Wire other =
            mac.app->read([&] { return ActionSync::outgoing(mac.db(), {}, std::nullopt); })[0];
        // A copy of the local action with another target: same machine, same number 1, different
        // content. This clash is what puts the Mac behind, and why `from` is expected to be 1.
        other.target = Uuid::random();
        const Batch own(hereKey, hereKey, {other});
        const FetchedBatch listed{own.name(), hereKey, own};
        PruningPath path;
        // These five fields describe one and the same file and have to agree, since the pass reads
        // them as a single listing of this Mac's folder.
        path.listing.batches = {listed};
        path.listing.chain = {listed.id()};
        path.listing.ids = {listed.id()};
        path.listing.highest = {{hereKey, own.last}};
        path.listing.stamps = {{listed.id(), PathState::Stamp{.size = 100, .modified = 1.0}}};
        Fetched fetched;
        fetched.batches = {listed};
        fetched.position = c.position;
        fetched.snapshot = headOf(ownSnapshot, hereKey);
        path.fetches = {fetched};

        const PathSync::Outcome outcome = PathSync::run(*mac.app, path, morning, true);

        EXPECT_TRUE(outcome.behind) << c.name;
        const PathState state = mac.state();
        ASSERT_TRUE(state.behind.contains(hereKey)) << c.name;
        EXPECT_EQ(state.behind.at(hereKey).from, 1) << c.name;
        EXPECT_EQ(state.behind.at(hereKey).path, c.path) << c.name;
        // Held back: no fold, no prune.
        EXPECT_EQ(state.lastFoldAt, morning) << c.name;
        EXPECT_TRUE(path.pruned.empty()) << c.name;
    }
}

TEST(PathSyncChecks, AQuietPassWithoutFoldChangesNothingStoredButItsTimesAndAnOldError) {
    JoinedMac mac;
    PathState stored = mac.state();
    stored.lastRunAt = morning;
    stored.lastReceiveAt = morning;
    stored.lastSendAt = morning;
    stored.lastFoldAt = morning;
    stored.lastError = "The folder was offline.";
    stored.probed = "probe";
    mac.store(stored);
    FakePath path;
    const Instant now = morning + std::chrono::minutes(5);

    const PathSync::Outcome outcome = PathSync::run(*mac.app, path, now, false);

    // Compares the whole Outcome with a default one, so a field that reports anything at all fails
    // the test, including one added later.
    EXPECT_EQ(outcome, PathSync::Outcome{});
    // Starts from the stored state and changes just what may change. Comparing whole states then
    // also guards the fields not named here, such as `probed` and the path id.
    PathState expected = stored;
    expected.lastRunAt = now;
    // The receive and the send ran and found nothing to move; `fold` false leaves the fold
    // time alone.
    expected.lastReceiveAt = now;
    expected.lastSendAt = now;
    expected.lastError.reset();
    EXPECT_EQ(mac.state(), expected);
}

// --- the fold ---------------------------------------------------------------------------

class DataFolder {
public:
    DataFolder() {
        // mkdtemp replaces the trailing six X's in place, so it needs a writable string that ends
        // in them, and it creates the directory under the resulting unique name.
        std::string pattern = (fs::temp_directory_path() / "quib-end-XXXXXX").string();
        root_ = fs::path(::mkdtemp(pattern.data()));
    }
    ~DataFolder() {
        // The overload with an error code does not throw when a file cannot be removed; an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would delete the same folder in its own destructor, under a database that may still
    // be open.
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    std::shared_ptr<AppDatabase> open() const {
        AppDatabase::OpenOptions options = testing::dataFolderOptions(root_);
        return AppDatabase::onDisk(options);
    }

private:
    fs::path root_;
};

TEST(PathSyncFold, AFoldThatWroteASnapshotIsReportedOnceAndItsTimeKept) {
    // Declared before the Mac so that it is destroyed after it: the database is let go before its
    // folder is removed.
    DataFolder folder;
    JoinedMac mac(folder.open());
    // Writes through the same AppDatabase as `mac`, so the companies it adds are this Mac's own
    // logged work. Two lie two days back and one is from today, which leaves old work to fold and
    // recent work to keep.
    testing::FoldMac writer(mac.app, "Desk");
    writer.addCompany("Old", testing::foldTime(-2, 10));
    writer.addCompany("Older still", testing::foldTime(-2, 11));
    writer.addCompany("New", testing::foldTime(0, 9));
    PruningPath path;
    const Instant now = testing::foldTime(0, 12);
    const Instant later = testing::foldTime(0, 13);

    const PathSync::Outcome folded = PathSync::run(*mac.app, path, now, true);
    const PathSync::Outcome again = PathSync::run(*mac.app, path, later, true);

    EXPECT_TRUE(folded.folded);
    EXPECT_GT(mac.db().scalarInteger("SELECT COUNT(*) FROM snapshot_head"), 0);
    // Not due again the same day: the head stays, and the attempt is still recorded.
    EXPECT_FALSE(again.folded);
    const PathState state = mac.state();
    // Advances to the second pass although that pass folded nothing. The field tells when a fold
    // was last tried, not when one last succeeded.
    EXPECT_EQ(state.lastFoldAt, later);
    EXPECT_FALSE(state.lastError.has_value());
}

// The fold of the pass that joins a path reads the path's hold on it as any later pass's does:
// a machine whose first work waits in the inbox, which no snapshot of this Mac's could cover,
// keeps it back, where otherwise the fold goes ahead.
TEST(PathSyncFold, TheFirstPassOnAPathFoldsOnlyWhenNoOtherMacsFirstWorkWaits) {
    const std::string waitedOnKey = "DDDDDDDD-0000-4000-8000-000000000004";
    for (const bool waits : {false, true}) {
        DataFolder folder;
        // No JoinedMac here: nothing has stored a path id yet, so the run below is the one that
        // joins.
        testing::FoldMac laptop(folder.open(), "Desk");
        laptop.addCompany("Old", testing::foldTime(-2, 10));
        laptop.addCompany("New", testing::foldTime(0, 9));
        Fetched onPath = passfake::fetchedOf(laptop.key(), laptop.app().read([&] {
            return ActionSync::outgoing(laptop.db(), {}, std::nullopt);
        }));
        // Stays 0 when nobody waits, so the inbox check at the end holds for both rounds.
        std::size_t theirs = 0;
        if (waits) {
            testing::FoldMac devbox(thereKey, "Devbox");
            devbox.addCompany("Theirs", testing::foldTime(-2, 11));
            std::vector<ActionSync::Wire> wires = devbox.app().read(
                [&] { return ActionSync::outgoing(devbox.db(), {}, std::nullopt); });
            // Each saw a number of a third Mac that the path does not hold: all of them wait.
            for (ActionSync::Wire& wire : wires) wire.seen = ActionSync::SeenMap{{waitedOnKey, 3}};
            theirs = wires.size();
            const Fetched devboxBatch = passfake::fetchedOf(thereKey, std::move(wires));
            // Appended behind this Mac's batch, which therefore stays at the front.
            onPath.batches.push_back(devboxBatch.batches.front());
        }
        PruningPath path;
        // This Mac's own batch is on the path and listed as its own, so none of its work
        // waits to be sent.
        const FetchedBatch& own = onPath.batches.front();
        path.listing.batches = {own};
        path.listing.chain = {own.id()};
        path.listing.ids = {own.id()};
        path.listing.highest = {{laptop.key(), own.batch.last}};
        path.listing.stamps = {{own.id(), PathState::Stamp{.size = 100, .modified = 1.0}}};
        path.fetches = {onPath};

        const PathSync::Outcome outcome =
            PathSync::run(laptop.app(), path, testing::foldTime(0, 12), true);

        ASSERT_TRUE(outcome.joined.has_value()) << waits;
        EXPECT_EQ(outcome.folded, !waits) << waits;
        // The count in the table backs up the flag: a fold that was held back must not leave a
        // head row behind.
        EXPECT_EQ(laptop.db().scalarInteger("SELECT COUNT(*) FROM snapshot_head"), waits ? 0 : 1)
            << waits;
        EXPECT_EQ(laptop.db().scalarInteger("SELECT COUNT(*) FROM action_inbox WHERE machine = ?",
                                            {thereKey}),
                  static_cast<std::int64_t>(theirs))
            << waits;
        // The path is stored as joined in both rounds, so waiting work delays the fold but not the
        // joining.
        EXPECT_EQ(laptop.app().read([&] { return PathState::read(laptop.db()); }).pathId, "PATH-1")
            << waits;
    }
}

TEST(PathSyncFold, AFailedFoldIsNoFailureOfThePassButItsLastError) {
    DataFolder folder;
    JoinedMac mac(folder.open());
    testing::FoldMac writer(mac.app, "Desk");
    writer.addCompany("Old", testing::foldTime(-2, 10));
    writer.addCompany("New", testing::foldTime(0, 9));
    // Another Mac's action whose seen clock does not read stops the fold's decision.
    writeTransaction(mac.db(), [&] {
        mac.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields, "
            "seen) VALUES (?, 1, ?, 0, 'company.add', 'company', ?, 'insert', '{}', "
            "'{not a clock')",
            {thereKey, testing::foldMidnight(-2) + 1000, columnValue(Uuid::random())});
    });
    PruningPath path;
    const Instant now = testing::foldTime(0, 12);

    const PathSync::Outcome outcome = PathSync::run(*mac.app, path, now, true);

    const PathState state = mac.state();
    EXPECT_FALSE(outcome.folded);
    // A fold that fails still counts as tried, so its time moves on, unlike one that is held back
    // for an unverified file.
    EXPECT_EQ(state.lastFoldAt, now);
    EXPECT_EQ(state.lastRunAt, now);
    ASSERT_TRUE(state.lastError.has_value());
    // Looks only for the word JSON, since the rest of the message is not fixed here. It shows that
    // the stored error comes from the unreadable clock.
    EXPECT_NE(state.lastError->find("JSON"), std::string::npos) << *state.lastError;
    EXPECT_EQ(path.ended, 1);
}

TEST(PathSyncEnd, TheLastErrorTakesRefusalsFirstThenTheFoldThenTheSend) {
    struct Case {
        const char* name;
        std::optional<std::string> adoption, join, fold, send;
        bool wentOn;
        std::optional<std::string> expected;
    };
    // The two refusals travel inside the Outcome, while the fold's and the send's messages are
    // passed as arguments. In the last case a fold message is given but `wentOn` is false, so it
    // must be ignored and no error remains.
    const std::vector<Case> cases = {
        {"clean", {}, {}, {}, {}, true, std::nullopt},
        {"send only", {}, {}, {}, "send", true, "send"},
        {"fold over send", {}, {}, "fold", "send", true, "fold"},
        {"join over fold", {}, "join", "fold", "send", true, "join"},
        {"adoption over all", "adopt", "join", "fold", "send", true, "adopt"},
        {"an early end has no fold", {}, {}, "fold", {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        PathSync::Outcome outcome;
        outcome.refusedAdoption = c.adoption;
        outcome.refusedJoin = c.join;
        EXPECT_EQ(PathSync::lastErrorOf(outcome, c.wentOn, c.fold, c.send), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quib::pathSyncEndTest
