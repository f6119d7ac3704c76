/*
 * Checks Rejoin::status, which gives the reason why this Mac has to rejoin or nothing at all, and
 * the helpers around it: the cache, the fingerprint it compares, the files still unverified and
 * the filter for behind marks. Each test first writes the state it needs into a database and then
 * asks within a read. Forgotten comes from device rows and earlier keys, behind from the stored
 * path checks, and rivalLost and overtaken from judging a waiting snapshot against the local head
 * and this Mac's own work.
 */
#include "sync/RejoinStatus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AdoptFixture.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/PathState.hpp"
#include "sync/PathSyncOwnFiles.hpp"

namespace quib::rejoinStatusTest {
namespace {

using namespace adoptfixture;
using Reason = Rejoin::Reason;
using testing::macA;
using testing::macB;
using testing::macC;
using testing::macD;
using testing::PassDatabase;

// Worked out once at start-up. Cases that need an earlier cut subtract another dayMs from it.
const std::int64_t day = todayCut() - dayMs;

// The rest of the state keeps its defaults, so what is stored holds behind marks and nothing else.
void putBehind(AppDatabase& app, const std::map<std::string, PathState::Behind>& behind) {
    PathState state;
    state.behind = behind;
    app.write([&] { writePathChecks(app.writer(), true, state); });
}

// The question is put for macB each time. macA serves as its earlier key, owned up to 20, and macC
// as a device that names macB.
TEST(RejoinStatusTest, ForgottenKeysAndBehindMarks) {
    const std::string lowerA = "aaaaaaaa-0000-4000-8000-00000000000a";
    struct Case {
        const char* name;
        std::function<void(PassDatabase&)> setUp;
        std::optional<Reason> reason;
    };
    const std::vector<Case> cases = {
        {"nothing to rejoin", [](PassDatabase&) {}, std::nullopt},
        {"the current key forgotten, whatever the log holds",
         [](PassDatabase& p) { p.device(macB, std::nullopt, 0); }, Reason::forgotten},
        {"an earlier key forgotten at 10, an action of it at 11 in a form only log_seen knows",
         [&](PassDatabase& p) {
             // The earlier key is owned up to 20 and forgotten at 10. Action 11 lies past the one
             // and within the other, so it is work of this Mac that the forgetting did not cover.
             p.rejoined(macA, macB, 20);
             p.device(macA, std::nullopt, 10);
             // The mixed spelling is neither the upper-case nor the lower-case form of macA, so
             // changing the case of the known key would not find these actions. log_seen supplies
             // the spelling as stored.
             p.db().execute("INSERT INTO log_seen(machine, seq) VALUES (?, 11)",
                            {std::string("AaAaAaAa-0000-4000-8000-00000000000A")});
             p.actions("AaAaAaAa-0000-4000-8000-00000000000A", 1, 11);
         },
         Reason::forgotten},
        {"an earlier key forgotten at 10 with nothing past 10",
         [](PassDatabase& p) {
             p.rejoined(macA, macB, 20);
             p.device(macA, std::nullopt, 10);
             // The bound is inclusive: action 10 is still covered by a forgetting at 10, and one
             // more would change the answer, as the case above shows.
             p.actions(macA, 1, 10);
         },
         std::nullopt},
        {"an earlier key's actions past its ownership bound do not count",
         [](PassDatabase& p) {
             p.rejoined(macA, macB, 20);
             p.device(macA, std::nullopt, 10);
             // 21 and 22 lie past 10, but also past the ownership bound of 20, so they are not
             // this Mac's work.
             p.actions(macA, 21, 22);
         },
         std::nullopt},
        {"a mark on the current key",
         [](PassDatabase& p) {
             putBehind(p.app(), {{macB, {5, 0, {}}}});
         },
         Reason::behind},
        {"a mark on a device the current key stated, stored in lower case",
         [&](PassDatabase& p) {
             p.device(macC, std::string(macB));
             putBehind(p.app(), {{"cccccccc-0000-4000-8000-00000000000c", {5, 0, {}}}});
         },
         Reason::behind},
        {"marks only for other machines",
         [](PassDatabase& p) {
             // macA is an earlier key of this Mac, and still a mark on it does not count. Behind
             // marks are looked up for the current key and the devices that state it, unlike a
             // forgotten earlier key.
             p.rejoined(macA, macB, 20);
             putBehind(p.app(), {{macA, {5, 0, {}}}, {macD, {1, 0, {}}}});
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A new database for each case, since the rows one setup writes would change the answer of
        // the next.
        PassDatabase p;
        c.setUp(p);
        const auto reason = p.app().read(
            [&] { return Rejoin::status(p.db(), std::string(macB), systemNow(), nullptr); });
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

// Covers three ways to ask: with no key on a bare connection, with no key on a connection that has
// one, and through the database itself.
TEST(RejoinStatusTest, WhichKeyIsAskedAbout) {
    PassDatabase p;
    EXPECT_EQ(
        p.app().read([&] { return Rejoin::status(p.db(), std::nullopt, systemNow(), nullptr); }),
        std::nullopt);
    Mac b{keyB};
    b.app->write([&] {
        testing::writeUnlogged(b.db(),
                               "INSERT INTO device(id, name, createdAt, updatedAt, forgottenSeq) "
                               "VALUES (?, 'B', 'c', 'u', 0)",
                               {columnValue(*Uuid::parse(keyB))});
    });
    // No key is passed, yet the device row of keyB is found: the key of the connection stands in
    // for the missing one.
    EXPECT_EQ(b.app->read([&] { return Rejoin::status(b.db(), std::nullopt, b.now(), nullptr); }),
              Reason::forgotten);
    // The database's own form asks for the key the database holds, not the connection's: a
    // database in memory holds none and reads as "memory".
    ASSERT_FALSE(b.app->deviceKey());
    // If the connection's key were used here too, the row written above would make this forgotten.
    EXPECT_EQ(Rejoin::status(*b.app, b.now()), std::nullopt);

    // On disk it holds its key, and that key is asked about.
    std::string pattern = (std::filesystem::temp_directory_path() / "quib-status-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs a string it may
    // change.
    const std::filesystem::path folder(::mkdtemp(pattern.data()));
    {
        AppDatabase::OpenOptions options;
        options.directory = folder;
        options.createIfMissing = true;
        const std::shared_ptr<AppDatabase> app = AppDatabase::onDisk(options);
        const std::optional<std::string> key = app->deviceKey();
        ASSERT_TRUE(key);
        EXPECT_EQ(Rejoin::status(*app, systemNow()), std::nullopt);
        app->write([&] {
            testing::writeUnlogged(app->writer(),
                                   "INSERT INTO device(id, name, createdAt, updatedAt, "
                                   "forgottenSeq) VALUES (?, 'Here', 'c', 'u', 3)",
                                   {columnValue(*Uuid::parse(*key))});
        });
        // Only the device row was added since the check before, so it alone causes the change. The
        // number in forgottenSeq does not matter for the current key: it was 0 above and is 3
        // here.
        EXPECT_EQ(Rejoin::status(*app, systemNow()), Reason::forgotten);
    }
    // app went out of scope with the block, so the test no longer holds the database open when its
    // folder goes.
    std::filesystem::remove_all(folder);
}

TEST(RejoinStatusTest, WaitingSnapshotsDecideByJudgement) {
    struct Case {
        const char* name;
        std::optional<Compaction::Snapshot> local;
        Compaction::Snapshot held;
        bool ownWork;
        std::optional<Reason> reason;
    };
    // A local snapshot covering keyM up to 6 goes further on that key but lacks keyN, so neither
    // contains the other and they have diverged. One that covers keyM to 5 and keyN to 4 includes
    // all of this, which makes the held one a duplicate.
    const std::map<std::string, std::int64_t> heldCovers{{keyM, 5}, {keyN, 3}};
    // Between diverged snapshots the later cut wins, and only on equal cuts does the maker that
    // sorts first win. That is why the held one of keyC loses against keyA on the same day but
    // beats it when the local cut is a day older. With a winning rival the reason is rivalLost.
    const std::vector<Case> cases = {
        {"diverged, equal cuts, the held maker sorts first", bareSnapshot(day, keyC, {{keyM, 6}}),
         bareSnapshot(day, keyA, heldCovers), false, Reason::rivalLost},
        {"diverged, equal cuts, the held maker sorts after", bareSnapshot(day, keyA, {{keyM, 6}}),
         bareSnapshot(day, keyC, heldCovers), false, std::nullopt},
        {"diverged, the held one cut later", bareSnapshot(day - dayMs, keyA, {{keyM, 6}}),
         bareSnapshot(day, keyC, heldCovers), false, Reason::rivalLost},
        {"a duplicate", bareSnapshot(day - dayMs, keyC, {{keyM, 5}, {keyN, 4}}),
         bareSnapshot(day, keyA, heldCovers), false, std::nullopt},
        {"no head: adopted, and this Mac's history fits", std::nullopt,
         bareSnapshot(day, keyA, heldCovers), false, std::nullopt},
        {"no head: adopted, and it leaves out this Mac's work", std::nullopt,
         bareSnapshot(day, keyA, heldCovers), true, Reason::overtaken},
    };
    for (const Case& c : cases) {
        Mac b{keyB};
        // A company made under keyB is not covered by the held snapshot, which lists keyM and keyN
        // only. Adopting it would leave that work out, hence overtaken.
        if (c.ownWork) b.company("Mine");
        if (c.local) foldIn(b, *c.local);
        holdWires(b, c.held.actions);
        const auto reason =
            b.app->read([&] { return Rejoin::status(b.db(), keyB, b.now(), nullptr); });
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

TEST(RejoinStatusTest, TheCacheKeepsAnAnswerUntilWhatItRestsOnChanges) {
    Mac b{keyB};
    foldIn(b, bareSnapshot(day, keyC, {{keyM, 6}}));
    // A winning rival whose first action lies six minutes ahead: not counted yet.
    Compaction::Snapshot held = bareSnapshot(day, keyA, {{keyM, 5}, {keyN, 3}});
    // Kept in a variable so that repeated questions carry the very same instant and differ only
    // where the test moves it.
    const Instant now = b.now();
    // 360 000 ms are six minutes. The window reaches five minutes ahead, so the snapshot is one
    // minute outside it now and inside it two minutes later, when its first action is only four
    // minutes away.
    held.actions.front().atWall = now.time_since_epoch().count() + 360'000;
    holdWires(b, held.actions);

    Rejoin::StatusCache cache;
    const auto ask = [&](Instant at) {
        return b.app->read([&] { return Rejoin::status(b.db(), keyB, at, &cache); });
    };
    EXPECT_EQ(ask(now), std::nullopt);
    // Copied out under the lock, so the checks below work on a value that later questions cannot
    // change.
    const auto kept = cache.store.withLock([](const auto& stored) { return stored; });
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->reason, std::nullopt);
    const std::string wires = std::to_string(held.actions.size());
    // The last line of the fingerprint describes the waiting snapshot. Its closing false says that
    // the snapshot is not yet in the window; this flag can flip through time alone, with no write
    // to the database.
    EXPECT_EQ(kept->read.back(), held.head.key + " " + wires + " " + wires + " false");

    // An unchanged state is answered from the cache: a planted answer comes back.
    cache.store.withLock([](auto& stored) { stored->reason = Reason::overtaken; });
    EXPECT_EQ(ask(now), Reason::overtaken);

    // Two minutes on, the snapshot is inside the window: worked out anew.
    EXPECT_EQ(ask(now + std::chrono::minutes(2)), Reason::rivalLost);
    // The new answer has replaced the planted one, so the cache is written again after a mismatch.
    EXPECT_EQ(cache.store.withLock([](const auto& stored) { return stored->reason; }),
              Reason::rivalLost);

    // A behind mark is answered before the cache is read.
    putBehind(*b.app, {{keyB, {3, 0, {}}}});
    EXPECT_EQ(ask(now + std::chrono::minutes(2)), Reason::behind);
}

// With no local head the snapshot is tried as an adoption. Nothing stands against it and the
// answer is empty, but unlike the empty answer for the early rival above, this one is not stored,
// so the next question tries it again.
TEST(RejoinStatusTest, AnAdoptionThatPassesIsNotKept) {
    Mac b{keyB};
    holdWires(b, bareSnapshot(day, keyA, {{keyM, 5}}).actions);
    Rejoin::StatusCache cache;
    EXPECT_EQ(b.app->read([&] { return Rejoin::status(b.db(), keyB, b.now(), &cache); }),
              std::nullopt);
    EXPECT_FALSE(cache.store.withLock([](const auto& stored) { return stored.has_value(); }));
}

// The lines come in a fixed order: the chain, all devices asked about, the head, the device rows,
// then the waiting snapshots. A change in one of them makes a kept answer stale.
TEST(RejoinStatusTest, TheFingerprintNamesChainDevicesHeadAndWaitingSnapshots) {
    PassDatabase p;
    p.device(macC, std::string(macB), 7);
    // Two rows belong to the waiting snapshot, whose head action has atWall 1000. The row of macA
    // has no snapshot head, so it must not show up in the fingerprint.
    p.db().execute(
        "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, tbl, target, op, fields, "
        "receivedAt) VALUES (?, 1, 1000, 0, 'snapshot.head', 'snapshot_head', X'00', 'insert', "
        "'{}', 'r'), (?, 2, 2000, 0, 'x', 'company', X'00', 'insert', '{}', 'r'), "
        "(?, 1, 0, 0, 'x', 'company', X'00', 'insert', '{}', 'r')",
        {std::string(testing::snapA), std::string(testing::snapA), std::string(macA)});
    Compaction::Head head;
    head.key = testing::snapB;
    const std::vector<std::string> read = p.app().read([&] {
        // The instant is exactly 300 000 ms before the head action, and that still counts as
        // inside the window. The later question asks one millisecond earlier and gets false.
        return Rejoin::statusFingerprint(p.db(), {macA, macB}, {macC, macA}, head,
                                         Instant(std::chrono::milliseconds(1000 - 300'000)));
    });
    // The second line joins the chain with the devices, each key once and in sorted order, though
    // macC was passed before macA. Only macC has a device row here, so there is one row line.
    const std::vector<std::string> expected = {
        std::string(macA) + "," + macB,
        std::string(macA) + "," + macB + "," + macC,
        testing::snapB,
        "X'CCCCCCCC00004000800000000000000C' 7 NULL '" + std::string(macB) + "'",
        std::string(testing::snapA) + " 2 2 true",
    };
    EXPECT_EQ(read, expected);
    const std::vector<std::string> later = p.app().read([&] {
        return Rejoin::statusFingerprint(p.db(), {macA, macB}, {macC, macA}, std::nullopt,
                                         Instant(std::chrono::milliseconds(999 - 300'000)));
    });
    // A missing head leaves a dash and not a gap, which keeps the lines after it at their places.
    EXPECT_EQ(later[2], "-");
    EXPECT_EQ(later[4], std::string(testing::snapA) + " 2 2 false");
}

TEST(RejoinStatusTest, UnverifiedFilesOfThisMacAndTheRefusalTheyGive) {
    const Instant now = systemNow();
    // Exactly one hour, measured from the same now that is passed on below, so the cases also pin
    // that a full hour is already enough.
    const auto hourAgo = now - std::chrono::hours(1);
    const std::string own =
        std::string(macB) + "/0000000000000000001-0000000000000000004-" + macB + ".quibbatch";
    // Spelled in lower case while the device row holds macC, so the file is recognised as this
    // Mac's only if the case of the folder is ignored.
    const std::string stated = "cccccccc-0000-4000-8000-00000000000c/x.quibbatch";
    const std::string other = std::string(macA) + "/y.quibbatch";
    // 10 bytes present of 20 claimed: this is what makes a file short. The record names the file
    // by the form nameOfId gives, while the unverified map uses the id itself.
    const Skipped shortOwn{.name = PathSync::nameOfId(own),
                           .key = std::string(macB),
                           .why = Skipped::Why::partial,
                           .size = 10,
                           .claimLength = 20};
    struct Case {
        const char* name;
        std::map<std::string, Instant> unverified;
        std::vector<Skipped> skipped;
        std::vector<std::string> files;
        std::optional<std::string> failure;
    };
    // The spoilt refusal needs both signs together, an hour unverified and a size below the claim.
    // A short file seen just now, or an old one that is not short, gets the milder unverified
    // refusal. Files of other Macs lead to no refusal.
    const std::vector<Case> cases = {
        {"none", {}, {}, {}, std::nullopt},
        {"another Mac's only", {{other, now}}, {}, {}, std::nullopt},
        {"own and stated, not yet an hour",
         {{own, now}, {stated, now}, {other, now}},
         {shortOwn},
         {own, stated},
         std::string(Rejoin::unverifiedRefusal)},
        {"an hour unreadable and shorter than its claim",
         {{own, hourAgo}},
         {shortOwn},
         {own},
         std::string(Rejoin::spoiltRefusal)},
        {"an hour unverified but not short",
         {{own, hourAgo}},
         {},
         {own},
         std::string(Rejoin::unverifiedRefusal)},
    };
    for (const Case& c : cases) {
        PassDatabase p;
        // This row states macB for macC, which makes files in the folder of macC count as this
        // Mac's own.
        p.device(macC, std::string(macB));
        PathState state;
        state.unverified = c.unverified;
        state.skipped = c.skipped;
        p.app().write([&] { writePathChecks(p.db(), true, state); });
        p.app().read([&] {
            EXPECT_EQ(Rejoin::unverifiedFiles(p.db(), macB), c.files) << c.name;
            EXPECT_EQ(Rejoin::unverified(p.db(), macB), !c.files.empty()) << c.name;
            EXPECT_EQ(Rejoin::unverifiedFailure(p.db(), macB, now), c.failure) << c.name;
        });
    }
}

// The mark stored in lower case is matched by macB but comes back under its stored spelling. A key
// that is no UUID, such as plain, is matched as it stands, and macA is dropped because nobody
// asked for it.
TEST(RejoinStatusTest, BehindOfKeepsMarksUnderTheirStoredKeys) {
    const std::map<std::string, PathState::Behind> marks = {
        {"bbbbbbbb-0000-4000-8000-00000000000b", {1, 0, {}}},
        {macA, {2, 0, {}}},
        {"plain", {3, 0, {}}}};
    const auto kept = Rejoin::behindOf(marks, {macB, "plain"});
    EXPECT_EQ(kept,
              (std::map<std::string, PathState::Behind>{
                  {"bbbbbbbb-0000-4000-8000-00000000000b", {1, 0, {}}}, {"plain", {3, 0, {}}}}));
}

}  // namespace
}  // namespace quib::rejoinStatusTest
