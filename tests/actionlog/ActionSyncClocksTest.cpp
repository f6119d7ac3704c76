/*
 * Checks the clocks that ActionSync reads out of the action log, along with the helpers for key
 * spellings, wire entries, forgotten seqs and saved links. The tests work on fresh databases;
 * those about clocks fill the log from Act lists and compare a read with values worked out by
 * hand, with Settle::Clocks::build over the same actions, or with a longer read. The wall passed
 * to clocksSince decides which rows take part, and a row's clock names what it knew of each
 * machine, itself left out. Ids keep the spelling of the machine key as logged, while clocks go by
 * the upper-case form.
 */
#include "actionlog/ActionSyncClocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MergeReadsFixture.hpp"
#include "SettleFixture.hpp"
#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncLinks.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/MachineChain.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace quib {
namespace {

using testing::Act;
using testing::machineA;
using testing::machineB;
using testing::putAction;
using testing::recordUuid;

// Puts all the acts in one write transaction, in list order. The tests give walls by hand, so a
// later list entry may well carry an earlier wall.
void putLog(Database& db, const std::vector<Act>& acts) {
    writeTransaction(db, [&] {
        for (const Act& act : acts) putAction(db, act.make());
    });
}

// The expected lists are sorted by byte value, upper case before lower, and hold no duplicates.
// "Ab-1" gives its upper-case form, itself and its lower-case form; "12-3" has no letters, so the
// three fall together into one. "other" is in the log too but is no spelling of "AB-1", so it must
// stay out.
TEST(ActionSyncClocksTest, KeySpellingsAddTheFormsTheLogHolds) {
    struct Case {
        std::string name;
        std::vector<std::string> seen;
        std::string key;
        std::vector<std::string> spellings;
    };
    const std::vector<Case> cases{
        {"unknown key", {}, "Ab-1", {"AB-1", "Ab-1", "ab-1"}},
        {"one form only", {}, "12-3", {"12-3"}},
        {"a mixed-case form held", {"aB-1", "other"}, "AB-1", {"AB-1", "aB-1", "ab-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = SchemaTemplate::freshSchemaDatabase();
        for (const std::string& machine : c.seen) {
            // Only the machine column matters here; the seq of 1 just fills the row.
            db.execute("INSERT INTO log_seen(machine, seq) VALUES (?, 1)", {machine});
        }
        EXPECT_EQ(ActionSync::keySpellings(db, c.key), c.spellings);
    }
}

struct StampText {
    std::string id;
    std::map<std::string, std::int64_t> clock;
    // Lets EXPECT_EQ compare whole vectors of these, id and clock together.
    friend bool operator==(const StampText&, const StampText&) = default;
};

// Each stamp's id and the clock it settles to, in row order.
std::vector<StampText> stampTexts(const Settle::Clocks& clocks,
                                  const std::vector<std::string>& ids) {
    std::vector<StampText> texts;
    for (const std::string& id : ids) {
        auto row = clocks.find(id);
        // An id outside the read is skipped, so the result can be shorter than ids. Callers that
        // index into it must check its size first.
        if (!row) continue;
        texts.push_back({id, clocks.clock(*row)});
    }
    return texts;
}

// Five actions at walls 100 to 500 are read from different starting walls. Each act's wall is
// distinct, so the row counts show exactly where a read begins.
TEST(ActionSyncClocksTest, ClocksSinceReadTheLogFromAWallOn) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    const std::string lowerB = "bbbbbbbb-0000-4000-8000-000000000002";
    const std::string seenA2 = testing::seenOf(machineA, 2);
    putLog(db,
           {
               Act{.machine = machineA, .seq = 1, .target = recordUuid(1), .at = 100},
               Act{.machine = machineA, .seq = 2, .target = recordUuid(1), .at = 200},
               Act{.machine = lowerB, .seq = 1, .target = recordUuid(1), .seen = seenA2, .at = 300},
               Act{.machine = lowerB, .seq = 2, .target = recordUuid(1), .seen = seenA2, .at = 400},
               Act{.machine = machineA,
                   .seq = 3,
                   .target = recordUuid(1),
                   .seen = "not json",
                   .at = 500},
           });
    // Listed in wall order, so that dropping the first entries of the texts matches a read that
    // starts at a later wall.
    const std::vector<std::string> ids{machineA + ":1", machineA + ":2", lowerB + ":1",
                                       lowerB + ":2", machineA + ":3"};

    // Wall 0 lies below every action here, so this read takes in the whole log.
    Settle::Clocks all = ActionSync::clocksSince(db, 0);
    EXPECT_EQ(all.rowCount(), 5u);
    // The lower-case key stays in the id and is upper-cased as the machine.
    EXPECT_EQ(all.names, (std::vector<std::string>{machineA, machineB}));
    auto texts = stampTexts(all, ids);
    ASSERT_EQ(texts.size(), 5u);
    // texts[3] is B:2. It knows A up to 2 from its seen text and B:1 as its own predecessor; its
    // own seq 2 is not part of its clock.
    EXPECT_EQ(texts[3].clock, (std::map<std::string, std::int64_t>{{machineA, 2}, {machineB, 1}}));
    // An unreadable seen text is no seen clock: A:3 follows only A's own past.
    EXPECT_EQ(texts[4].clock, (std::map<std::string, std::int64_t>{{machineA, 2}}));

    // The wall is inclusive: 300 keeps the actions at 300, 400 and 500, while 501, one past the
    // last, keeps none.
    Settle::Clocks later = ActionSync::clocksSince(db, 300);
    EXPECT_EQ(later.rowCount(), 3u);
    EXPECT_FALSE(later.find(machineA + ":2").has_value());
    EXPECT_EQ(ActionSync::clocksSince(db, 501).rowCount(), 0u);

    // Covering actions at walls 500 and 200 starts at 200, every machine included.
    auto covered = testing::makeAll({Act{.machine = machineA, .seq = 3, .at = 500},
                                     Act{.machine = machineA, .seq = 2, .at = 200}});
    Settle::Clocks covering = ActionSync::clocksCovering(db, covered);
    EXPECT_EQ(covering.rowCount(), 4u);
    // The read from 200 has no row for A:1, yet A:2 and the rows after it must settle to the same
    // clocks as in the full read. Hence the comparison with everything but the first text.
    EXPECT_EQ(stampTexts(covering, ids), std::vector<StampText>(texts.begin() + 1, texts.end()));
    // With no actions to cover there is no earliest wall, and the result is empty rather than the
    // whole log.
    EXPECT_EQ(ActionSync::clocksCovering(db, {}).rowCount(), 0u);

    Database empty = SchemaTemplate::freshSchemaDatabase();
    EXPECT_EQ(ActionSync::clocksSince(empty, 0).rowCount(), 0u);
}

// Compares two routes to the same clocks: clocksSince reading the database, and
// Settle::Clocks::build fed with stamps made one by one from the Act lists. Any shortcut in the
// read, such as reusing a seen text, has to give what the plain route gives.
TEST(ActionSyncClocksTest, ClocksSinceMatchTheStampsMadeRowByRow) {
    // Seen texts that change, come back, are shared between machines, empty or unreadable.
    const std::string lowerC = "cccccccc-0000-4000-8000-000000000003";
    const std::vector<std::optional<std::string>> texts{
        testing::seenOf(machineB, 1),
        testing::seenOf(machineB, 2),
        std::nullopt,
        "",
        "{\"" + machineA + "\":1,\"" + lowerC + "\":2}",
        "[1]"};
    const std::vector<std::string> machines{machineA, machineB, lowerC};
    std::vector<Act> acts;
    std::map<std::string, std::int64_t> seqs;
    for (int i = 0; i < 60; ++i) {
        // The i / 4 term shifts the rotation so that a machine sometimes acts twice running: i
        // from 0 to 8 picks indexes 0, 2, 1, 0, 0, 2, 1, 0, 0.
        const std::string& machine = machines[static_cast<std::size_t>((i * 5 + i / 4) % 3)];
        // operator[] starts a new machine at 0, so its first seq is 1, and seqs then run without
        // gaps per machine. The text index for i from 0 to 8 is 0, 1, 0, 2, 1, 2, 2, 3, 2, so
        // texts repeat, alternate and return. The walls run from 1000 to 1059.
        acts.push_back(Act{.machine = machine,
                           .seq = ++seqs[machine],
                           .target = recordUuid(1),
                           .seen = texts[static_cast<std::size_t>((i / 3 + i % 2) % 6)],
                           .at = 1000 + i});
    }
    // An older stretch of one machine before them, three times as long: a read of the recent
    // stretch covers a small part of the log, a read of all of it the whole.
    const std::string machineD = "DDDDDDDD-0000-4000-8000-000000000004";
    std::vector<Act> older;
    for (int i = 0; i < 180; ++i) {
        // Walls 1 to 180 all lie below 1000, so a read from 1000 leaves this stretch out
        // completely. One action in seven, starting with seq 4, has a seen text; the others have
        // none.
        older.push_back(Act{.machine = machineD,
                            .seq = i + 1,
                            .target = recordUuid(2),
                            .seen = i % 7 == 3
                                        ? std::optional<std::string>(testing::seenOf(machineA, 1))
                                        : std::nullopt,
                            .at = 1 + i});
    }
    Database db = SchemaTemplate::freshSchemaDatabase();
    putLog(db, older);
    putLog(db, acts);

    // Makes the expected stamps. The id keeps the key as the act spells it, because that is how
    // rows are looked up, while the machine is put in canonical form so that both spellings count
    // as one machine.
    auto stampsOf = [](const std::vector<Act>& list) {
        std::vector<Settle::Clocks::Stamp> stamps;
        for (const Act& act : list) {
            Settle::Clocks::Stamp stamp{.id = act.machine + ":" + std::to_string(act.seq),
                                        .machine = canonicalMachineKey(act.machine),
                                        .seq = act.seq,
                                        .seen = {}};
            // A seen text may give no map or throw while being parsed. Either way the stamp keeps
            // its empty seen list, which is how the read must treat such a text too.
            try {
                if (auto map = ActionSync::seen(act.seen)) {
                    stamp.seen = ActionSync::seenPairs(*map);
                }
            } catch (const std::exception&) {
            }
            stamps.push_back(std::move(stamp));
        }
        return stamps;
    };
    // Older actions go first, so the list runs in wall order, the same order in which they were
    // logged.
    std::vector<Act> everything = older;
    everything.insert(everything.end(), acts.begin(), acts.end());
    struct Case {
        std::string name;
        std::int64_t wall;
        std::vector<Act> window;
    };
    const std::vector<Case> cases{
        {"the whole log", 0, everything},
        {"the recent stretch only", 1000, acts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Settle::Clocks::Stamp> stamps = stampsOf(c.window);
        const Settle::Clocks expected = Settle::Clocks::build(stamps);
        const Settle::Clocks read = ActionSync::clocksSince(db, c.wall);
        ASSERT_EQ(read.rowCount(), expected.rowCount());
        // names is a vector, so the machines must agree in order as well as in content.
        EXPECT_EQ(read.names, expected.names);
        for (const Settle::Clocks::Stamp& stamp : stamps) {
            auto row = read.find(stamp.id);
            ASSERT_TRUE(row.has_value()) << stamp.id;
            // Rows are looked up by id on each side, so the test does not depend on both sides
            // numbering them alike.
            EXPECT_EQ(read.clock(*row), expected.clock(*expected.find(stamp.id))) << stamp.id;
        }
    }
}

// clocksForSettling may return fewer rows than clocksSince from the same wall, provided that
// settling cannot tell the difference. The cases index into acts: 0 to 39 are A:1 to A:40, 40 to
// 44 are B:1 to B:5, 45 is the skewed A:60 and 46 is A:42.
TEST(ActionSyncClocksTest, ClocksForSettlingLeaveOutTheStretchBeforeAnySeenClock) {
    // Years of A alone (no seen clocks, B's first actions under a lower-case key among them,
    // a skewed A:60 and the A:42 missing from the recent stretch), then the machines
    // syncing. Settling asks the same of the covering clocks as of every action's.
    const std::string lowerB = "bbbbbbbb-0000-4000-8000-000000000002";
    const std::string machineC = "CCCCCCCC-0000-4000-8000-000000000003";
    std::vector<Act> acts;
    for (int i = 1; i <= 40; ++i) {
        acts.push_back(Act{.machine = machineA, .seq = i, .target = recordUuid(i % 3), .at = i});
    }
    for (int i = 1; i <= 5; ++i) {
        acts.push_back(Act{.machine = lowerB, .seq = i, .target = recordUuid(1), .at = 40 + i});
    }
    acts.push_back(Act{.machine = machineA, .seq = 60, .target = recordUuid(2), .at = 20});
    acts.push_back(Act{.machine = machineA, .seq = 42, .target = recordUuid(1), .at = 50});
    const std::vector<Act> recent{
        // Looks into the stretch: A:30 is there.
        Act{.machine = machineB,
            .seq = 6,
            .target = recordUuid(1),
            .seen = testing::seenOf(machineA, 30),
            .at = 100},
        Act{.machine = machineA,
            .seq = 41,
            .target = recordUuid(1),
            .seen = testing::seenOf(machineB, 6),
            .at = 101},
        // Its own predecessor, A:42, stands in the stretch, not A:41.
        Act{.machine = machineA,
            .seq = 43,
            .target = recordUuid(1),
            .seen = testing::seenOf(lowerB, 5),
            .at = 103},
        // A's highest at or below 70 is the skewed A:60 of the stretch, not A:43.
        Act{.machine = machineC,
            .seq = 3,
            .target = recordUuid(1),
            .seen = testing::seenOf(machineA, 70),
            .at = 110},
        Act{.machine = machineB,
            .seq = 7,
            .target = recordUuid(2),
            .seen = "{\"" + machineA + "\":43,\"" + machineC + "\":3}",
            .at = 120},
        Act{.machine = machineC, .seq = 4, .target = recordUuid(2), .seen = "not json", .at = 130},
    };
    Database db = SchemaTemplate::freshSchemaDatabase();
    putLog(db, acts);
    putLog(db, recent);

    auto idOf = [](const Act& act) { return act.machine + ":" + std::to_string(act.seq); };
    struct Case {
        std::string name;
        std::vector<Act> history;
        bool fewer;  // than every action from the oldest of them on
    };
    // The third case starts at wall 110, past the whole stretch, so nothing can be left out and
    // the counts must be equal. The other three start inside the stretch, at walls 1, 20 and 6.
    const std::vector<Case> cases{
        {"old and recent actions",
         {acts[0], acts[12], acts[41], acts[46], recent[0], recent[1], recent[2], recent[3],
          recent[4], recent[5]},
         true},
        {"from the skewed action on", {acts[45], recent[2], recent[3], recent[4]}, true},
        {"recent actions only", {recent[3], recent[4], recent[5]}, false},
        {"the stretch only", {acts[5], acts[30], acts[42]}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LoggedAction> history = testing::makeAll(c.history);
        // The smallest wall in the history is where the full read has to start. front() needs a
        // non-empty history, which each case provides.
        std::int64_t wall = history.front().atWall;
        for (const LoggedAction& action : history) wall = std::min(wall, action.atWall);
        const Settle::Clocks all = ActionSync::clocksSince(db, wall);
        const Settle::Clocks covering = ActionSync::clocksForSettling(db, history);
        if (c.fewer) {
            EXPECT_LT(covering.rowCount(), all.rowCount());
        } else {
            EXPECT_EQ(covering.rowCount(), all.rowCount());
        }
        std::vector<std::string> ids;
        for (const Act& act : acts) ids.push_back(idOf(act));
        for (const Act& act : recent) ids.push_back(idOf(act));
        // Checks one direction only: a row that covering holds must exist in the full read with an
        // equal clock. Ids that covering leaves out are passed over, since leaving rows out is
        // allowed.
        for (const std::string& id : ids) {
            if (auto row = covering.find(id)) {
                ASSERT_TRUE(all.find(id).has_value()) << id;
                EXPECT_EQ(covering.clock(*row), all.clock(*all.find(id))) << id;
            }
        }
        // Settles the same history twice, over the full clocks and over the reduced ones. Equal
        // clocks and equal answers for every ordered pair, an action with itself included, show
        // that the rows left out carried nothing settling needs.
        const Settle::Causality expected =
            Settle::run(history, std::make_shared<const Settle::Clocks>(all));
        const Settle::Causality read =
            Settle::run(history, std::make_shared<const Settle::Clocks>(covering));
        for (const Act& x : c.history) {
            EXPECT_EQ(read.clock(idOf(x)), expected.clock(idOf(x))) << idOf(x);
            for (const Act& y : c.history) {
                EXPECT_EQ(read.sees(idOf(x), idOf(y)), expected.sees(idOf(x), idOf(y)))
                    << idOf(x) << " sees " << idOf(y);
            }
        }
    }
    // The stretch is no part to drop: from the recent actions alone, C:3's look-up would
    // find A:43 and take over what it knew of B, where the whole log finds the skewed A:60.
    const std::vector<LoggedAction> pair = testing::makeAll({recent[3], recent[0]});
    // From wall 100 on, A:60 at wall 20 is not read, so C:3's seen A:70 resolves to A:43. That
    // action itself saw B only up to 5; the one that saw B:6 is A:41, also within this read.
    EXPECT_TRUE(
        Settle::run(pair, std::make_shared<const Settle::Clocks>(ActionSync::clocksSince(db, 100)))
            .sees(idOf(recent[3]), idOf(recent[0])));
    // From wall 1 on, A:60 is the highest A at or below 70. It carries no seen clock, so C:3
    // learns nothing of B:6 through it.
    EXPECT_FALSE(
        Settle::run(pair, std::make_shared<const Settle::Clocks>(ActionSync::clocksSince(db, 1)))
            .sees(idOf(recent[3]), idOf(recent[0])));
}

// A stored seq of the wrong type fails the whole read with DatabaseError. This differs from an
// unreadable seen text, which only counts as no seen clock.
TEST(ActionSyncClocksTest, ASeqThatIsNoIntegerStopsTheRead) {
    struct Case {
        std::string name;
        std::string seq;  // the literal stored
        bool reads;
    };
    const std::vector<Case> cases{
        {"an integer", "3", true},
        {"a text", "'three'", false},
        {"a real", "2.5", false},
        {"a blob", "X'03'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = SchemaTemplate::freshSchemaDatabase();
        // The seq is spliced into the statement as an SQL literal so that each case stores its own
        // kind of value; the machine is bound as usual.
        db.execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, "
            "fields) VALUES (?, " +
                c.seq + ", 100, 0, 'entry.edit', 'time_entry', X'01', 'update', '{}')",
            {machineA});
        if (c.reads) {
            EXPECT_EQ(ActionSync::clocksSince(db, 0).rowCount(), 1u);
        } else {
            EXPECT_THROW(ActionSync::clocksSince(db, 0), DatabaseError);
        }
    }
}

TEST(ActionSyncClocksTest, CanReadOnlyWhatThisSchemaApplies) {
    auto wire = [](std::string table, std::string op, std::string fields, std::int64_t version) {
        ActionSync::Wire w;
        w.table = std::move(table);
        w.op = std::move(op);
        w.fields = std::move(fields);
        w.version = version;
        return w;
    };
    struct Case {
        std::string name;
        ActionSync::Wire wire;
        bool readable;
    };
    // Field values are SQL literals held in JSON strings, so a text needs its own quotes inside
    // the JSON ones: "'x'" is readable, while a bare JSON 5 or the word Nope is not. X'0G' fails
    // because G is no hex digit. Versions 0 and 1 are accepted, 2 is not.
    const std::vector<Case> cases{
        {"version 1", wire("project", "update", R"({"name":"'x'"})", 1), true},
        {"version 0", wire("time_entry", "insert", R"({"note":"NULL"})", 0), true},
        {"no fields", wire("company", "delete", "{}", 1), true},
        {"version 2", wire("project", "update", R"({"name":"'x'"})", 2), false},
        {"not a logged table", wire("log_seen", "update", "{}", 1), false},
        {"unknown op", wire("project", "upsert", "{}", 1), false},
        {"fields no JSON", wire("project", "update", "{", 1), false},
        {"fields not literals", wire("project", "update", R"({"name":5})", 1), false},
        {"an unknown column", wire("project", "update", R"({"colour":"'red'"})", 1), false},
        {"a text holding a lone quote", wire("project", "update", R"({"name":"'it's'"})", 1), true},
        {"a number and a blob", wire("project", "update", R"({"rateMinor":"12","id":"X'0A'"})", 1),
         true},
        {"an unreadable blob", wire("project", "update", R"({"id":"X'0G'"})", 1), false},
        {"an unreadable literal", wire("project", "update", R"({"name":"Nope"})", 1), false},
    };
    Database db = SchemaTemplate::freshSchemaDatabase();
    // One cache serves all the cases, so several of them ask about the project table with whatever
    // earlier cases left in it. The answers must not depend on that.
    ActionSync::ColumnCache columns;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActionSync::canRead(db, c.wire, columns), c.readable);
    }
    // The cache answers for a table it holds, whatever the schema says now.
    columns["company"] = {"id", "invented"};
    EXPECT_TRUE(
        ActionSync::canRead(db, wire("company", "update", R"({"invented":"1"})", 1), columns));
}

// Starts with an empty database, where both reads give empty results, then adds rows of which only
// some should be picked up.
TEST(ActionSyncClocksTest, ForgottenSeqsAndSavedLinks) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    EXPECT_TRUE(ActionSync::forgottenSeqs(db).empty());
    EXPECT_EQ(ActionSync::saveLinks(db), ActionSync::SavedLinks{});

    const std::string lowerKey = "bbbbbbbb-0000-4000-8000-000000000002";
    const Uuid entry = recordUuid(5);
    writeTransaction(db, [&] {
        // One device has a forgottenSeq of 7 under a lower-case id, the other has NULL.
        testing::writeUnlogged(db,
                               "INSERT INTO device(id, name, createdAt, updatedAt, forgottenSeq) "
                               "VALUES (?, 'B', 'c', 'u', 7), (?, 'A', 'c', 'u', NULL)",
                               {std::string(lowerKey), columnValue(recordUuid(6))});
        // Company, project and entry are put in this order because each one refers to the one
        // before it.
        testing::putCompany(db, recordUuid(7));
        testing::putProject(db, recordUuid(8), recordUuid(7));
        testing::putEntry(db, entry, recordUuid(8));
        db.execute("INSERT INTO heartbeat(entryId, lastAliveAt) VALUES (?, 'later')",
                   {columnValue(entry)});
        // s1 is tied to the entry and s2 to none, so only s1 has a link worth saving.
        db.execute(
            "INSERT INTO agent_session(session, agent, entryId, state, seenAt, createdAt) VALUES "
            "('s1', 'agent', ?, 'idle', 's', 'c'), ('s2', 'agent', NULL, 'idle', 's', 'c')",
            {columnValue(entry)});
    });
    // The key comes back in upper case although the device row holds it in lower case, and the
    // device with NULL has no place in the map.
    EXPECT_EQ(ActionSync::forgottenSeqs(db), (std::map<std::string, std::int64_t>{{machineB, 7}}));
    ActionSync::SavedLinks saved = ActionSync::saveLinks(db);
    ASSERT_EQ(saved.heartbeats.size(), 1u);
    // A heartbeat is saved as a pair of the entry's column value and its lastAliveAt, both as
    // stored. The size checks above are ASSERTs because indexing an empty vector would be
    // undefined.
    EXPECT_EQ(saved.heartbeats[0].first, columnValue(entry));
    EXPECT_EQ(saved.heartbeats[0].second, DatabaseValue(std::string("later")));
    ASSERT_EQ(saved.sessions.size(), 1u);
    EXPECT_EQ(saved.sessions[0].first, DatabaseValue(std::string("s1")));
}

}  // namespace
}  // namespace quib
