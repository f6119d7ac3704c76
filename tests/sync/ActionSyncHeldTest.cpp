/*
 * Checks which actions waiting in action_inbox may be applied now, and in what order and pieces
 * they are handed out. A test fills a fresh database from short Held descriptions, calls heldReady
 * inside a write transaction and, where wires are wanted, draws them from the returned ReadyWires
 * before that transaction ends. What is held back shows up beside the wires, in the Receipt passed
 * in and in the log_clock table. The same release is run with wires kept in memory and with wires
 * read back from the inbox, and both must give the same result. The last two tests cover the
 * helpers that fold machine keys to upper case and record refused machines.
 */
#include "sync/ActionSyncHeld.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"
#include "support/Instant.hpp"

namespace quib {
namespace heldtest {

using ActionSync::Wire;

// The largest seq or wall time a row can carry. Cases use it where adding one, or subtracting a
// negative clock, would overflow.
constexpr std::int64_t heldMost = std::numeric_limits<std::int64_t>::max();
// A fixed receive time in milliseconds, so that leads such as 300000 and 300001 come out exact and
// no test depends on the real clock.
constexpr std::int64_t heldNow = 1'700'000'000'000;

const std::string heldA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string heldB = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string heldC = "CCCCCCCC-0000-4000-8000-000000000003";
// The same machine as heldC in the other letter case. Refusals and limits keyed with it must still
// match actions and clocks that spell it in upper case.
const std::string heldCLower = "cccccccc-0000-4000-8000-000000000003";
// A held action of this machine stays in the inbox although its seq of 1 would start a log, and it
// is not listed as unreadable either.
const std::string heldSnapshot = "00000000-0000-4000-8000-000000000009";

// One inbox row with defaults that make it readable, complete and free of dependencies, so a case
// spells out just what it is about. The cases fill it by position, so reordering or inserting a
// field silently changes their meaning where the types still fit.
struct Held {
    std::string machine;
    std::int64_t seq = 1;
    // Absent counts as closing the group, just as true does; false leaves the group open until a
    // later seq closes it.
    std::optional<bool> groupEnd{};
    // The clock the action was written after: for each machine named, the seq that must have been
    // reached first. Absent means it waits for no other machine.
    std::optional<ActionSync::SeenMap> seen{};
    // Sets the place in the log order as well as whether the action must wait for its time to
    // come.
    std::int64_t atWall = heldNow;
    std::int64_t version = ActionSync::formatVersion;
    std::string table = "company";
    std::string op = "update";
    // A JSON object of column names to SQL literals held as strings, which is why the text value
    // carries its own single quotes inside the double ones.
    std::string fields = R"({"name":"'Acme'"})";
    std::string kind = "company.update";
    std::string target = "0A000000-0000-4000-8000-000000000001";
};

// A forget of `machine` at `seq`, held as `writer`'s action `at` after the clock `seen`.
Held heldForget(const std::string& writer, std::int64_t at, const ActionSync::SeenMap& seen,
                const std::string& machine, std::int64_t seq) {
    // The seq goes into the JSON as a string, so 10 gives {"forgottenSeq":"10"}. The forgotten
    // machine is the row's target, while the machine field stays the writer's, because the forget
    // is itself an action in the writer's log.
    return Held{.machine = writer,
                .seq = at,
                .groupEnd = true,
                .seen = seen,
                .table = "device",
                .fields = R"({"forgottenSeq":")" + std::to_string(seq) + R"("})",
                .kind = "machine.forget",
                .target = machine};
}

// Values not named here keep the defaults of Wire::Values. The target has to parse as a UUID, so a
// forgotten machine must be one too.
Wire wireOf(const Held& h) {
    return Wire(Wire::Values{.machine = h.machine,
                             .seq = h.seq,
                             .atWall = h.atWall,
                             .kind = h.kind,
                             .table = h.table,
                             .target = Uuid::parse(h.target).value(),
                             .op = h.op,
                             .fields = h.fields,
                             .seen = h.seen,
                             .version = h.version,
                             .groupEnd = h.groupEnd});
}

// Writes the row straight into the inbox, so a case can hold gaps and unreadable actions as they
// are. The wire supplies the first sixteen values in the column order of the statement, and
// receivedAt is appended as the seventeenth; a column added to one list must be added to the other
// in the same place.
void hold(Database& db, const Held& h) {
    std::vector<DatabaseValue> values = wireOf(h).insertArguments();
    values.emplace_back(std::string("2025-01-01 00:00:00.000"));
    db.execute(
        "INSERT INTO action_inbox(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
        "fields, background, seen, version, groupEnd, origin, saw, receivedAt) VALUES (?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        values);
}

// One row of the table below: the state before the release, the clock it runs under, and all that
// must come out. The cases are written by position, with the trailing expectations left empty by
// default.
struct HeldCase {
    std::string name;
    std::map<std::string, std::int64_t> positions;  // as log_seq holds them
    std::vector<Held> held;
    // Last seq that still counts for a forgotten machine; actions past it stay held, and a
    // dependency beyond it is cut down to it.
    std::map<std::string, std::int64_t> forgotten{};
    // A cap per machine on how far a dependency counts as met, applied even when the log itself is
    // further on.
    std::map<std::string, std::int64_t> limits{};
    std::vector<std::string> refused{};  // log_refused machines
    std::int64_t now = heldNow;
    // Ids in log order, which need not be the order in which dependencies are met: the case where
    // A's action needs B's 5 still lists A first, as both carry the same wall time.
    std::vector<std::string> released;
    std::vector<std::string> unreadable{};
    // Lead in milliseconds of each machine with an action that is too far in the future to apply.
    std::map<std::string, std::int64_t> clockAhead{};
};

// Must match the form of Wire::id() and of the receipt's unreadable entries, since the tests
// compare them as strings.
std::string idOf(const std::string& machine, std::int64_t seq) {
    return machine + ":" + std::to_string(seq);
}

// Every released wire's id, handed out `piece` at a time.
std::vector<std::string> releasedIds(Database& db, ActionSync::ReadyWires& ready,
                                     std::size_t piece) {
    // An empty piece is the sole sign of the end, so the loop makes one call more than there are
    // filled pieces. A piece may be shorter than asked for but not longer.
    std::vector<std::string> ids;
    for (;;) {
        const std::vector<Wire> wires = ready.next(db, piece);
        if (wires.empty()) break;
        EXPECT_LE(wires.size(), piece);
        for (const Wire& wire : wires) ids.push_back(wire.id());
    }
    return ids;
}

TEST(HeldReadyTest, ReleasesOnlyWholeGroupsThatContinueTheLogAndMayApplyNow) {
    // A machine without a position starts at seq 1; with position 4, the next must be 5. In the
    // case of the held forget, A's forget of C at 10 waits for B 1, and B 1 asks for C 12 while C
    // stands at 10. The forget cuts that need to 10, so B 1 goes and then the forget. Once A
    // itself is forgotten at 0, its action 1 lies past that, the forget no longer cuts anything,
    // and both stay.
    const std::vector<HeldCase> cases = {
        {"a gap holds", {{heldA, 4}}, {{heldA, 6}, {heldA, 7}}, {}, {}, {}, heldNow, {}},
        {"a whole group goes together",
         {{heldA, 4}},
         {{heldA, 5, false}, {heldA, 6, true}},
         {},
         {},
         {},
         heldNow,
         {idOf(heldA, 5), idOf(heldA, 6)}},
        {"an unfinished group holds", {{heldA, 4}}, {{heldA, 5, false}}, {}, {}, {}, heldNow, {}},
        {"an absent group end closes the group",
         {{heldA, 4}},
         {{heldA, 5}, {heldA, 6, false}},
         {},
         {},
         {},
         heldNow,
         {idOf(heldA, 5)}},
        {"a dependency released earlier in the sweep",
         {{heldA, 4}},
         {{heldA, 5}, {heldB, 1, true, ActionSync::SeenMap{{heldA, 5}}}},
         {},
         {},
         {},
         heldNow,
         {idOf(heldA, 5), idOf(heldB, 1)}},
        {"a dependency released by a later sweep",
         {{heldB, 4}},
         {{heldA, 1, true, ActionSync::SeenMap{{heldB, 5}}}, {heldB, 5}},
         {},
         {},
         {},
         heldNow,
         {idOf(heldA, 1), idOf(heldB, 5)}},
        {"a missing dependency holds",
         {},
         {{heldA, 1, true, ActionSync::SeenMap{{heldC, 9}}}},
         {},
         {},
         {},
         heldNow,
         {}},
        {"a dependency on a refused machine is ignored",
         {},
         {{heldA, 1, true, ActionSync::SeenMap{{heldC, 9}}}},
         {},
         {},
         {heldCLower},
         heldNow,
         {idOf(heldA, 1)}},
        {"a forgotten machine is needed only up to its forgotten seq",
         {{heldC, 10}},
         {{heldC, 11}, {heldA, 1, true, ActionSync::SeenMap{{heldC, 12}}}},
         {{heldC, 10}},
         {},
         {},
         heldNow,
         {idOf(heldA, 1)}},
        // The forget waits behind the clock that needs the forgotten machine past it.
        {"a held forget needs its machine only up to the forget's seq",
         {{heldC, 10}},
         {heldForget(heldA, 1, {{heldB, 1}}, heldC, 10),
          {heldB, 1, true, ActionSync::SeenMap{{heldC, 12}}}},
         {},
         {},
         {},
         heldNow,
         {idOf(heldA, 1), idOf(heldB, 1)}},
        {"a held forget whose writer is forgotten below it counts for nothing",
         {{heldC, 10}},
         {heldForget(heldA, 1, {{heldB, 1}}, heldC, 10),
          {heldB, 1, true, ActionSync::SeenMap{{heldC, 12}}}},
         {{heldA, 0}},
         {},
         {},
         heldNow,
         {}},
        // The group's end is past the forget: no Mac holds it any more.
        {"a group whose end lies past its writer's forget ends there",
         {{heldA, 4}},
         {{heldA, 5, false}, {heldA, 6, false}, {heldA, 7, true}},
         {{heldA, 6}},
         {},
         {},
         heldNow,
         {idOf(heldA, 5), idOf(heldA, 6)}},
        {"a held forget ends its machine's group where it names it",
         {{heldC, 4}},
         {{heldC, 5, false}, {heldC, 6, false}, heldForget(heldA, 1, {{heldC, 6}}, heldC, 6)},
         {},
         {},
         {},
         heldNow,
         {idOf(heldA, 1), idOf(heldC, 5), idOf(heldC, 6)}},
        {"limits hold a dependency the log already has",
         {{heldC, 9}},
         {{heldA, 1, true, ActionSync::SeenMap{{heldC, 4}}}},
         {},
         {{heldCLower, 3}},
         {},
         heldNow,
         {}},
        {"limits at the dependency release it",
         {{heldC, 9}},
         {{heldA, 1, true, ActionSync::SeenMap{{heldC, 4}}}},
         {},
         {{heldC, 4}},
         {},
         heldNow,
         {idOf(heldA, 1)}},
        {"at the clock bound applies, past it holds",
         {},
         {{heldA, 1, true, std::nullopt, heldNow + 300000},
          {heldB, 1, true, std::nullopt, heldNow + 300001}},
         {},
         {},
         {},
         heldNow,
         {idOf(heldA, 1)},
         {},
         {{heldB, 300001}}},
        // The first action, written long before this receive, waits; the last one written
        // shows how far that Mac's clock runs ahead now.
        {"a clock's lead is that of the latest action waiting for its time",
         {},
         {{heldB, 1, true, std::nullopt, heldNow + 13 * 60'000},
          {heldB, 2, true, std::nullopt, heldNow + 90 * 60'000},
          {heldB, 3, true, std::nullopt, heldNow + 180 * 60'000}},
         {},
         {},
         {},
         heldNow,
         {},
         {},
         {{heldB, 180 * 60'000}}},
        {"a wall time far beyond the clock's range holds without overflow",
         {},
         {{heldA, 1, true, std::nullopt, heldMost}},
         {},
         {},
         {},
         std::numeric_limits<std::int64_t>::min() / 2,
         {},
         {},
         {{heldA, heldMost}}},
        {"a position at the largest seq releases nothing further",
         {{heldA, heldMost}},
         {{heldA, 5}},
         {},
         {},
         {},
         heldNow,
         {}},
        {"an open group at the largest seq cannot close",
         {{heldA, heldMost - 1}},
         {{heldA, heldMost, false}},
         {},
         {},
         {},
         heldNow,
         {}},
        {"actions this database cannot read hold and are listed",
         {},
         {{heldA, 1, true, std::nullopt, heldNow, 2},
          {heldB, 1, true, std::nullopt, heldNow, 1, "not_a_table"},
          {heldC, 1, true, std::nullopt, heldNow, 1, "company", "upsert"}},
         {},
         {},
         {},
         heldNow,
         {},
         {idOf(heldA, 1), idOf(heldB, 1), idOf(heldC, 1)}},
        {"a field naming no column holds",
         {},
         {{heldA, 1, true, std::nullopt, heldNow, 1, "company", "update", R"({"colour":"'red'"})"}},
         {},
         {},
         {},
         heldNow,
         {},
         {idOf(heldA, 1)}},
        {"snapshot groups are left aside", {}, {{heldSnapshot, 1}}, {}, {}, {}, heldNow, {}},
    };
    // Kept whole, and let go as read and read back one wire at a time as a long inbox is.
    for (const std::size_t keptUpTo : {ActionSync::heldKeptUpTo, std::size_t{0}})
        for (const HeldCase& c : cases) {
            SCOPED_TRACE(c.name + (keptUpTo == 0 ? " (read back)" : ""));
            Database db = SchemaTemplate::freshSchemaDatabase();
            // Fresh for each run, because heldReady adds to the receipt it is given.
            ActionSync::Receipt receipt;
            std::vector<std::string> released;
            // The rows, the release and the drawing of wires share one transaction, so the wires
            // read back come from the same inbox that the release was worked out on.
            writeTransaction(db, [&] {
                for (const auto& [machine, seq] : c.positions) {
                    db.execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, ?)",
                               {machine, seq});
                }
                for (const std::string& machine : c.refused) {
                    db.execute("INSERT INTO log_refused(machine, seq) VALUES (?, 1)", {machine});
                }
                for (const Held& h : c.held) hold(db, h);
                // The limit of 0 keeps no wires in memory, which forces the path that reads them
                // back from the inbox.
                ActionSync::ReadyWires ready =
                    ActionSync::heldReady(db, c.forgotten, c.limits, c.now, receipt, keptUpTo);
                // The count is known before a single wire has been drawn, and covers the whole
                // release rather than the next piece.
                EXPECT_EQ(ready.count(), c.released.size());
                released = releasedIds(db, ready, keptUpTo == 0 ? 1 : ActionSync::heldKeptUpTo);
            });
            EXPECT_EQ(released, c.released);
            EXPECT_EQ(receipt.unreadable, c.unreadable);
            EXPECT_EQ(receipt.clockAhead, c.clockAhead);
            // Releasing does not delete. The rows stay until something else removes them, so
            // calling heldReady again would find the same ones.
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM action_inbox"),
                      static_cast<std::int64_t>(c.held.size()))
                << "the inbox is left as it was";
            // One mark per machine rather than per waiting action: three waiting actions of B
            // leave a single row.
            EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_clock"),
                      static_cast<std::int64_t>(c.clockAhead.size()));
        }
}

TEST(HeldReadyTest, ReleasedWiresComeInLogOrderPieceByPieceWhetherKeptOrReadBack) {
    // Two machines whose clocks interleave, and a wire of A that waits for B's second: the
    // release finds A's last two only in a later sweep, the log order puts them between.
    const std::vector<Held> held = {
        {heldA, 1, true, std::nullopt, heldNow + 10},
        {heldA, 2, true, ActionSync::SeenMap{{heldB, 2}}, heldNow + 50},
        {heldA, 3, true, std::nullopt, heldNow + 70},
        {heldB, 1, true, std::nullopt, heldNow + 20},
        {heldB, 2, true, std::nullopt, heldNow + 40},
        {heldB, 3, true, std::nullopt, heldNow + 60},
        {heldC, 2, true, std::nullopt, heldNow},  // a gap: C's first never came
    };
    // Sorted by wall time the offsets run A 10, B 20, B 40, A 50, B 60, A 70. Pieces of three
    // therefore split between B 2 and A 2, and C 2 appears in neither.
    const std::vector<std::vector<std::string>> pieces = {
        {idOf(heldA, 1), idOf(heldB, 1), idOf(heldB, 2)},
        {idOf(heldA, 2), idOf(heldB, 3), idOf(heldA, 3)},
    };
    // Six wires are ready, so a limit of 3 is too small to keep them and they are read back, while
    // the pieces must not change.
    for (const std::size_t keptUpTo : {ActionSync::heldKeptUpTo, std::size_t{3}}) {
        SCOPED_TRACE(keptUpTo);
        Database db = SchemaTemplate::freshSchemaDatabase();
        ActionSync::Receipt receipt;
        writeTransaction(db, [&] {
            for (const Held& h : held) hold(db, h);
            ActionSync::ReadyWires ready =
                ActionSync::heldReady(db, {}, {}, heldNow, receipt, keptUpTo);
            EXPECT_EQ(ready.count(), 6U);
            for (const std::vector<std::string>& expected : pieces) {
                std::vector<std::string> ids;
                for (const Wire& wire : ready.next(db, 3)) {
                    // Compares the whole wire and not just its id, so a column lost or altered on
                    // the way through the inbox shows up here.
                    EXPECT_EQ(wire, wireOf(*std::find_if(held.begin(), held.end(),
                                                         [&](const Held& h) {
                                                             return idOf(h.machine, h.seq) ==
                                                                    wire.id();
                                                         })))
                        << "a wire read back is the one held";
                    ids.push_back(wire.id());
                }
                EXPECT_EQ(ids, expected);
            }
            // Drawing past the end gives an empty piece again instead of starting over.
            EXPECT_TRUE(ready.next(db, 3).empty());
        });
    }
}

TEST(HeldReadyTest, AWireReadBackMustStillBeHeld) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    ActionSync::Receipt receipt;
    writeTransaction(db, [&] {
        hold(db, {heldA, 1});
        hold(db, {heldA, 2});
        // With nothing kept, the release remembers which wires to fetch but not their content, so
        // the row deleted next is missed when the piece is drawn.
        ActionSync::ReadyWires ready = ActionSync::heldReady(db, {}, {}, heldNow, receipt, 0);
        db.execute("DELETE FROM action_inbox WHERE seq = 2");
        // A missing row must stop the draw. Returning just seq 1 would pass off a partial release
        // as a complete one.
        EXPECT_THROW(ready.next(db, 2), std::logic_error);
    });
}

TEST(HeldReadyTest, NothingHeldReadsNeitherPositionNorRefusals) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    ActionSync::Receipt receipt;
    // Started after the schema is in place, so it records the statements of the release and not
    // those that built the database.
    testing::StatementTrace trace(db);
    writeTransaction(
        db, [&] { EXPECT_TRUE(ActionSync::heldReady(db, {}, {}, heldNow, receipt).none()); });
    EXPECT_TRUE(trace.starting("SELECT UPPER(machine) FROM log_refused").empty());
    EXPECT_TRUE(trace.starting("SELECT machine, lastSeq FROM log_seq").empty());
    // An empty inbox leaves the receipt equal to a new one, with no unreadable ids and no clock
    // leads.
    EXPECT_EQ(receipt, ActionSync::Receipt{});
}

TEST(HeldReadyTest, AnUnreadableActionIsListedOnceAndAClockMarkTakesTheNewestLead) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    ActionSync::Receipt receipt;
    writeTransaction(db, [&] {
        hold(db, {heldA, 1, true, std::nullopt, heldNow, 2});
        hold(db, {heldB, 1, true, std::nullopt, heldNow + 400000});
        hold(db, {heldB, 2, true, std::nullopt, heldNow + 900000});
        // Both calls share one receipt and the returned wires are ignored. At the second call B's
        // leads have shrunk to 350000 and 850000, still past the bound of 300000, so both actions
        // go on waiting.
        ActionSync::heldReady(db, {}, {}, heldNow, receipt);
        ActionSync::heldReady(db, {}, {}, heldNow + 50000, receipt);
    });
    EXPECT_EQ(receipt.unreadable, std::vector<std::string>{idOf(heldA, 1)});
    // The receipt still holds the lead of the first call, 900000, while the stored mark below has
    // moved on to 850000.
    EXPECT_EQ(receipt.clockAhead, (std::map<std::string, std::int64_t>{{heldB, 900000}}));
    // The mark is the latest waiting action's, as the last receive saw it.
    const Row mark = db.query("SELECT machine, aheadMs, atWall FROM log_clock").at(0);
    EXPECT_EQ(mark.text("machine"), heldB);
    EXPECT_EQ(mark.integer("aheadMs"), 850000);
    EXPECT_EQ(mark.integer("atWall"), heldNow + 900000);
}

TEST(HeldReadyTest, UpperKeysKeepsTheSmallestValueOfKeysThatFoldTogether) {
    struct Case {
        std::map<std::string, std::int64_t> in;
        std::map<std::string, std::int64_t> out;
    };
    // Upper case sorts before lower case in the map, so the two C cases put the smallest value
    // once in the first key visited and once in the second. Keeping simply the first or the last
    // would fail one of them. The memory key shows that folding is not limited to UUIDs.
    const std::vector<Case> cases = {
        {{}, {}},
        {{{heldCLower, 7}, {heldC, 4}}, {{heldC, 4}}},
        {{{heldCLower, 3}, {heldC, 4}}, {{heldC, 3}}},
        {{{"memory", 2}, {heldA, 5}}, {{"MEMORY", 2}, {heldA, 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ActionSync::upperKeys(c.in), c.out);
}

TEST(HeldReadyTest, NoteRefusedNeverLowersTheStoredSeq) {
    struct Case {
        std::optional<std::int64_t> stored;
        std::int64_t noted;
        std::int64_t after;
    };
    // Covers a stored seq above the noted one, no row at all, and a stored seq below it: 8 stays
    // 8, nothing becomes 5, and 5 rises to 8.
    for (const Case& c : std::vector<Case>{{8, 5, 8}, {std::nullopt, 5, 5}, {5, 8, 8}}) {
        Database db = SchemaTemplate::freshSchemaDatabase();
        writeTransaction(db, [&] {
            if (c.stored) {
                db.execute("INSERT INTO log_refused(machine, seq) VALUES (?, ?)",
                           {heldA, *c.stored});
            }
            ActionSync::noteRefused(db, heldA, c.noted);
        });
        EXPECT_EQ(db.scalarInteger("SELECT seq FROM log_refused WHERE machine = ?", {heldA}),
                  c.after);
        // A machine already refused has its row updated, not joined by a second one.
        EXPECT_EQ(db.scalarInteger("SELECT COUNT(*) FROM log_refused"), 1);
    }
}

}  // namespace heldtest
}  // namespace quib
