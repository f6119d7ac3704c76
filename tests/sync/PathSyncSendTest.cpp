/*
 * Runs the sending half of a sync pass against small logs and checks which batches reach a path,
 * and what the pass then remembers about them. The early tests call PathSync::sendNewBatches
 * directly with a prepared position, claims, listing and snapshot cover. The next ones cover the
 * re-send loop and the building of those inputs from a fetch, then whole passes or their
 * resendStep and sendStep in that order. Fake paths record what they accept and can throw from a
 * hook, so a test sees both the files sent and the effect of a failure on state, outcome and
 * behind. The last tests go through real files in a shared folder and check the handing over of
 * fetched wires.
 */
#include "sync/PathSyncSend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "FolderFixture.hpp"
#include "PassPathFake.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "sync/Fetched.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathError.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncOwnFiles.hpp"
#include "sync/PathSyncPass.hpp"
#include "sync/PathSyncResend.hpp"

namespace quib::pathSyncSendTest {
namespace {

using testing::macA;
using testing::macB;
using testing::macC;
using testing::snapA;

// Stands as the bound of a key in Keys::own, so high that no seq used in these tests reaches it.
constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

Instant at(std::int64_t ms) {
    return Instant(std::chrono::milliseconds(ms));
}
// The moment given to the send step as its time. SendingPass stores it as the last send time and
// runs one hour later, so a send time that moved can be told from one that stayed.
const Instant morning = at(1'773'129'600'000);

// A path that records what it is sent; a test's hook may fail a send.
class SendPath : public ActionPath {
public:
    // Runs before the batch is recorded, so a batch whose send throws does not show in sent or
    // ranges(). While it is empty, each send succeeds.
    std::function<void(const Batch&)> sendFails;
    std::vector<Batch> sent;
    bool whole = false;

    PathIdentity identify(const std::optional<std::string>&, const std::vector<std::string>&,
                          const std::optional<std::string>&) override {
        return {};
    }
    Seqs position() override {
        // Marks the test as failed but lets it run on. The step has to work from the position in
        // SendInputs, which the tests set by hand.
        ADD_FAILURE() << "the send step does not ask the position";
        return {};
    }
    Fetched fetch(const Seqs&) override { return {}; }
    OwnListing::Shared own(const std::set<std::string>&, const Stamps&, const StampsMark&,
                           const std::set<std::string>&) override {
        return std::make_shared<const OwnListing>();
    }
    PathState::Stamp send(const Batch& batch) override {
        if (sendFails) sendFails(batch);
        sent.push_back(batch);
        // The stamp is made up from the record: size is the number of wires, not of bytes, and
        // modified is the place among the accepted sends. The third accepted batch, holding one
        // action, gets size 1 and modified 3, so a test can foretell each stamp.
        return PathState::Stamp{.size = std::int64_t(batch.wires.size()),
                                .modified = double(sent.size())};
    }
    void setAside(const std::string&, const std::string&) override {}
    std::int64_t prune(const Compaction::Head&, const Seqs&,
                       const std::set<std::string>&) override {
        return 0;
    }
    bool recordsAreWhole() const override { return whole; }

    // The first and last seq of each accepted batch, in the order of sending, for comparing with a
    // Ranges literal.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges() const {
        std::vector<std::pair<std::int64_t, std::int64_t>> result;
        for (const Batch& batch : sent) result.emplace_back(batch.first, batch.last);
        return result;
    }
};

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A log that joined the path already, so that a pass sends rather than joins.
void markJoined(testing::PassDatabase& log) {
    log.db().execute("INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01T00:00:00.000Z')");
}

// One joined Mac (key A) whose log the send step reads.
class SendStep : public ::testing::Test {
protected:
    SendStep() {
        markJoined(log_);
        // Key A alone is in the chain, current and own. A test that wants another key sent adds it
        // to chain and own; it goes into current as well when a clash on it should mark this Mac
        // behind.
        keys_.chain = {macA};
        keys_.current = {macA};
        keys_.own = {{macA, unlimited}};
    }

    // An action whose wire takes about `bytes` of a batch.
    void bigAction(const std::string& machine, std::int64_t seq, std::size_t bytes) {
        // The weight sits in the name inside the JSON fields. The quotes, the braces and the other
        // columns come on top, so a wire is somewhat larger than `bytes`.
        log_.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
            "VALUES (?, ?, ?, 0, 'company.add', 'company', ?, 'insert', ?)",
            {machine, seq, seq * 1000, columnValue(testing::passTarget(machine, seq)),
             R"({"name":")" + std::string(bytes, 'x') + R"("})"});
    }

    // Runs the step on the fixture's members, so a second call goes on from the state, outcome and
    // behind the first one left. The result is the text of a failure that kept a key out of reach,
    // or nullopt when there was none.
    std::optional<std::string> send() {
        return PathSync::sendNewBatches(state_, outcome_, behind_, keys_, inputs_, log_.app(),
                                        path_, macA, morning);
    }

    // The form under which a batch appears in ownChecked and in the chain's listing. The writer is
    // separate from the key, since a Mac can write a batch of one key under the name of another.
    static std::string fileId(const std::string& key, std::int64_t first, std::int64_t last,
                              const std::string& writer) {
        return key + "/" + Batch::name(first, last, writer);
    }
    // A claim's id is made from the key and the first seq alone; the last seq and the writer stand
    // in the batch name the claim maps to. The optional is dereferenced unchecked, so the key has
    // to be one claimId accepts.
    static std::string claimOf(const std::string& key, std::int64_t seq) {
        return *PathChain::claimId(key, claimName(seq));
    }

    testing::PassDatabase log_;
    PathSync::Keys keys_;
    PathState state_;
    PathSync::Outcome outcome_;
    PathSync::BehindMap behind_;
    PathSync::SendInputs inputs_;
    SendPath path_;
};

TEST_F(SendStep, NothingToSendChangesNothing) {
    log_.actions(macA, 1, 3);
    // The position equals the last seq in the log, so nothing is pending. Comparing state and
    // outcome with fresh ones below also catches a stray stamp or count.
    inputs_.position = {{macA, 3}};

    EXPECT_EQ(send(), std::nullopt);

    EXPECT_TRUE(path_.sent.empty());
    EXPECT_EQ(state_, PathState());
    EXPECT_EQ(outcome_, PathSync::Outcome());
    EXPECT_TRUE(behind_.empty());
}

TEST_F(SendStep, ActionsBeyondOneBatchGoInBatchesUnderTheSizeLimit) {
    // Two of these fit under the limit, three do not.
    for (std::int64_t seq = 1; seq <= 5; ++seq) bigAction(macA, seq, 350'000);
    // The path holds another Mac's actions only.
    inputs_.position = {{macB, 9}};

    EXPECT_EQ(send(), std::nullopt);

    // Actions 1 and 2 carry about 700,000 bytes together; a third would bring the batch to about
    // 1,050,000 and over the limit, so 3 opens the next one. The fifth is left alone in a short
    // last batch.
    EXPECT_EQ(path_.ranges(), (Ranges{{1, 2}, {3, 4}, {5, 5}}));
    for (const Batch& batch : path_.sent) {
        EXPECT_LT(std::int64_t(batch.encoded().size()), Batch::maxBytes);
        EXPECT_EQ(batch.writer, macA);
    }
    EXPECT_EQ(outcome_.files, 3);
    EXPECT_EQ(outcome_.sent, 5);
    EXPECT_EQ(state_.ownChecked,
              (std::map<std::string, PathState::Stamp>{
                  {fileId(macA, 1, 2, macA), PathState::Stamp{.size = 2, .modified = 1}},
                  {fileId(macA, 3, 4, macA), PathState::Stamp{.size = 2, .modified = 2}},
                  {fileId(macA, 5, 5, macA), PathState::Stamp{.size = 1, .modified = 3}}}));
}

TEST_F(SendStep, ALongLogGoesInTheBatchesOneCutOfAllItsActionsGives) {
    // Far more actions than a send reads at once, with group ends only now and then, so that
    // cuts fall both at a group's end and at the size limit.
    for (std::int64_t seq = 1; seq <= 30'000; ++seq) {
        // The name's length runs from 0 to 288 characters with seq % 97, so the batches do not all
        // hold the same number of actions. Each thousandth action ends the group.
        log_.db().execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields, groupEnd) VALUES (?, ?, ?, 0, 'company.add', 'g', 'company', ?, 'insert', "
            "?, ?)",
            {macA, seq, seq * 1000, columnValue(testing::passTarget(macA, seq)),
             R"({"name":")" + std::string(std::size_t(seq % 97) * 3, 'x') + R"("})",
             std::int64_t(seq % 1000 == 0)});
    }
    inputs_.position = {{macB, 9}};
    const std::vector<ActionSync::Wire> all = ActionSync::outgoing(log_.db(), {}, std::nullopt);
    // The expected result: all actions read at once and cut in one go, with the budget worked out
    // from the first wire. The step reads the log in portions, and where a portion ends must not
    // show in the batches.
    const std::vector<Batch> whole =
        Batch::cut(all, macA, macA, PathSync::batchBudget(macA, {all.front()}, false));
    // Guards the comparison below: with a single batch or two, a step that cut at its reading
    // portions might agree by chance.
    ASSERT_GT(whole.size(), 4u);

    EXPECT_EQ(send(), std::nullopt);

    EXPECT_EQ(path_.sent, whole);
    EXPECT_EQ(outcome_.sent, 30'000);
}

TEST_F(SendStep, APositionSpelledInLowerCaseKeepsWhatThePathHoldsFromGoingAgain) {
    log_.actions(macA, 1, 4);
    std::string lower = macA;
    // Changes the letters of the key and leaves digits and hyphens as they are. If the step
    // compared keys by exact spelling, it would find no position for A and send 1 to 4 instead of
    // 3 to 4.
    for (char& c : lower) c = char(std::tolower(c));
    inputs_.position = {{lower, 2}};

    send();

    EXPECT_EQ(path_.ranges(), (Ranges{{3, 4}}));
}

TEST_F(SendStep, AClaimForTheNextRangeIsReusedWithItsWriterAndRange) {
    // An earlier pass of this Mac, writing as a device it stated, claimed 1 to 3 and stopped.
    keys_.chain.insert(macC);
    log_.actions(macA, 1, 5);
    inputs_.chain.editClaims() = {{claimOf(macA, 1), Batch::name(1, 3, macC)}};

    send();

    // The claim fixes the first batch at 1 to 3 with C as writer, though all five small actions
    // would fit in one batch. What follows, 4 to 5, is new and goes under A. The assertion comes
    // first because the lines below index both batches.
    ASSERT_EQ(path_.ranges(), (Ranges{{1, 3}, {4, 5}}));
    EXPECT_EQ(path_.sent[0].writer, macC);
    EXPECT_EQ(path_.sent[1].writer, macA);
    EXPECT_TRUE(state_.ownChecked.contains(fileId(macA, 1, 3, macC)));
}

TEST_F(SendStep, AClaimedBatchThisMacConfirmedAndThePathListsIsNotSentAgain) {
    // The path holds nothing below 4 (the snapshot that covered 1 to 3 is not on it), so
    // its position never counts the batch 4 to 9 this Mac claimed and wrote there.
    const std::string claimed = fileId(macA, 4, 9, macA);
    // "confirmed" puts a stamp for the claimed batch in ownChecked, "listed" puts its file in the
    // path's listing. It takes both to leave 4 to 9 out; with one missing the batch goes again
    // with the range its claim names.
    struct Case {
        const char* name;
        bool confirmed;
        bool listed;
        Ranges sent;
    };
    const std::vector<Case> cases = {
        {"confirmed and listed", true, true, {{10, 12}}},
        // The batch is gone from the path: the claim is all that is left of it.
        {"confirmed, no longer listed", true, false, {{4, 9}, {10, 12}}},
        // An earlier pass wrote it and failed before it kept the stamp.
        {"listed, never confirmed", false, true, {{4, 9}, {10, 12}}},
    };
    for (const Case& c : cases) {
        // Log, state, inputs and path are made anew for each case, so a stamp or a sent batch of
        // one case can't decide the next. Only the fixture's keys are shared.
        testing::PassDatabase log;
        markJoined(log);
        log.actions(macA, 4, 12);
        PathState state;
        // SendPath would give a repeated send of 4 to 9 the modified value 1, so finding 100
        // afterwards proves that the old stamp was not replaced.
        const PathState::Stamp stamp{.size = 6, .modified = 100};
        if (c.confirmed) state.ownChecked[claimed] = stamp;
        PathSync::Outcome outcome;
        PathSync::BehindMap behind;
        PathSync::SendInputs inputs;
        inputs.chain.editClaims() = {{claimOf(macA, 4), Batch::name(4, 9, macA)}};
        if (c.listed) inputs.chain.editListed() = {claimed};
        SendPath path;

        PathSync::sendNewBatches(state, outcome, behind, keys_, inputs, log.app(), path, macA,
                                 morning);

        EXPECT_EQ(path.ranges(), c.sent) << c.name;
        // A batch left out because the path has it does not count as a file of this pass: one file
        // in the first case, two in the others.
        EXPECT_EQ(outcome.files, std::int64_t(c.sent.size())) << c.name;
        if (c.confirmed && c.listed) {
            // The stamp the earlier pass kept stands.
            EXPECT_EQ(state.ownChecked.at(claimed), stamp) << c.name;
        }
    }
}

TEST_F(SendStep, ABatchOfThisMacsThatRunsPastWhereItsLogNowStartsIsNotSentAgain) {
    // This Mac placed 10 to 20 under the claim at 10, then folded its log up to 14. The path
    // counts nothing of its key (the snapshot on it stops at 5), so 15 on look lacking.
    const std::string placed = fileId(macA, 10, 20, macA);
    // The batch 10 to 20 starts below the log's first action, 15. When it is confirmed and listed,
    // its end still covers 15 to 20 and just 21 and 22 are left. Otherwise the claim at 10 can't
    // be filled from this log, as 10 to 14 are gone from it, and 15 to 22 go as one new batch.
    struct Case {
        const char* name;
        bool confirmed;
        bool listed;
        Ranges sent;
    };
    const std::vector<Case> cases = {
        {"confirmed and listed", true, true, {{21, 22}}},
        // Nothing says the batch on the path is this Mac's: the rest goes again under a claim
        // of its own, which the path's readers follow.
        {"listed, never confirmed", false, true, {{15, 22}}},
        {"confirmed, no longer listed", true, false, {{15, 22}}},
    };
    for (const Case& c : cases) {
        testing::PassDatabase log;
        markJoined(log);
        log.actions(macA, 15, 22);
        PathState state;
        // An empty stamp is enough here: what these cases turn on is that the id is present in
        // ownChecked.
        if (c.confirmed) state.ownChecked[placed] = {};
        PathSync::Outcome outcome;
        PathSync::BehindMap behind;
        PathSync::SendInputs inputs;
        // The position and the snapshot agree on 5, so neither accounts for the gap from 6 to 14.
        // The step has to find the placed batch through its claim and the listing.
        inputs.position = {{macA, 5}};
        inputs.snapshotCovers = std::map<std::string, std::int64_t>{{macA, 5}};
        inputs.chain.editClaims() = {{claimOf(macA, 10), Batch::name(10, 20, macA)}};
        if (c.listed) inputs.chain.editListed() = {placed};
        SendPath path;

        PathSync::sendNewBatches(state, outcome, behind, keys_, inputs, log.app(), path, macA,
                                 morning);

        EXPECT_EQ(path.ranges(), c.sent) << c.name;
    }
}

TEST_F(SendStep, ABatchOfThisMacsMovedAsideBelowOneThePathListsIsSentAgainFromTheLog) {
    // This Mac placed 1 to 3 and 4 to 9; 1 to 3 went aside with its claim since, by hand or
    // by a rejoin's word. Its log holds all nine actions, and no other Mac could get the
    // first three but from it.
    const std::string above = fileId(macA, 4, 9, macA);
    // In each case ownChecked holds a stamp for 4 to 9 and the position is empty, so 1 is the
    // first seq that looks lacking. The listing then decides: with 4 to 9 listed and nothing below
    // it, 1 to 3 go out alone; a listed batch such as C's 2 to 3 is enough to hold them back.
    struct Case {
        const char* name;
        std::set<std::string> listed;
        Ranges sent;
        // Has a default so that just the case about a damaged snapshot needs to name it.
        bool snapshotDamaged = false;
    };
    const std::vector<Case> cases = {
        {"nothing of this Mac's listed below it", {above}, {{1, 3}}},
        // A snapshot on the path that does not read may stand for them.
        {"nothing listed below it, a damaged snapshot", {above}, {}, true},
        // Still there, though the position does not count it (not downloaded, say).
        {"its batch still listed below it", {fileId(macA, 1, 3, macA), above}, {}},
        {"another writer's batch of its numbers listed below it",
         {fileId(macA, 2, 3, macC), above},
         {}},
        // Nothing shows the batch above on the path: it goes again under its claim.
        {"the batch above no longer listed", {}, {{4, 9}}},
    };
    for (const Case& c : cases) {
        testing::PassDatabase log;
        markJoined(log);
        log.actions(macA, 1, 9);
        PathState state;
        state.ownChecked[above] = PathState::Stamp{.size = 6, .modified = 100};
        PathSync::Outcome outcome;
        PathSync::BehindMap behind;
        PathSync::SendInputs inputs;
        // Only the claim at 4 is left. The one at 1 went aside with its batch, so nothing on the
        // path reserves 1 to 3.
        inputs.chain.editClaims() = {{claimOf(macA, 4), Batch::name(4, 9, macA)}};
        inputs.chain.editListed() = c.listed;
        inputs.snapshotDamaged = c.snapshotDamaged;
        SendPath path;

        PathSync::sendNewBatches(state, outcome, behind, keys_, inputs, log.app(), path, macA,
                                 morning);

        EXPECT_EQ(path.ranges(), c.sent) << c.name;
        // Filling or leaving the gap must not mark the key as behind, in contrast to a clash on a
        // current key.
        EXPECT_TRUE(behind.empty()) << c.name;
    }
}

TEST_F(SendStep, WhatLiesBelowAClaimDecidesWhatIsSent) {
    const std::string claimed = Batch::name(101, 110, macA);
    // The position is 89, so 90 to 100 lie between it and the claim at 101. The listing stays
    // empty, so the claimed batch 101 to 110 goes again in each case, and what varies is whether
    // 90 to 100 go before it.
    struct Case {
        const char* name;
        bool confirmed;
        // No value means no snapshot was read from the path, while an empty map means a snapshot
        // that covers nothing of this key. The two lead to different results for a confirmed
        // batch, so they must not be merged.
        std::optional<std::map<std::string, std::int64_t>> covers;
        bool snapshotDamaged;
        Ranges sent;
    };
    const std::vector<Case> cases = {
        // This Mac's batch from 101 is on the path, so 90 to 100 are there too.
        {"confirmed, no snapshot", true, std::nullopt, false, {{101, 110}}},
        // The snapshot stops at 80: nothing says 90 to 100 are held.
        {"confirmed, snapshot covers 80",
         true,
         std::map<std::string, std::int64_t>{{macA, 80}},
         false,
         {{90, 100}, {101, 110}}},
        {"confirmed, snapshot without the key",
         true,
         std::map<std::string, std::int64_t>{},
         false,
         {{90, 100}, {101, 110}}},
        // Nothing says 90 to 100 are there, and the claim still reserves 101 on: the send
        // stops below it and fills it under its own name.
        {"not confirmed", false, std::nullopt, false, {{90, 100}, {101, 110}}},
        {"not confirmed, a damaged snapshot", false, std::nullopt, true, {{101, 110}}},
    };
    for (const Case& c : cases) {
        testing::PassDatabase log;
        markJoined(log);
        log.actions(macA, 1, 110);
        PathState state;
        if (c.confirmed) state.ownChecked[macA + std::string("/") + claimed] = {};
        PathSync::Outcome outcome;
        PathSync::BehindMap behind;
        PathSync::SendInputs inputs;
        // The log holds 1 to 110, but 1 to 89 count as held by the path and are not sent in any
        // case.
        inputs.position = {{macA, 89}};
        inputs.chain.editClaims() = {{claimOf(macA, 101), claimed}};
        inputs.snapshotCovers = c.covers;
        inputs.snapshotDamaged = c.snapshotDamaged;
        SendPath path;

        PathSync::sendNewBatches(state, outcome, behind, keys_, inputs, log.app(), path, macA,
                                 morning);

        EXPECT_EQ(path.ranges(), c.sent) << c.name;
        std::int64_t actions = 0;
        // Both ends of a range count: 90 to 100 is 11 actions and 101 to 110 is 10, so a case that
        // sends both expects 21.
        for (const auto& [first, last] : c.sent) actions += last - first + 1;
        EXPECT_EQ(outcome.sent, actions) << c.name;
    }
}

TEST_F(SendStep, AnUnreadableClaimFileAheadStopsTheKey) {
    log_.actions(macA, 1, 10);
    log_.actions(macB, 1, 2);
    keys_.chain.insert(macB);
    keys_.own[macB] = unlimited;
    // The position is 3, so A's first pending seq is 4 and its next readable claim is at 8. An
    // unreadable claim at 4 or 6 may reserve seqs the step is about to use, and it can't tell how
    // many, so it sends nothing for A. One at 2 or 9 lies outside that stretch.
    struct Case {
        const char* name;
        // First seqs of the claim files of A that could not be read.
        std::set<std::int64_t> starts;
        bool sendsA;
    };
    // The next readable claim of A starts at 8.
    const std::vector<Case> cases = {
        {"at the first pending seq", {4}, false},
        {"between it and the next claim", {6}, false},
        {"beyond the next claim", {9}, true},
        {"below the first pending seq", {2}, true},
    };
    for (const Case& c : cases) {
        SendPath path;
        PathState state;
        PathSync::Outcome outcome;
        PathSync::BehindMap behind;
        PathSync::SendInputs inputs;
        inputs.position = {{macA, 3}};
        inputs.chain.editClaims() = {{claimOf(macA, 8), Batch::name(8, 10, macA)}};
        inputs.unusableClaims = {{macA, c.starts}};

        PathSync::sendNewBatches(state, outcome, behind, keys_, inputs, log_.app(), path, macA,
                                 morning);

        bool sentA = false, sentB = false;
        // The conditional picks one of the two flags to set. B has to be sent in each case,
        // because trouble with a claim of A must not hold back another key.
        for (const Batch& batch : path.sent) {
            (batch.machine == macA ? sentA : sentB) = true;
        }
        EXPECT_EQ(sentA, c.sendsA) << c.name;
        EXPECT_TRUE(sentB) << c.name;
    }
}

TEST_F(SendStep, AClashOnACurrentKeyMarksItBehindFromThatBatchAndOtherKeysStillGo) {
    for (std::int64_t seq = 1; seq <= 4; ++seq) bigAction(macA, seq, 350'000);
    log_.actions(macB, 1, 2);
    log_.actions(macC, 1, 2);
    // B is an older key of this Mac's chain, C a current one.
    keys_.chain.insert({macB, macC});
    keys_.current.insert(macC);
    keys_.own[macB] = unlimited;
    keys_.own[macC] = unlimited;
    // A's four large actions make the batches 1 to 2 and 3 to 4. B and C have no seq above 2, so
    // the test on first == 3 hits A's second batch alone, and B fails through its key.
    path_.sendFails = [](const Batch& batch) {
        if (batch.first == 3 || batch.machine == macB) throw PathError::clash(batch.name());
    };

    EXPECT_EQ(send(), std::nullopt);

    // Accepted are A's 1 to 2 and C's 1 to 2, which makes two files and four actions. The clash on
    // A came after its first batch and did not undo it.
    EXPECT_EQ(path_.sent.size(), 2u);
    EXPECT_EQ(outcome_.files, 2);
    EXPECT_EQ(outcome_.sent, 4);
    EXPECT_TRUE(state_.ownChecked.contains(fileId(macA, 1, 2, macA)));
    EXPECT_TRUE(state_.ownChecked.contains(fileId(macC, 1, 2, macA)));
    // A is marked from 3, the first seq of the batch that clashed. B clashed too but is not in
    // keys_.current, so it has no entry.
    EXPECT_EQ(behind_, (PathSync::BehindMap{{macA, PathState::Behind{.from = 3, .path = 0}}}));
}

TEST_F(SendStep, AnUnavailablePathFailsTheStepAfterWhatWasSent) {
    for (std::int64_t seq = 1; seq <= 4; ++seq) bigAction(macA, seq, 350'000);
    path_.sendFails = [](const Batch& batch) {
        if (batch.first == 3) throw PathError::unavailable("The folder was taken away.");
    };

    // Unlike a clash, which ends one key, this error leaves the step as an exception and no
    // further key is tried.
    EXPECT_THROW(send(), PathError);

    // Outcome and state are passed by reference and updated after each accepted batch, so the
    // batch 1 to 2 is still accounted for after the throw. Collecting these values until the end
    // of the step would lose them.
    EXPECT_EQ(outcome_.files, 1);
    EXPECT_EQ(outcome_.sent, 2);
    EXPECT_TRUE(state_.ownChecked.contains(fileId(macA, 1, 2, macA)));
}

TEST_F(SendStep, OfTwoKeysOutOfReachTheFirstTextIsKeptAndSpoiltOnlyEndsItsKey) {
    log_.actions(macA, 1, 2);
    log_.actions(macB, 1, 2);
    log_.actions(macC, 1, 2);
    keys_.chain.insert({macB, macC});
    keys_.own[macB] = unlimited;
    keys_.own[macC] = unlimited;
    // Each key fails in its own way: A and C with errors that put the path out of reach, B with a
    // spoilt batch. None of them leaves the step as an exception.
    path_.sendFails = [](const Batch& batch) {
        if (batch.machine == macA) throw PathError::unreachable("the first folder");
        if (batch.machine == macB) throw PathError::spoilt(batch.name());
        throw PathError::cloud("iCloud said no.");
    };

    // A's text is the one returned and C's later one is dropped. The spoilt batch of B adds no
    // text.
    EXPECT_EQ(send(), PathError::unreachable("the first folder").description());

    EXPECT_EQ(outcome_.files, 0);
    EXPECT_TRUE(behind_.empty());
    EXPECT_TRUE(state_.ownChecked.empty());
}

TEST_F(SendStep, ThisMacsSnapshotCountsAsSentOnceThePathHoldsAllOfIt) {
    log_.head(snapA, 1'773'100'800'000, macA);
    keys_.own[snapA] = unlimited;
    log_.actions(snapA, 1, 5);
    // The path lacks just the last of the snapshot's five actions, so one batch, 5 to 5, completes
    // it.
    inputs_.position = {{snapA, 4}};
    // A spoilt batch ends the key without a throw, so the step returns normally with the snapshot
    // still incomplete. Marking it as sent at that point would be wrong.
    path_.sendFails = [](const Batch&) { throw PathError::spoilt("x"); };

    send();
    EXPECT_FALSE(state_.snapshotSentKey.has_value());

    // Empties the hook, so the second call sends 5 to 5 and the snapshot's key and time are
    // recorded.
    path_.sendFails = nullptr;
    send();
    EXPECT_EQ(path_.ranges(), (Ranges{{5, 5}}));
    EXPECT_EQ(state_.snapshotSentKey, snapA);
    EXPECT_EQ(state_.snapshotSentAt, morning);

    // Later passes find it on the path and leave the time it first got there.
    inputs_.position = {{snapA, 5}};
    // Called directly because send() passes `morning` each time. With a time one hour later, an
    // overwritten snapshotSentAt would show.
    PathSync::sendNewBatches(state_, outcome_, behind_, keys_, inputs_, log_.app(), path_, macA,
                             morning + std::chrono::hours(1));
    EXPECT_EQ(state_.snapshotSentAt, morning);
}

// --- re-sends -----------------------------------------------------------------------------

PathSync::Resend resendOf(const std::string& key, std::int64_t first, std::int64_t last) {
    // Each wire gets just its key, seq, kind and table, since the tests look at ranges, ids and
    // counts and not at content. Key and writer are the same.
    std::vector<ActionSync::Wire> wires;
    for (std::int64_t seq = first; seq <= last; ++seq) {
        wires.push_back(ActionSync::Wire(ActionSync::Wire::Values{
            .machine = key, .seq = seq, .kind = "company.add", .table = "company"}));
    }
    Batch batch(key, key, std::move(wires));
    return PathSync::Resend{key, key + "/" + batch.name(), batch};
}

TEST(ResendLoop, EachReSendIsSentOnceAndOnlyWhatArrivedCounts) {
    struct Case {
        const char* name;
        std::vector<PathSync::Resend> resends;
        std::function<void(const Batch&)> fails;
        // Only accepted batches count: three.id and five.id bring 2 files and 3 + 5 = 8 actions,
        // while the failing cases leave both at 0.
        std::int64_t files, sent;
        std::set<std::string> checked;
        PathSync::BehindMap behind;
    };
    const PathSync::Resend three = resendOf(macA, 1, 3);
    const PathSync::Resend five = resendOf(macA, 4, 8);
    const PathSync::Resend atFortyOne = resendOf(macA, 41, 45);
    // B is in the chain but not current, so its clash passes without an entry in behind. The same
    // range on A gives an entry from 41.
    const PathSync::Resend olderKey = resendOf(macB, 41, 45);
    const auto clash = [](const Batch& batch) { throw PathError::clash(batch.name()); };
    const std::vector<Case> cases = {
        {"two arrive", {three, five}, nullptr, 2, 8, {three.id, five.id}, {}},
        {"the path finds one spoilt",
         {three},
         [](const Batch& batch) { throw PathError::spoilt(batch.name()); },
         0,
         0,
         {},
         {}},
        {"a clash on a current key",
         {atFortyOne},
         clash,
         0,
         0,
         {},
         {{macA, PathState::Behind{.from = 41}}}},
        {"a clash on an older key", {olderKey}, clash, 0, 0, {}, {}},
    };
    PathSync::Keys keys;
    keys.chain = {macA, macB};
    keys.current = {macA};
    for (const Case& c : cases) {
        passfake::FakePath path;
        path.sendFails = c.fails;
        PathState state;
        PathSync::Outcome outcome;
        PathSync::BehindMap behind;

        PathSync::resendBatches(c.resends, state, outcome, behind, keys, path);

        EXPECT_EQ(outcome.files, c.files) << c.name;
        EXPECT_EQ(outcome.sent, c.sent) << c.name;
        // Only the ids are compared, as the stamps are whatever the fake path hands out.
        std::set<std::string> checked;
        for (const auto& [id, stamp] : state.ownChecked) checked.insert(id);
        EXPECT_EQ(checked, c.checked) << c.name;
        EXPECT_EQ(behind, c.behind) << c.name;
    }
}

TEST(ResendLoop, AnyOtherFailureEndsTheLoopKeepingWhatWasSentBefore) {
    const PathSync::Resend first = resendOf(macA, 1, 3);
    const PathSync::Resend second = resendOf(macA, 4, 8);
    const PathSync::Resend third = resendOf(macA, 9, 9);
    passfake::FakePath path;
    // Fails the middle one of three re-sends, so the test sees both what came before the failure
    // and that the loop did not go on to the third.
    path.sendFails = [](const Batch& batch) {
        if (batch.first == 4) throw PathError::unreachable("the folder");
    };
    PathState state;
    PathSync::Outcome outcome;
    PathSync::BehindMap behind;
    PathSync::Keys keys;
    keys.current = {macA};

    // Here an unreachable path ends the loop with an exception, whereas sendNewBatches gives the
    // same error back as a text.
    EXPECT_THROW(
        PathSync::resendBatches({first, second, third}, state, outcome, behind, keys, path),
        PathError);

    EXPECT_EQ(path.sentBatches.size(), 1u);
    EXPECT_EQ(outcome.files, 1);
    EXPECT_TRUE(state.ownChecked.contains(first.id));
    EXPECT_EQ(state.ownChecked.size(), 1u);
}

// --- the position -------------------------------------------------------------------------

TEST(SendInputs, TheFetchsPositionStandsUnlessThePathChangedOrItIsEmpty) {
    // The fetch's position saves a question to the path, but it is out of date once this pass has
    // changed the path, and an empty one tells nothing. In those two cases the path is asked once.
    struct Case {
        const char* name;
        ActionPath::Seqs fetched;
        bool changed;
        ActionPath::Seqs position;
        int asked;
    };
    // A is at 4 in the fetch's answer and at 7 in the path's, so the result shows which source was
    // used.
    const ActionPath::Seqs fromFetch = {{macA, 4}};
    const ActionPath::Seqs fromPath = {{macA, 7}};
    const std::vector<Case> cases = {
        {"the fetch's", fromFetch, false, fromFetch, 0},
        {"an empty fetch", {}, false, fromPath, 1},
        {"after a re-send or a set-aside", fromFetch, true, fromPath, 1},
    };
    for (const Case& c : cases) {
        passfake::FakePath path;
        path.positionAnswer = fromPath;
        Fetched fetched;
        fetched.position = c.fetched;

        const PathSync::SendInputs inputs = PathSync::sendInputs(fetched, c.changed, path);

        EXPECT_EQ(inputs.position, c.position) << c.name;
        EXPECT_EQ(path.positionAsked, c.asked) << c.name;
    }
}

TEST(SendInputs, OnlyClaimFilesTheChainCannotAccountForStopASend) {
    std::string lowerA = macA;
    for (char& c : lowerA) c = char(std::tolower(c));
    // Builds the record of a claim file that was passed over; the claim's first seq also gives the
    // file its name.
    const auto claimFile = [](const std::string& key, std::int64_t seq, Skipped::Why why) {
        return Skipped{
            .name = claimName(seq), .key = key, .why = why, .first = seq, .isClaim = true};
    };
    // Without a first seq there is no place in the log at which this file could stop a send, so it
    // is left out of unusableClaims.
    Skipped noFirst = claimFile(macA, 9, Skipped::Why::partial);
    noFirst.first.reset();
    // A passed-over batch file, with isClaim left at its default. It must not be taken for a claim
    // at 11.
    Skipped batchFile{.name = Batch::name(11, 12, macA), .key = macA, .first = 11, .last = 12};
    Fetched fetched;
    fetched.position = {{macA, 1}};
    // The chain knows a claim at 5, so the unreadable file for 5 in the list below takes nothing
    // away from what is known.
    fetched.chain.editClaims() = {
        {*PathChain::claimId(macA, claimName(5)), Batch::name(5, 6, macA)}};
    fetched.skipped = {claimFile(lowerA, 3, Skipped::Why::partial),
                       claimFile(macA, 5, Skipped::Why::partial),
                       claimFile(macA, 7, Skipped::Why::conflictCopy),
                       noFirst,
                       batchFile,
                       claimFile(macB, 8, Skipped::Why::wrong)};
    passfake::FakePath path;

    const PathSync::SendInputs inputs = PathSync::sendInputs(fetched, false, path);

    // Two of the six files remain: 3, filed under A's usual spelling though it came in lower case,
    // and B's 8. The claim at 5 is known to the chain, 7 is a conflict copy, one has no first seq
    // and one is a batch.
    EXPECT_EQ(inputs.unusableClaims,
              (std::map<std::string, std::set<std::int64_t>>{{macA, {3}}, {macB, {8}}}));
    EXPECT_EQ(inputs.chain.claims(), fetched.chain.claims());
}

TEST(SendInputs, ASnapshotOnThePathGivesItsCoversAndIsNeverDamaged) {
    std::string lowerA = macA;
    for (char& c : lowerA) c = char(std::tolower(c));
    // A file under a snapshot's key that could not be read in full. Alone it sets snapshotDamaged;
    // beside a snapshot that was read it no longer does.
    const Skipped damaged{.name = Batch::name(1, 4, macA),
                          .key = snapA,
                          .why = Skipped::Why::partial,
                          .first = 1,
                          .last = 4};
    passfake::FakePath path;
    Fetched fetched;
    fetched.position = {{macA, 1}};
    fetched.skipped = {damaged};

    EXPECT_TRUE(PathSync::sendInputs(fetched, false, path).snapshotDamaged);
    EXPECT_FALSE(PathSync::sendInputs(fetched, false, path).snapshotCovers.has_value());

    // A occurs in two spellings with 80 and 90. Both fold into one entry that keeps the larger
    // value, 90.
    fetched.snapshot = Compaction::Head{
        .key = snapA, .maker = macB, .covers = {{macA, 80}, {lowerA, 90}, {macB, 5}}};
    const PathSync::SendInputs inputs = PathSync::sendInputs(fetched, false, path);
    EXPECT_FALSE(inputs.snapshotDamaged);
    EXPECT_EQ(inputs.snapshotCovers, (std::map<std::string, std::int64_t>{{macA, 90}, {macB, 5}}));
}

// --- in a pass ----------------------------------------------------------------------------

std::string computerName() {
    // A fixed name, so the passes do not depend on the computer the tests run on.
    return "Test Mac";
}

// This Mac (key A), joined to PATH-1, with three actions of its own not yet on the path.
class SendingPass : public ::testing::Test {
protected:
    SendingPass() {
        MachineIdentity::setComputerNameSource(computerName);
        MachineIdentity::bindMachine(log_.db(), macA);
        markJoined(log_);
        log_.actions(macA, 1, 3);
        stored_.pathId = "PATH-1";
        // The old send time and the old error are there to be changed: a pass that sends must move
        // the one and remove the other, and a pass that fails must leave the time and put its own
        // error in place.
        stored_.lastSendAt = morning;
        stored_.lastError = "an old failure";
        store(stored_);
    }
    void store(const PathState& state) {
        log_.app().write([&] { writePathState(log_.db(), state, true); });
    }
    // Reads the state back from the database, because a pass keeps its results there and stored_
    // remains as the constructor filled it.
    PathState state() {
        return log_.app().read([&] { return PathState::read(log_.db()); });
    }

    testing::PassDatabase log_;
    PathState stored_;
    passfake::FakePath path_;
    const Instant now_ = morning + std::chrono::hours(1);
};

TEST_F(SendingPass, NewActionsGoOutAndTheSendTimeMoves) {
    const PathSync::Outcome outcome = PathSync::run(log_.app(), path_, now_, true);

    // The fake's fetch brings no position, so the pass has to ask the path, and one question must
    // do for the whole pass.
    EXPECT_EQ(path_.positionAsked, 1);
    ASSERT_EQ(path_.sentBatches.size(), 1u);
    EXPECT_EQ(path_.sentBatches[0].first, 1);
    EXPECT_EQ(path_.sentBatches[0].last, 3);
    EXPECT_EQ(outcome.files, 1);
    EXPECT_EQ(outcome.sent, 3);
    EXPECT_FALSE(outcome.notSent.has_value());
    const PathState state = this->state();
    EXPECT_EQ(state.lastSendAt, now_);
    EXPECT_FALSE(state.lastError.has_value());
    EXPECT_TRUE(state.ownChecked.contains(std::string(macA) + "/" + Batch::name(1, 3, macA)));
}

// A path made anew holds no snapshot, and the Mac that made the one this Mac holds is gone:
// only a Mac that holds it can put it there, or the keys it folded stay unreadable.
TEST_F(SendingPass, ASnapshotWhoseMakerIsForgottenGoesToAPathThatLacksIt) {
    for (const bool forgotten : {false, true}) {
        SCOPED_TRACE(forgotten ? "maker forgotten" : "maker still syncing");
        testing::PassDatabase log;
        MachineIdentity::bindMachine(log.db(), macA);
        markJoined(log);
        // Snapshot snapA was made by B and covers B up to 4, which is why B's own actions in this
        // log begin at 5.
        log.head(snapA, 1'773'100'800'000, macB, R"({")" + std::string(macB) + R"(":4})");
        log.actions(snapA, 1, 2);
        log.actions(macB, 5, 6);
        if (forgotten) log.device(macB, std::nullopt, 6);
        passfake::FakePath path;

        PathSync::run(log.app(), path, now_, true);

        std::vector<std::pair<std::int64_t, std::int64_t>> snapshot;
        // Looks at the snapshot's key alone; what happens to B's own actions is not checked here.
        for (const Batch& batch : path.sentBatches) {
            if (batch.machine == snapA) snapshot.emplace_back(batch.first, batch.last);
        }
        if (forgotten) {
            EXPECT_EQ(snapshot, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}}));
        } else {
            EXPECT_TRUE(snapshot.empty());
        }
    }
}

TEST_F(SendingPass, ASendOutOfReachIsReportedThoughThePassEndsNormally) {
    // A second key this Mac writes under: a device it stated.
    log_.device(macC, std::string(macA));
    log_.actions(macC, 1, 2);
    // The two keys fail with different folder names, so the text that is kept shows which failure
    // it came from.
    path_.sendFails = [](const Batch& batch) {
        throw PathError::unreachable(batch.machine == macA ? "/Volumes/Shared" : "/Volumes/Other");
    };
    const std::string text = PathError::unreachable("/Volumes/Shared").description();

    const PathSync::Outcome outcome = PathSync::run(log_.app(), path_, now_, true);

    EXPECT_EQ(outcome.notSent, text);
    EXPECT_EQ(outcome.files, 0);
    const PathState state = this->state();
    EXPECT_EQ(state.lastError, text);
    // Nothing arrived, so the send time stays at `morning`, while lastRunAt moves because the pass
    // itself ran to its end.
    EXPECT_EQ(state.lastSendAt, morning);
    EXPECT_EQ(state.lastRunAt, now_);
}

TEST_F(SendingPass, AnUnavailablePathFailsThePass) {
    path_.sendFails = [](const Batch&) {
        throw PathError::unavailable("The shared folder is no longer available.");
    };

    // The exception reaches the caller, yet the error text has been stored and the path has been
    // ended once. The checks below would fail if either were skipped on the way out.
    EXPECT_THROW(PathSync::run(log_.app(), path_, now_, true), PathError);

    const PathState state = this->state();
    EXPECT_EQ(state.lastError, "The shared folder is no longer available.");
    EXPECT_EQ(state.lastSendAt, morning);
    EXPECT_EQ(path_.ended, 1);
}

TEST_F(SendingPass, AMacBehindOrInDoubtOfItsOwnFilesSendsNothingNew) {
    struct Case {
        const char* name;
        bool behind;
        bool unverified;
    };
    // Either doubt is enough to hold back the three pending actions, which would otherwise go as
    // one batch, 1 to 3. Only the first is reported as behind in the outcome.
    for (const Case c :
         {Case{"behind on its key", true, false}, Case{"an own file not verified", false, true}}) {
        testing::PassDatabase log;
        MachineIdentity::bindMachine(log.db(), macA);
        markJoined(log);
        log.actions(macA, 1, 3);
        PathState stored = stored_;
        // A range known lost stays behind until this Mac rejoins.
        if (c.behind) stored.behind = {{macA, PathState::Behind{.from = 2, .lost = 3}}};
        log.app().write([&] { writePathState(log.db(), stored, true); });
        passfake::FakePath path;
        if (c.unverified) {
            path.listing.unverified = {Skipped{.name = Batch::name(1, 3, macA),
                                               .key = macA,
                                               .why = Skipped::Why::partial,
                                               .first = 1,
                                               .last = 3}};
        }

        const PathSync::Outcome outcome = PathSync::run(log.app(), path, now_, true);

        EXPECT_TRUE(path.sentBatches.empty()) << c.name;
        // Nothing is going to be sent, so the path isn't asked for its position either.
        EXPECT_EQ(path.positionAsked, 0) << c.name;
        EXPECT_EQ(outcome.behind, c.behind) << c.name;
        EXPECT_FALSE(outcome.notSent.has_value()) << c.name;
        const PathState state = log.app().read([&] { return PathState::read(log.db()); });
        EXPECT_EQ(state.lastSendAt, morning) << c.name;
    }
}

TEST_F(SendingPass, WhatTheReSendsDidDecidesWhetherThePathIsAskedAndWhetherNewActionsGo) {
    struct Case {
        const char* name;
        std::function<void(const Batch&)> fails;
        std::set<std::string> setAside;
        bool resends;
        int positionAsked;
        std::size_t sent;  // batches, the re-send's included
    };
    // Wraps an error in a hook that hits the re-send 7 to 9 alone: the new batch, 1 to 3, ends at
    // 3 and passes. The error is captured by value because the hook outlives the call.
    const auto resendFails = [](PathError error) {
        return [error](const Batch& batch) {
            if (batch.last == 9) throw error;
        };
    };
    const std::vector<Case> cases = {
        {"nothing re-sent or set aside", nullptr, {}, false, 0, 1},
        {"a re-send arrived", nullptr, {}, true, 1, 2},
        {"a re-send the path found spoilt", resendFails(PathError::spoilt("x")), {}, true, 1, 1},
        {"a file set aside", nullptr, {std::string(macA) + "/x"}, false, 1, 1},
        // Behind from then on: nothing new goes out and the path is not asked.
        {"a re-send that clashed", resendFails(PathError::clash("x")), {}, true, 0, 0},
    };
    for (const Case& c : cases) {
        passfake::FakePath path;
        path.sendFails = c.fails;
        PathSync::Pass pass(log_.app(), path, now_);
        pass.machine = macA;
        pass.keys = log_.app().read([&] { return PathSync::readKeys(log_.db(), macA); });
        pass.fetched = Fetched{};
        // An entry at 0 says that the path holds nothing of A, but it keeps the position from
        // being empty. With an empty one the path would be asked in the first case as well, and
        // that case expects no question.
        pass.fetched->position = {{macA, 0}};
        if (c.resends) pass.resends = {resendOf(macA, 7, 9)};
        pass.setAsideIds = c.setAside;

        // This order matters: the re-sends decide whether the Mac is behind and whether the
        // fetch's position still holds, and the send step depends on both.
        PathSync::resendStep(pass);
        PathSync::sendStep(pass);

        EXPECT_EQ(path.positionAsked, c.positionAsked) << c.name;
        EXPECT_EQ(path.sentBatches.size(), c.sent) << c.name;
        // Held back and sent exclude each other: a clash fills pass.behind and stops the send
        // step, while a spoilt re-send leaves it empty and new batches still go.
        EXPECT_EQ(pass.heldBack, !pass.behind.empty()) << c.name;
        EXPECT_EQ(pass.sent, !pass.heldBack) << c.name;
    }
}

// The fetch's claims were read before the re-sends: a claim given back or a batch sent again
// in this pass reserves its seqs all the same, so the new batches stop below it and never
// take one of them again under a claim that overlaps.
TEST_F(SendingPass, NewBatchesLeaveTheSeqsTheReSendsPlacedInThePass) {
    // The log holds 1 to 3 and the fetch's position is 0, so without the re-send's reservation the
    // new batch would be 1 to 3 again. With 3 placed, 1 to 2 are left; with 2 to 3 placed, only 1
    // is.
    struct Case {
        const char* name;
        bool claimBack;  // else a damaged batch sent again
        std::int64_t first, last;
        Ranges sent;  // in order, the re-send's first
    };
    const std::vector<Case> cases = {
        {"a claim given back for a batch that stands", true, 3, 3, {{3, 3}, {1, 2}}},
        {"a batch sent again", false, 2, 3, {{2, 3}, {1, 1}}},
    };
    for (const Case& c : cases) {
        passfake::FakePath path;
        PathSync::Pass pass(log_.app(), path, now_);
        pass.machine = macA;
        pass.keys = log_.app().read([&] { return PathSync::readKeys(log_.db(), macA); });
        pass.fetched = Fetched{};
        pass.fetched->position = {{macA, 0}};
        const PathSync::Resend resend = resendOf(macA, c.first, c.last);
        if (c.claimBack) {
            // The batch is listed, its claim gone.
            pass.fetched->chain.editListed().insert(resend.id);
            pass.claimsBack = {resend};
        } else {
            pass.resends = {resend};
        }

        PathSync::resendStep(pass);
        PathSync::sendStep(pass);

        Ranges sent;
        for (const Batch& batch : path.sentBatches) sent.emplace_back(batch.first, batch.last);
        EXPECT_EQ(sent, c.sent) << c.name;
        // 1 + 2 in the first case and 2 + 1 in the second: each of the three actions went out once
        // in the pass.
        EXPECT_EQ(pass.outcome.sent, 3) << c.name;
    }
}

// --- through a shared folder -------------------------------------------------------------

class SendingThroughAFolder : public folderfixture::TemporaryShare {
protected:
    // One Mac writing through the services, each with its own folder path on the share.
    struct Mac {
        // Two of these given the same root meet in one shared folder, while each has a database in
        // memory and a home of its own, as two computers would.
        Mac(const std::string& key, const std::filesystem::path& root,
            const std::filesystem::path& home)
            : app(AppDatabase::inMemory(DataServices::groupEndSteps())),
              folder(root, FolderPath::IO::live(root), home) {
            MachineIdentity::setComputerNameSource(computerName);
            MachineIdentity::bindMachine(app->writer(), key);
        }
        PathState state() {
            return app->read([&] { return PathState::read(app->writer()); });
        }
        std::shared_ptr<AppDatabase> app;
        FolderPath folder;
    };
};

TEST_F(SendingThroughAFolder, WhatOneMacSendsTheNextJoinsWithAndNothingGoesTwice) {
    Mac laptop(macA, root_, base_ / "home");
    CompanyService(laptop.app).add("Acme", "#112233", "EUR", std::nullopt, false, false, morning);
    // The services stamp actions with the real clock; the passes run after them.
    const Instant start = systemNow() + std::chrono::minutes(1);

    // The outcome of the first pass is not looked at: the join and the first files come with the
    // second, and the third has to find nothing left to send.
    PathSync::run(*laptop.app, laptop.folder, start, true);
    const PathSync::Outcome joined =
        PathSync::run(*laptop.app, laptop.folder, start + std::chrono::seconds(60), true);
    const PathSync::Outcome again =
        PathSync::run(*laptop.app, laptop.folder, start + std::chrono::seconds(120), true);

    EXPECT_EQ(joined.joined, ActionSync::Joined::Way::first);
    EXPECT_GE(joined.files, 1);
    EXPECT_GE(joined.sent, 1);
    EXPECT_EQ(again.files, 0);
    const PathState state = laptop.state();
    // The send time is that of the third pass although it sent no file: a pass that finds the path
    // complete counts as a successful send.
    EXPECT_EQ(state.lastSendAt, start + std::chrono::seconds(120));
    EXPECT_FALSE(state.lastError.has_value());
    ASSERT_EQ(std::int64_t(state.ownChecked.size()), joined.files);
    // Key, first seq, last seq and writer. The numbers are padded to 19 digits, the length of the
    // largest 64-bit signed integer, so sorting names as text also sorts them by seq.
    const std::regex fileId(R"(^[0-9A-F-]{36}/\d{19}-\d{19}-[0-9A-F-]{36}\.quibbatch$)");
    for (const auto& [id, stamp] : state.ownChecked) {
        EXPECT_TRUE(std::regex_match(id, fileId)) << id;
        // An id is also the file's path relative to the shared folder, so each stamp can be
        // matched with a real file.
        EXPECT_TRUE(std::filesystem::is_regular_file(root_ / id)) << id;
    }

    Mac devbox(macB, root_, base_ / "home2");
    const PathSync::Outcome received =
        PathSync::run(*devbox.app, devbox.folder, start + std::chrono::seconds(180), true);

    // Nothing of its own on the path: its log is merged with the folder's.
    EXPECT_EQ(received.joined, ActionSync::Joined::Way::merged);
    // Exactly one company: merging must bring Acme over and must not add it twice.
    EXPECT_EQ(devbox.app->writer().scalarInteger("SELECT COUNT(*) FROM company WHERE name = ?",
                                                 {std::string("Acme")}),
              1);
    expectOutsideUntouched();
}

// The join step takes a fetch's wires out batch by batch and puts them back after.
ActionSync::Wire fetchedWire(std::int64_t seq) {
    // The name is the seq itself, so no two wires are equal and one put back in the wrong place
    // would be noticed.
    return ActionSync::Wire(
        ActionSync::Wire::Values{.machine = macA,
                                 .seq = seq,
                                 .atWall = seq * 1000,
                                 .kind = "company.add",
                                 .table = "company",
                                 .op = "insert",
                                 .fields = "{\"name\":\"" + std::to_string(seq) + "\"}"});
}

FetchedBatch fetchedBatchOf(std::int64_t first, std::int64_t last) {
    std::vector<ActionSync::Wire> wires;
    for (std::int64_t seq = first; seq <= last; ++seq) wires.push_back(fetchedWire(seq));
    return FetchedBatch{Batch::name(first, last, macA), macA, Batch(macA, macA, std::move(wires))};
}

TEST(Fetched, WiresTakenOutComeBackToTheirBatchesAsTheyWere) {
    Fetched fetched;
    fetched.batches = {fetchedBatchOf(1, 3), fetchedBatchOf(4, 4), fetchedBatchOf(5, 9)};
    // The copy has to be made before the hand-over, which empties the batches in place.
    const Fetched before = fetched;

    std::vector<std::size_t> counts;
    std::vector<ActionSync::Wire> taken;
    // Called once for each batch, in order. The sizes have to be noted here, because afterwards
    // the batches are empty and nothing else tells where one ended and the next began.
    fetched.handOverWires([&](std::vector<ActionSync::Wire>&& wires) {
        counts.push_back(wires.size());
        taken.insert(taken.end(), wires.begin(), wires.end());
    });

    EXPECT_EQ(taken, before.wires());
    EXPECT_EQ(counts, (std::vector<std::size_t>{3, 1, 5}));
    for (const FetchedBatch& batch : fetched.batches) EXPECT_TRUE(batch.batch.wires.empty());
    EXPECT_EQ(fetched.batches[2].name, before.batches[2].name);

    // The counts 3, 1 and 5 divide the nine wires again: 1 to 3 go to the first batch, 4 to the
    // second, 5 to 9 to the third. This works only if `taken` still has the order in which the
    // wires were handed over.
    fetched.giveBackWires(std::move(taken), counts);

    EXPECT_EQ(fetched, before);
}

}  // namespace
}  // namespace quib::pathSyncSendTest
