/*
 * Checks how a machine's display name and the time of its last change are worked out from device
 * rows, rejoin pairs, logged actions, sequence marks and time entries. The fixture gives each test
 * its own in-memory database; a test first writes rows through the helpers, then asks
 * MachineService inside a read on that same writer connection. The current time and this Mac's key
 * are passed in as arguments, so the expected values are fixed in the tests. Keys turn up in both
 * upper and lower case, because some lookups must ignore case while the name map does not.
 */
#include "actionlog/MachineService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/OpenFixture.hpp"
#include "database/QueryPlans.hpp"

namespace quib {
namespace {

// The parse result is dereferenced unchecked, so pass only well-formed text such as "2025-03-01
// 10:00:00.000".
Instant at(const std::string& stored) {
    return *parseStoredInstant(stored);
}

class MachineServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory();
    // Asks `app` anew on every call, so a test may replace `app` halfway and still reach the new
    // database.
    Database& db() { return app->writer(); }

    // The id is stored as the UUID's bytes, but the successor goes in as the text given. `key`
    // must parse as a UUID, since the result is dereferenced unchecked.
    void device(const std::string& key, const std::string& name, bool forgotten = false,
                std::optional<std::string> successor = std::nullopt) {
        const Uuid id = *Uuid::parse(key);
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryCreate, [&] {
                db().execute(
                    "INSERT INTO device(id, name, forgottenAt, successor, createdAt, updatedAt) "
                    "VALUES (?, ?, ?, ?, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')",
                    {Blob(id.bytes().begin(), id.bytes().end()), name,
                     forgotten ? DatabaseValue(std::string("2026-02-01 00:00:00.000"))
                               : DatabaseValue(std::monostate{}),
                     successor ? DatabaseValue(*successor) : DatabaseValue(std::monostate{})});
            });
        });
    }
    // This Mac moved from `old` to `next` in a rejoin.
    void rejoined(const std::string& old, const std::string& next) {
        app->write([&] {
            db().execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, 100)",
                         {old, next});
        });
    }
    // The newest action this Mac holds of a machine, as the log records it.
    void actionOf(const std::string& machine, const std::string& wall) {
        // The sequence number is always 1, so this suits one action per machine; use actionAt for
        // several. The wall time is stored as milliseconds since the epoch.
        app->write([&] {
            db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
                "VALUES (?, 1, ?, 0, 'entry.edit', 'time_entry', X'00', 'update', '{}')",
                {machine, at(wall).time_since_epoch().count()});
        });
    }
    // An action of a machine at a place in its sequence.
    void actionAt(const std::string& machine, std::int64_t seq, const std::string& wall,
                  std::int64_t count = 0) {
        app->write([&] {
            db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
                "VALUES (?, ?, ?, ?, 'entry.edit', 'time_entry', X'00', 'update', '{}')",
                {machine, seq, at(wall).time_since_epoch().count(), count});
        });
    }
    // Adds no action row, so the mark can carry a later time than any action held for the machine.
    void sequenceMark(const std::string& machine, const std::string& wall) {
        app->write([&] {
            db().execute("INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, 5, ?)",
                         {machine, at(wall).time_since_epoch().count()});
        });
    }
    std::optional<Instant> lastChange(const std::string& key,
                                      const std::optional<std::string>& here, Instant now) {
        return app->read([&] { return MachineService::lastChange(db(), key, here, now); });
    }
};

// The four keys differ only in their last digit. They share the first block, so a placeholder made
// from any of them reads "Unnamed (3F2A5B7C)", and their letters let the tests vary the case.
const std::string keyA = "3F2A5B7C-0000-4000-8000-00000000000A";
const std::string keyB = "3F2A5B7C-0000-4000-8000-00000000000B";
const std::string keyC = "3F2A5B7C-0000-4000-8000-00000000000C";
const std::string keyD = "3F2A5B7C-0000-4000-8000-00000000000D";

TEST_F(MachineServiceTest, PlaceholdersForgottenAndSuccessors) {
    device(keyA, "Old", false, keyB);
    device(keyB, "New");
    // An empty name brings out the placeholder, and the forgotten time adds the suffix after it.
    device(keyC, "", true);
    MachineNameMap names = app->read([&] { return MachineService::names(db(), std::nullopt); });
    EXPECT_EQ(names[keyA], "New");
    EXPECT_EQ(names[keyB], "New");
    EXPECT_EQ(names[keyC], "Unnamed (3F2A5B7C) (forgotten)");
    EXPECT_EQ(Machine::shownName(names, keyA), "New");
    EXPECT_FALSE(Machine::shownName(names, keyC));
    // keyB does have the name "New", but the map is searched by exact spelling, so the lowercase
    // form finds nothing.
    EXPECT_FALSE(Machine::shownName(names, "3f2a5b7c-0000-4000-8000-00000000000b"));
}

TEST_F(MachineServiceTest, SuccessorLinksFoldToTheirEndAndStopInACycle) {
    // The fifth value is the successor. The links run A to B to C, so A must skip past B and land
    // on C.
    Device a{*Uuid::parse(keyA), "", {}, {}, keyB, {}, {}, {}};
    Device b{*Uuid::parse(keyB), "", {}, {}, keyC, {}, {}, {}};
    Device c{*Uuid::parse(keyC), "Air", {}, {}, {}, {}, {}, {}};
    auto ends = MachineService::successorEnds({a, b, c});
    EXPECT_EQ(ends[keyA], keyC);
    EXPECT_EQ(ends[keyB], keyC);
    // A device without a successor gets no entry at all, rather than one pointing at itself.
    // `contains` is used because `[]` would insert the key.
    EXPECT_FALSE(ends.contains(keyC));

    Device back{*Uuid::parse(keyB), "", {}, {}, keyA, {}, {}, {}};
    // From A the walk reaches B, whose link leads back to A, so it stops at B; from B it stops at
    // A in the same way.
    auto cycle = MachineService::successorEnds({a, back});
    EXPECT_EQ(cycle[keyA], keyB);
    EXPECT_EQ(cycle[keyB], keyA);

    // A successor that is no UUID folds nothing.
    Device odd{*Uuid::parse(keyD), "", {}, {}, std::string("not-a-key"), {}, {}, {}};
    EXPECT_TRUE(MachineService::successorEnds({odd}).empty());
}

TEST_F(MachineServiceTest, ThisMacsEarlierKeysShowItsNameAndLinksIntoTheChainAreNotFollowed) {
    rejoined(keyA, keyB);
    device(keyB, "Studio");
    device(keyC, "Elsewhere", false, keyA);  // leads into this Mac's chain
    MachineNameMap names = app->read([&] { return MachineService::names(db(), keyB); });
    EXPECT_EQ(names[keyA], "Studio");  // no row of its own
    // Following C to A and on to B would give "Studio", and another machine would pass for this
    // Mac.
    EXPECT_EQ(names[keyC], "Elsewhere");

    // Without this Mac's key there is no chain to fold.
    MachineNameMap plain = app->read([&] { return MachineService::names(db(), std::nullopt); });
    EXPECT_FALSE(plain.contains(keyA));
}

TEST_F(MachineServiceTest, ShownNameLeavesOutPlaceholdersOnly) {
    const MachineNameMap names{{keyA, "Unnamed (3F2A5B7C)"},
                               {keyB, "Unnamed (3F2A5B7C) (forgotten)"},
                               {keyC, "Desk (forgotten)"}};
    EXPECT_FALSE(Machine::shownName(names, keyA));
    EXPECT_FALSE(Machine::shownName(names, keyB));
    EXPECT_EQ(Machine::shownName(names, keyC), "Desk (forgotten)");
    // A key missing from the map gives the same empty result as a placeholder, so a caller can't
    // tell the two apart.
    EXPECT_FALSE(Machine::shownName(names, keyD));
}

TEST_F(MachineServiceTest, SnapshotKeysAreRecognised) {
    EXPECT_TRUE(Compaction::isSnapshotKey("00000000-0000-4000-8000-000000000001"));
    // The leading zeros are not enough; the rest must have the form of a UUID too.
    EXPECT_FALSE(Compaction::isSnapshotKey("00000000-not-a-uuid"));
    EXPECT_FALSE(Compaction::isSnapshotKey(keyA));
}

TEST_F(MachineServiceTest, LastChangeComesFromActionsAndSequenceMarks) {
    actionOf(keyA, "2025-03-01 10:00:00.000");
    sequenceMark(keyA, "2025-03-02 10:00:00.000");
    const Instant now = at("2025-04-01 00:00:00.000");
    // The mark is a day later than the action, so looking at actions alone would give 1 March.
    EXPECT_EQ(lastChange(keyA, std::nullopt, now), at("2025-03-02 10:00:00.000"));
    // Keys match in either case.
    EXPECT_EQ(lastChange("3f2a5b7c-0000-4000-8000-00000000000a", std::nullopt, now),
              at("2025-03-02 10:00:00.000"));
}

TEST_F(MachineServiceTest, LastChangeIsNeverAfterNow) {
    actionOf(keyA, "2025-03-01 10:00:00.000");
    const Instant now = at("2025-02-01 00:00:00.000");
    // The action lies a month after `now`; the answer is cut back to `now` rather than dropped.
    EXPECT_EQ(lastChange(keyA, std::nullopt, now), now);
}

TEST_F(MachineServiceTest, LastChangeOfThisMacSpansEveryKeyOfItsChain) {
    rejoined(keyA, keyB);
    // The earlier key holds the later action, so reading only the current key would give 1 March.
    actionOf(keyA, "2025-03-05 10:00:00.000");
    actionOf(keyB, "2025-03-01 10:00:00.000");
    const Instant now = at("2025-04-01 00:00:00.000");
    EXPECT_EQ(lastChange(keyB, keyB, now), at("2025-03-05 10:00:00.000"));
    // The earlier key stands for the current one.
    EXPECT_EQ(lastChange(keyA, keyB, now), at("2025-03-05 10:00:00.000"));
}

TEST_F(MachineServiceTest, LastChangeFollowsSuccessorLinksOfOtherMachines) {
    device(keyA, "Old", false, keyC);
    device(keyC, "New");
    actionOf(keyA, "2025-03-09 10:00:00.000");
    actionOf(keyC, "2025-03-01 10:00:00.000");
    // The link points from A to C, yet C is the one asked about: the lookup must also gather the
    // machines whose successor links end at the given key.
    EXPECT_EQ(lastChange(keyC, std::nullopt, at("2025-04-01 00:00:00.000")),
              at("2025-03-09 10:00:00.000"));
}

TEST_F(MachineServiceTest, LastChangeOfAMachineWithoutActionsComesFromItsEntries) {
    // The entry carries the lowercase spelling of keyD and the question the uppercase one, so
    // entries are matched in either case as well. The expected time comes from the row this helper
    // writes.
    testing::insertRunningEntry(*app, "3f2a5b7c-0000-4000-8000-00000000000d");
    EXPECT_EQ(lastChange(keyD, std::nullopt, at("2025-04-01 00:00:00.000")),
              at("2025-01-01 09:00:00.000"));
}

TEST_F(MachineServiceTest, LastChangeIsAbsentForSnapshotsOddKeysAndUnknownMachines) {
    const std::string snapshot = "00000000-0000-4000-8000-000000000001";
    // The snapshot key is given an action on purpose: the empty answer then shows that the key
    // itself is refused, not that nothing was found.
    actionOf(snapshot, "2025-03-01 10:00:00.000");
    const Instant now = at("2025-04-01 00:00:00.000");
    EXPECT_FALSE(lastChange(snapshot, std::nullopt, now));
    EXPECT_FALSE(lastChange("not-a-key", std::nullopt, now));
    // A well-formed key with no rows gives no value, not `now` or the epoch.
    EXPECT_FALSE(lastChange(keyB, std::nullopt, now));
}

// Each machine's clock only moves forward along its sequence, so its newest action is
// also its latest; the answer is the one a look at every action of it gives.
TEST_F(MachineServiceTest, LastChangeIsTheLatestOfAllTheMachinesActions) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> actions;  // machine, wall, in order
        std::string asked;
    };
    const std::string lowerA = "3f2a5b7c-0000-4000-8000-00000000000a";
    const std::vector<Case> cases = {
        {{{keyA, "2025-03-01 10:00:00.000"}}, keyA},
        {{{keyA, "2025-03-01 10:00:00.000"},
          {keyA, "2025-03-01 10:00:00.000"},
          {keyA, "2025-03-03 08:00:00.000"}},
         keyA},
        // Both spellings of a key hold actions: the later of the two.
        {{{keyA, "2025-03-01 10:00:00.000"},
          {lowerA, "2025-03-04 10:00:00.000"},
          {keyA, "2025-03-02 10:00:00.000"}},
         keyA},
        {{{lowerA, "2025-03-01 10:00:00.000"}, {keyA, "2025-03-07 10:00:00.000"}}, lowerA},
        // Another machine's later actions are not this one's.
        {{{keyA, "2025-03-01 10:00:00.000"}, {keyB, "2025-03-09 10:00:00.000"}}, keyA},
    };
    // Later than every wall time in the cases, so the cut at `now` can't affect a result.
    const Instant now = at("2025-04-01 00:00:00.000");
    for (const Case& c : cases) {
        // A fresh database for each case keeps the actions of earlier cases out of the maximum.
        app = AppDatabase::inMemory();
        // Counts per spelling, starting at 1: in the third case keyA takes 1 and 2 while lowerA
        // takes its own 1.
        std::map<std::string, std::int64_t> next;
        for (const auto& [machine, wall] : c.actions) actionAt(machine, ++next[machine], wall);
        // The expected value comes from a plain maximum over every action, ignoring case. In the
        // third case keyA ends at 2 March and lowerA at 4 March, so 4 March is expected.
        const DatabaseValue all = app->read([&] {
            return db().scalar("SELECT MAX(atWall) FROM action WHERE UPPER(machine) = UPPER(?)",
                               {c.asked});
        });
        // MAX over no rows is NULL, and std::get below would then throw; this ends the test with a
        // clear failure instead.
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(all));
        EXPECT_EQ(lastChange(c.asked, std::nullopt, now),
                  Instant{Milliseconds{std::get<std::int64_t>(all)}})
            << c.asked << " after " << c.actions.size() << " actions";
    }
}

TEST_F(MachineServiceTest, LastChangeReadsAsMuchForAThousandActionsAsForOne) {
    // The counter lives for one lookup, so the inserts made between two calls don't add to either
    // figure.
    auto steps = [&] {
        testing::StepCounter counter(db());
        EXPECT_TRUE(lastChange(keyA, std::nullopt, at("2025-04-01 00:00:00.000")));
        return counter.steps();
    };
    actionAt(keyA, 1, "2025-03-01 10:00:00.000");
    const long long one = steps();
    // One write holds all 999 inserts, where actionAt would open a write for each. Numbering goes
    // on from 2, and the wall time rises by a millisecond per step, in line with the sequence.
    app->write([&] {
        for (std::int64_t seq = 2; seq <= 1000; ++seq) {
            db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
                "VALUES (?, ?, ?, 0, 'entry.edit', 'time_entry', X'00', 'update', '{}')",
                {keyA, seq, at("2025-03-01 10:00:00.000").time_since_epoch().count() + seq});
        }
    });
    // Without this, a counter that recorded nothing would pass the comparison below as zero
    // against zero.
    EXPECT_GT(one, 0);
    // Equal counts mean the lookup goes to the newest action without walking the others; a scan
    // would grow with the added rows.
    EXPECT_EQ(steps(), one);
    // The last action has sequence 1000, so its time is 10:00:00.000 plus 1000 milliseconds. This
    // shows that the short lookup still finds the newest one.
    EXPECT_EQ(lastChange(keyA, std::nullopt, at("2025-04-01 00:00:00.000")),
              at("2025-03-01 10:00:01.000"));
}

}  // namespace
}  // namespace quib
