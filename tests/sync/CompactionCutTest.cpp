/*
 * Pins how a Mac picks its cut, the midnight before which the action log may be folded into a
 * snapshot. Most tests let two Macs write and exchange actions at set times, read one Mac's log in
 * a transaction, and hand it to `chooseCut`, which walks back from the midnight before now. The
 * others fill a `Log` by hand, or alter one that was read, so that one rule can be moved across
 * its boundary by a single millisecond or action. Expected holds depend on what each Mac had
 * received when it wrote, so writes and deliveries must keep their order.
 */
#include "sync/CompactionCut.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "actionlog/Compaction.hpp"
#include "database/Transaction.hpp"
#include "sync/CompactionFixture.hpp"

namespace quib {
namespace {

using namespace quib::testing;

// The three keys sort in this order, and the tests depend on it: of two Macs that could both fold,
// the lower key is the maker and the higher one waits.
const std::string lowKey = "11111111-1111-4111-8111-111111111111";
const std::string highKey = "22222222-2222-4222-8222-222222222222";
const std::string newcomerKey = "33333333-3333-4333-8333-333333333333";

// Two Macs with a database each. Nothing passes between them until `deliverTo` or `exchange` is
// called, so a test decides exactly what each had seen at each write.
struct CutMacs {
    FoldMac low{lowKey, "Desk"};
    FoldMac high{highKey, "Laptop"};

    // Each writes once on `day`, the low Mac first, and each sees the other's writes.
    void bothWrite(int day) {
        // The delivery between the two writes lets the high Mac's 11:00 action record the low
        // Mac's 10:00 one as seen; the second delivery does the same for the low Mac's next day.
        // Without them a midnight between two such days would be held with `notSeen`.
        low.addCompany("Low " + std::to_string(day), foldTime(day, 10));
        low.deliverTo(high);
        high.addCompany("High " + std::to_string(day), foldTime(day, 11));
        high.deliverTo(low);
    }
};

// The transaction stays open until `readLog` has returned, so everything it reads comes from one
// state of the database.
Compaction::Log logOf(FoldMac& mac) {
    Transaction read(mac.db(), Transaction::Mode::deferred);
    return Compaction::readLog(mac.db());
}

// Now is fixed at noon of day 0, so the first cut weighed is `foldMidnight(0)`. The default gate
// names no joining machine and sets no limit, which leaves the answer to the log alone.
Compaction::CutChoice decide(FoldMac& mac, const Compaction::PathGate& gate = {}) {
    return Compaction::chooseCut(mac.db(), logOf(mac), mac.key(), foldTime(0, 12), gate);
}

// No snapshot becomes an empty cut, so a table row can state either outcome in one value.
std::optional<std::int64_t> cutOf(const Compaction::CutChoice& choice) {
    if (!choice.snapshot) return std::nullopt;
    return choice.snapshot->head.cut;
}

TEST(CompactionCutTest, MidnightIsTheLatestAtOrBeforeNow) {
    EXPECT_EQ(Compaction::midnightAtOrBefore(foldTime(0, 12)), foldMidnight(0));
    // A midnight is its own answer, while a millisecond before the next one still belongs to the
    // day that is ending.
    EXPECT_EQ(Compaction::midnightAtOrBefore(foldTime(0, 0)), foldMidnight(0));
    EXPECT_EQ(Compaction::midnightAtOrBefore(foldTime(1, 0) - Milliseconds(1)), foldMidnight(0));
    // Before the epoch the division has to round down. Truncating -1 ms toward zero would give
    // midnight 0, which lies after the instant asked about.
    EXPECT_EQ(Compaction::midnightAtOrBefore(Instant(Milliseconds(-1))), -foldDayMillis);
}

TEST(CompactionCutTest, ReasonsReadBackFromTheirRawValues) {
    // Every reason listed must survive the trip to text and back.
    for (Compaction::Reason reason :
         {Compaction::Reason::noActionSince, Compaction::Reason::notSeen,
          Compaction::Reason::notMaker, Compaction::Reason::openQuestion,
          Compaction::Reason::guardFailed, Compaction::Reason::notInFolder,
          Compaction::Reason::syncOff, Compaction::Reason::behind, Compaction::Reason::unverified,
          Compaction::Reason::joining, Compaction::Reason::notWorth}) {
        EXPECT_EQ(Compaction::reasonFromRawValue(Compaction::rawValue(reason)), reason);
    }
    // The spelling is pinned as well as the round trip, because these names end up in the stored
    // text of a day's try, where a renamed value would no longer match.
    EXPECT_EQ(Compaction::rawValue(Compaction::Reason::noActionSince), "noActionSince");
    EXPECT_EQ(Compaction::rawValue(Compaction::Reason::joining), "joining");
    EXPECT_EQ(Compaction::rawValue(Compaction::Reason::notWorth), "notWorth");
    // Matching is case-sensitive, and an unknown name gives an empty answer instead of an error.
    EXPECT_EQ(Compaction::reasonFromRawValue("NotSeen"), std::nullopt);
}

// One row per way the walk back from today's midnight ends.
TEST(CompactionCutTest, TheWalkBackAnswersOneSnapshotOrTheHoldsMet) {
    const Compaction::Hold lowNotInFolder{lowKey, "Desk", Compaction::Reason::notInFolder};
    // An empty `cut` means no snapshot is expected. `holds` is compared in both outcomes: a row
    // that folds yesterday expects an empty list, although today's midnight was held on the way
    // there.
    struct Case {
        const char* label;
        std::function<void(CutMacs&)> write;
        bool onHigh = false;  // decide on the higher key's Mac
        Compaction::PathGate gate;
        std::optional<std::int64_t> cut;
        std::vector<Compaction::Hold> holds;
    };
    Compaction::PathGate joining;
    // The newcomer appears only in the gate. Neither Mac has an action or a name for it, which is
    // why the hold expected for it carries no name.
    joining.joining = {newcomerKey};
    Compaction::PathGate limitAtCut;
    // The two limits lie on either side of the boundary: a limit equal to the cut lets the fold
    // through, one a millisecond lower holds it. The rows using them have no action in that last
    // millisecond, so it is the cut itself that is compared with the limit.
    limitAtCut.limit = foldMidnight(0);
    Compaction::PathGate limitBelowCut;
    limitBelowCut.limit = foldMidnight(0) - 1;

    // The high Mac's last write is at 11:00 on day -1. That leaves it silent since today's
    // midnight, yet it has written since yesterday's, having seen all that came before; so cut 0
    // is held and cut -1 can fold.
    const auto bothThenLowToday = [](CutMacs& macs) {
        macs.bothWrite(-2);
        macs.bothWrite(-1);
        macs.low.addCompany("Low today", foldTime(0, 1));
        macs.low.deliverTo(macs.high);
    };
    const std::vector<Case> cases = {
        {"only snapshot actions",
         [](CutMacs& macs) {
             // Written straight into the table under a snapshot's key, with a wall one millisecond
             // before midnight -3. Were it counted as ordinary work there would be old actions to
             // fold; the row expects neither a cut nor a hold.
             macs.low.db().execute(
                 "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, "
                 "fields) VALUES (?, 1, ?, 0, 'snapshot.head', 'snapshot_head', ?, 'insert', "
                 "'{}')",
                 {Compaction::snapshotKey(lowKey, foldMidnight(-3)), foldMidnight(-3) - 1,
                  columnValue(Uuid::random())});
         },
         false,
         {},
         std::nullopt,
         {}},
        {"oldest action after today's midnight",
         [](CutMacs& macs) { macs.low.addCompany("Today", foldTime(0, 1)); },
         false,
         {},
         std::nullopt,
         {}},
        {"both wrote every day: the lower key folds today",
         [](CutMacs& macs) {
             // On day 0 the low Mac writes at 10:00 having received the high Mac's work of day -1,
             // and the high Mac writes at 11:00 having received everything earlier. Both have thus
             // acted since midnight 0 with full knowledge of what lies before it.
             macs.bothWrite(-2);
             macs.bothWrite(-1);
             macs.bothWrite(0);
         },
         false,
         {},
         foldMidnight(0),
         {}},
        {"the higher key waits for the lower",
         [](CutMacs& macs) {
             // The same history as the row above, decided on the other Mac. The cut is just as
             // ready, but the hold names the lower key as the one to wait for.
             macs.bothWrite(-2);
             macs.bothWrite(-1);
             macs.bothWrite(0);
         },
         true,
         {},
         std::nullopt,
         {Compaction::Hold{lowKey, "Desk", Compaction::Reason::notMaker}}},
        {"today held by a silent Mac, yesterday folds",
         bothThenLowToday,
         false,
         {},
         foldMidnight(-1),
         {}},
        {"today held by a silent Mac, yesterday by one that had not seen",
         [](CutMacs& macs) {
             // Cut 0 is held because the high Mac is silent today. Cut -1 is held because its
             // action at 10:00 on day -1 was written before the exchange, without the low Mac's
             // work of day -2. Nothing lies before cut -2, so the walk ends and reports the holds
             // of the latest cut, `noActionSince`, not the `notSeen` met later.
             macs.low.addCompany("Low early", foldTime(-2, 10));
             macs.high.addCompany("High early", foldTime(-2, 11));
             macs.high.addCompany("High unaware", foldTime(-1, 10));
             exchange(macs.low, macs.high);
             macs.low.addCompany("Low later", foldTime(-1, 12));
             macs.low.addCompany("Low today", foldTime(0, 1));
             macs.low.deliverTo(macs.high);
         },
         false,
         {},
         std::nullopt,
         {Compaction::Hold{highKey, "Laptop", Compaction::Reason::noActionSince}}},
        {"a machine joining replaces the holds met",
         bothThenLowToday,
         false,
         joining,
         std::nullopt,
         {Compaction::Hold{newcomerKey, std::nullopt, Compaction::Reason::joining}}},
        {"own work in the folder up to the cut",
         [](CutMacs& macs) {
             // Nothing is exchanged, so the low Mac is the only one in its log. The action at
             // 01:00 today is needed even so: a Mac's own silence since the cut would hold the
             // fold too.
             macs.low.addCompany("Yesterday", foldTime(-1, 10));
             macs.low.addCompany("Today", foldTime(0, 1));
         },
         false,
         limitAtCut,
         foldMidnight(0),
         {}},
        {"own work not in the folder a millisecond before the cut",
         [](CutMacs& macs) {
             macs.low.addCompany("Yesterday", foldTime(-1, 10));
             macs.low.addCompany("Today", foldTime(0, 1));
         },
         false,
         limitBelowCut,
         std::nullopt,
         {lowNotInFolder}},
    };
    // Each row starts from two fresh databases, so no row sees actions written for another.
    for (const Case& c : cases) {
        CutMacs macs;
        c.write(macs);
        FoldMac& mac = c.onHigh ? macs.high : macs.low;
        const Compaction::CutChoice choice = decide(mac, c.gate);
        EXPECT_EQ(cutOf(choice), c.cut) << c.label;
        EXPECT_EQ(choice.holds, c.holds) << c.label;
        // Each fold in the table is made by the low Mac, and the snapshot's key must follow from
        // the maker and the cut alone.
        if (choice.snapshot) {
            EXPECT_EQ(choice.snapshot->head.maker, lowKey) << c.label;
            EXPECT_EQ(choice.snapshot->head.key, Compaction::snapshotKey(lowKey, *c.cut))
                << c.label;
        }
    }
}

// A question left open before four cuts in a row: three are built, the fourth is not,
// although the cut before the question would fold.
TEST(CompactionCutTest, AtMostThreeBuildsPerDecision) {
    CutMacs macs;
    macs.bothWrite(-5);
    // Both Macs need the company before they can disagree about it. The writes and deliveries up
    // to line's end of day -5 also leave each with the other's work of that day, so nothing unseen
    // holds the cut at midnight -4.
    Company shared = macs.low.addCompany("Shared", foldTime(-5, 12));
    macs.low.deliverTo(macs.high);
    macs.high.addCompany("High -5", foldTime(-5, 13));
    macs.high.deliverTo(macs.low);
    // The removal at 10:00 and the rename at 10:30 are made before the exchange, so neither Mac
    // knows of the other's change. Exchanging them leaves the open question.
    macs.low.removeCompany(shared, foldTime(-4, 10));
    macs.high.renameCompany(shared, "Shared by High", foldTime(-4, 10.5));
    exchange(macs.low, macs.high);
    // The question dates from day -4, so it lies before the cuts at midnights 0, -1, -2 and -3.
    // The first three use up the builds, and the walk ends before it tries -3.
    for (int day = -3; day <= 0; ++day) macs.bothWrite(day);

    const Compaction::CutChoice choice = decide(macs.low);
    EXPECT_EQ(choice.snapshot, std::nullopt);
    // An open question belongs to no single machine, so its hold has neither key nor name.
    EXPECT_EQ(choice.holds, (std::vector<Compaction::Hold>{Compaction::Hold{
                                std::nullopt, std::nullopt, Compaction::Reason::openQuestion}}));

    // Without the cap the walk would have gone on to the cut before the question.
    const Compaction::Log log = logOf(macs.low);
    // The cut at midnight -4 has no holds of its own, which shows that the count of builds ended
    // the walk and not something in the log.
    EXPECT_TRUE(Compaction::holds(foldMidnight(-4), log,
                                  Compaction::countingKeys(log.known, log, foldMidnight(-4)))
                    .empty());
}

TEST(CompactionCutTest, NoCutAtOrBeforeTheNewestHead) {
    CutMacs macs;
    macs.bothWrite(-2);
    macs.bothWrite(-1);
    macs.bothWrite(0);
    Compaction::Log log = logOf(macs.low);
    Compaction::Head head;
    head.cut = foldMidnight(0);
    head.maker = lowKey;
    head.key = Compaction::snapshotKey(lowKey, head.cut);
    // The head is set only in the log held in memory; the database has no such snapshot. With its
    // cut at midnight 0, the newest candidate is already folded, so the answer is empty with
    // nothing to wait for.
    log.head = head;
    const auto choice = Compaction::chooseCut(macs.low.db(), log, lowKey, foldTime(0, 12), {});
    EXPECT_EQ(choice.snapshot, std::nullopt);
    EXPECT_TRUE(choice.holds.empty());

    // A head one day older leaves today's cut to fold.
    log.head->cut = foldMidnight(-1);
    EXPECT_EQ(cutOf(Compaction::chooseCut(macs.low.db(), log, lowKey, foldTime(0, 12), {})),
              foldMidnight(0));
}

TEST(CompactionCutTest, TheNewestHeadsCoversLiftNotSeen) {
    CutMacs macs;
    macs.low.addCompany("Low early", foldTime(-2, 10));
    // Written at 10:00 on day -1 before the exchange, so the high Mac's only action since the cut
    // does not know the low Mac's work of day -2.
    macs.high.addCompany("High unaware", foldTime(-1, 10));
    exchange(macs.low, macs.high);
    macs.low.addCompany("Low later", foldTime(-1, 12));
    macs.low.deliverTo(macs.high);

    Compaction::Log log = logOf(macs.low);
    const std::int64_t cut = foldMidnight(-1);
    const std::vector<std::string> keys = Compaction::countingKeys(log.known, log, cut);
    // Both Macs count at this cut, in key order. The list is reused below, so that the covers are
    // the only thing that changes between the calls to `holds`.
    ASSERT_EQ(keys, (std::vector<std::string>{lowKey, highKey}));
    EXPECT_EQ(Compaction::holds(cut, log, keys),
              (std::vector<Compaction::Hold>{
                  Compaction::Hold{highKey, "Laptop", Compaction::Reason::notSeen}}));

    const std::int64_t lowBefore = log.byMachine.at(lowKey).front().seq;
    Compaction::Head head;
    head.cut = foldMidnight(-3);
    // Covers ending one below the low Mac's first action include none of its work, so the hold
    // must stay.
    head.covers = {{lowKey, lowBefore - 1}};
    log.head = head;
    EXPECT_EQ(Compaction::holds(cut, log, keys).size(), 1U);
    // The low Mac's actions before the cut span its announce and its company.
    head.covers = {{lowKey, log.byMachine.at(lowKey).at(1).seq}};
    // `log.head` keeps its own copy, so the changed covers count only once they are assigned
    // again. They now reach the low Mac's second action, the last before the cut, and leave
    // nothing the high Mac still has to have seen.
    log.head = head;
    EXPECT_TRUE(Compaction::holds(cut, log, keys).empty());
}

// A fold writes the whole history again: it is worth it once what it folds is a quarter of
// the newest snapshot, or 100,000 actions, or holds an action 30 days older than the cut.
TEST(CompactionCutTest, AFoldIsWorthItOnceWhatItFoldsIsAShareOfTheSnapshotOrManyOrOld) {
    const std::int64_t cut = foldMidnight(0);
    // The age limit comes from the constant the code under test uses, so the two age rows stay
    // exactly on its edge if it changes.
    const std::int64_t month = Compaction::foldAgeDays * foldDayMillis;
    struct Case {
        const char* name;
        bool snapshot;
        std::int64_t snapshotActions;
        std::int64_t before;  // actions before the cut, the newest an hour before it
        std::int64_t oldest;  // the oldest action's wall
        bool worth;
    };
    const std::int64_t hour = foldDayMillis / 24;
    // With a snapshot of 100 actions, 24 before the cut give 4 * 24 = 96 and are too few, while 25
    // give 100 and suffice. Against a million actions, 100,000 are only a tenth and pass by number
    // alone. The single action in the age rows is far below both shares, so only its wall decides.
    const std::vector<Case> cases = {
        {"nothing before the cut", true, 4, 0, cut + hour, false},
        {"no snapshot yet", false, 0, 1, cut - hour, true},
        {"a quarter of the snapshot less one", true, 100, 24, cut - hour, false},
        {"a quarter of the snapshot", true, 100, 25, cut - hour, true},
        {"many, though a small share", true, 1'000'000, 100'000, cut - hour, true},
        {"one fewer than many", true, 1'000'000, 99'999, cut - hour, false},
        {"one action of thirty days before the cut", true, 100, 1, cut - month, true},
        {"one action a moment younger", true, 100, 1, cut - month + 1, false},
    };
    for (const Case& c : cases) {
        Compaction::Log log;
        if (c.snapshot) log.head = Compaction::Head{.key = "k", .cut = cut - 2 * month};
        log.snapshotActions = c.snapshotActions;
        // All items share one empty reach, since worth depends on walls and counts and not on what
        // a machine had seen.
        auto reach = std::make_shared<const Compaction::Reach>();
        std::vector<Compaction::Item>& items = log.byMachine[lowKey];
        // Only the first item takes the row's oldest wall; the rest lie an hour before the cut, so
        // age cannot decide the rows about share and number.
        for (std::int64_t i = 0; i < c.before; ++i) {
            items.push_back({i == 0 ? c.oldest : cut - hour, i + 1, reach});
        }
        // What comes after the cut is left for a later fold.
        for (std::int64_t i = 0; i < 50; ++i)
            items.push_back({cut + hour, c.before + i + 1, reach});
        // When nothing lies before the cut, the first item is one of the fifty after it, so
        // `oldest` is then later than the cut. Those fifty also guard the count: added to the 24
        // of the row just under a quarter, they would make 74 and turn its answer round.
        log.oldest = items.front().wall;
        EXPECT_EQ(Compaction::worthFolding(log, cut), c.worth) << c.name;
    }
}

// Whether a fold is worth it is read from the log alone, before who makes it: both Macs
// answer alike, and the walk stops there, since an earlier cut folds less.
TEST(CompactionCutTest, AFoldNotWorthASnapshotHoldsOnEveryMacAlike) {
    CutMacs macs;
    macs.bothWrite(-2);
    macs.bothWrite(-1);
    macs.bothWrite(0);
    for (FoldMac* mac : {&macs.low, &macs.high}) {
        Compaction::Log log = logOf(*mac);
        // The head lies at midnight -3, before the first write on day -2, so every ordinary action
        // is still to be folded.
        log.head = Compaction::Head{.key = Compaction::snapshotKey(lowKey, foldMidnight(-3)),
                                    .cut = foldMidnight(-3),
                                    .maker = lowKey};
        std::int64_t before = 0;
        for (const auto& [machine, items] : log.byMachine) {
            // The comparison adds one for each action before today's midnight, over both machines,
            // since a fold takes in the work of all of them.
            for (const Compaction::Item& item : items) before += item.wall < foldMidnight(0);
        }
        // One more than four times the count puts the work just under a quarter. The high Mac must
        // then answer `notWorth` and not `notMaker`, which shows that worth is weighed first.
        log.snapshotActions = 4 * before + 1;
        const auto held = Compaction::chooseCut(mac->db(), log, mac->key(), foldTime(0, 12), {});
        EXPECT_EQ(held.snapshot, std::nullopt) << mac->key();
        EXPECT_EQ(held.holds, (std::vector<Compaction::Hold>{Compaction::Hold{
                                  std::nullopt, std::nullopt, Compaction::Reason::notWorth}}))
            << mac->key();

        // One action fewer in the snapshot makes it exactly a quarter. Worth no longer holds the
        // fold, and the two answers part: the low Mac folds, the high Mac waits for it.
        log.snapshotActions = 4 * before;
        const auto worth = Compaction::chooseCut(mac->db(), log, mac->key(), foldTime(0, 12), {});
        if (mac == &macs.low) {
            EXPECT_EQ(cutOf(worth), foldMidnight(0));
        } else {
            EXPECT_EQ(worth.holds, (std::vector<Compaction::Hold>{Compaction::Hold{
                                       lowKey, "Desk", Compaction::Reason::notMaker}}));
        }
    }
}

TEST(CompactionCutTest, AForgottenMachineCountsUpToItsForgetting) {
    Compaction::Log log;
    log.known = {lowKey, highKey};
    // The wall is five milliseconds past a midnight and the cuts tried are not midnights at all,
    // which allows a test on each side of it. A machine counts while the cut is at or before its
    // forgetting, and drops out one millisecond later.
    const std::int64_t wall = foldMidnight(-1) + 5;
    log.forgets = {{highKey, wall}};
    struct Case {
        std::int64_t cut;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {wall - 1, {lowKey, highKey}},
        {wall, {lowKey, highKey}},
        {wall + 1, {lowKey}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compaction::countingKeys(log.known, log, c.cut), c.keys) << c.cut;
    }
    // The smallest wall stands for a forgetting without a known time. Any cut tried lies after it,
    // so the machine counts at neither an old midnight nor today's.
    log.forgets = {{highKey, std::numeric_limits<std::int64_t>::min()}};
    for (std::int64_t cut : {foldMidnight(-400), foldMidnight(0)}) {
        EXPECT_EQ(Compaction::countingKeys(log.known, log, cut),
                  (std::vector<std::string>{lowKey}));
    }
}

TEST(CompactionCutTest, TheLogReadsForgettingsMachinesAndReach) {
    CutMacs macs;
    macs.bothWrite(-2);
    macs.bothWrite(-1);
    Database& db = macs.low.db();
    const Uuid high = *Uuid::parse(highKey);
    const Uuid gone = *Uuid::parse("44444444-4444-4444-8444-444444444444");
    const std::int64_t forgotAt = foldTime(-1, 15).time_since_epoch().count();
    writeTransaction(db, [&] {
        ActionScope::quiet(db, QuietReason::replaying, [&] {
            // Both device rows are marked as forgotten, but only the high Mac also gets
            // `machine.forget` actions below. The other has no action to date its forgetting.
            db.execute("UPDATE device SET forgottenSeq = 3 WHERE id = ?", {columnValue(high)});
            db.execute(
                "INSERT INTO device(id, name, forgottenSeq, createdAt, updatedAt) VALUES (?, "
                "'Old', 1, 'c', 'u')",
                {columnValue(gone)});
        });
        // Two forgettings of the same machine, seven milliseconds apart; the log must keep the
        // earlier.
        for (std::int64_t offset : {0, 7}) {
            db.execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, "
                "fields) VALUES (?, ?, ?, 0, 'machine.forget', 'device', ?, 'update', '{}')",
                {std::string("99999999-9999-4999-8999-999999999999"), 1 + offset, forgotAt + offset,
                 columnValue(high)});
        }
        // A machine known only by its last sequence number, with no action in the log. The key is
        // stored in lower case to show that reading brings it to upper case.
        db.execute(
            "INSERT INTO log_seq(machine, lastSeq) VALUES ('aaaaaaaa-0000-4000-8000-00000000000a', "
            "4)");
    });

    const Compaction::Log log = logOf(macs.low);
    // The dated forgetting takes the wall of its first action, and the undated one takes the
    // smallest value, which keeps that machine out at every later cut.
    EXPECT_EQ(log.forgets, (std::map<std::string, std::int64_t>{
                               {highKey, forgotAt},
                               {gone.text(), std::numeric_limits<std::int64_t>::min()},
                           }));
    EXPECT_TRUE(log.known.contains("AAAAAAAA-0000-4000-8000-00000000000A"));
    EXPECT_TRUE(log.known.contains(lowKey));
    // The first write of day -2, stamped when it ran.
    ASSERT_TRUE(log.oldest);
    EXPECT_GE(*log.oldest, foldTime(-2, 10).time_since_epoch().count());
    EXPECT_LT(*log.oldest, foldTime(-2, 10.5).time_since_epoch().count());
    EXPECT_EQ(log.names.at(highKey), "Laptop");
    // The high Mac's first action of day -1 had seen all the low Mac wrote until then.
    const auto& highItems = log.byMachine.at(highKey);
    // Finds the high Mac's action of day -1, then searches the low Mac's items from the end for
    // its last action with an earlier wall. That is the 10:00 write of the same day, so a reach
    // that stopped at day -2 would fail the comparison.
    const auto firstOfDay = std::find_if(highItems.begin(), highItems.end(), [](const auto& item) {
        return item.wall >= foldMidnight(-1);
    });
    ASSERT_NE(firstOfDay, highItems.end());
    const auto& lowItems = log.byMachine.at(lowKey);
    const auto lastLowBefore =
        std::find_if(lowItems.rbegin(), lowItems.rend(),
                     [&](const auto& item) { return item.wall < firstOfDay->wall; });
    EXPECT_EQ(firstOfDay->reach->at(lowKey), lastLowBefore->seq);
}

}  // namespace
}  // namespace quib
