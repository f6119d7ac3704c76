/*
 * Pins how PathSync marks this Mac's key as behind: checkSnapshots judges by the snapshots on
 * offer, checkSeenClocks by what other Macs' actions say they had seen. Each run fills a fresh
 * PassDatabase with own actions stamped at 1000 × seq, places the evidence in a Fetched, the inbox
 * or the action log, calls one check and compares the whole BehindMap. The map goes in holding
 * earlier marks and comes out changed, so a test can also show what a check leaves alone. A mark
 * reads as Behind{from, how far the path reaches, highest number lost}. Because stamps follow from
 * seq, the expected numbers can be worked out by hand: a wall of 35'500 falls between own 35 and
 * own 36.
 */
#include "sync/PathSyncSnapshots.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PathSyncFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/Batch.hpp"
#include "database/Database.hpp"
#include "support/Json.hpp"

namespace quib::pathSyncSnapshotsTest {
namespace {

using namespace quib::testing;
using Behind = PathState::Behind;
// This Mac's key spelled in lower case. Logs, covers, walls, seen texts and file ids below use it
// in place of macA to show that both spellings count as one key; a check that compared the text as
// it stands would miss that evidence.
const std::string lowerA = "aaaaaaaa-0000-4000-8000-00000000000a";
// Later than every action the fixture writes (wall 1000 × seq).
constexpr std::int64_t lateCut = 1'000'000'000;

// Leaves folded and walls empty, so a test that needs either sets it afterwards. With the default
// cut no fixture action is recorded at or after it (that would take seq 1'000'000), which keeps
// the rule about the cut out of the tests that are not about it.
Compaction::Head headOf(const std::string& key, const std::string& maker,
                        std::map<std::string, std::int64_t> covers, std::int64_t cut = lateCut) {
    Compaction::Head head;
    head.key = key;
    head.maker = maker;
    head.cut = cut;
    head.covers = std::move(covers);
    return head;
}

// The first wire of a snapshot, as another Mac's fold writes it.
ActionSync::Wire headWire(const Compaction::Head& head) {
    // The covers travel as one text: a JSON object is dumped and then quoted as a literal, while
    // the cut is written as a bare number.
    Json covers = Json::object();
    for (const auto& [key, seq] : head.covers) covers[key] = seq;
    // Walls are written as an empty object whatever the head holds, and folded is not written at
    // all. Only a head without both therefore comes back equal from Compaction::Head::fromWire.
    const std::string fields = encodeFieldsJSON({{"cut", std::to_string(head.cut)},
                                                 {"maker", quoteLiteral(head.maker)},
                                                 {"covers", quoteLiteral(covers.dump())},
                                                 {"walls", quoteLiteral("{}")}});
    // The wire's machine is the snapshot's own key, not its maker's, and its seq is 1, the first
    // of that key. The parsed target is dereferenced unchecked, so head.key has to be a
    // well-formed UUID.
    return ActionSync::Wire(ActionSync::Wire::Values{.machine = head.key,
                                                     .seq = 1,
                                                     .atWall = head.cut,
                                                     .kind = "snapshot.head",
                                                     .table = "snapshot_head",
                                                     .target = *Uuid::parse(head.key),
                                                     .op = "insert",
                                                     .fields = fields,
                                                     .groupEnd = true});
}

// The key of the batch is passed apart from the head, so a case can file a well-formed head under
// a key that is no snapshot's. The range and the name follow `first`, but the wire inside keeps
// seq 1.
FetchedBatch snapshotBatch(const std::string& key, const Compaction::Head& head,
                           std::int64_t first = 1) {
    // macB is the maker of the batch here and in the name below, whatever head.maker says.
    Batch batch(key, macB, {headWire(head)});
    batch.first = first;
    batch.last = first;
    return FetchedBatch{Batch::name(first, first, macB), key, std::move(batch)};
}

// Writes the row directly, past any code that would take a wire in, so a test controls exactly
// what the inbox holds.
void holdInInbox(PassDatabase& log, const ActionSync::Wire& wire) {
    // The values bind by position: insertArguments has to give the first sixteen columns in the
    // order of the statement below, and receivedAt, the seventeenth, is appended last. A column
    // added to the wire has to be added to both lists at the same place.
    std::vector<DatabaseValue> values = wire.insertArguments();
    values.emplace_back(std::string("2026-01-01 00:00:00.000"));
    log.db().execute(
        "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
        "fields, background, seen, version, groupEnd, origin, saw, receivedAt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        values);
}

// The keys of a Mac that has had one key, macA, and holds no snapshot: `held` stays unset until a
// test fills it in.
PathSync::Keys keysOfA() {
    PathSync::Keys keys;
    keys.chain = {macA};
    keys.current = {macA};
    // The highest possible number as the limit leaves none of this Mac's actions out of its own
    // key.
    keys.own = {{macA, std::numeric_limits<std::int64_t>::max()}};
    keys.machine.keys = {macA};
    return keys;
}

// The mark a snapshot leaves where no earlier one stood: nothing known of how far the path reaches
// (0) and no number lost. It is keyed by macA, also where the evidence spelled the key in lower
// case.
PathSync::BehindMap behindFrom(std::int64_t from) {
    return {{macA, Behind{from, 0, std::nullopt}}};
}

// An empty log and a head covering 80 mean that any snapshot that counts marks this Mac behind
// from 1, so each case asks just whether its source counts.
TEST(SnapshotCheck, OnlyRealSnapshotsTheChainDoesNotContradictCount) {
    // Each source offers a head covering 80 of this Mac, whose log holds none of it.
    const Compaction::Head head = headOf(snapA, macB, {{lowerA, 80}});
    // Proves that the wire built here reads back as the same head; without it, the batch and inbox
    // cases could fail for a badly written wire rather than for the check.
    ASSERT_EQ(Compaction::Head::fromWire(headWire(head)), head);
    Compaction::Head contradicted = head;
    const std::string foldedName = Batch::name(1, 5, macB);
    // The head claims to have folded macB's batch 1..5. If the path still lists that batch off the
    // chain, the snapshot and the chain tell different stories.
    contradicted.folded = {{macB, {foldedName}}};

    struct Case {
        const char* name;
        std::function<void(PassDatabase&, Fetched&)> offer;
        bool counts;
    };
    const std::vector<Case> cases = {
        {"no snapshot anywhere", [](PassDatabase&, Fetched&) {}, false},
        {"the path's snapshot", [&](PassDatabase&, Fetched& f) { f.snapshot = head; }, true},
        {"a snapshot batch just fetched",
         [&](PassDatabase&, Fetched& f) { f.batches.push_back(snapshotBatch(snapA, head)); }, true},
        {"a snapshot batch starting at 2",
         [&](PassDatabase&, Fetched& f) { f.batches.push_back(snapshotBatch(snapA, head, 2)); },
         false},
        {"a batch under 00000000- that is no UUID",
         [&](PassDatabase&, Fetched& f) {
             // The head keeps its real key snapA, since headWire needs a UUID to parse; just the
             // batch's key is malformed. The leading zeros alone must not make it a snapshot's
             // key.
             f.batches.push_back(snapshotBatch("00000000-not-a-key", head));
         },
         false},
        {"a snapshot held in the inbox",
         [&](PassDatabase& log, Fetched&) { holdInInbox(log, headWire(head)); }, true},
        {"a snapshot the chain contradicts",
         [&](PassDatabase&, Fetched& f) {
             // Listing the file is what brings out the contradiction, so both steps are needed:
             // the folded name in the head and the same id, key/name, among the listed files.
             f.snapshot = contradicted;
             // The folded batch is still listed, but off the chain.
             f.chain.editListed().insert(std::string(macB) + "/" + foldedName);
         },
         false},
    };
    for (const Case& c : cases) {
        // A long fetch hands its wires over as it reads them, apart from the batches.
        for (const bool handed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (handed ? ", wires handed over" : ""));
            // A new log and a new Fetched for each of the two rounds, as handing over moves the
            // wires out and an inbox row would otherwise still count in the next round.
            PassDatabase log;
            Fetched fetched;
            c.offer(log, fetched);
            if (handed) {
                // Stands in for a long fetch: the wires go to a PathWires and the count of each
                // batch is kept beside them. The check must then find a snapshot's head through
                // `handed`, with the same outcome as from the batches. Cases without batches run
                // this way too, with nothing to hand over.
                auto wires = std::make_shared<ActionSync::PathWires>(0);
                fetched.handOverWires([&](std::vector<ActionSync::Wire>&& batch) {
                    fetched.handedCounts.push_back(batch.size());
                    wires->add(std::move(batch));
                });
                fetched.handed = wires;
            }
            PathSync::BehindMap behind;

            // No own batch file is remembered (the empty braces), so nothing raises the start of a
            // mark above 1.
            PathSync::checkSnapshots(log.db(), fetched, keysOfA(), {}, behind);

            EXPECT_EQ(behind, c.counts ? behindFrom(1) : PathSync::BehindMap{});
        }
    }
}

// The snapshot covers 80, so a log that ends at 50 lacks 51..80. The mark starts after the last
// own number the path is known to have had, but no later than just past the log's end: a reach of
// 70 gives min(70, 50) + 1 = 51, a reach of 30 gives 31, and no known reach gives 1.
TEST(SnapshotCheck, ASnapshotCoveringMoreThanTheLogMarksBehindFromWhatThePathLacks) {
    const std::string snapshotName = Batch::name(1, 30, macA);
    struct Case {
        const char* name;
        std::int64_t holds;
        std::optional<std::int64_t> rememberedLast;  // an own batch file confirmed before
        std::optional<std::string> foldedBy;         // the held head's maker, folding 1..30
        std::optional<std::int64_t> from;
    };
    // The reach comes from own batch files confirmed before or from a fold this Mac made itself. A
    // fold by macB proves nothing about what this Mac sent, so it leaves the start at 1. A log of
    // 80 holds as much as the snapshot covers, and no mark is made however short the files stop.
    const std::vector<Case> cases = {
        {"own files reach past the log", 50, 70, std::nullopt, 51},
        {"own files stop short of the log", 50, 30, std::nullopt, 31},
        {"no own file known", 50, std::nullopt, std::nullopt, 1},
        {"this Mac's own fold reached 30", 50, std::nullopt, macA, 31},
        {"another Mac's fold does not count", 50, std::nullopt, macB, 1},
        {"the log holds all the snapshot covers", 80, 30, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        // Own 1..holds without a gap; the last of them is the log's end that the covers are
        // compared with.
        log.actions(macA, 1, c.holds);
        Fetched fetched;
        fetched.snapshot = headOf(snapB, macB, {{lowerA, 80}});
        PathSync::Keys keys = keysOfA();
        if (c.foldedBy) {
            // The held head covers nothing itself; what matters is its maker and the batch names
            // it folded.
            keys.held = headOf(snapA, *c.foldedBy, {});
            // The second name cannot be read as a range. It has to be passed over without hiding
            // the readable one beside it, which gives the reach of 30.
            keys.held->folded = {{lowerA, {snapshotName, "not a batch name"}}};
        }
        // This entry is present in every case. If macB's 1..99 were counted as this Mac's, the
        // second case would start at 51 instead of 31.
        std::map<std::string, PathState::Stamp> remembered = {
            // Another key's files never count.
            {std::string(macB) + "/" + Batch::name(1, 99, macB), {}}};
        if (c.rememberedLast) {
            // The id is written with the key in lower case, so each case with remembered files
            // also shows that the spelling of a remembered id does not matter.
            remembered[lowerA + "/" + Batch::name(1, *c.rememberedLast, macA)] = {};
        }
        PathSync::BehindMap behind;

        PathSync::checkSnapshots(log.db(), fetched, keys, remembered, behind);

        // Comparing the whole map also shows that no other key was marked.
        EXPECT_EQ(behind, c.from ? behindFrom(*c.from) : PathSync::BehindMap{});
    }
}

// Here the log holds as many numbers as the snapshot covers, so counting alone finds nothing;
// walls decide. Own 52..60 were recorded at or after the other snapshot's cut of 52'000, so that
// snapshot cannot have folded these versions, although it covers numbers up to 60.
TEST(SnapshotCheck, ActionsRecordedAtOrAfterAnotherSnapshotsCutUnderItsNumbersMarkBehind) {
    struct Case {
        const char* name;
        std::string spelling;  // how the log stores this Mac's key
        std::int64_t otherCovers;
        std::map<std::string, std::int64_t> walls;  // the other snapshot's latest stamps
        std::optional<std::int64_t> from;
    };
    // Where the other snapshot covers no more than the held one (40), neither its cut nor its
    // walls are held against the log. Otherwise the earlier of two places wins: the cut gives 52,
    // and a latest stamp of 44'500 gives 45, the first own action stamped after it. A latest stamp
    // of 60'000 is met by own 60 itself, so just the cut remains.
    const std::vector<Case> cases = {
        {"stored as written", macA, 60, {}, 52},
        {"stored in lower case", lowerA, 60, {}, 52},
        {"the held snapshot covers as much", macA, 40, {}, std::nullopt},
        {"the snapshot holds the log's own versions", macA, 60, {{macA, 60'000}}, 52},
        // Put back to a copy at 44 and written on before the others took the first 45..60
        // in: only the stamps show that the log's 45..60 are not the ones folded.
        {"stamped after every action of this Mac the snapshot holds", macA, 60,
         {{macA, 44'500}}, 45},
        {"its latest stamp spelled in lower case", macA, 60, {{lowerA, 44'500}}, 45},
        {"another Mac's stamp", macA, 60, {{macB, 1'000}}, 52},
        {"stamped past the held snapshot only", macA, 40, {{macA, 30'000}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(c.spelling, 1, 60);
        PathSync::Keys keys = keysOfA();
        // What this Mac already took in reaches 40, which makes 41..60 the numbers in question
        // when the other snapshot covers 60.
        keys.held = headOf(snapA, macB, {{macA, 40}});
        Fetched fetched;
        // Cut at the wall of seq 52: 52..60 were recorded at or after it.
        fetched.snapshot = headOf(snapB, macC, {{macA, c.otherCovers}}, 52'000);
        // Walls under macB must not be read as this Mac's: 1'000 would otherwise pull the start
        // well below 52.
        fetched.snapshot->walls = c.walls;
        // An earlier mark that a new finding may lower but not replace. Its 58 lies above both 52
        // and 45, so a found start shows up as the smaller number.
        PathSync::BehindMap behind{{macA, Behind{58, 70, 3}}};

        PathSync::checkSnapshots(log.db(), fetched, keys, {}, behind);

        // An existing entry keeps its other members and the lower `from`.
        EXPECT_EQ(behind, (PathSync::BehindMap{{macA, Behind{c.from.value_or(58), 70, 3}}}));
    }
}

// Later than every action the fixture's log holds of this Mac.
constexpr std::int64_t lateWall = 1'000'000;

// Another Mac's action that had seen `seen` of its machines when it was written at `wall`.
ActionSync::Wire seeingWire(const std::string& machine, ActionSync::SeenMap seen,
                            std::int64_t wall = lateWall) {
    // The seq is fixed at 7 and bears on no result; `seen` and the wall carry the evidence. The
    // default wall lies after own 1..40, so such an action gives no sign that an own number was
    // written again later.
    return ActionSync::Wire(ActionSync::Wire::Values{.machine = machine,
                                                     .seq = 7,
                                                     .atWall = wall,
                                                     .kind = "company.add",
                                                     .table = "company",
                                                     .target = passTarget(machine, 7),
                                                     .op = "insert",
                                                     .fields = "{}",
                                                     .seen = std::move(seen),
                                                     .groupEnd = true});
}

// Key and maker are both the wire's machine, so the same helper also makes a batch of this Mac's
// or, with a snapshot's key, a snapshot's.
FetchedBatch batchOf(const ActionSync::Wire& wire) {
    Batch batch(wire.machine, wire.machine, {wire});
    batch.first = wire.seq;
    batch.last = wire.seq;
    return FetchedBatch{Batch::name(wire.seq, wire.seq, wire.machine), wire.machine,
                        std::move(batch)};
}

// This Mac's own first..last as the path holds them, the first stamped at `wall` and each
// next one a second later.
FetchedBatch pathsOwnBatch(std::int64_t first, std::int64_t last, std::int64_t wall) {
    // The walls are chosen apart from seq, unlike in the log, so that a path can hold other
    // versions than another Mac saw. With 41..55 from 50'000, own 41 is stamped 50'000 and own 55
    // is stamped 64'000.
    std::vector<ActionSync::Wire> wires;
    for (std::int64_t seq = first; seq <= last; ++seq) {
        wires.emplace_back(ActionSync::Wire::Values{.machine = macA,
                                                    .seq = seq,
                                                    .atWall = wall + (seq - first) * 1000,
                                                    .kind = "company.add",
                                                    .table = "company",
                                                    .target = passTarget(macA, seq),
                                                    .op = "insert",
                                                    .fields = "{}",
                                                    .groupEnd = true});
    }
    Batch batch(macA, macA, std::move(wires));
    batch.first = first;
    batch.last = last;
    return FetchedBatch{Batch::name(first, last, macA), macA, std::move(batch)};
}

// This Mac's log holds its own 1..40, stamped at 1000 × seq; what the other Macs' clocks say
// of it decides, and where their stamps show an own action written again, from there.
TEST(SeenClockCheck, AnotherMacThatSawPastTheLogMarksItBehindWithThoseNumbersLost) {
    // Says that the path once had own 1..30, which moves the start of a mark from 1 to 31 where
    // the stamps show nothing better.
    const std::string ownBatch = lowerA + "/" + Batch::name(1, 30, macA);
    struct Case {
        const char* name;
        std::function<void(PassDatabase&, Fetched&)> offer;
        std::vector<std::string> remembered;  // own batch files confirmed before
        PathSync::BehindMap before;
        PathSync::BehindMap after;
    };
    // An earlier mark with no number lost: the cases that keep it show what counts as explained,
    // and those that change it show which member moves.
    const Behind marked{58, 70, std::nullopt};
    const std::vector<Case> cases = {
        {"a fetched wire of another Mac saw 55",
         [](PassDatabase&, Fetched& f) {
             // 55 is past the log's end of 40, so a number this Mac once gave out is gone: lost is
             // 55. With no own file remembered the start falls back to 1.
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}})));
         },
         {},
         {},
         {{macA, Behind{1, 0, 55}}}},
        {"the path had 1..30 from this Mac's own files",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}})));
         },
         {ownBatch},
         {},
         {{macA, Behind{31, 0, 55}}}},
        {"an own action stamped after another Mac had seen its seq was written again",
         [](PassDatabase&, Fetched& f) {
             // The clock is stamped at 30'500 and own 31 at 31'000, so 31 was written after the
             // other Mac had already seen a 31. The remembered files end at 30 and lead to the
             // same start.
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}}, 30'500)));
         },
         {ownBatch},
         {},
         {{macA, Behind{31, 0, 55}}}},
        {"another Mac that saw a rewritten seq says so from the log",
         [](PassDatabase& log, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}})));
             // The evidence lies in the action log rather than in what was fetched. macC's action
             // at 35'500 had seen 38, yet own 36 is stamped 36'000: the start is 36, while lost
             // stays 55, the highest number seen. A place shown by stamps thus takes the place of
             // the fallback to 1.
             log.db().execute(
                 "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, "
                 "fields, seen) VALUES (?, 3, 35500, 0, 'company.add', 'company', ?, 'insert', "
                 "'{}', ?)",
                 {std::string(macC), columnValue(passTarget(macC, 3)), "{\"" + lowerA + "\":38}"});
         },
         {},
         {},
         {{macA, Behind{36, 0, 55}}}},
        {"held in the inbox, the key spelled in lower case",
         [](PassDatabase& log, Fetched&) {
             // The wire goes in with an empty clock, and its text is then set by hand, so that the
             // key can be spelled in lower case and stand beside another Mac's. The update has no
             // condition, as the inbox holds this one row.
             holdInInbox(log, seeingWire(macB, {}));
             log.db().execute("UPDATE action_inbox SET seen = ?",
                              {"{\"" + lowerA + "\":60,\"" + std::string(macC) + "\":3}"});
         },
         {},
         {},
         {{macA, Behind{1, 0, 60}}}},
        {"the highest of several clocks counts",
         [](PassDatabase& log, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 45}})));
             holdInInbox(log, seeingWire(macC, {{macA, 52}}));
         },
         {},
         {},
         {{macA, Behind{1, 0, 52}}}},
        {"seen up to the log's end",
         [](PassDatabase&, Fetched& f) {
             // Seeing exactly the log's last number, 40, lacks nothing; a mark needs at least 41.
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 40}})));
         },
         {},
         {},
         {}},
        {"seen within the log by an action stamped before own actions under those seqs",
         [](PassDatabase&, Fetched& f) {
             // 38 lies within the log, but own 36 was stamped 36'000, after the clock's 35'500. So
             // 36..38 are second versions: the start is 36 and not 31 as the remembered files
             // would give, and lost is 38.
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 38}}, 35'500)));
         },
         {ownBatch},
         {},
         {{macA, Behind{36, 0, 38}}}},
        {"seen within the log by an action stamped after every own action it had seen",
         [](PassDatabase&, Fetched& f) {
             // Own 38 is stamped 38'000, before the clock's 38'500, so each number it saw is the
             // version the log holds.
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 38}}, 38'500)));
         },
         {ownBatch},
         {},
         {}},
        {"seen within the log by the earlier of two clocks",
         [](PassDatabase&, Fetched& f) {
             // The later clock saw 30 and agrees with the log; the earlier one saw 25 at 20'500,
             // before own 21 was stamped. The start comes from the earlier clock (21) and lost
             // from the highest number (30), so both must be looked at.
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 30}}, 60'000)));
             f.batches.push_back(batchOf(seeingWire(macC, {{macA, 25}}, 20'500)));
         },
         {},
         {},
         {{macA, Behind{21, 0, 30}}}},
        {"another Mac's numbers",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macC, 99}})));
         },
         {},
         {},
         {}},
        {"this Mac's own wire",
         [](PassDatabase&, Fetched& f) {
             // What this Mac's own actions say of its own numbers is no evidence from another Mac;
             // the next case treats a snapshot's key the same way.
             f.batches.push_back(batchOf(seeingWire(macA, {{macA, 55}})));
         },
         {},
         {},
         {}},
        {"a snapshot's wire",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(snapB, {{macA, 55}})));
         },
         {},
         {},
         {}},
        {"a seen text in the inbox that does not read",
         [](PassDatabase& log, Fetched&) {
             holdInInbox(log, seeingWire(macB, {}));
             // The text is no JSON. The row must be passed over: it may neither stop the check nor
             // make a mark.
             log.db().execute("UPDATE action_inbox SET seen = '{not json'");
         },
         {},
         {},
         {}},
        {"a key already behind keeps its mark where the path holds what was seen",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}})));
             // The path reaches 70, so 55 is still to be had from it and is not lost; the earlier
             // mark already says what has to be fetched.
             f.position[macA] = 70;
         },
         {},
         {{lowerA, marked}},
         {{lowerA, marked}}},
        {"a key already behind keeps its mark where a snapshot covers what was seen",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}})));
             // A snapshot covering 60 accounts for 55 just as the path's own files would.
             f.snapshot = headOf(snapB, macB, {{macA, 60}});
         },
         {},
         {{lowerA, marked}},
         {{lowerA, marked}}},
        {"a key already behind keeps its mark where what was seen lies within the log",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 38}})));
         },
         {},
         {{lowerA, marked}},
         {{lowerA, marked}}},
        // A copy put back wrote 36..38 again after another Mac had seen their first versions,
        // whose batch is gone from the path since: the log parts from that Mac at 36, not at
        // the mark, and the rejoin must not keep the second versions as the ones it holds.
        {"a key already behind whose log was written again below the mark",
         [](PassDatabase&, Fetched& f) {
             // The start drops from 58 to 36 and lost becomes 38, but the path's reach of 70 stays
             // as it was marked.
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 38}}, 35'500)));
         },
         {},
         {{lowerA, marked}},
         {{lowerA, Behind{36, 70, 38}}}},
        // The path made anew holds fewer of this Mac's numbers than another Mac had: that
        // Mac holds them in a version the path no longer has.
        {"a key already behind whose numbers another Mac had past the log and the path",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}})));
             // Neither the log (40) nor the path (45) has 55, so lost is set. The start stays 58,
             // as no stamp shows an earlier place.
             f.position[lowerA] = 45;
         },
         {},
         {{lowerA, marked}},
         {{lowerA, Behind{58, 70, 55}}}},
        // A path made anew from a copy put back holds this Mac's 41..55 as written after
        // the copy: a Mac that had seen them before they were stamped holds other versions.
        {"a key already behind whose numbers the path holds written after another Mac saw them",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}}, 45'000)));
             // The position alone would explain 55. The path's own 41 is stamped 50'000, though,
             // after the clock's 45'000, so the position must not be trusted without the stamps.
             f.batches.push_back(pathsOwnBatch(41, 55, 50'000));
             f.position[lowerA] = 55;
         },
         {},
         {{lowerA, marked}},
         {{lowerA, Behind{58, 70, 55}}}},
        {"a key already behind whose numbers the path holds as another Mac saw them",
         [](PassDatabase&, Fetched& f) {
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}}, 60'000)));
             // The counterpart: own 55 is stamped 55'000, before the clock's 60'000, so the path
             // holds the versions that were seen and the mark stays.
             f.batches.push_back(pathsOwnBatch(41, 55, 41'000));
             f.position[lowerA] = 55;
         },
         {},
         {{lowerA, marked}},
         {{lowerA, marked}}},
        {"a key already behind keeps a higher lost",
         [](PassDatabase&, Fetched& f) {
             // Lost moves upwards and not down: 55 must not overwrite the 65 marked before.
             f.batches.push_back(batchOf(seeingWire(macB, {{macA, 55}})));
         },
         {},
         {{lowerA, Behind{58, 70, 65}}},
         {{lowerA, Behind{58, 70, 65}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macA, 1, 40);
        Fetched fetched;
        c.offer(log, fetched);
        std::map<std::string, PathState::Stamp> remembered;
        for (const std::string& id : c.remembered) remembered[id] = {};
        PathSync::BehindMap behind = c.before;

        // The cases spell the earlier mark in lower case, while the keys say macA. The existing
        // entry has to be found and kept under its spelling; a second entry for the same key would
        // fail the comparison.
        PathSync::checkSeenClocks(log.db(), fetched, keysOfA(), remembered, behind);

        EXPECT_EQ(behind, c.after);
    }
}

}  // namespace
}  // namespace quib::pathSyncSnapshotsTest
