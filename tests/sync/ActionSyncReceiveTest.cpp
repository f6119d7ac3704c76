/*
 * Runs ActionSync::receive between peers that each have a Mac key and a database of their own. A
 * peer makes records, its log is read out as wires, and those wires, often altered or reordered by
 * hand, go into a receiver whose receipt, log tables and records are then checked. Wires that
 * cannot enter the log yet wait in action_inbox, and a later receive tries them again even when it
 * brings nothing new, so many tests end with an empty call. What a receive has left behind steers
 * the next one, so the tests that loop over cases make a fresh receiver for each case. The time
 * passed to receive decides which wires count as ahead of the clock.
 */
#include "sync/ActionSyncReceive.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../actionlog/MergeReadsFixture.hpp"
#include "../services/RecordBuilders.hpp"
#include "ReceiveFixture.hpp"
#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/MachineService.hpp"
#include "database/RecordAccess.hpp"
#include "model/BillingType.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "services/TimeEntryService.hpp"

namespace quib {
namespace receivetest {

using ActionSync::Reason;
using ActionSync::Receipt;
using ActionSync::Refusal;
using ActionSync::Wire;
using testing::macDevbox;
using testing::macHere;
using testing::macLaptop;
using testing::millis;
using testing::Peer;
using testing::wallNow;

// Serves both as the id of the snapshot_head rows and as the machine of wires that belong to a
// snapshot instead of a Mac.
const std::string receiveSnapshot = "00000000-0000-4000-8000-00000000000A";

// The wires split where a group ends.
std::vector<std::vector<Wire>> groupsOf(const std::vector<Wire>& wires) {
    // Starting with one empty group means back() is valid for the first wire.
    std::vector<std::vector<Wire>> groups(1);
    for (const Wire& wire : wires) {
        groups.back().push_back(wire);
        // Only a groupEnd equal to false keeps the group open; any other value closes it and opens
        // an empty one for the next wire.
        if (wire.groupEnd != false) groups.emplace_back();
    }
    // The last closing wire leaves an empty group behind, which goes here; an empty input loses
    // its one starting group and gives no groups. The list has to finish on a group's end, because
    // a group still open there would be popped together with its wires.
    groups.pop_back();
    return groups;
}

// Keeps the order of the wires, so comparing the result with a receipt's applied list checks the
// order of applying as well as the set. An id reads "<machine>:<seq>", as in macHere + ":99"
// below.
std::vector<std::string> idsOf(const std::vector<Wire>& wires) {
    std::vector<std::string> ids;
    for (const Wire& wire : wires) ids.push_back(wire.id());
    return ids;
}

// Appends the parts as they are, with no sorting and no removal of repeats: tests rely on this to
// send a wire twice, to leave a gap or to let later wires come first.
std::vector<Wire> joined(std::initializer_list<std::vector<Wire>> parts) {
    std::vector<Wire> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Changes a copy, so the wire passed in can be used again for the next case. Altering only the
// fields keeps machine and seq, and so the id, which is how the clash cases get one id with two
// contents.
Wire with(Wire wire, const std::function<void(Wire&)>& change) {
    change(wire);
    return wire;
}

// GoogleTest builds a new fixture for each test, so both logs start afresh there. Within one test
// they are shared: what one step logs on devbox is in the wires of the next.
class ReceiveTest : public ::testing::Test {
protected:
    Peer here{macHere};
    Peer devbox{macDevbox};

    // devbox's log: its announce, then one group per company.
    std::vector<std::vector<Wire>> devboxGroups(const std::vector<std::string>& names) {
        // Reads the whole log and not just the new part, so companies added before the call come
        // back as groups too. On a fresh devbox two names give three groups, the announce standing
        // at index 0.
        for (const std::string& name : names) devbox.addCompany(name);
        return groupsOf(devbox.wires());
    }

    // Looks at the fixture's own receiver only. MAX over no rows is NULL, which COALESCE turns
    // into 0 for a machine not seen yet.
    std::int64_t logSeq(const std::string& machine) {
        return here.count("SELECT COALESCE(MAX(seq), 0) FROM log_seen WHERE machine = '" + machine +
                          "'");
    }
};

TEST_F(ReceiveTest, AnEmptyCallGivesTheEmptyReceiptAndOnlyClearsLeftClockMarks) {
    // The second clock stands at the largest instant: the bound past it must not overflow.
    for (const Instant now :
         {wallNow(), Instant(Milliseconds(std::numeric_limits<std::int64_t>::max()))}) {
        // A receiver for each clock, since the first round has already removed the mark that the
        // second needs to find.
        Peer receiver(macHere);
        receiver.app->write([&] {
            // A mark with no held action behind it, as if devbox had been ahead earlier.
            receiver.db().execute(
                "INSERT INTO log_clock(machine, aheadMs, atWall) VALUES (?, 1, 2)", {macDevbox});
        });
        // Tracing starts after the mark is written, so that insert is not counted among the writes
        // of the receive.
        testing::StatementTrace trace(receiver.db());
        EXPECT_EQ(receiver.receive({}, now), Receipt{});
        std::vector<std::string> writes;
        for (const std::string& sql : trace.statements()) {
            // Only statements that begin with one of these words count; reads and the
            // transaction's own statements pass by.
            for (const char* start : {"INSERT", "UPDATE", "DELETE"}) {
                if (sql.starts_with(start)) writes.push_back(sql);
            }
        }
        // Stops the test here when there is no write, as the next line reads the first element.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_TRUE(writes[0].starts_with("DELETE FROM log_clock"));
        EXPECT_EQ(receiver.count("SELECT COUNT(*) FROM log_clock"), 0);
    }
}

TEST_F(ReceiveTest, AnotherMacsActionsLeaveTheReceiverWithItsRows) {
    here.addCompany("Mine");
    devbox.addCompany("Acme");
    devbox.projects.add(devbox.addCompany("Beta").id, "Site", BillingType::hourly, 9000, 0, 0,
                        std::nullopt, std::nullopt, wallNow());
    const std::vector<Wire> fromDevbox = devbox.wires();
    const Receipt got = here.receive(fromDevbox);
    EXPECT_EQ(got.applied, idsOf(fromDevbox));
    EXPECT_EQ(got.waiting, 0);
    EXPECT_TRUE(got.refused.empty());
    // log_seen has to reach the number of the last wire that came in.
    EXPECT_EQ(logSeq(macDevbox), fromDevbox.back().seq);

    // The records can only match after the way back as well, since devbox lacks Mine until now.
    devbox.receive(here.wires());
    EXPECT_EQ(here.records(), devbox.records());
    // Mine, Acme, Beta and the project Site. The Macs' own announces add nothing to records().
    EXPECT_EQ(here.records().size(), 4u);
}

// One row of the screening table. The expected results default to nothing, so a case spells out
// its values only as far as the last one that matters; the order is duplicates, refused, waiting,
// applied, refusedSeq.
struct ScreenCase {
    std::string name;
    // Prepares the receiver and answers the wires it receives.
    std::function<std::vector<Wire>(Peer& here, const std::vector<Wire>& devbox)> setUp;
    std::int64_t duplicates = 0;
    std::vector<Refusal> refused{};
    std::int64_t waiting = 0;
    std::int64_t applied = 0;
    // Left empty, it demands that log_refused has no row at all. Among the cases only the
    // overtaken wire sets it: refusals for a clash or a forgotten machine leave that table empty.
    std::optional<std::int64_t> refusedSeq{};  // devbox's log_refused seq afterwards
};

// A snapshot of this Mac covering devbox up to 10, cut at `cut`.
void putHead(Peer& mac, std::int64_t cut) {
    // The covers text becomes a JSON object that maps devbox's key to 10, so number 10 counts as
    // covered and 11 does not. The cases below use just these two numbers to land on either side.
    testing::writeUnlogged(
        mac.db(),
        "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, updatedAt) VALUES "
        "(?, ?, ?, ?, '{}', 'c', 'u')",
        {columnValue(Uuid::parse(receiveSnapshot).value()), cut, macHere,
         std::string(R"({")") + macDevbox + R"(":10})"});
}

// Inserts a device row, which suits receivers that have not applied the machine's announce; where
// the announce has been applied, a later test updates the row instead. The seq is the last number
// still accepted: with 9, number 11 is refused, and with 0 every number is.
void forget(Peer& mac, const std::string& key, std::int64_t seq) {
    testing::writeUnlogged(mac.db(),
                           "INSERT INTO device(id, name, createdAt, updatedAt, forgottenSeq) "
                           "VALUES (?, 'old', 'c', 'u', ?)",
                           {columnValue(Uuid::parse(key).value()), seq});
}

TEST_F(ReceiveTest, EachWireIsScreenedByTheFirstRuleThatMatches) {
    devbox.addCompany("Acme");
    const std::vector<Wire> wires = devbox.wires();
    // The number of applied actions when the whole of devbox's log goes in.
    const auto n = static_cast<std::int64_t>(wires.size());
    const Wire first = wires.front();
    // Same content under another number and clock. This places one wire exactly against a folded
    // seq, a snapshot's cover or its cut, without devbox having to write that many actions.
    const auto seqAt = [&](std::int64_t seq, std::int64_t atWall) {
        return with(first, [&](Wire& w) {
            w.seq = seq;
            w.atWall = atWall;
        });
    };
    const std::vector<ScreenCase> cases = {
        {"the same wire twice",
         [](Peer&, const auto& w) {
             // The repeat is counted once as a duplicate and does not keep the whole log from
             // applying.
             return joined({w, {w.front()}});
         },
         1,
         {},
         0,
         n},
        {"one id twice with other content",
         [](Peer&, const auto& w) {
             // The copy that comes second is refused while the first one still applies, so all n
             // go in beside the refusal.
             return joined({w, {with(w.front(), [](Wire& x) { x.fields = "{}"; })}});
         },
         0,
         {{first.id(), Reason::clash}},
         0,
         n},
        {"equal to the log's action",
         [](Peer& h, const auto& w) {
             // This earlier receive has a receipt of its own; the case's numbers are about the
             // second one, which is why nothing is applied.
             h.receive(w);
             return std::vector<Wire>{w.front()};
         },
         1,
         {},
         0,
         0},
        {"other than the log's action",
         [](Peer& h, const auto& w) {
             h.receive(w);
             return std::vector<Wire>{with(w.front(), [](Wire& x) { x.fields = "{}"; })};
         },
         0,
         {{first.id(), Reason::clash}},
         0,
         0},
        {"under this Mac's key the log lacks",
         [](Peer&, const auto& w) {
             // The receiver's own log decides what its key has written. Number 99 is not in it, so
             // the wire is neither a duplicate nor something to wait for.
             return std::vector<Wire>{with(w.front(), [](Wire& x) {
                 x.machine = macHere;
                 x.seq = 99;
             })};
         },
         0,
         {{macHere + ":99", Reason::clash}},
         0,
         0},
        {"folded already",
         [&](Peer& h, const auto&) {
             // Number 5 lies at or below lastSeq 7, so it counts as had already although the
             // action table has no such row.
             h.app->write([&] {
                 h.db().execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, 7)", {macDevbox});
             });
             return std::vector<Wire>{seqAt(5, first.atWall)};
         },
         1,
         {},
         0,
         0},
        {"past the folded seq",
         [&](Peer& h, const auto&) {
             // Number 8 follows 7 directly, so there is no gap to wait for and the wire applies at
             // once.
             h.app->write([&] {
                 h.db().execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, 7)", {macDevbox});
             });
             return std::vector<Wire>{seqAt(8, first.atWall)};
         },
         0,
         {},
         0,
         1},
        {"covered by this Mac's snapshot",
         [&](Peer& h, const auto&) {
             // The cut is one millisecond after the wire, yet number 10 is covered: the cover is
             // asked before the cut, and the wire is a duplicate and not overtaken.
             h.app->write([&] { putHead(h, first.atWall + 1); });
             return std::vector<Wire>{seqAt(10, first.atWall)};
         },
         1,
         {},
         0,
         0},
        {"before this Mac's snapshot cut",
         [&](Peer& h, const auto&) {
             // The same cut with number 11, which the snapshot does not cover. The wire is older
             // than the cut, so it is refused, and its number is remembered in log_refused.
             h.app->write([&] { putHead(h, first.atWall + 1); });
             return std::vector<Wire>{seqAt(11, first.atWall)};
         },
         0,
         {{macDevbox + ":11", Reason::overtaken}},
         0,
         0,
         11},
        {"before the cut of a machine forgotten below it",
         [&](Peer& h, const auto&) {
             // The wire of the case before, now with devbox forgotten at 9. Both rules would
             // match; the forget goes first, which changes the reason and leaves log_refused
             // empty.
             h.app->write([&] {
                 putHead(h, first.atWall + 1);
                 forget(h, macDevbox, 9);
             });
             return std::vector<Wire>{seqAt(11, first.atWall)};
         },
         0,
         {{macDevbox + ":11", Reason::forgotten}},
         0,
         0},
        {"at the snapshot cut goes on",
         [&](Peer& h, const auto&) {
             // A wire stamped exactly at the cut is not before it, so it passes the screening and
             // is held.
             h.app->write([&] { putHead(h, first.atWall); });
             return std::vector<Wire>{seqAt(11, first.atWall)};
         },
         0,
         {},
         1,
         0},
        {"beyond a forgotten seq",
         [&](Peer& h, const auto&) {
             h.app->write([&] { forget(h, macDevbox, 0); });
             return std::vector<Wire>{first};
         },
         0,
         {{first.id(), Reason::forgotten}},
         0,
         0},
        {"a snapshot whose key is folded",
         [&](Peer& h, const auto&) {
             // A log_seq row under the snapshot's key makes its wire a duplicate, just as one
             // under a Mac's key does.
             h.app->write([&] {
                 h.db().execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, 1)",
                                {receiveSnapshot});
             });
             return std::vector<Wire>{with(first, [](Wire& x) { x.machine = receiveSnapshot; })};
         },
         1,
         {},
         0,
         0},
        {"already held, equal and other",
         [&](Peer& h, const auto&) {
             // Five numbers on leaves a gap, so the wire waits. The second receive then compares
             // with the inbox and not with the log: the equal copy is a duplicate, the altered one
             // clashes, and the held wire stays as the one waiting.
             const Wire later = seqAt(first.seq + 5, first.atWall);
             h.receive({later});
             return std::vector<Wire>{later, with(later, [](Wire& x) { x.fields = "{}"; })};
         },
         1,
         {{macDevbox + ":" + std::to_string(first.seq + 5), Reason::clash}},
         1,
         0},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Peer receiver(macHere);
        const std::vector<Wire> sent = c.setUp(receiver, wires);
        // Taken after setUp, because some cases receive wires there that already change the
        // records.
        const std::vector<std::string> before = receiver.records();
        const Receipt got = receiver.receive(sent);
        EXPECT_EQ(got.duplicates, c.duplicates);
        EXPECT_EQ(got.refused, c.refused);
        EXPECT_EQ(got.waiting, c.waiting);
        EXPECT_EQ(static_cast<std::int64_t>(got.applied.size()), c.applied);
        // A wire that was refused, held or repeated may not have touched a record on its way.
        if (c.applied == 0) EXPECT_EQ(receiver.records(), before);
        const std::int64_t refusedRows = receiver.count("SELECT COUNT(*) FROM log_refused");
        if (c.refusedSeq) {
            EXPECT_EQ(receiver.count("SELECT seq FROM log_refused"), *c.refusedSeq);
        } else {
            EXPECT_EQ(refusedRows, 0);
        }
    }
}

TEST_F(ReceiveTest, AGapHoldsUntilItIsFilledAndThenEverythingAppliesInLogOrder) {
    const auto groups = devboxGroups({"Acme", "Beta"});
    // The indexes below need the announce, Acme and Beta as three separate groups.
    ASSERT_EQ(groups.size(), 3u);
    // Leaves out Acme's group, so Beta's has nothing to follow on and is held.
    const Receipt first = here.receive(joined({groups[0], groups[2]}));
    EXPECT_EQ(first.applied, idsOf(groups[0]));
    EXPECT_EQ(first.waiting, static_cast<std::int64_t>(groups[2].size()));

    const Receipt second = here.receive(groups[1]);
    // The receipt lists held actions that apply now along with the new ones, in log order: Acme's
    // before Beta's, although Beta's came first.
    EXPECT_EQ(second.applied, idsOf(joined({groups[1], groups[2]})));
    EXPECT_EQ(second.waiting, 0);
    EXPECT_EQ(here.records(), devbox.records());
}

// A Mac's data folder put back to an older copy writes the numbers after it again; a Mac
// that still held the first version (it never entered its log) takes the second version in
// its place, with none of the first version's later actions, and never the other way round.
TEST_F(ReceiveTest, AHeldActionWrittenAgainLaterGivesWayWithTheRestOfItsVersion) {
    devbox.addCompany("Acme");
    Database copy = Database::openInMemory(true);
    // The copy is taken between Acme and Beta, so both versions share everything up to Acme and
    // part after it.
    devbox.db().backupTo(copy);
    devbox.addCompany("Beta");
    devbox.addCompany("Gamma");
    const std::vector<Wire> first = devbox.wires();

    Peer putBack(macDevbox);
    // Overwrites the new peer's database with the older copy, under the same machine key.
    copy.backupTo(putBack.db());
    // Stamps Delta about a minute ahead, so that it is later than Gamma however fast the test
    // runs; the assertion on atWall below relies on it.
    MachineIdentity::setClockSkew(putBack.db(), 60);
    putBack.addCompany("Delta");
    const std::vector<Wire> second = putBack.wires();
    // Delta has the number that Beta has in the first version, and Gamma is the one number beyond
    // it.
    ASSERT_EQ(second.size() + 1, first.size());
    const Wire& again = second.back();
    ASSERT_GT(again.atWall, first.back().atWall);

    // Both versions wait in the inbox while their clocks lie ahead of the receiver's.
    const auto at = [](std::int64_t ms) { return Instant(std::chrono::milliseconds(ms)); };
    // 400000 ms before the first action is more than the 300000 ms lead that a receive accepts, so
    // both versions stay in the inbox at this time. One second after Delta nothing is ahead any
    // more.
    const Instant early = at(first.front().atWall - 400000);
    const Instant late = at(again.atWall + 1000);
    struct Case {
        const char* name;
        // References to the two lists above and not copies, so the loop can tell the cases apart
        // by address.
        const std::vector<Wire>& held;
        const std::vector<Wire>& incoming;
        std::vector<Refusal> refused;
    };
    // The clash is about the one number that both versions wrote differently. Which one stands
    // depends on its clock and not on which came first.
    const std::vector<Case> cases = {
        {"the later version comes in", first, second, {}},
        {"the earlier version comes in", second, first, {{again.id(), Reason::clash}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer receiver(macHere);
        EXPECT_EQ(receiver.receive(c.held, early).waiting,
                  static_cast<std::int64_t>(c.held.size()));
        EXPECT_EQ(receiver.receive(c.incoming, early).refused, c.refused);
        // Brings nothing new; it only lets the held actions enter at a time when they are no
        // longer ahead.
        receiver.receive({}, late);
        EXPECT_EQ(receiver.count("SELECT COUNT(*) FROM action_inbox"), 0);
        // Both versions have an action with this number, so its clock shows which one entered the
        // log.
        EXPECT_EQ(receiver.count("SELECT atWall FROM action WHERE machine = '" + macDevbox +
                                 "' AND seq = " + std::to_string(again.seq)),
                  again.atWall);
        // Matching records mean that Gamma went along with Beta, although no wire of the second
        // version has Gamma's number.
        if (&c.incoming == &second) EXPECT_EQ(receiver.records(), putBack.records());
    }
}

// A Mac on a snapshot that lacks devbox refused devbox's numbers older than its cut as
// overtaken and holds the later ones, which can never follow them. A Mac that held them
// all before it took that snapshot keeps the later ones in its log. Once devbox is
// forgotten no rejoin of it will cut its key, so here too its later numbers up to the
// forget enter the log after the refused ones; while it is not forgotten they wait.
TEST_F(ReceiveTest, AForgottenMacsNumbersAfterItsOvertakenOnesEnterTheLog) {
    const auto groups = devboxGroups({"Acme", "Beta", "Gamma", "Delta"});
    ASSERT_EQ(groups.size(), 5u);
    // The cut is set to the announce's clock, and every wire is then stamped anew around it.
    const std::int64_t cut = groups[0].front().atWall;
    std::vector<Wire> older;
    std::vector<Wire> later;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const Wire& wire : groups[g]) {
            if (g < 2) {
                // Adding seq keeps the clocks rising in log order on both sides. The announce and
                // Acme land below the cut, number 1 at cut - 999, while the later groups land
                // above it, number 5, say, at cut + 5.
                older.push_back(with(wire, [&](Wire& w) { w.atWall = cut - 1000 + w.seq; }));
            } else {
                later.push_back(with(wire, [&](Wire& w) { w.atWall = cut + w.seq; }));
            }
        }
    }
    const std::int64_t last = later.back().seq;
    // The number just before Delta's group, so that a forget there takes in Beta and Gamma whole
    // and nothing of Delta.
    const std::int64_t beforeDelta = groups[4].front().seq - 1;
    std::vector<Refusal> overtaken;
    // Expected in every case, forgotten or not: these numbers lie at or below each forgottenSeq
    // used here, so the forget does not match them and the cut does.
    for (const Wire& wire : older) overtaken.push_back({wire.id(), Reason::overtaken});

    struct Case {
        const char* name;
        std::optional<std::int64_t> forgottenSeq;
        // When set, the forget is written only after the wires have been received and held.
        bool forgottenWhileHeld;
        std::vector<std::string> applied;
        std::vector<std::string> companies;
    };
    const std::vector<Wire> beforeDeltaWires(
        later.begin(), later.end() - static_cast<std::ptrdiff_t>(groups[4].size()));
    // Acme is missing from every list, since its action was overtaken. The names are sorted, as
    // the query below sorts them.
    const std::vector<Case> cases = {
        {"not forgotten, they wait", std::nullopt, false, {}, {}},
        {"forgotten before they come", last, false, idsOf(later), {"Beta", "Delta", "Gamma"}},
        {"forgotten while they wait", last, true, idsOf(later), {"Beta", "Delta", "Gamma"}},
        {"forgotten below the last", beforeDelta, false, idsOf(beforeDeltaWires),
         {"Beta", "Gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer receiver(macHere);
        const auto forgetDevbox = [&] { forget(receiver, macDevbox, *c.forgottenSeq); };
        receiver.app->write([&] {
            // Unlike putHead, this head covers only laptop, so none of devbox's numbers counts as
            // a duplicate.
            testing::writeUnlogged(
                receiver.db(),
                "INSERT INTO snapshot_head(id, cut, maker, covers, walls, createdAt, updatedAt) "
                "VALUES (?, ?, ?, ?, '{}', 'c', 'u')",
                {columnValue(Uuid::parse(receiveSnapshot).value()), cut, macLaptop,
                 std::string(R"({")") + macLaptop + R"(":3})"});
            if (c.forgottenSeq && !c.forgottenWhileHeld) forgetDevbox();
        });
        std::vector<Refusal> refused = overtaken;
        if (c.forgottenSeq && *c.forgottenSeq < last) {
            // These follow the overtaken ones, since refusals are listed in the order in which the
            // wires are sent.
            for (const Wire& wire : groups[4]) refused.push_back({wire.id(), Reason::forgotten});
        }
        Receipt got = receiver.receive(joined({older, later}));
        EXPECT_EQ(got.refused, refused);
        if (c.forgottenWhileHeld) {
            EXPECT_TRUE(got.applied.empty());
            // Nothing is sent again after the forget: the empty receive has to let the held wires
            // in by itself.
            receiver.app->write(forgetDevbox);
            got = receiver.receive({});
        }
        EXPECT_EQ(got.applied, c.applied);
        // Delta's wires are refused when the forget lies below them, so they are not waiting
        // either.
        EXPECT_EQ(got.waiting, c.forgottenSeq ? 0 : static_cast<std::int64_t>(later.size()));
        std::vector<std::string> companies;
        for (const Row& row : receiver.db().query("SELECT name FROM company ORDER BY name")) {
            companies.push_back(row.text("name"));
        }
        EXPECT_EQ(companies, c.companies);
    }
}

TEST_F(ReceiveTest, AGroupEntersOnlyWhole) {
    devbox.companies.add("Acme", "#ff8800", "EUR", std::nullopt, true, true, wallNow());
    auto groups = groupsOf(devbox.wires());
    const std::vector<Wire>& both = groups.back();
    ASSERT_EQ(both.size(), 2u) << "a company with its first project";
    // The company arrives without the project that ends its group, so only the announce applies.
    const Receipt part = here.receive(joined({groups.front(), {both.front()}}));
    EXPECT_EQ(part.applied, idsOf(groups.front()));
    EXPECT_EQ(part.waiting, 1);
    // The company must not show up early, even though its own action is here and readable.
    EXPECT_EQ(here.records(), std::vector<std::string>{});

    // Both actions are in this receipt, the held company first, since the group enters in one go.
    EXPECT_EQ(here.receive({both.back()}).applied, idsOf(both));
    EXPECT_EQ(here.records(), devbox.records());
}

// Devbox wrote its numbers twice: laptop had the version whose company ended its group, and
// forgot devbox there; here holds the other version's company, whose group goes on to a
// project past the forget. No Mac keeps that end any more, so the group ends at the forget,
// whether the forget stands here already or still waits here for the company.
TEST_F(ReceiveTest, AGroupWhoseEndLiesPastItsWritersForgetEndsThere) {
    devbox.companies.add("Acme", "#ff8800", "EUR", std::nullopt, true, true, wallNow());
    const auto groups = groupsOf(devbox.wires());
    const std::vector<Wire>& both = groups.back();
    ASSERT_EQ(both.size(), 2u) << "a company with its first project";
    const Wire company = both.front();
    // Laptop's version differs only in its group end, so there the company alone is a whole group
    // and can enter laptop's log.
    const Wire endedThere = with(company, [](Wire& w) { w.groupEnd = true; });

    for (const bool forgetWaits : {false, true}) {
        SCOPED_TRACE(forgetWaits ? "the forget waits here" : "the forget stands here");
        Peer receiver(macHere);
        Peer laptop(macLaptop);
        laptop.receive(joined({groups.front(), {endedThere}}));
        (void)MachineService(*laptop.app).forget(macDevbox, wallNow());
        // The forget takes the highest number that laptop had from devbox, which is the company's.
        // The rest of the test depends on the project lying beyond it.
        ASSERT_EQ(laptop.count("SELECT COUNT(*) FROM device WHERE forgottenSeq = " +
                               std::to_string(company.seq)),
                  1);

        // Held because the group is still open here: its end is the project, which never comes.
        const Receipt held = receiver.receive(joined({groups.front(), {company}}));
        ASSERT_EQ(held.waiting, 1);
        // Asks laptop for what a Mac with devbox's numbers up to the company lacks, so the forget
        // travels without laptop's own version of the company.
        const std::vector<Wire> fromLaptop = laptop.wires({{macDevbox, company.seq}});
        Receipt got;
        if (forgetWaits) {
            // The forget and the group it closes have to go through in this one receive.
            got = receiver.receive(fromLaptop);
        } else {
            // Puts the forget into the device row directly, so the empty receive below finds it
            // standing. Laptop's actions, which carry the same forget, must still be taken without
            // a refusal afterwards.
            receiver.app->write([&] {
                testing::writeUnlogged(receiver.db(),
                                       "UPDATE device SET forgottenSeq = ? WHERE id = ?",
                                       {company.seq, columnValue(Uuid::parse(macDevbox).value())});
            });
            got = receiver.receive({});
            EXPECT_TRUE(receiver.receive(fromLaptop).refused.empty());
        }
        EXPECT_EQ(receiver.count("SELECT COUNT(*) FROM action_inbox"), 0);
        EXPECT_EQ(receiver.count("SELECT COUNT(*) FROM action WHERE machine = '" + macDevbox +
                                 "' AND seq = " + std::to_string(company.seq)),
                  1);
        // Both Macs end with the company alone, though they hold different versions of its group
        // end.
        EXPECT_EQ(receiver.records(), laptop.records());
        EXPECT_EQ(receiver.count("SELECT COUNT(*) FROM company WHERE name = 'Acme'"), 1);
        EXPECT_EQ(receiver.count("SELECT COUNT(*) FROM project"), 0);
    }
}

TEST_F(ReceiveTest, AClockAheadHoldsActionsAndItsMarkGoesOnceNothingIsAhead) {
    // The announce alone, so one clock decides the whole test.
    const std::vector<Wire> announce = devboxGroups({"Acme"}).front();
    const std::int64_t wall = announce.front().atWall;
    const auto at = [](std::int64_t ms) { return Instant(std::chrono::milliseconds(ms)); };

    Peer exact(macHere);
    // The bound is inclusive: an action 300000 ms (five minutes) ahead still applies, and one more
    // millisecond holds it.
    EXPECT_EQ(exact.receive(announce, at(wall - 300000)).applied, idsOf(announce));

    const Receipt held = here.receive(announce, at(wall - 300001));
    EXPECT_TRUE(held.applied.empty());
    // The whole lead is reported, not just the part beyond the bound.
    EXPECT_EQ(held.clockAhead, (std::map<std::string, std::int64_t>{{macDevbox, 300001}}));
    EXPECT_EQ(here.count("SELECT aheadMs FROM log_clock"), 300001);

    // At the action's own time the lead is 0, so the held announce enters and the mark has nothing
    // left to stand for.
    const Receipt later = here.receive({}, at(wall));
    EXPECT_EQ(later.applied, idsOf(announce));
    EXPECT_EQ(here.count("SELECT COUNT(*) FROM log_clock"), 0);
}

TEST_F(ReceiveTest, WhatAWireSawMustBeHereUnlessRefusedOrLimited) {
    struct Case {
        std::string name;
        std::function<void(Database&)> setUp;
        // Caps, for each machine, how far what is here may count for this receive.
        ActionSync::Limits limits;
        bool applied;
    };
    const std::vector<Case> cases = {
        {"a machine never met", [](Database&) {}, {}, false},
        {"a refused machine",
         [](Database& db) {
             // The key is stored in lower case while the wires name it as macLaptop does, and the
             // row still has to be found.
             db.execute("INSERT INTO log_refused(machine, seq) VALUES (lower(?), 1)", {macLaptop});
         },
         {},
         true},
        {"held here already",
         [](Database& db) {
             // The wires saw laptop up to 5 and 9 is here, so nothing is lacking. With the limit
             // of 3 in the next case the same row counts only up to 3, and the wires wait.
             db.execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, 9)", {macLaptop});
         },
         {},
         true},
        {"held here but beyond the limits",
         [](Database& db) {
             db.execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, 9)", {macLaptop});
         },
         {{macLaptop, 3}},
         false},
    };
    const std::vector<Wire> announce = devboxGroups({"Acme"}).front();
    std::vector<Wire> seeing;
    for (const Wire& wire : announce) {
        // Claims that the writer had seen laptop's actions up to number 5 when it wrote this.
        seeing.push_back(with(wire, [](Wire& w) { w.seen = ActionSync::SeenMap{{macLaptop, 5}}; }));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer receiver(macHere);
        receiver.app->write([&] { c.setUp(receiver.db()); });
        const Receipt got = receiver.receive(seeing, wallNow(), c.limits);
        EXPECT_EQ(got.applied, c.applied ? idsOf(seeing) : std::vector<std::string>{});
        EXPECT_EQ(got.waiting, c.applied ? 0 : static_cast<std::int64_t>(seeing.size()));
    }
}

TEST_F(ReceiveTest, WhatThisDatabaseCannotReadIsHeldAndListedEveryTime) {
    const Wire first = devboxGroups({"Acme"}).front().front();
    // Each case alters one part of an otherwise good wire. Table and column names cannot be bound
    // as SQL parameters, so a receive has to know the name before a statement is built with it.
    const std::vector<std::pair<std::string, Wire>> cases = {
        {"a newer version", with(first, [](Wire& w) { w.version = 2; })},
        {"a table that is not logged",
         with(first, [](Wire& w) { w.table = "action; DROP TABLE action"; })},
        {"an unknown op", with(first, [](Wire& w) { w.op = "upsert"; })},
        {"a field naming no column",
         with(first, [](Wire& w) { w.fields = R"({"name') --":"'x'"})"; })},
    };
    for (const auto& [name, wire] : cases) {
        SCOPED_TRACE(name);
        Peer receiver(macHere);
        // The second round sends nothing: the wire is still in the inbox and must be reported
        // again, not just on arrival.
        for (int round = 0; round < 2; ++round) {
            const Receipt got =
                receiver.receive(round == 0 ? std::vector<Wire>{wire} : std::vector<Wire>{});
            EXPECT_EQ(got.unreadable, std::vector<std::string>{wire.id()});
            EXPECT_TRUE(got.applied.empty());
            EXPECT_EQ(got.waiting, 1);
        }
        EXPECT_EQ(receiver.count("SELECT COUNT(*) FROM action WHERE machine = '" + macDevbox + "'"),
                  0);
    }
}

TEST_F(ReceiveTest, ASnapshotGroupStaysHeld) {
    // Only the machine and the kind say snapshot; the fields are still those of devbox's announce.
    const Wire head = with(devboxGroups({"Acme"}).front().front(), [](Wire& w) {
        w.machine = receiveSnapshot;
        w.kind = "snapshot.head";
    });
    const Receipt got = here.receive({head});
    EXPECT_TRUE(got.applied.empty());
    // The group is whole, but its first action carries no head the adoption can read.
    EXPECT_EQ(got.unreadable, std::vector<std::string>{head.id()});
    EXPECT_EQ(got.waiting, 1);
}

TEST_F(ReceiveTest, ActionsLandingBeforeTheLogsLatestSetRebuilt) {
    devbox.addCompany("Earlier");
    const std::vector<Wire> early = devbox.wires();
    // A minute ahead, so this Mac's action is the log's latest whatever the timing.
    MachineIdentity::setClockSkew(here.db(), 60);
    here.addCompany("Mine");
    EXPECT_TRUE(here.receive(early).rebuilt);

    // The opposite case: laptop's peer is made after Mine is logged, so its actions follow the
    // log's latest and can be added at the end without a rebuild.
    Peer other(macHere);
    other.addCompany("Mine");
    Peer later(macLaptop);
    later.addCompany("Later");
    EXPECT_FALSE(other.receive(later.wires()).rebuilt);
    EXPECT_EQ(other.records().size(), 2u);
}

TEST_F(ReceiveTest, ReceivingOutsideATransactionOrInsideAScopeIsRefused) {
    // A receive needs the caller's write transaction, and this call has none.
    EXPECT_THROW(ActionSync::receive(here.db(), {}, wallNow(), {}, true, {}), std::logic_error);
    // Here the transaction is open, but the receive runs inside another change group's scope,
    // which it refuses in the same way.
    EXPECT_THROW(here.app->write([&] {
        ActionScope::scope(here.db(), ActionKind::entryCreate,
                           [&] { ActionSync::receive(here.db(), {}, wallNow(), {}, true, {}); });
    }),
                 std::logic_error);
}

// A Mac that had not heard of a forget let the forgotten Mac's timer run again after it (an
// answer for the side where it ran, say). Once the forget arrives there, the timer ends
// where the forget ended it, as a write of that Mac's own that the others take.
TEST_F(ReceiveTest, AForgetHeardAfterItsTimerRanAgainEndsIt) {
    Peer laptop{macLaptop};
    const Company company = devbox.addCompany("North");
    // Read once, so that all the minutes below count from the same instant and can be compared
    // exactly.
    const Instant base = wallNow();
    auto at = [&](int minutes) { return base + std::chrono::minutes(minutes); };
    // Writes one change group stamped with the given time and not with the real one. The order of
    // the stamps decides the merge, so each step needs its own fixed minute.
    auto write = [](Peer& peer, ActionKind kind, Instant clock, const std::function<void()>& body) {
        ScopeSettings settings;
        settings.clock = [clock] { return clock; };
        peer.app->write([&] { ActionScope::scope(peer.db(), kind, body, settings); });
    };
    auto entryOn = [](Peer& peer, const Uuid& id) {
        return peer.app->read([&] { return fetchRecord<TimeEntry>(peer.db(), columnValue(id)); });
    };

    const Project project = testing::newProject(company, "Site", BillingType::hourly, 6000);
    write(devbox, ActionKind::projectCreate, at(1), [&] { insertRecord(devbox.db(), project); });
    // No end, so the timer runs. It starts at minute 10, which is also the stamp of devbox's last
    // action.
    const TimeEntry timer =
        testing::newEntry(project, at(10), std::nullopt, std::nullopt, macDevbox, std::nullopt);
    write(devbox, ActionKind::entryStart, at(10), [&] { insertRecord(devbox.db(), timer); });
    // Both other Macs hold the running timer before they part; from here on neither hears of the
    // other until minute 50.
    here.receive(devbox.wires(), at(11));
    laptop.receive(devbox.wires(), at(11));

    // Here stops the timer, then lets it run again; laptop meanwhile forgets devbox.
    TimeEntry stopped = timer;
    stopped.endedAt = at(20);
    stopped.updatedAt = at(20);
    write(here, ActionKind::entryStop, at(20), [&] { updateRecord(here.db(), stopped); });
    (void)MachineService(*laptop.app).forget(macDevbox, at(30));
    // Clears the end again at minute 40, after laptop's forget at 30. By its clock alone this edit
    // would win and leave the timer running.
    TimeEntry runs = stopped;
    runs.endedAt = std::nullopt;
    runs.updatedAt = at(40);
    write(here, ActionKind::entryEdit, at(40), [&] { updateRecord(here.db(), runs); });
    ASSERT_TRUE(entryOn(here, timer.id)->isRunning());

    here.receive(laptop.wires(), at(50));
    const std::optional<TimeEntry> afterHere = entryOn(here, timer.id);
    ASSERT_TRUE(afterHere);
    // Minute 10 is the end that the forget set, not the 20 at which this Mac had stopped the timer
    // before.
    EXPECT_EQ(afterHere->endedAt, at(10));
    // The end is logged under this Mac's key at the time of the receive, 50, so it lies after the
    // edit at 40 and other Macs take it in the normal way.
    EXPECT_EQ(
        here.count("SELECT COUNT(*) FROM action WHERE machine = '" + macHere +
                   "' AND kind = 'entry.stop' AND atWall = " + std::to_string(millis(at(50)))),
        1);

    laptop.receive(here.wires(), at(51));
    EXPECT_EQ(entryOn(laptop, timer.id)->endedAt, at(10));

    // Received again, nothing more is written.
    const std::int64_t actions = here.count("SELECT COUNT(*) FROM action");
    // The timer has ended by now, so the same forget gives no reason for a second stop.
    here.receive(laptop.wires(), at(52));
    EXPECT_EQ(here.count("SELECT COUNT(*) FROM action"), actions);
}

// The open questions as rows, in a fixed order.
std::vector<std::string> questionLines(Peer& peer) {
    // In SQLite, joining text with NULL gives NULL, so quote() turns an empty closedBy into the
    // word NULL and keeps the line. Ordering by id makes the lists of two receivers comparable.
    std::vector<std::string> lines;
    for (const Row& row : peer.db().query(
             "SELECT kind || ' ' || hex(record) || ' ' || unit || ' ' || quote(closedBy) || ' ' "
             "|| provisional || ' ' || sides AS line FROM log_confusion ORDER BY hex(id)")) {
        lines.push_back(row.text("line"));
    }
    return lines;
}

std::vector<std::string> logLines(Peer& peer) {
    // Sorted by clock, then machine and seq, and not by when a row was stored, so receivers that
    // took the actions in different pieces can still give equal lists.
    std::vector<std::string> lines;
    for (const Row& row : peer.db().query(
             "SELECT machine || ':' || seq || ' ' || atWall || ' ' || atCount || ' ' || op || ' ' "
             "|| fields AS line FROM action ORDER BY atWall, atCount, machine, seq")) {
        lines.push_back(row.text("line"));
    }
    return lines;
}

// Each call is a change group of its own that touches just the note, so two such edits on
// different Macs meet in that one column.
void editNote(Peer& peer, const Uuid& entry, const std::string& note) {
    peer.app->write([&] {
        ActionScope::scope(peer.db(), ActionKind::entryEdit, [&] {
            peer.db().execute("UPDATE time_entry SET note = ? WHERE id = ?",
                              {note, columnValue(entry)});
        });
    });
}

TEST(ReceivePiecesTest, ReadyWiresTakenInPiecesLeaveWhatOneWholeReceiveLeaves) {
    // Two Macs that change the same records apart, and a third whose company is stamped
    // between their actions: each receiver takes the third's first, so the path lands
    // before its log's latest.
    const std::string macRival = "44444444-4444-4444-8444-444444444444";
    Peer devbox{macDevbox};
    Peer laptop{macLaptop};
    Peer rival{macRival};
    const Uuid acme = devbox.addCompany("Acme").id;
    const Project site = devbox.projects.add(acme, "Site", BillingType::hourly, 9000, 0, 0,
                                             std::nullopt, std::nullopt, wallNow());
    // Adds a finished entry of one hour: 6 runs from seven to six hours ago. The hours used below
    // do not overlap, so the questions come from the edits and the removal and not from colliding
    // times.
    const auto entry = [&](Peer& peer, const std::string& note, int hoursAgo) {
        return TimeEntryService(peer.app)
            .add(site.id, std::nullopt, wallNow() - std::chrono::hours(hoursAgo + 1),
                 wallNow() - std::chrono::hours(hoursAgo), note, std::nullopt, wallNow())
            .id;
    };
    const Uuid first = entry(devbox, "first", 6);
    const Uuid second = entry(devbox, "second", 5);
    rival.addCompany("Rival");
    // Laptop gets the records as they stand before the edits. After this the Macs change them
    // apart: both edit the first entry, and the second is edited on devbox but removed on laptop.
    laptop.receive(devbox.wires());
    editNote(devbox, first, "devbox's");
    editNote(laptop, first, "laptop's");
    editNote(devbox, second, "kept");
    TimeEntryService(laptop.app).remove(second);
    entry(laptop, "laptop's own", 3);
    for (int i = 0; i < 3; ++i) entry(devbox, "later " + std::to_string(i), 2 - i);
    // The laptop's come first: they wait in the inbox for devbox's they saw.
    const std::vector<Wire> wires = joined({laptop.wires(), devbox.wires()});

    // Every receiver goes through the same two receives, so the pieces are the only thing in which
    // the results could differ.
    const auto receiveAll = [&](Peer& peer, const ActionSync::Pieces& pieces) {
        peer.receive(rival.wires());
        return peer.receive(wires, wallNow(), {}, pieces);
    };
    Peer whole{macHere};
    const Receipt wholeReceipt = receiveAll(whole, {});
    // Without a question the comparisons below would hold for empty lists and show nothing about
    // how pieces treat them.
    ASSERT_FALSE(questionLines(whole).empty()) << "the Macs' changes raise questions";
    EXPECT_TRUE(wholeReceipt.rebuilt);

    // The second number is how many are taken at a time. 1000 is more than this test sends, so
    // that case goes the way of the pieces but in a single one; the small sizes also cut between
    // actions that belong together.
    const std::vector<std::pair<std::string, ActionSync::Pieces>> cases = {
        {"read back, one piece", {0, 1000}},
        {"one at a time", {0, 1}},
        {"two at a time", {0, 2}},
        {"five at a time", {0, 5}},
    };
    for (const auto& [name, pieces] : cases) {
        SCOPED_TRACE(name);
        Peer here{macHere};
        const Receipt receipt = receiveAll(here, pieces);
        // The receipt must hide the pieces as well: one applied list in the same order, and
        // rebuilt set just as for the whole.
        EXPECT_EQ(receipt.applied, wholeReceipt.applied);
        EXPECT_EQ(receipt.rebuilt, wholeReceipt.rebuilt);
        EXPECT_EQ(receipt.waiting, 0);
        EXPECT_EQ(here.records(), whole.records());
        EXPECT_EQ(questionLines(here), questionLines(whole));
        EXPECT_EQ(logLines(here), logLines(whole));
    }
}

}  // namespace receivetest
}  // namespace quib
