#include "sync/RejoinRead.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PathSyncFixture.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/PathState.hpp"
#include "sync/PathNames.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::rejoinReadTest {
namespace {

using testing::macA;
using testing::macB;
using testing::macC;
using testing::PassDatabase;
using testing::writeUnlogged;

const std::string keyB = macB;  // this Mac
const std::string lowerB = "bbbbbbbb-0000-4000-8000-00000000000b";
const Instant now = Instant(std::chrono::milliseconds(1'800'000'000'000));

class RejoinReadTest : public ::testing::Test {
protected:
    PassDatabase p;

    void device(const std::string& id, std::optional<std::int64_t> forgottenSeq,
                std::optional<Instant> forgottenAt = std::nullopt) {
        DatabaseValue seq, at;
        if (forgottenSeq) seq = *forgottenSeq;
        if (forgottenAt) at = columnValue(*forgottenAt);
        writeUnlogged(p.db(),
                      "INSERT INTO device(id, name, createdAt, updatedAt, forgottenSeq, "
                      "forgottenAt) VALUES (?, 'Mac', ?, ?, ?, ?)",
                      {columnValue(*Uuid::parse(id)), columnValue(now), columnValue(now), seq, at});
    }
    void behind(const std::map<std::string, PathState::Behind>& marks) {
        PathState state;
        state.behind = marks;
        p.app().write([&] { writePathChecks(p.db(), true, state); });
    }
    void forgetAction(std::int64_t wall, const std::string& target) {
        p.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
            "VALUES (?, 1, ?, 0, 'machine.forget', 'device', ?, 'update', '{}')",
            {std::string(macC), wall, columnValue(*Uuid::parse(target))});
    }
    void head(std::int64_t cut, const std::string& maker, const std::string& covers) {
        p.head("00000000-1A2B-43C4-8D5E-018BCFE56800", cut, maker, covers);
    }

    std::optional<Rejoin::Read> read(const std::optional<Fetched>& fetched = std::nullopt,
                                     double skew = 0) {
        return p.app().read([&] { return Rejoin::readState(p.db(), keyB, now, fetched, skew); });
    }
    std::string refusal(const std::optional<Fetched>& fetched = std::nullopt) {
        try {
            read(fetched);
        } catch (const Rejoin::Failed& failed) {
            return failed.reason();
        }
        return "";
    }
};

TEST_F(RejoinReadTest, NothingToRejoinGivesNoReadUnlessAnOwnFileIsNotDownloaded) {
    EXPECT_EQ(read(), std::nullopt);
    PathState state;
    state.unverified = {
        {keyB + "/0000000000000000001-0000000000000000004-" + keyB + ".quibbatch", now}};
    p.app().write([&] { writePathChecks(p.db(), true, state); });
    EXPECT_EQ(refusal(), "A file of this Mac's in the folder is not downloaded yet");
}

TEST_F(RejoinReadTest, AForgottenMacsRead) {
    device(keyB, 0);
    p.actions(lowerB, 1, 3);
    p.actions(macA, 1, 2);
    p.db().execute("INSERT INTO log_seen(machine, seq) VALUES (?, 4), (?, 6), ('not a key', 2)",
                   {keyB, lowerB});
    auto r = read(std::nullopt, 2.5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reason, Rejoin::Reason::forgotten);
    EXPECT_EQ(r->chain.keys, std::vector<std::string>{keyB});
    EXPECT_EQ(r->log.size(), 5u);
    EXPECT_TRUE(std::is_sorted(r->log.begin(), r->log.end(), Rejoin::logOrder));
    // Two spellings of one key meet under the upper-case text, the row read last winning.
    EXPECT_EQ(r->seen, (std::map<std::string, std::int64_t>{{keyB, 6}, {"not a key", 2}}));
    // The chain key finds the lower-case spelling's position.
    EXPECT_EQ(r->last, (std::map<std::string, std::int64_t>{{keyB, 3}}));
    ASSERT_TRUE(r->devices.contains(keyB));
    EXPECT_EQ(r->devices.at(keyB).forgottenSeq, 0);
    EXPECT_FALSE(r->endsCount);
    EXPECT_FALSE(r->chainMode);
    EXPECT_TRUE(r->lostReach.empty());
    EXPECT_EQ(r->mine.rows.size(), 0u);
    EXPECT_FALSE(r->schema.cascade.empty());
    // The log's newest action is far older than now: the clock is now shifted by the skew.
    EXPECT_EQ(r->clock, (Rejoin::Read::Clock{now.time_since_epoch().count() + 2500, 0}));
}

TEST_F(RejoinReadTest, ChainModeStartsWhenThisMacsFoldReachedTheParting) {
    const std::string needed = "the folder is needed to bring back what this Mac folded";
    struct Case {
        const char* name;
        std::string maker;
        std::int64_t covered, from;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"covered equals from", lowerB, 5, 5, true},
        {"covered one less", keyB, 4, 5, false},
        {"made by another Mac", macA, 5, 5, false},
    };
    for (const Case& c : cases) {
        PassDatabase fresh;
        std::swap(p, fresh);
        head(1000, c.maker, "{\"" + keyB + "\":" + std::to_string(c.covered) + "}");
        behind({{keyB, {c.from, 0, {}}}});
        EXPECT_EQ(refusal(), c.starts ? needed : "") << c.name;
        auto r = read(Fetched{});
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->reason, Rejoin::Reason::behind) << c.name;
        EXPECT_EQ(r->chainMode.has_value(), c.starts) << c.name;
    }
}

TEST_F(RejoinReadTest, CountsAfterTheChainMode) {
    head(1000, keyB, "{\"" + keyB + "\":5}");
    behind({{keyB, {5, 0, {}}}});
    p.actions(macA, 1, 4);
    p.db().execute("INSERT INTO log_seen(machine, seq) VALUES (?, 9), (?, 3), (?, 2)",
                   {std::string(macA), std::string(macC), keyB});
    auto r = read(Fetched{});
    ASSERT_TRUE(r && r->chainMode);
    // Without a taken snapshot the counts are the log's: A 4, nothing of C or B.
    EXPECT_EQ(r->seen, (std::map<std::string, std::int64_t>{{macA, 4}}));
    EXPECT_EQ(r->last, (std::map<std::string, std::int64_t>{{keyB, 0}}));
}

TEST_F(RejoinReadTest, TheChainModesRefusalComesFirst) {
    head(1000, keyB, "{\"" + keyB + "\":5}");
    behind({{keyB, {5, 0, 7}}});
    EXPECT_EQ(refusal(), "the folder is needed to bring back what this Mac folded");
}

TEST_F(RejoinReadTest, EndsCount) {
    const std::string reach =
        "the folder is needed to know which of this Mac's actions the other Macs hold";
    struct Case {
        const char* name;
        std::int64_t forgottenSeq;
        std::optional<std::int64_t> forgetWall;  // a forget action in the log
        std::optional<Instant> forgottenAt;
        std::map<std::string, std::int64_t> position;
        std::optional<std::int64_t> endsCount;
    };
    const std::vector<Case> cases = {
        {"forgotten at 41", 41, 79'500, std::nullopt, {}, std::nullopt},
        {"the first own action after the forget is 80",
         Rejoin::ends,
         79'500,
         std::nullopt,
         {{lowerB, 120}},
         79},
        {"none after the forget", Rejoin::ends, 1'000'000, std::nullopt, {{keyB, 120}}, 120},
        {"no position and no snapshot", Rejoin::ends, 79'500, std::nullopt, {{macA, 5}}, 0},
        {"no forget and no forgottenAt: nothing counts as after",
         Rejoin::ends,
         std::nullopt,
         std::nullopt,
         {{keyB, 120}},
         120},
        {"forgottenAt when the log has no forget",
         Rejoin::ends,
         std::nullopt,
         Instant(std::chrono::milliseconds(49'500)),
         {{keyB, 120}},
         49},
    };
    for (const Case& c : cases) {
        PassDatabase fresh;
        std::swap(p, fresh);
        device(keyB, c.forgottenSeq, c.forgottenAt);
        p.actions(keyB, 1, 85);
        if (c.forgetWall) forgetAction(*c.forgetWall, keyB);
        if (c.endsCount) EXPECT_EQ(refusal(), reach) << c.name;
        Fetched fetched;
        fetched.position = c.position;
        auto r = read(fetched);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->endsCount, c.endsCount) << c.name;
    }
}

TEST_F(RejoinReadTest, EndsCountFromTheFoldersSnapshot) {
    device(keyB, Rejoin::ends);
    Fetched fetched;
    fetched.snapshot = Compaction::Head{};
    fetched.snapshot->covers = {{lowerB, 33}};
    auto r = read(fetched);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->endsCount, 33);
}

TEST_F(RejoinReadTest, LostReach) {
    device(macC, std::nullopt);
    writeUnlogged(p.db(), "UPDATE device SET statedBy = ? WHERE id = ?",
                  {keyB, columnValue(*Uuid::parse(macC))});
    behind({{keyB, {5, 0, {}}}, {"cccccccc-0000-4000-8000-00000000000c", {2, 0, 4}}});
    EXPECT_EQ(refusal(),
              "the folder is needed to know which of this Mac's actions the other Macs hold");
    Fetched lacking;
    lacking.position = {{macA, 9}};
    auto r = read(lacking);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lostReach, (std::map<std::string, std::int64_t>{{macC, 0}}));
    EXPECT_EQ(r->behind.size(), 2u);

    Fetched holding;
    holding.position = {{macC, 9}};
    holding.snapshot = Compaction::Head{};
    holding.snapshot->covers = {{macC, 12}};
    r = read(holding);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lostReach, (std::map<std::string, std::int64_t>{{macC, 12}}));
}

// A key the path is behind on with nothing lost is read as far as the fetched folder holds
// it, its snapshot included; without the folder nothing is read of it.
TEST_F(RejoinReadTest, PathReachOfABehindKeyWithNothingLost) {
    behind({{keyB, {5, 0, {}}}});
    auto r = read();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->pathReach.empty());

    Fetched fetched;
    fetched.position = {{keyB, 9}};
    r = read(fetched);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pathReach, (std::map<std::string, std::int64_t>{{keyB, 9}}));
    EXPECT_TRUE(r->lostReach.empty());

    fetched.snapshot = Compaction::Head{};
    fetched.snapshot->covers = {{keyB, 12}};
    r = read(fetched);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pathReach, (std::map<std::string, std::int64_t>{{keyB, 12}}));
}

// Another Mac's clock, in the log or the inbox, shows how far it had this Mac's numbers, not
// which version of them: only what the path holds counts as held.
TEST_F(RejoinReadTest, LostReachIsWhatThePathHoldsWhateverAnotherMacsClockHad) {
    struct Case {
        const char* name;
        const char* table;
        std::int64_t seenOfThisMac;
        std::int64_t onPath;
        std::int64_t reach;
    };
    const std::vector<Case> cases = {
        {"seen past the mark, in the log, none on the path", "action", 12, 0, 0},
        {"seen past the mark, held in the inbox, none on the path", "action_inbox", 12, 0, 0},
        {"seen up to just below the mark, three on the path", "action", 5, 3, 3},
        {"seen short of the mark, none on the path", "action", 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase mac;
        mac.actions(keyB, 1, 8);
        const bool inbox = std::string(c.table) == "action_inbox";
        mac.db().execute(std::string("INSERT INTO ") + c.table +
                             "(machine, seq, atWall, atCount, kind, tbl, target, op, fields, "
                             "seen" +
                             (inbox ? ", receivedAt" : "") +
                             ") VALUES (?, 1, 90000, 0, 'company.add', 'company', ?, 'insert', "
                             "'{}', ?" +
                             (inbox ? ", 'r'" : "") + ")",
                         {std::string(macA), columnValue(testing::passTarget(macA, 1)),
                          "{\"" + lowerB + "\":" + std::to_string(c.seenOfThisMac) + "}"});
        PathState state;
        state.behind = {{keyB, {6, 0, 12}}};
        mac.app().write([&] { writePathChecks(mac.db(), true, state); });
        Fetched fetched;
        if (c.onPath > 0) fetched.position = {{keyB, c.onPath}};

        const auto r =
            mac.app().read([&] { return Rejoin::readState(mac.db(), keyB, now, fetched, 0); });

        ASSERT_TRUE(r);
        EXPECT_EQ(r->lostReach, (std::map<std::string, std::int64_t>{{keyB, c.reach}}));
    }
}

// A path made anew holds this Mac's 1..8, all of them sent after its copy was put back;
// another Mac had seen 7 of its first version. Where that Mac's clock shows own actions
// written again after it, the others keep the key only below them. The clock counts where
// the rejoin finds it: in the log, or only on the path, as when this Mac held that Mac's
// actions back and then refused them because it forgot that Mac.
TEST_F(RejoinReadTest, LostReachStopsBelowOwnActionsWrittenAgainAfterAnotherMacSawThem) {
    struct Case {
        const char* name;
        bool onPath;
        std::int64_t seenAtWall;
        std::int64_t reach;
    };
    const std::vector<Case> cases = {
        {"seen before 6 and 7 were stamped", false, 5500, 5},
        {"seen after all it names was stamped", false, 90000, 8},
        {"seen before 6 and 7 were stamped, by an action only the path holds", true, 5500, 5},
        {"seen after all it names was stamped, by an action only the path holds", true, 90000, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase mac;
        mac.actions(keyB, 1, 8);
        Fetched fetched;
        fetched.position = {{keyB, 8}};
        if (c.onPath) {
            std::vector<ActionSync::Wire> wires{
                ActionSync::Wire(ActionSync::Wire::Values{.machine = macA,
                                                          .seq = 1,
                                                          .atWall = c.seenAtWall,
                                                          .kind = "company.add",
                                                          .table = "company",
                                                          .target = testing::passTarget(macA, 1),
                                                          .op = "insert",
                                                          .fields = "{}",
                                                          .seen = ActionSync::SeenMap{{lowerB, 7}},
                                                          .groupEnd = true})};
            fetched.batches.push_back(FetchedBatch{.name = Batch::name(1, 1, macA),
                                                   .key = macA,
                                                   .batch = Batch(macA, macA, std::move(wires))});
        } else {
            mac.db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields, "
                "seen) VALUES (?, 1, ?, 0, 'company.add', 'company', ?, 'insert', '{}', ?)",
                {std::string(macA), c.seenAtWall, columnValue(testing::passTarget(macA, 1)),
                 "{\"" + lowerB + "\":7}"});
        }
        PathState state;
        state.behind = {{keyB, {6, 0, 7}}};
        mac.app().write([&] { writePathChecks(mac.db(), true, state); });

        const auto r =
            mac.app().read([&] { return Rejoin::readState(mac.db(), keyB, now, fetched, 0); });

        ASSERT_TRUE(r);
        EXPECT_EQ(r->lostReach, (std::map<std::string, std::int64_t>{{keyB, c.reach}}));
    }
}

TEST_F(RejoinReadTest, ABehindMarkWithoutLostNeedsNoFolder) {
    behind({{keyB, {5, 0, {}}}});
    auto r = read();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->lostReach.empty());
}

// The same action as PassDatabase::action writes, as the folder holds it.
ActionSync::Wire folderWire(const std::string& machine, std::int64_t seq) {
    return ActionSync::Wire(ActionSync::Wire::Values{.machine = machine,
                                                     .seq = seq,
                                                     .atWall = seq * 1000,
                                                     .atCount = 0,
                                                     .kind = "company.add",
                                                     .table = "company",
                                                     .target = testing::passTarget(machine, seq),
                                                     .op = "insert",
                                                     .fields = "{}",
                                                     .groupEnd = true});
}

FetchedBatch folderBatch(const std::string& key, std::int64_t first, std::int64_t last) {
    std::vector<ActionSync::Wire> wires;
    for (std::int64_t seq = first; seq <= last; ++seq) wires.push_back(folderWire(key, seq));
    return FetchedBatch{.name = Batch::name(first, last, key),
                        .key = key,
                        .batch = Batch(key, key, std::move(wires))};
}

// This Mac's log was put back to a copy at 5 and lost the rest; the path, made anew since,
// holds its 6..8 as it sent them after the copy; another Mac had seen 7 of the first version,
// at 7500. Where the path's own versions were stamped after that Mac saw their numbers, that
// Mac holds others: the key stays only below them.
// The ids of a read's own tail, and those of `key`'s `first`..`last`, to compare with them.
std::vector<std::string> tailIds(const std::vector<LoggedAction>& tail) {
    std::vector<std::string> ids;
    for (const LoggedAction& action : tail) ids.push_back(action.id());
    return ids;
}

std::vector<std::string> seqIds(const std::string& key, std::int64_t first, std::int64_t last) {
    std::vector<std::string> ids;
    for (std::int64_t seq = first; seq <= last; ++seq) {
        ids.push_back(key + ":" + std::to_string(seq));
    }
    return ids;
}

TEST_F(RejoinReadTest, LostReachStopsBelowThePathsOwnVersionsWrittenAfterAnotherMacSawThem) {
    struct Case {
        const char* name;
        std::int64_t pathWall;  // added to seq × 1000 for the path's 6..8
        std::int64_t reach;
    };
    const std::vector<Case> cases = {
        {"the path's versions stamped before the other Mac saw them", 0, 8},
        {"the path's versions stamped after the other Mac saw them", 10'000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase mac;
        mac.actions(keyB, 1, 5);
        mac.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields, "
            "seen) VALUES (?, 1, 7500, 0, 'company.add', 'company', ?, 'insert', '{}', ?)",
            {std::string(macA), columnValue(testing::passTarget(macA, 1)),
             "{\"" + lowerB + "\":7}"});
        Fetched fetched;
        fetched.position = {{keyB, 8}};
        FetchedBatch own = folderBatch(keyB, 6, 8);
        for (ActionSync::Wire& wire : own.batch.wires) wire.atWall += c.pathWall;
        fetched.batches.push_back(std::move(own));
        PathState state;
        state.behind = {{keyB, {6, 8, 7}}};
        mac.app().write([&] { writePathChecks(mac.db(), true, state); });

        const auto r =
            mac.app().read([&] { return Rejoin::readState(mac.db(), keyB, now, fetched, 0); });

        ASSERT_TRUE(r);
        EXPECT_EQ(r->lostReach, (std::map<std::string, std::int64_t>{{keyB, c.reach}}));
    }
}

// Without a chain mode, the folder's actions of this Mac's behind key from the mark's
// start on come with the read, to be written back: not those the log holds below the
// mark, not those a snapshot covers (the folder's, or the log's own fold short of the
// mark, whose actions left the log), not another Mac's, each once.
TEST_F(RejoinReadTest, TheOwnTailOfABehindKeyComesFromTheFolder) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> folderCover;
        std::int64_t foldedTo;  // of this Mac's 1..8, the log's own fold took these out
        std::int64_t first;     // of the seqs expected, up to 12
    };
    const std::vector<Case> cases = {
        {"no snapshot on the folder", std::nullopt, 0, 6},
        {"a folder snapshot covering 10", 10, 0, 11},
        {"this Mac's own fold covering 4, not on the folder", std::nullopt, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase fresh;
        std::swap(p, fresh);
        p.actions(keyB, c.foldedTo + 1, 8);
        if (c.foldedTo > 0) {
            head(1000, keyB, "{\"" + keyB + "\":" + std::to_string(c.foldedTo) + "}");
        }
        behind({{keyB, {6, 0, {}}}});
        Fetched fetched;
        fetched.batches = {folderBatch(macA, 1, 3), folderBatch(keyB, 3, 10),
                           folderBatch(keyB, 10, 12)};
        if (c.folderCover) {
            fetched.snapshot = Compaction::Head{};
            fetched.snapshot->covers = {{lowerB, *c.folderCover}};
        }
        const auto r = read(fetched);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->chainMode);
        EXPECT_EQ(tailIds(r->ownTail), seqIds(keyB, c.first, 12));
        // Without the folder there is nothing to write back, and no refusal for it.
        const auto alone = read();
        ASSERT_TRUE(alone);
        EXPECT_TRUE(alone->ownTail.empty());
    }
}

// This Mac's log was put back to a copy at 5 and written on: its 6..8 are second versions,
// and a claim at 9 of the first ones lost its batch. The pass that marked the key behind from
// 9 could not read its chain past a claim it found emptied, so it never compared the folder's
// 6..8, the first versions the other Macs hold. The rejoin reads them: the key parts from the
// log at the first number they tell otherwise, not below what a snapshot covers, and those
// versions come back into the log (the log's own go again under the new key).
TEST_F(RejoinReadTest, ABehindMarkFallsToWhereTheFoldersOwnBatchesTellOtherActions) {
    struct Case {
        const char* name;
        std::int64_t pathWall;  // added to the wall of the folder's 6..8
        std::optional<std::int64_t> folderCover;
        std::int64_t from;
    };
    const std::vector<Case> cases = {
        {"the folder's batches agree with the log", 0, std::nullopt, 9},
        {"the folder's 6..8 are other actions", -500, std::nullopt, 6},
        {"a folder snapshot covers 7 of them", -500, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase fresh;
        std::swap(p, fresh);
        p.actions(keyB, 1, 8);
        behind({{keyB, {9, 0, 9}}});
        Fetched fetched;
        fetched.position = {{keyB, 8}};
        FetchedBatch later = folderBatch(keyB, 6, 8);
        for (ActionSync::Wire& wire : later.batch.wires) wire.atWall += c.pathWall;
        fetched.batches = {folderBatch(keyB, 1, 5), std::move(later)};
        if (c.folderCover) {
            fetched.snapshot = Compaction::Head{};
            fetched.snapshot->covers = {{keyB, *c.folderCover}};
        }

        const auto r = read(fetched);

        ASSERT_TRUE(r);
        EXPECT_EQ(r->behind.at(keyB).from, c.from);
        EXPECT_EQ(r->lostReach, (std::map<std::string, std::int64_t>{{keyB, 8}}));
        EXPECT_EQ(tailIds(r->ownTail), seqIds(keyB, c.from, 8));
        for (const LoggedAction& action : r->ownTail) {
            EXPECT_EQ(action.atWall, action.seq * 1000 + c.pathWall);
        }
    }
}

// The path holds this Mac's 6..8 from where its log parts; one of them had seen C's 5. The
// path's reach stops below that version only when C is forgotten past 5 and neither the path
// nor the log holds C's 5: then no Mac can ever send it.
TEST_F(RejoinReadTest, PathReachStopsBelowAVersionThatWaitsForAForgottenMacsNumberNoOneHolds) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> forgottenSeq;  // of C; none: C not forgotten
        std::int64_t logHolds;                     // of C
        std::int64_t pathHolds;                    // of C
        std::int64_t waiting;                      // the version that had seen C's 5
        std::optional<std::int64_t> unmet;
        std::int64_t reach;
    };
    const std::vector<Case> cases = {
        {"forgotten at the open end, its 5 nowhere", Rejoin::ends, 3, 0, 7, 7, 6},
        {"the first version past the parting waits", Rejoin::ends, 3, 0, 6, 6, 5},
        {"forgotten at 3, so 5 is not waited for", 3, 3, 0, 7, std::nullopt, 8},
        {"not forgotten: its 5 may still come", std::nullopt, 3, 0, 7, std::nullopt, 8},
        {"the log holds its 5", Rejoin::ends, 5, 0, 7, std::nullopt, 8},
        {"the path holds its 5", Rejoin::ends, 3, 5, 7, std::nullopt, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase fresh;
        std::swap(p, fresh);
        p.actions(keyB, 1, 5);
        p.actions(macC, 1, c.logHolds);
        device(macC, c.forgottenSeq);
        behind({{keyB, {6, 8, {}}}});
        Fetched fetched;
        fetched.position = {{keyB, 8}};
        if (c.pathHolds > 0) fetched.position[macC] = c.pathHolds;
        FetchedBatch own = folderBatch(keyB, 6, 8);
        for (ActionSync::Wire& wire : own.batch.wires) {
            if (wire.seq == c.waiting) wire.seen = ActionSync::SeenMap{{macC, 5}};
        }
        fetched.batches.push_back(std::move(own));

        const auto r = read(fetched);

        ASSERT_TRUE(r);
        EXPECT_EQ(r->pathReach, (std::map<std::string, std::int64_t>{{keyB, c.reach}}));
        if (c.unmet) {
            EXPECT_EQ(r->pathUnmet, (std::map<std::string, std::int64_t>{{keyB, *c.unmet}}));
        } else {
            EXPECT_TRUE(r->pathUnmet.empty());
        }
        // The tail still holds every version: the plan sends the waiting ones again.
        EXPECT_EQ(r->ownTail.size(), 3u);
    }
}

// This Mac's log was put back to a copy holding 1..8 of its key, and the path holds 1..5 of
// it. The path also lists a batch of the key further on, read by another Mac and held there:
// when nothing on the path fills the numbers between, none ever comes, and the path's reach
// stops below that batch, so that the forget names a seq and that Mac drops it rather than
// holding it for good. A batch that follows on, or a gap some listed file (readable or not) or
// a claim's batch still to come fills, cuts nothing; neither does another Mac's batch.
TEST_F(RejoinReadTest, PathReachStopsBelowABatchListedPastAGapNoFileFills) {
    using Ranges = std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>>;
    struct Case {
        const char* name;
        Ranges listed;
        Ranges claimed;  // a claim names the batch, not listed
        std::optional<std::int64_t> unmet;
    };
    const std::vector<Case> cases = {
        {"a batch past a gap no file fills", {{keyB, {12, 12}}}, {}, 12},
        {"the first of two past the gap", {{keyB, {14, 15}}, {keyB, {12, 13}}}, {}, 12},
        {"a claim past the gap, then the batch", {{keyB, {12, 12}}}, {{keyB, {10, 10}}}, 12},
        {"a gap filled by a batch not read", {{keyB, {9, 11}}, {keyB, {12, 12}}}, {},
         std::nullopt},
        {"a gap whose claim's batch may still come", {{keyB, {12, 12}}}, {{keyB, {9, 11}}},
         std::nullopt},
        {"a batch that follows the log on", {{keyB, {9, 12}}}, {}, std::nullopt},
        {"a batch within what the log holds", {{keyB, {6, 8}}}, {}, std::nullopt},
        {"another Mac's batch further on", {{macA, {12, 12}}}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase fresh;
        std::swap(p, fresh);
        p.actions(keyB, 1, 8);
        behind({{keyB, {9, 5, {}}}});
        Fetched fetched;
        fetched.position = {{keyB, 5}};
        fetched.batches.push_back(folderBatch(keyB, 1, 5));
        std::set<std::string>& listed = fetched.chain.editListed();
        listed.insert(keyB + "/" + Batch::name(1, 5, keyB));
        for (const auto& [key, range] : c.listed) {
            listed.insert(key + "/" + Batch::name(range.first, range.second, key));
        }
        for (const auto& [key, range] : c.claimed) {
            fetched.chain.editClaims()[claimCacheKey(key, range.first)] =
                Batch::name(range.first, range.second, key);
        }

        const auto r = read(fetched);

        ASSERT_TRUE(r);
        EXPECT_EQ(r->pathReach, (std::map<std::string, std::int64_t>{{keyB, 5}}));
        if (c.unmet) {
            EXPECT_EQ(r->pathUnmet, (std::map<std::string, std::int64_t>{{keyB, *c.unmet}}));
        } else {
            EXPECT_TRUE(r->pathUnmet.empty());
        }
    }
}

// A forgotten Mac the path is not behind on takes its later actions from nowhere but its
// own log.
TEST_F(RejoinReadTest, AKeyThePathIsNotBehindOnHasNoTail) {
    device(keyB, 4);
    p.actions(keyB, 1, 8);
    Fetched fetched;
    fetched.batches = {folderBatch(keyB, 1, 12)};
    const auto r = read(fetched);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reason, Rejoin::Reason::forgotten);
    EXPECT_TRUE(r->ownTail.empty());
}

TEST(RejoinReadPositive, KeepsEntriesAboveZero) {
    EXPECT_EQ(Rejoin::positiveOnly({{"a", 1}, {"b", 0}, {"c", -3}, {"d", 9}}),
              (std::map<std::string, std::int64_t>{{"a", 1}, {"d", 9}}));
}

}  // namespace
}  // namespace quib::rejoinReadTest
