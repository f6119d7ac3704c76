#include "sync/PathSyncSetAside.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FolderFixture.hpp"
#include "PassPathFake.hpp"
#include "PathSyncFixture.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/PathState.hpp"
#include "services/CompanyService.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "services/DataServices.hpp"
#include "sync/FolderPath.hpp"
#include "sync/OwnDamage.hpp"
#include "sync/PathChain.hpp"
#include "sync/PathError.hpp"
#include "support/Json.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSync.hpp"
#include "sync/PathSyncLostClaims.hpp"
#include "sync/PathSyncPass.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib::pathSyncSetAsideTest {
namespace {

namespace fs = std::filesystem;
using testing::macA;
using testing::macB;
using testing::macC;
using testing::macD;
using testing::PassDatabase;
using testing::snapA;

constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

Instant at(std::int64_t ms) {
    return Instant(std::chrono::milliseconds(ms));
}
// 2026-03-10 08:00:00 UTC.
const Instant morning = at(1'773'129'600'000);
const Instant anHourOn = morning + std::chrono::seconds(3600);

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A path that only records what the step asked of it, in order.
class StepPath : public ActionPath {
public:
    bool whole = false;
    std::optional<std::int64_t> format = 1;
    // Whether the step may send a batch.
    bool sending = false;
    // Fails the setAside call with this number (from 1).
    int failingSetAside = 0;

    mutable std::vector<std::string> calls;

    PathIdentity identify(const std::optional<std::string>&, const std::vector<std::string>&,
                          const std::optional<std::string>&) override {
        ADD_FAILURE() << "identify";
        return {};
    }
    Seqs position() override {
        ADD_FAILURE() << "position";
        return {};
    }
    Fetched fetch(const Seqs&) override {
        ADD_FAILURE() << "fetch";
        return {};
    }
    OwnListing::Shared own(const std::set<std::string>&, const Stamps&, const StampsMark&,
                           const std::set<std::string>&) override {
        ADD_FAILURE() << "own";
        return std::make_shared<const OwnListing>();
    }
    PathState::Stamp send(const Batch& batch) override {
        if (!sending) ADD_FAILURE() << "send";
        calls.push_back("send " + batch.name());
        return {};
    }
    void setAside(const std::string& name, const std::string& key) override {
        calls.push_back("aside " + key + "/" + name);
        if (++asides == failingSetAside) throw PathError::unreachable("the folder went away");
    }
    void setAsideClaim(std::int64_t seq, const std::string& key) override {
        calls.push_back("claim " + key + "/" + std::to_string(seq));
    }
    std::int64_t prune(const Compaction::Head&, const Seqs&,
                       const std::set<std::string>&) override {
        ADD_FAILURE() << "prune";
        return 0;
    }
    bool recordsAreWhole() const override {
        calls.push_back("whole");
        return whole;
    }
    std::optional<std::int64_t> recordFormat(const std::string& name,
                                             const std::string& key) const override {
        calls.push_back("format " + key + "/" + name);
        return format;
    }
    std::optional<std::string> fileBytes(const std::string& name, const std::string& key) override {
        calls.push_back("bytes " + key + "/" + name);
        const auto found = bytes.find(key + "/" + name);
        if (found == bytes.end()) return std::nullopt;
        return found->second;
    }

    // The files whose bytes can be had, by id.
    std::map<std::string, std::string> bytes;

private:
    int asides = 0;
};

// This Mac writes under macA only and has folded nothing.
PathSync::Keys ownKeys() {
    PathSync::Keys keys;
    keys.chain = {macA};
    keys.current = {macA};
    keys.own = {{macA, unlimited}};
    return keys;
}

Compaction::Head heldCovering(std::int64_t seq) {
    Compaction::Head head;
    head.key = snapA;
    head.maker = macA;
    head.covers = {{macA, seq}};
    return head;
}

// A batch file of this Mac's that stayed short of its claim.
Skipped shortBatch(const std::string& key, std::int64_t first, std::int64_t last,
                   const std::string& writer = macA) {
    return Skipped{.name = Batch::name(first, last, writer),
                   .key = key,
                   .why = Skipped::Why::partial,
                   .first = first,
                   .last = last,
                   .writer = writer,
                   .size = 40,
                   .claimLength = 900};
}

// The same file whose claim states the bytes a log of just those actions rebuilds: the
// log holds what the file held.
Skipped asLogged(Skipped entry) {
    PassDatabase reference;
    const std::string key = canonicalMachineKey(*entry.key);
    reference.actions(key, *entry.first, *entry.last);
    const auto made =
        PathSync::rebuildBatch(reference.db(), key, *entry.first, *entry.last, *entry.writer, 0);
    EXPECT_TRUE(made.batch.has_value());
    if (made.batch) entry.claimLength = static_cast<std::int64_t>(made.batch->encoded().size());
    return entry;
}

// A claim whose batch is not on the path: it reads, so it states its batch's length.
Skipped partialClaim(const std::string& key, std::int64_t seq) {
    return Skipped{.name = claimName(seq),
                   .key = key,
                   .why = Skipped::Why::partial,
                   .first = seq,
                   .claimLength = 100,
                   .isClaim = true};
}

Batch rebuilt(PassDatabase& log, const std::string& key, std::int64_t first, std::int64_t last) {
    const auto made = PathSync::rebuildBatch(log.db(), key, first, last, macA, 0);
    EXPECT_TRUE(made.batch.has_value());
    return made.batch.value_or(Batch{});
}

// MacB's first action, at `atWall`, having seen macA up to `seenUpTo`.
void seenByMacB(PassDatabase& log, std::int64_t atWall, std::int64_t seenUpTo) {
    log.db().execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields, seen) "
        "VALUES (?, 1, ?, 0, 'company.add', 'company', ?, 'insert', '{}', ?)",
        {std::string(macB), atWall, columnValue(testing::passTarget(macB, 1)),
         "{\"" + std::string(macA) + "\":" + std::to_string(seenUpTo) + "}"});
}

std::int64_t encodedLength(const Batch& batch) {
    return static_cast<std::int64_t>(batch.encoded().size());
}

struct Step {
    PathSync::SetAsideResult result;
    PathState state;
};

Step runStep(PassDatabase& log, StepPath& path, PathState state,
             const std::vector<Skipped>& unverified, const std::vector<Skipped>& skipped = {},
             const PathSync::Keys& keys = ownKeys(), const PathSync::BehindMap& behind = {},
             const std::map<std::string, std::string>& claims = {}, Instant now = anHourOn) {
    Step step;
    step.result = PathSync::setAsideSpoilt(log.app(), state, unverified, skipped, claims, keys,
                                           behind, path, now);
    step.state = std::move(state);
    return step;
}

// --- own batches that lost their claim ---------------------------------------------------

// An own batch off the chain whose start the held snapshot folded: the log can no longer
// write it, so its claim goes back, for its own bytes, only where the held snapshot folded
// that very batch, or this database placed it and it stands as placed. A claim at its seq
// naming another batch, or bytes other than the batch reads as, leave it be.
TEST(PathSyncSetAside, ALostClaimOfAFoldedBatchGoesBackOnlyWhereThisMacCanVouchForIt) {
    struct Case {
        const char* name;
        bool folded;      // the held snapshot folded the batch by this name
        bool stamped;     // this database placed it, and it stands as placed
        bool claimed;     // a claim at its seq names another batch
        bool otherBytes;  // the file's bytes are not the ones the batch reads as
        bool back;
    };
    const std::vector<Case> cases = {
        {"folded by the held snapshot", true, false, false, false, true},
        {"placed here and standing as placed", false, true, false, false, true},
        {"neither", false, false, false, false, false},
        {"another batch claimed at its seq", true, true, true, false, false},
        {"other bytes", true, true, false, true, false},
    };
    PassDatabase reference;
    reference.actions(macA, 1, 5);
    const Batch standing = rebuilt(reference, macA, 1, 5);
    const std::string id = std::string(macA) + "/" + standing.name();
    const PathState::Stamp stamp{.size = 900, .modified = 2.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macA, 4, 5);  // 1 to 3 folded away
        StepPath path;
        path.bytes[id] = c.otherBytes ? standing.encoded() + " " : standing.encoded();
        PathSync::Pass pass(log.app(), path, morning);
        pass.keys = ownKeys();
        pass.keys.held = heldCovering(3);
        if (c.folded) pass.keys.held->folded[macA] = {standing.name()};
        OwnListing listing;
        listing.offChain = {FetchedBatch{standing.name(), macA, standing}};
        listing.stamps[id] = stamp;
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.fetched = Fetched{};
        if (c.claimed) {
            pass.fetched->chain.editClaims()[*PathChain::claimId(macA, standing.name())] =
                Batch::name(1, 6, macA);
        }
        if (c.stamped) pass.state.ownChecked[id] = stamp;

        const PathSync::LostClaims found = PathSync::findLostClaims(pass);

        std::vector<PathSync::Resend> placed;
        if (c.back) placed.push_back(PathSync::Resend{macA, id, standing});
        EXPECT_EQ(found.placed, placed);
        EXPECT_TRUE(found.setAside.empty());
        EXPECT_TRUE(pass.behind.empty());
    }
}

// A batch under a key this Mac left by a rejoin stands without its claim. That key never
// writes again and the log keeps nothing of it, yet every reader stops short of the batch and
// of all the key's later ones until the claim is back: it goes back for the batch's own
// bytes, and nothing is moved aside. Bytes other than the batch reads as, or a claim at its
// seq naming another batch, leave it be.
TEST(PathSyncSetAside, ALostClaimUnderAKeyLeftByARejoinGoesBackForTheBatchAsItStands) {
    struct Case {
        const char* name;
        bool otherBytes;  // the file's bytes are not the ones the batch reads as
        bool claimed;     // a claim at its seq names another batch
        bool back;
    };
    const std::vector<Case> cases = {
        {"the bytes it reads as", false, false, true},
        {"other bytes", true, false, false},
        {"another batch claimed at its seq", false, true, false},
    };
    PassDatabase reference;
    reference.actions(macA, 1, 5);
    const Batch standing = rebuilt(reference, macA, 1, 5);
    const std::string id = std::string(macA) + "/" + standing.name();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;  // the rejoin kept nothing of macA
        StepPath path;
        path.bytes[id] = c.otherBytes ? standing.encoded() + " " : standing.encoded();
        PathSync::Pass pass(log.app(), path, morning);
        pass.keys.chain = {macA, macB};
        pass.keys.current = {macB};
        pass.keys.own = {{macA, 5}, {macB, unlimited}};
        OwnListing listing;
        listing.offChain = {FetchedBatch{standing.name(), macA, standing}};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.fetched = Fetched{};
        if (c.claimed) {
            pass.fetched->chain.editClaims()[*PathChain::claimId(macA, standing.name())] =
                Batch::name(1, 6, macA);
        }

        const PathSync::LostClaims found = PathSync::findLostClaims(pass);

        std::vector<PathSync::Resend> placed;
        if (c.back) placed.push_back(PathSync::Resend{macA, id, standing});
        EXPECT_EQ(found.placed, placed);
        EXPECT_TRUE(found.setAside.empty());
        EXPECT_TRUE(pass.behind.empty());
        EXPECT_EQ(std::count_if(path.calls.begin(), path.calls.end(),
                                [](const std::string& call) {
                                    return call.starts_with("aside") || call.starts_with("claim");
                                }),
                  0);
    }
}

// --- damaged batches in a shared folder ---------------------------------------------------

TEST(PathSyncSetAside, AShortBatchIsNotedFirstAndTakenAsideOnlyAfterAnHour) {
    PassDatabase log;
    log.actions(macA, 1, 3);
    const Skipped damaged = asLogged(shortBatch(macA, 1, 3));
    const std::string id = damaged.id();
    StepPath path;

    const Step first = runStep(log, path, {}, {damaged}, {}, ownKeys(), {}, {}, morning);
    EXPECT_EQ(first.result, PathSync::SetAsideResult{});
    EXPECT_EQ(first.state.unreadableSince.at(id), morning);

    const Step early = runStep(log, path, first.state, {damaged}, {}, ownKeys(), {}, {},
                               morning + std::chrono::seconds(3599));
    EXPECT_EQ(early.result, PathSync::SetAsideResult{});
    EXPECT_EQ(early.state.unreadableSince.at(id), morning);
    EXPECT_EQ(path.calls, (std::vector<std::string>{"whole", "whole"}));

    const Step due = runStep(log, path, early.state, {damaged}, {}, ownKeys(), {}, {},
                             morning + std::chrono::seconds(3600));
    ASSERT_EQ(due.result.resends.size(), 1u);
    EXPECT_EQ(due.result.resends[0], (PathSync::Resend{macA, id, rebuilt(log, macA, 1, 3)}));
    EXPECT_EQ(due.result.resends[0].batch.name(), damaged.name);
    EXPECT_TRUE(due.result.setAside.empty());
    EXPECT_TRUE(due.result.lost.empty());
    EXPECT_FALSE(due.state.unreadableSince.contains(id));
    EXPECT_EQ(path.calls.back(), "aside " + id);
}

// An own batch that stayed unreadable for its hour goes aside, whatever the log holds: a file
// that cannot be read whole tells nothing of what this Mac sent. It goes out again only where
// the log rebuilds the very bytes its claim states (or, with no claim, the log's own) and the
// file holds their start. A claim of other bytes than the log's stood for another version of
// those numbers, which any Mac may hold: they count as lost. Otherwise the log sends its
// numbers from there as usual. Another Mac's file, or one that is not cut short but not what
// its name says, is not this step's.
TEST(PathSyncSetAside, AShortBatchGoesAfterItsHourAndIsSentAgainOnlyAsTheLogProvesIt) {
    enum class Then { resent, aside, lost, alone };
    struct Case {
        const char* name;
        Skipped entry;
        Then then;
        PathSync::BehindMap behind = {};
        std::function<void(PassDatabase&)> log = [](PassDatabase& db) { db.actions(macA, 1, 3); };
    };
    Skipped reachedLength = shortBatch(macA, 1, 3);
    reachedLength.size = reachedLength.claimLength;
    Skipped sizeUnknown = shortBatch(macA, 1, 3);
    sizeUnknown.size.reset();
    Skipped claimUnknown = shortBatch(macA, 1, 3);
    claimUnknown.claimLength.reset();
    Skipped wrong = shortBatch(macA, 1, 3);
    wrong.why = Skipped::Why::wrong;
    Skipped misnamed = shortBatch(macA, 1, 3);
    misnamed.name = Batch::name(1, 4, macA);
    const std::vector<Case> cases = {
        {"a short batch the log holds whole", asLogged(shortBatch(macA, 1, 3)), Then::resent},
        {"another Mac's key",
         shortBatch(macB, 1, 3),
         Then::alone,
         {},
         [](PassDatabase& db) { db.actions(macB, 1, 3); }},
        {"not partial", wrong, Then::alone},
        {"a writer off the chain", shortBatch(macA, 1, 3, macC), Then::lost},
        {"a claim of other bytes", shortBatch(macA, 1, 3), Then::lost},
        {"a file that reached its claimed length", reachedLength, Then::lost},
        {"a size the listing did not give", sizeUnknown, Then::lost},
        {"no claim: the log's own bytes", claimUnknown, Then::resent},
        {"behind from its last seq",
         asLogged(shortBatch(macA, 1, 3)),
         Then::aside,
         {{macA, PathState::Behind{.from = 3}}}},
        {"behind only after it",
         asLogged(shortBatch(macA, 1, 3)),
         Then::resent,
         {{macA, PathState::Behind{.from = 4}}}},
        {"a seq missing from the log",
         asLogged(shortBatch(macA, 1, 3)),
         Then::aside,
         {},
         [](PassDatabase& db) {
             db.action(macA, 1);
             db.action(macA, 3);
         }},
        {"a name that another range would rebuild", misnamed, Then::aside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        c.log(log);
        StepPath path;
        PathState state;
        state.unreadableSince[c.entry.id()] = morning;

        const Step step = runStep(log, path, state, {c.entry}, {}, ownKeys(), c.behind);

        EXPECT_EQ(step.result.resends.size(), c.then == Then::resent ? 1u : 0u);
        const bool aside = c.then == Then::aside || c.then == Then::lost;
        EXPECT_EQ(step.result.setAside,
                  aside ? std::set<std::string>{c.entry.id()} : std::set<std::string>{});
        const PathSync::LostRanges lost{{macA, std::pair<std::int64_t, std::int64_t>{1, 3}}};
        EXPECT_EQ(step.result.lost, c.then == Then::lost ? lost : PathSync::LostRanges{});
        std::vector<std::string> calls{"whole"};
        if (c.then != Then::alone) calls.push_back("aside " + c.entry.id());
        // Set aside, it takes along the claim that stood for it.
        if (aside && c.entry.claimLength) {
            calls.push_back("claim " + std::string(macA) + "/1");
        }
        EXPECT_EQ(path.calls, calls);
        // A damaged file keeps its first sighting however long it stays, until it goes.
        EXPECT_EQ(step.state.unreadableSince.contains(c.entry.id()), c.then == Then::alone);
    }
}

// This Mac's data folder was put back to a copy from before its seq 3 went out, and it wrote
// another action under 3 since: another Mac's clock says it had seen seq 3 before the log's
// seq 3 was made. The claim states only a length and the short file only the start, so both
// agree with the log's bytes; yet sent again, the batch would hand every Mac that holds the
// first seq 3 its second version. It goes aside with its claim, and from there the numbers
// count as lost. Clocks that saw only the earlier numbers, or a file this database placed,
// leave it to be sent again.
TEST(PathSyncSetAside, AShortBatchWhoseLaterNumbersTheLogWroteAgainIsNotSentAgain) {
    struct Case {
        const char* name;
        std::int64_t seenUpTo;  // what macB had seen of macA, at wall 2500
        bool placedHere;
        bool resent;
    };
    const std::vector<Case> cases = {
        {"no other Mac had seen them", 0, false, true},
        {"another Mac had seen only seq 2", 2, false, true},
        {"another Mac had seen seq 3 before the log wrote it", 3, false, false},
        {"this database placed the file", 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macA, 1, 3);  // seq 3 at wall 3000
        if (c.seenUpTo > 0) {
            seenByMacB(log, 2500, c.seenUpTo);
        }
        const Skipped damaged = asLogged(shortBatch(macA, 1, 3));
        StepPath path;
        PathState state;
        state.unreadableSince[damaged.id()] = morning;
        std::set<std::string> placedHere;
        if (c.placedHere) placedHere.insert(damaged.id());

        const PathSync::SetAsideResult result = PathSync::setAsideSpoilt(
            log.app(), state, {damaged}, {}, {}, ownKeys(), {}, path, anHourOn, placedHere);

        EXPECT_EQ(result.resends.size(), c.resent ? 1u : 0u);
        std::vector<std::string> calls{"whole", "aside " + damaged.id()};
        if (c.resent) {
            EXPECT_TRUE(result.setAside.empty());
            EXPECT_TRUE(result.lost.empty());
        } else {
            EXPECT_EQ(result.setAside, std::set<std::string>{damaged.id()});
            EXPECT_EQ(result.lost,
                      (PathSync::LostRanges{{macA, std::pair<std::int64_t, std::int64_t>{3, 3}}}));
            calls.push_back("claim " + std::string(macA) + "/1");
        }
        EXPECT_EQ(path.calls, calls);
        EXPECT_FALSE(state.unreadableSince.contains(damaged.id()));
    }
}

// This Mac's data folder was put back to a copy from before a batch went out, and it wrote
// other actions under those numbers since; then the batch was cut short. Its claim states
// other bytes than the log's, so a version the log lacks stood whole on the path until the
// cut, and any Mac may hold it: one that read it need not have written since, so no clock
// of its may have come yet, and one that did saw them even when its clock ticked only after
// the log wrote them again. From there they count as lost; a file this database placed is
// sent again.
TEST(PathSyncSetAside, AShortBatchClaimingOtherBytesThanTheLogsIsLost) {
    struct Case {
        const char* name;
        std::int64_t seenUpTo;  // what macB had seen of macA, at a wall past the log's writes
        bool placedHere;
        enum { lost, resent } then;
    };
    const std::vector<Case> cases = {
        {"no clock shows them seen yet", 0, false, Case::lost},
        {"another Mac's clock shows only the numbers before it", 1, false, Case::lost},
        {"another Mac has seen its first number", 2, false, Case::lost},
        {"another Mac has seen them all", 3, false, Case::lost},
        {"this database placed the file", 3, true, Case::resent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macA, 1, 3);  // up to wall 3000
        if (c.seenUpTo > 0) {
            seenByMacB(log, 9000, c.seenUpTo);
        }
        const Skipped damaged = shortBatch(macA, 2, 3);  // its claim states 900 bytes
        ASSERT_NE(encodedLength(rebuilt(log, macA, 2, 3)), *damaged.claimLength);
        StepPath path;
        PathState state;
        state.unreadableSince[damaged.id()] = morning;
        std::set<std::string> placedHere;
        if (c.placedHere) placedHere.insert(damaged.id());

        const PathSync::SetAsideResult result = PathSync::setAsideSpoilt(
            log.app(), state, {damaged}, {}, {}, ownKeys(), {}, path, anHourOn, placedHere);

        EXPECT_EQ(result.resends.size(), c.then == Case::resent ? 1u : 0u);
        std::vector<std::string> calls{"whole", "aside " + damaged.id()};
        if (c.then == Case::resent) {
            EXPECT_TRUE(result.setAside.empty());
        } else {
            EXPECT_EQ(result.setAside, std::set<std::string>{damaged.id()});
            calls.push_back("claim " + std::string(macA) + "/2");
        }
        if (c.then == Case::lost) {
            EXPECT_EQ(result.lost,
                      (PathSync::LostRanges{{macA, std::pair<std::int64_t, std::int64_t>{2, 3}}}));
        } else {
            EXPECT_TRUE(result.lost.empty());
        }
        EXPECT_EQ(path.calls, calls);
    }
}

TEST(PathSyncSetAside, AShortBatchAnotherMacPlacedOfThisMacsNumbersIsResentOnlyAsClaimed) {
    // A Mac that forgot this one placed its numbers 1 to 3 under its own name, then stopped
    // syncing; the file was cut short since. This Mac's log holds the same actions.
    PassDatabase log;
    log.actions(macA, 1, 3);
    const auto relay = PathSync::rebuildBatch(log.db(), macA, 1, 3, macC, 0);
    ASSERT_TRUE(relay.batch.has_value());
    struct Case {
        const char* name;
        std::int64_t claimLength;
        bool resent;
    };
    const std::vector<Case> cases = {
        {"the claimed bytes", encodedLength(*relay.batch), true},
        {"other bytes than claimed", encodedLength(*relay.batch) + 1, false},
    };
    for (const Case& c : cases) {
        Skipped damaged = shortBatch(macA, 1, 3, macC);
        damaged.claimLength = c.claimLength;
        StepPath path;
        PathState state;
        state.unreadableSince[damaged.id()] = morning;

        const Step step = runStep(log, path, state, {damaged});

        ASSERT_EQ(step.result.resends.size(), c.resent ? 1u : 0u) << c.name;
        if (c.resent) {
            EXPECT_EQ(step.result.resends[0].batch.name(), damaged.name) << c.name;
            EXPECT_EQ(step.result.resends[0].batch.writer, macC) << c.name;
        } else {
            // Cut short, it tells nothing either way: it goes, and the log sends those
            // numbers under this Mac's own name.
            EXPECT_EQ(step.result.setAside, std::set<std::string>{damaged.id()}) << c.name;
        }
        EXPECT_EQ(path.calls[1], "aside " + damaged.id()) << c.name;
    }
}

TEST(PathSyncSetAside, TheKeyAsListedReachesThePathAndTheCanonicalKeyTheResend) {
    PassDatabase log;
    log.actions(macA, 1, 2);
    const Skipped damaged = asLogged(shortBatch(lower(macA), 1, 2));
    StepPath path;
    PathState state;
    state.unreadableSince[damaged.id()] = morning;

    const Step step = runStep(log, path, state, {damaged});

    ASSERT_EQ(step.result.resends.size(), 1u);
    EXPECT_EQ(step.result.resends[0].key, macA);
    EXPECT_EQ(step.result.resends[0].id, lower(macA) + "/" + damaged.name);
    EXPECT_EQ(path.calls.back(), "aside " + lower(macA) + "/" + damaged.name);
}

TEST(PathSyncSetAside, ABatchWhoseStartWasFoldedGoesAsideWithItsClaimAndIsNotSent) {
    PassDatabase log;
    log.actions(macA, 6, 10);
    const Skipped damaged = shortBatch(macA, 1, 10);
    const std::string id = damaged.id();
    PathSync::Keys keys = ownKeys();
    keys.held = heldCovering(5);
    PathState state;
    state.unreadableSince[id] = morning;
    state.ownChecked[id] = PathState::Stamp{.size = 900};
    state.ownChecked[macA + std::string("/other")] = PathState::Stamp{.size = 1};
    StepPath path;

    const Step step = runStep(log, path, state, {damaged}, {}, keys);

    EXPECT_TRUE(step.result.resends.empty());
    EXPECT_EQ(step.result.setAside, std::set<std::string>{id});
    EXPECT_EQ(path.calls, (std::vector<std::string>{"whole", "aside " + id,
                                                    "claim " + std::string(macA) + "/1"}));
    EXPECT_FALSE(step.state.unreadableSince.contains(id));
    EXPECT_FALSE(step.state.ownChecked.contains(id));
    EXPECT_TRUE(step.state.ownChecked.contains(macA + std::string("/other")));
}

// --- claims whose batch never arrived -----------------------------------------------------

TEST(PathSyncSetAside, APartialClaimGoesAsideOnlyWhenTheSnapshotStandsForItsStart) {
    const std::string claimed = Batch::name(3, 8, macA);
    struct Case {
        const char* name;
        std::optional<std::int64_t> covered;
        bool setAside;
        std::string key = macA;
        std::string batch = Batch::name(3, 8, macA);
        bool claimKnown = true;
    };
    const std::vector<Case> cases = {
        {"covered into the claimed range", 5, true},
        {"covered from the claim's seq", 3, true},
        {"covered up to the seq before the claim", 2, false},
        {"covered to the batch's last seq", 8, false},
        {"no snapshot held", std::nullopt, false},
        {"a key of the chain not written now, within what it kept", 5, false, macD},
        {"a batch by a writer off the chain", 5, false, macA, Batch::name(3, 8, macC)},
        {"a claim the chain does not know", 5, false, macA, claimed, false},
    };
    for (const Case& c : cases) {
        PassDatabase log;
        PathSync::Keys keys = ownKeys();
        keys.chain.insert(macD);
        keys.own[macD] = 4;
        if (c.covered) keys.held = heldCovering(*c.covered);
        if (c.covered && c.key == macD) keys.held->covers[macD] = *c.covered;
        const Skipped claim = partialClaim(c.key, 3);
        std::map<std::string, std::string> claims;
        if (c.claimKnown) claims[*PathChain::claimId(c.key, claim.name)] = c.batch;
        StepPath path;

        const Step step = runStep(log, path, {}, {}, {claim}, keys, {}, claims);

        EXPECT_EQ(step.result.setAside.contains(claim.id()), c.setAside) << c.name;
        EXPECT_EQ(step.result.setAside.size(), c.setAside ? 1u : 0u) << c.name;
        EXPECT_TRUE(step.result.resends.empty()) << c.name;
        const std::vector<std::string> expected =
            c.setAside ? std::vector<std::string>{"claim " + c.key + "/3", "whole"}
                       : std::vector<std::string>{"whole"};
        EXPECT_EQ(path.calls, expected) << c.name;
    }
}

TEST(PathSyncSetAside, AClaimPastWhatARejoinKeptOfItsOldKeyGoesAside) {
    struct Case {
        const char* name;
        std::string key;
        std::int64_t seq;
        bool setAside;
    };
    // macD is the key this Mac rejoined from, keeping its actions up to 4.
    const std::vector<Case> cases = {
        {"past what the rejoin kept", macD, 5, true},
        {"spelled in lower case", "dddddddd-0000-4000-8000-00000000000d", 9, true},
        {"at what the rejoin kept", macD, 4, false},
        {"a current key", macA, 5, false},
        {"a key off the chain", macC, 5, false},
    };
    for (const Case& c : cases) {
        PassDatabase log;
        PathSync::Keys keys = ownKeys();
        keys.chain.insert(macD);
        keys.own[macD] = 4;
        const Skipped claim = partialClaim(c.key, c.seq);
        StepPath path;

        const Step step = runStep(log, path, {}, {}, {claim}, keys);

        EXPECT_EQ(step.result.setAside,
                  c.setAside ? std::set<std::string>{claim.id()} : std::set<std::string>{})
            << c.name;
        EXPECT_TRUE(step.result.resends.empty()) << c.name;
        const std::vector<std::string> expected =
            c.setAside
                ? std::vector<std::string>{"claim " + c.key + "/" + std::to_string(c.seq), "whole"}
                : std::vector<std::string>{"whole"};
        EXPECT_EQ(path.calls, expected) << c.name;
    }
}

TEST(PathSyncSetAside, ADamagedBatchPastTheForgetOfAKeyThisMacRejoinedFromGoesAsideWithItsClaim) {
    struct Case {
        const char* name;
        std::string key;
        std::int64_t first;
        std::optional<std::int64_t> forgottenAt;
        bool claimNamesIt;
        std::vector<std::string> calls;
    };
    // macD is the key this Mac rejoined from, keeping its actions up to 4.
    const std::string past = Batch::name(6, 7, macD);
    const std::vector<Case> cases = {
        {"past the forget", macD, 6, 5, true,
         {"whole", "aside " + std::string(macD) + "/" + past, "claim " + std::string(macD) + "/6"}},
        {"past the forget, its claim naming another batch", macD, 6, 5, false,
         {"whole", "aside " + std::string(macD) + "/" + past}},
        {"starting at the forget's seq", macD, 5, 5, true, {"whole"}},
        {"of an old key nobody forgot", macD, 6, std::nullopt, true, {"whole"}},
        {"of the current key", macA, 6, 5, true, {"whole"}},
    };
    for (const Case& c : cases) {
        PassDatabase log;
        if (c.forgottenAt) log.device(c.key, std::nullopt, *c.forgottenAt);
        PathSync::Keys keys = ownKeys();
        keys.chain.insert(macD);
        keys.own[macD] = 4;
        const Skipped damaged = shortBatch(c.key, c.first, 7, macD);
        std::map<std::string, std::string> claims;
        claims[*PathChain::claimId(c.key, damaged.name)] =
            c.claimNamesIt ? damaged.name : Batch::name(c.first, 9, macD);
        StepPath path;

        const Step step = runStep(log, path, {}, {damaged}, {}, keys, {}, claims);

        const bool aside = c.calls.size() > 1;
        EXPECT_EQ(step.result.setAside,
                  aside ? std::set<std::string>{damaged.id()} : std::set<std::string>{})
            << c.name;
        EXPECT_TRUE(step.result.resends.empty()) << c.name;
        EXPECT_EQ(path.calls, c.calls) << c.name;
        if (aside) EXPECT_FALSE(step.state.unreadableSince.contains(damaged.id())) << c.name;
    }
}

TEST(PathSyncSetAside, ASnapshotClaimOfThisMacsWhoseSnapshotItNoLongerHoldsGoesAsideAfterAnHour) {
    // A snapshot this Mac made under the key it rejoined from, macD; its batch never came.
    const std::string snapshot = Compaction::snapshotKey(macD, 1'773'100'800'000);
    struct Case {
        const char* name;
        std::optional<Instant> seenSince;
        std::string writer = macD;
        bool held = false;
        bool claimKnown = true;
        bool setAside = false;
    };
    const std::vector<Case> cases = {
        {"seen an hour ago", morning, macD, false, true, true},
        {"written under the current key", morning, macA, false, true, true},
        {"first seen now", std::nullopt},
        {"seen less than an hour ago", anHourOn - std::chrono::seconds(60)},
        {"the snapshot this Mac holds", morning, macD, true},
        {"placed by a Mac off the chain", morning, macC},
        {"a claim the chain does not know", morning, macD, false, false},
    };
    for (const Case& c : cases) {
        PassDatabase log;
        PathSync::Keys keys = ownKeys();
        keys.chain.insert(macD);
        keys.own[macD] = 4;
        if (c.held) {
            keys.held = heldCovering(3);
            keys.held->key = snapshot;
        }
        const Skipped claim = partialClaim(snapshot, 1);
        std::map<std::string, std::string> claims;
        if (c.claimKnown) {
            claims[*PathChain::claimId(snapshot, claim.name)] = Batch::name(1, 40, c.writer);
        }
        PathState state;
        if (c.seenSince) state.unreadableSince[claim.id()] = *c.seenSince;
        StepPath path;

        const Step step = runStep(log, path, state, {}, {claim}, keys, {}, claims);

        EXPECT_EQ(step.result.setAside,
                  c.setAside ? std::set<std::string>{claim.id()} : std::set<std::string>{})
            << c.name;
        const std::vector<std::string> expected =
            c.setAside ? std::vector<std::string>{"claim " + snapshot + "/1", "whole"}
                       : std::vector<std::string>{"whole"};
        EXPECT_EQ(path.calls, expected) << c.name;
        // Set aside, its mark goes; first seen, it is noted now; else the mark stays as it was.
        const auto mark = step.state.unreadableSince.find(claim.id());
        if (c.setAside) {
            EXPECT_EQ(mark, step.state.unreadableSince.end()) << c.name;
        } else {
            ASSERT_NE(mark, step.state.unreadableSince.end()) << c.name;
            EXPECT_EQ(mark->second, c.seenSince.value_or(anHourOn)) << c.name;
        }
    }
}

// --- paths that keep whole records ------------------------------------------------------

TEST(PathSyncSetAside, AWholeRecordIsResentOnlyWhenItsRebuiltLengthIsTheClaimedOne) {
    PassDatabase probe;
    probe.actions(macA, 1, 9);
    const std::int64_t lengthOf13 = encodedLength(rebuilt(probe, macA, 1, 3));
    const std::int64_t lengthOf79 = encodedLength(rebuilt(probe, macA, 7, 9));
    const auto record = [](std::int64_t first, std::int64_t last,
                           std::optional<std::int64_t> claimLength) {
        Skipped entry = shortBatch(macA, first, last);
        entry.size.reset();
        entry.claimLength = claimLength;
        return entry;
    };
    struct Case {
        const char* name;
        std::vector<Skipped> records;
        std::optional<std::int64_t> format;
        std::size_t resent;
        PathSync::LostRanges lost;
    };
    const std::vector<Case> cases = {
        {"the claimed length", {record(1, 3, lengthOf13)}, 1, 1, {}},
        {"no claimed length", {record(1, 3, std::nullopt)}, 1, 1, {}},
        {"one byte longer than claimed", {record(1, 3, lengthOf13 - 1)}, 1, 0, {{macA, {1, 3}}}},
        {"two records of other lengths",
         {record(7, 9, lengthOf79 + 1), record(1, 3, lengthOf13 + 5)},
         1,
         0,
         {{macA, {1, 9}}}},
        {"no stored format", {record(1, 3, lengthOf13)}, std::nullopt, 0, {}},
        {"another stored format", {record(1, 3, lengthOf13)}, 2, 0, {}},
    };
    for (const Case& c : cases) {
        PassDatabase log;
        log.actions(macA, 1, 9);
        StepPath path;
        path.whole = true;
        path.format = c.format;

        const Step step = runStep(log, path, {}, c.records);

        EXPECT_EQ(step.result.resends.size(), c.resent) << c.name;
        EXPECT_EQ(step.result.lost, c.lost) << c.name;
        EXPECT_TRUE(step.result.setAside.empty()) << c.name;
        const auto asides =
            std::count_if(path.calls.begin(), path.calls.end(),
                          [](const std::string& call) { return call.starts_with("aside "); });
        EXPECT_EQ(static_cast<std::size_t>(asides), c.resent) << c.name;
        // Whole records are never waited on.
        EXPECT_TRUE(step.state.unreadableSince.empty()) << c.name;
    }
}

// --- the step as a whole -------------------------------------------------------------------

TEST(PathSyncSetAside, NothingListedTouchesNothingButTheRecordQuestion) {
    PassDatabase log;
    StepPath path;
    PathState state;
    state.unreadableSince[macA + std::string("/x")] = morning;

    const Step step = runStep(log, path, state, {}, {});

    EXPECT_EQ(step.result, PathSync::SetAsideResult{});
    EXPECT_EQ(step.state, state);
    EXPECT_EQ(path.calls, std::vector<std::string>{"whole"});
}

TEST(PathSyncSetAside, AFailedMoveEndsTheStepAndKeepsWhatWasDoneBefore) {
    PassDatabase log;
    log.actions(macA, 1, 6);
    const Skipped first = asLogged(shortBatch(macA, 1, 3));
    const Skipped second = asLogged(shortBatch(macA, 4, 6));
    StepPath path;
    path.failingSetAside = 2;
    PathState state;
    state.unreadableSince[first.id()] = morning;
    state.unreadableSince[second.id()] = morning;

    try {
        PathSync::setAsideSpoilt(log.app(), state, {first, second}, {}, {}, ownKeys(), {}, path,
                                 anHourOn);
        ADD_FAILURE() << "no error";
    } catch (const PathError& error) {
        EXPECT_EQ(error.kind(), PathError::Kind::unreachable);
    }

    EXPECT_EQ(path.calls,
              (std::vector<std::string>{"whole", "aside " + first.id(), "aside " + second.id()}));
    EXPECT_FALSE(state.unreadableSince.contains(first.id()));
    EXPECT_TRUE(state.unreadableSince.contains(second.id()));
}

TEST(PathSyncSetAside, TheFilterDropsResentAndSetAsideFilesAndKeepsTheOrder) {
    const Skipped a = shortBatch(macA, 1, 3);
    const Skipped b = shortBatch(macA, 4, 6);
    const Skipped c = shortBatch(macA, 7, 9);
    const Skipped d = partialClaim(macA, 10);
    const std::vector<PathSync::Resend> resends = {PathSync::Resend{macA, b.id(), Batch{}}};
    const std::set<std::string> setAside = {d.id()};

    EXPECT_FALSE(PathSync::isResentOrSetAside(a, resends, setAside));
    EXPECT_TRUE(PathSync::isResentOrSetAside(b, resends, setAside));
    EXPECT_TRUE(PathSync::isResentOrSetAside(d, resends, setAside));
    EXPECT_EQ(PathSync::dropResentAndSetAside({c, b, d, a}, resends, setAside),
              (std::vector<Skipped>{c, a}));
}

TEST(PathSyncSetAside, ThePassStepMarksLostRangesBehindCountsAndLeavesTheSendsToThePass) {
    PassDatabase log;
    log.actions(macA, 1, 9);
    log.actions(macD, 1, 2);
    const Batch resentBatch = rebuilt(log, macA, 7, 9);
    StepPath path;
    path.whole = true;
    PathSync::Pass pass(log.app(), path, anHourOn);
    pass.keys = ownKeys();
    pass.keys.chain.insert(macD);
    pass.keys.own[macD] = 2;
    pass.fetched = Fetched{};

    Skipped lostOwn = shortBatch(macA, 1, 3);
    lostOwn.claimLength = 1;
    Skipped lostOlder = shortBatch(macD, 1, 2, macD);
    lostOlder.claimLength = 1;
    Skipped resent = shortBatch(macA, 7, 9);
    resent.claimLength = encodedLength(resentBatch);
    const Skipped unrelated = shortBatch(macA, 20, 22);
    OwnListing listing;
    listing.unverified = {lostOlder, lostOwn, resent};
    pass.listing = std::make_shared<const OwnListing>(std::move(listing));
    pass.unverifiedOwn = {resent, unrelated, lostOwn};
    pass.behind = {{macA, PathState::Behind{.from = 12, .path = 11}}};

    PathSync::setAsideStep(pass);

    // Only the keys written now become behind; the seqs lost are remembered.
    EXPECT_EQ(pass.behind,
              (PathSync::BehindMap{{macA, PathState::Behind{.from = 1, .path = 11, .lost = 3}}}));
    EXPECT_EQ(pass.outcome.setAside, 1);
    EXPECT_EQ(pass.resends,
              (std::vector<PathSync::Resend>{PathSync::Resend{macA, resent.id(), resentBatch}}));
    EXPECT_TRUE(pass.setAsideIds.empty());
    EXPECT_EQ(pass.unverifiedOwn, (std::vector<Skipped>{unrelated, lostOwn}));
}

// A snapshot's claims come with the fetch, not with the own listing: the step takes those
// still waiting for their batch into account, and one set aside is no longer passed over.
TEST(PathSyncSetAside, ThePassStepTakesAsideAFetchedSnapshotClaimThisMacAbandoned) {
    PassDatabase log;
    StepPath path;
    PathSync::Pass pass(log.app(), path, anHourOn);
    pass.keys = ownKeys();
    const std::string snapshot = Compaction::snapshotKey(macA, 1'773'100'800'000);
    const Skipped claim = partialClaim(snapshot, 1);
    const Skipped stray{.name = "stray.txt", .why = Skipped::Why::foreign};
    Fetched fetched;
    fetched.chain.editClaims()[*PathChain::claimId(snapshot, claim.name)] =
        Batch::name(1, 40, macA);
    pass.fetched = std::move(fetched);
    pass.listing = std::make_shared<const OwnListing>();
    pass.outcome.skipped = {claim, stray};
    pass.state.unreadableSince[claim.id()] = morning;

    PathSync::setAsideStep(pass);

    EXPECT_EQ(path.calls, (std::vector<std::string>{"claim " + snapshot + "/1", "whole"}));
    EXPECT_EQ(pass.outcome.setAside, 1);
    EXPECT_EQ(pass.setAsideIds, std::set<std::string>{claim.id()});
    EXPECT_EQ(pass.outcome.skipped, std::vector<Skipped>{stray});
    EXPECT_FALSE(pass.state.unreadableSince.contains(claim.id()));
}

// An emptied claim of a batch this database placed goes aside and the batch is sent again in
// the same pass; on a key found behind nothing is sent, so a pass killed between the two would
// leave a gap no later pass mends: the claim is left as it is.
TEST(PathSyncSetAside, AnEmptiedClaimOfABatchPlacedHereIsMendedAtOnceUnlessTheKeyIsBehind) {
    struct Case {
        const char* name;
        PathSync::BehindMap behind;
        bool mended;
    };
    const std::vector<Case> cases = {
        {"not behind", {}, true},
        {"behind past the batch", {{macA, PathState::Behind{.from = 8, .path = 7}}}, false},
        {"behind within the batch", {{macA, PathState::Behind{.from = 2, .path = 1}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macA, 1, 3);
        const Batch placed = rebuilt(log, macA, 1, 3);
        const std::string batchId = std::string(macA) + "/" + placed.name();
        const Skipped claim = partialClaim(macA, 1);
        StepPath path;
        PathSync::Pass pass(log.app(), path, anHourOn);
        pass.keys = ownKeys();
        pass.fetched = Fetched{};
        OwnListing listing;
        listing.unverified = {claim};
        listing.ids = {batchId};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.unverifiedOwn = {claim};
        pass.state.ownChecked[batchId] = PathState::Stamp{.size = 100, .modified = 1.0};
        pass.ownDamage[claim.id()] =
            PathSync::OwnDamage{PathSync::OwnDamage::Kind::placedHere, batchId, {}};
        pass.behind = c.behind;

        PathSync::setAsideStep(pass);

        if (c.mended) {
            EXPECT_EQ(pass.resends, (std::vector<PathSync::Resend>{
                                        PathSync::Resend{macA, claim.id(), placed}}));
            EXPECT_EQ(pass.outcome.setAside, 1);
            EXPECT_NE(std::find(path.calls.begin(), path.calls.end(), "claim " + std::string(macA) + "/1"),
                      path.calls.end());
            EXPECT_TRUE(pass.unverifiedOwn.empty());
        } else {
            EXPECT_TRUE(pass.resends.empty());
            EXPECT_EQ(pass.outcome.setAside, 0);
            EXPECT_EQ(std::find(path.calls.begin(), path.calls.end(), "claim " + std::string(macA) + "/1"),
                      path.calls.end());
            EXPECT_EQ(pass.unverifiedOwn, std::vector<Skipped>{claim});
        }
        EXPECT_EQ(pass.behind, c.behind);
    }
}

// A batch this database placed that a disk cut short holds nothing its log lacks: the pass
// sets it aside and sends it again at once, under its own name, rather than waiting an hour
// with every later send held back. On a key found behind nothing is sent until the rejoin, so
// a pass killed between the move and the placing would leave a gap: it waits its hour.
// A batch cut short that this database placed goes aside at once, behind or not: it tells
// nothing of what this Mac sent. It is sent again from the log where the log stands for it,
// below any mark of the key; within the marked part it goes with its claim, and only a rejoin
// sends those numbers on.
TEST(PathSyncSetAside, ACutShortBatchPlacedHereGoesAtOnceAndIsSentAgainBelowAnyMark) {
    struct Case {
        const char* name;
        PathSync::BehindMap behind;
        bool resent;
    };
    const std::vector<Case> cases = {
        {"not behind", {}, true},
        {"behind past the batch", {{macA, PathState::Behind{.from = 4, .path = 3}}}, true},
        {"behind within the batch", {{macA, PathState::Behind{.from = 2, .path = 1}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macA, 1, 3);
        const Batch placed = rebuilt(log, macA, 1, 3);
        const Skipped damaged = shortBatch(macA, 1, 3);
        StepPath path;
        // Seen short a moment ago for the first time: not an hour yet.
        PathSync::Pass pass(log.app(), path, morning);
        pass.keys = ownKeys();
        pass.fetched = Fetched{};
        OwnListing listing;
        listing.unverified = {damaged};
        listing.ids = {damaged.id()};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.unverifiedOwn = {damaged};
        pass.state.ownChecked[damaged.id()] = PathState::Stamp{.size = 900, .modified = 1.0};
        pass.ownDamage[damaged.id()] =
            PathSync::OwnDamage{PathSync::OwnDamage::Kind::placedHere, std::nullopt, {}};
        pass.behind = c.behind;

        PathSync::setAsideStep(pass);

        const bool claimAside =
            std::find(path.calls.begin(), path.calls.end(), "claim " + std::string(macA) + "/1") !=
            path.calls.end();
        EXPECT_NE(std::find(path.calls.begin(), path.calls.end(), "aside " + damaged.id()),
                  path.calls.end());
        if (c.resent) {
            EXPECT_EQ(pass.resends, (std::vector<PathSync::Resend>{
                                        PathSync::Resend{macA, damaged.id(), placed}}));
            EXPECT_TRUE(pass.setAsideIds.empty());
            EXPECT_FALSE(claimAside);
        } else {
            EXPECT_TRUE(pass.resends.empty());
            EXPECT_EQ(pass.setAsideIds, std::set<std::string>{damaged.id()});
            EXPECT_TRUE(claimAside);
        }
        EXPECT_EQ(pass.outcome.setAside, 1);
        EXPECT_TRUE(pass.unverifiedOwn.empty());
        EXPECT_FALSE(pass.state.unreadableSince.contains(damaged.id()));
        EXPECT_EQ(pass.behind, c.behind);
    }
}

// An emptied claim is damage whatever this database recorded. What it held is the batch at
// its seq, whose bytes only the log can vouch for: bytes the log writes the same stand and get
// their claim back at once; the start of them is a copy cut short, moved aside with the claim
// and sent again once placed here or after its hour; anything else, another Mac's bytes or a
// later copy's of this database, is never replaced.
TEST(PathSyncSetAside, AnEmptiedClaimOfABatchNotRecordedHereIsMendedOnlyAsFarAsTheLogProvesIt) {
    enum class Bytes { same, cutShort, longer, garbled, none };
    // both: the claim and the batch go and the batch is sent again; aside: both go, and the
    // log sends its numbers as usual.
    enum class Mend { none, claimOnly, both, aside };
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t last;  // of the batch at the claim's seq
        bool placed;
        bool seenAnHourAgo;
        Mend want;
    };
    const std::vector<Case> cases = {
        {"the log's very bytes", Bytes::same, 3, false, false, Mend::claimOnly},
        {"cut short, first seen now", Bytes::cutShort, 3, false, false, Mend::none},
        {"cut short, seen an hour ago", Bytes::cutShort, 3, false, true, Mend::both},
        {"cut short, placed here", Bytes::cutShort, 3, true, false, Mend::both},
        {"other bytes that read, first seen now", Bytes::longer, 3, false, false, Mend::none},
        {"other bytes that read, an hour on", Bytes::longer, 3, false, true, Mend::both},
        {"other bytes that read, placed here", Bytes::longer, 3, true, false, Mend::both},
        {"bytes that never read, an hour on", Bytes::garbled, 3, false, true, Mend::aside},
        {"bytes not to be had", Bytes::none, 3, true, true, Mend::none},
        {"seqs the log lacks", Bytes::cutShort, 4, true, true, Mend::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macA, 1, 3);
        const Batch placed = rebuilt(log, macA, 1, 3);
        const std::string batchName = Batch::name(1, c.last, macA);
        const std::string batchId = std::string(macA) + "/" + batchName;
        const std::string encoded = placed.encoded();
        const Skipped claim = partialClaim(macA, 1);
        StepPath path;
        if (c.bytes == Bytes::same) path.bytes[batchId] = encoded;
        if (c.bytes == Bytes::cutShort) path.bytes[batchId] = encoded.substr(0, encoded.size() / 2);
        if (c.bytes == Bytes::longer) path.bytes[batchId] = encoded + "\n";
        if (c.bytes == Bytes::garbled) path.bytes[batchId] = encoded.substr(0, 20) + "#";
        PathSync::Pass pass(log.app(), path, anHourOn);
        pass.keys = ownKeys();
        pass.fetched = Fetched{};
        OwnListing listing;
        listing.unverified = {claim};
        listing.ids = {batchId};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.unverifiedOwn = {claim};
        if (c.placed) pass.state.ownChecked[batchId] = PathState::Stamp{.size = 100};
        if (c.seenAnHourAgo) pass.state.unreadableSince[claim.id()] = morning;
        pass.ownDamage[claim.id()] =
            PathSync::OwnDamage{PathSync::OwnDamage::Kind::claimOfBatch, std::nullopt, {batchId}};

        PathSync::setAsideStep(pass);

        const auto called = [&](const std::string& call) {
            return std::find(path.calls.begin(), path.calls.end(), call) != path.calls.end();
        };
        const bool claimAside = called("claim " + std::string(macA) + "/1");
        const bool batchAside = called("aside " + batchId);
        switch (c.want) {
            case Mend::none:
                EXPECT_TRUE(pass.resends.empty());
                EXPECT_EQ(pass.outcome.setAside, 0);
                EXPECT_FALSE(claimAside);
                EXPECT_FALSE(batchAside);
                EXPECT_EQ(pass.unverifiedOwn, std::vector<Skipped>{claim});
                break;
            case Mend::claimOnly:
            case Mend::both:
                EXPECT_EQ(
                    pass.resends,
                    (std::vector<PathSync::Resend>{PathSync::Resend{macA, claim.id(), placed}}));
                EXPECT_TRUE(claimAside);
                EXPECT_EQ(batchAside, c.want == Mend::both);
                EXPECT_EQ(pass.outcome.setAside, c.want == Mend::both ? 2 : 1);
                EXPECT_TRUE(pass.unverifiedOwn.empty());
                EXPECT_FALSE(pass.state.unreadableSince.contains(claim.id()));
                EXPECT_EQ(pass.state.ownChecked.contains(batchId),
                          c.placed && c.want != Mend::both);
                break;
            case Mend::aside:
                EXPECT_TRUE(pass.resends.empty());
                EXPECT_TRUE(claimAside);
                EXPECT_TRUE(batchAside);
                EXPECT_EQ(pass.setAsideIds, (std::set<std::string>{claim.id(), batchId}));
                EXPECT_TRUE(pass.unverifiedOwn.empty());
                break;
        }
        if (c.want == Mend::none && c.bytes == Bytes::cutShort && !c.placed && !c.seenAnHourAgo) {
            // The hour starts now.
            EXPECT_EQ(pass.state.unreadableSince.at(claim.id()), anHourOn);
        }
        EXPECT_TRUE(pass.behind.empty());
    }
}

// Where several batches lie at the emptied claim's seq, the claim goes back to the longest
// whose bytes the log writes (a pass killed between moving a claim aside and placing it again
// leaves the next to send from there afresh). A batch there that reads and tells other
// actions than the log shows this Mac behind from that seq, as the own check would, and
// nothing is given back.
TEST(PathSyncSetAside, AtAnEmptiedClaimsSeqTheLogsBatchGetsItBackAndAnotherVersionMarksBehind) {
    PassDatabase log;
    log.actions(macA, 1, 3);
    const Batch ours = rebuilt(log, macA, 1, 3);
    const std::string oursId = std::string(macA) + "/" + ours.name();
    const Batch shorter = rebuilt(log, macA, 1, 2);
    // A later copy of this database told seq 1 otherwise.
    PassDatabase other;
    other.action(macA, 1, "company.archive");
    other.action(macA, 2);
    const Batch theirs = rebuilt(other, macA, 1, 2);
    ASSERT_NE(theirs.wires.front(), ours.wires.front());
    const std::string otherId = std::string(macA) + "/" + theirs.name();
    enum class Beside { otherVersion, notABatch, shorterOfOurs };
    for (const Beside beside : {Beside::otherVersion, Beside::notABatch, Beside::shorterOfOurs}) {
        SCOPED_TRACE(static_cast<int>(beside));
        const Skipped claim = partialClaim(macA, 1);
        StepPath path;
        path.bytes[oursId] = ours.encoded();
        path.bytes[otherId] = beside == Beside::otherVersion ? theirs.encoded()
                              : beside == Beside::notABatch  ? "not a batch"
                                                             : shorter.encoded();
        PathSync::Pass pass(log.app(), path, morning);
        pass.keys = ownKeys();
        pass.fetched = Fetched{};
        OwnListing listing;
        listing.unverified = {claim};
        listing.ids = {oursId, otherId};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.unverifiedOwn = {claim};
        pass.ownDamage[claim.id()] = PathSync::OwnDamage{
            PathSync::OwnDamage::Kind::claimOfBatch, std::nullopt, {otherId, oursId}};

        PathSync::setAsideStep(pass);

        const bool claimAside = std::find(path.calls.begin(), path.calls.end(),
                                          "claim " + std::string(macA) + "/1") != path.calls.end();
        if (beside == Beside::otherVersion) {
            EXPECT_TRUE(pass.resends.empty());
            EXPECT_FALSE(claimAside);
            EXPECT_EQ(pass.behind,
                      (PathSync::BehindMap{{macA, PathState::Behind{.from = 1, .path = 0}}}));
        } else {
            EXPECT_EQ(pass.resends,
                      (std::vector<PathSync::Resend>{PathSync::Resend{macA, claim.id(), ours}}));
            EXPECT_TRUE(claimAside);
            EXPECT_TRUE(pass.behind.empty());
        }
        EXPECT_EQ(std::count_if(path.calls.begin(), path.calls.end(),
                                [](const std::string& call) { return call.starts_with("aside "); }),
                  0);
    }
}

// Two batches at an emptied claim's seq, a pass killed between moving a claim aside and
// placing it again having left the shorter, and both starts folded into the held snapshot:
// the log can write neither. The claim goes back, for its own bytes, to the longest this Mac
// vouches for (the held snapshot folded that very batch, or this database placed it and it
// stands as placed), so readers go on past it; with neither, or bytes other than the batch
// reads as, nothing is touched.
TEST(PathSyncSetAside, AnEmptiedClaimOverFoldedBatchesGoesBackToTheLongestThisMacVouchesFor) {
    struct Case {
        const char* name;
        bool folded;      // the held snapshot folded both batches by these names
        bool stamped;     // this database placed both, and they stand as placed
        bool otherBytes;  // the longer file's bytes are not the ones it reads as
        std::optional<std::int64_t> back;  // the last seq of the batch whose claim goes back
    };
    const std::vector<Case> cases = {
        {"folded by the held snapshot", true, false, false, 5},
        {"placed here and standing as placed", false, true, false, 5},
        {"neither", false, false, false, std::nullopt},
        {"the longer in other bytes", true, true, true, 4},
    };
    PassDatabase reference;
    reference.actions(macA, 1, 5);
    const Batch shorter = rebuilt(reference, macA, 1, 4);
    const Batch longer = rebuilt(reference, macA, 1, 5);
    const std::string shorterId = std::string(macA) + "/" + shorter.name();
    const std::string longerId = std::string(macA) + "/" + longer.name();
    const PathState::Stamp stamp{.size = 900, .modified = 2.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassDatabase log;
        log.actions(macA, 4, 5);  // 1 to 3 folded away
        const Skipped claim = partialClaim(macA, 1);
        StepPath path;
        path.sending = true;
        path.bytes[shorterId] = shorter.encoded();
        path.bytes[longerId] = c.otherBytes ? longer.encoded() + " " : longer.encoded();
        PathSync::Pass pass(log.app(), path, morning);
        pass.keys = ownKeys();
        pass.keys.held = heldCovering(3);
        if (c.folded) pass.keys.held->folded[macA] = {shorter.name(), longer.name()};
        pass.fetched = Fetched{};
        OwnListing listing;
        listing.unverified = {claim};
        listing.ids = {shorterId, longerId};
        listing.stamps = {{shorterId, stamp}, {longerId, stamp}};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.unverifiedOwn = {claim};
        if (c.stamped) pass.state.ownChecked = {{shorterId, stamp}, {longerId, stamp}};
        pass.ownDamage[claim.id()] = PathSync::OwnDamage{
            PathSync::OwnDamage::Kind::claimOfBatch, std::nullopt, {shorterId, longerId}};

        PathSync::setAsideStep(pass);

        std::vector<std::string> moves;
        std::copy_if(path.calls.begin(), path.calls.end(), std::back_inserter(moves),
                     [](const std::string& call) {
                         return call.starts_with("aside") || call.starts_with("claim") ||
                                call.starts_with("send");
                     });
        std::vector<std::string> expected;
        if (c.back) {
            expected = {"claim " + std::string(macA) + "/1",
                        "send " + Batch::name(1, *c.back, macA)};
        }
        EXPECT_EQ(moves, expected);
        EXPECT_TRUE(pass.resends.empty());
        EXPECT_EQ(pass.outcome.setAside, c.back ? 1 : 0);
        EXPECT_EQ(pass.unverifiedOwn, c.back ? std::vector<Skipped>{} : std::vector<Skipped>{claim});
        EXPECT_TRUE(pass.behind.empty());
    }
}

// Junk under a batch's name at an emptied claim's seq is no batch the claim stood for: the
// claim is mended as for the one batch there, here one that the held snapshot stands for
// (it goes aside with the claim, nothing sent in its place) or one cut short (aside with the
// claim and sent again). The junk is left for a later pass, which reads it once the claim no
// longer stops the listing there.
TEST(PathSyncSetAside, JunkBesideTheBatchAtAnEmptiedClaimsSeqLeavesThatBatchToBeMended) {
    enum class Standing { folded, cutShort };
    for (const Standing kind : {Standing::folded, Standing::cutShort}) {
        SCOPED_TRACE(kind == Standing::folded ? "folded" : "cut short");
        PassDatabase reference;
        reference.actions(macA, 1, 3);
        const Batch whole = rebuilt(reference, macA, 1, 3);
        const std::string wholeId = std::string(macA) + "/" + whole.name();
        const std::string junkId = std::string(macA) + "/" + Batch::name(1, 1, macA);
        PassDatabase log;
        if (kind == Standing::cutShort) log.actions(macA, 1, 3);
        const Skipped claim = partialClaim(macA, 1);
        StepPath path;
        const std::string encoded = whole.encoded();
        path.bytes[wholeId] =
            kind == Standing::folded ? encoded : encoded.substr(0, encoded.size() / 2);
        path.bytes[junkId] = "not a batch\n";
        PathSync::Pass pass(log.app(), path, morning);
        pass.keys = ownKeys();
        if (kind == Standing::folded) pass.keys.held = heldCovering(3);
        pass.fetched = Fetched{};
        OwnListing listing;
        listing.unverified = {claim};
        listing.ids = {junkId, wholeId};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.unverifiedOwn = {claim};
        pass.state.ownChecked[wholeId] = PathState::Stamp{.size = 100};
        pass.ownDamage[claim.id()] = PathSync::OwnDamage{PathSync::OwnDamage::Kind::claimOfBatch,
                                                         std::nullopt, {junkId, wholeId}};

        PathSync::setAsideStep(pass);

        const auto called = [&](const std::string& call) {
            return std::find(path.calls.begin(), path.calls.end(), call) != path.calls.end();
        };
        EXPECT_TRUE(called("aside " + wholeId));
        EXPECT_TRUE(called("claim " + std::string(macA) + "/1"));
        EXPECT_FALSE(called("aside " + junkId));
        const std::vector<PathSync::Resend> resent =
            kind == Standing::folded
                ? std::vector<PathSync::Resend>{}
                : std::vector<PathSync::Resend>{PathSync::Resend{macA, claim.id(), whole}};
        EXPECT_EQ(pass.resends, resent);
        EXPECT_TRUE(pass.unverifiedOwn.empty());
        EXPECT_FALSE(pass.state.ownChecked.contains(wholeId));
        EXPECT_TRUE(pass.behind.empty());
    }
}

// A key this Mac left by a rejoin never writes again, and its log keeps of it only what the
// rejoin kept: an emptied claim there of a batch this database placed is placed again for the
// batch as it stands, read back to its very bytes, whatever the log holds; bytes that are no
// batch stay as they are. Under the current key a batch the log cannot rebuild is not this
// step's to vouch for.
TEST(PathSyncSetAside, AnEmptiedClaimUnderAKeyThisMacRejoinedFromIsPlacedAgainForItsBatch) {
    struct Case {
        const char* name;
        std::string key;
        bool aBatch;
        bool placedAgain;
    };
    const std::vector<Case> cases = {
        {"past what the rejoin kept", macD, true, true},
        {"past what the rejoin kept, no batch", macD, false, false},
        {"the current key, which the log lacks", macA, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key's actions 5 and 6 as the batch on the path holds them; this log kept the
        // key up to 4.
        PassDatabase earlier;
        earlier.actions(c.key, 5, 6);
        const auto made = PathSync::rebuildBatch(earlier.db(), c.key, 5, 6, c.key, 0);
        ASSERT_TRUE(made.batch.has_value());
        const Batch standing = *made.batch;
        const std::string batchId = c.key + "/" + standing.name();
        PassDatabase log;
        log.actions(c.key, 1, 4);
        const Skipped claim = partialClaim(c.key, 5);
        StepPath path;
        path.sending = true;
        path.bytes[batchId] = c.aBatch ? standing.encoded() : "not a batch";
        PathSync::Pass pass(log.app(), path, morning);
        pass.keys = ownKeys();
        pass.keys.chain.insert(macD);
        pass.keys.own[macD] = 4;
        if (c.key == macD) pass.keys.current = {macB};
        pass.fetched = Fetched{};
        OwnListing listing;
        listing.unverified = {claim};
        listing.ids = {batchId};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.unverifiedOwn = {claim};
        pass.state.ownChecked[batchId] = PathState::Stamp{.size = 100, .modified = 1.0};
        pass.ownDamage[claim.id()] =
            PathSync::OwnDamage{PathSync::OwnDamage::Kind::placedHere, batchId, {}};

        PathSync::setAsideStep(pass);

        std::vector<std::string> expected;
        if (c.key == macD) expected.push_back("bytes " + batchId);
        if (c.placedAgain) {
            expected.push_back("claim " + c.key + "/5");
            expected.push_back("send " + standing.name());
        }
        expected.push_back("whole");
        EXPECT_EQ(path.calls, expected);
        EXPECT_TRUE(pass.resends.empty());
        EXPECT_EQ(pass.outcome.setAside, c.placedAgain ? 1 : 0);
        EXPECT_EQ(pass.unverifiedOwn,
                  c.placedAgain ? std::vector<Skipped>{} : std::vector<Skipped>{claim});
        EXPECT_TRUE(pass.behind.empty());
    }
}

// An emptied claim with no batch at its seq reserved nothing that stands: it goes aside and
// the log sends its seqs as after a send that died before placing its batch. On a key found
// behind it waits for the rejoin, as every claim does.
// An emptied claim with no batch at its seq names nothing: it goes, behind or not, and the
// log sends from there as after a send that died before placing its batch.
TEST(PathSyncSetAside, AnEmptiedClaimWithNoBatchAtItsSeqGoesAsideBehindOrNot) {
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "behind" : "not behind");
        PassDatabase log;
        log.actions(macA, 1, 5);
        const Skipped claim = partialClaim(macA, 4);
        StepPath path;
        PathSync::Pass pass(log.app(), path, morning);
        pass.keys = ownKeys();
        pass.fetched = Fetched{};
        OwnListing listing;
        listing.unverified = {claim};
        listing.ids = {std::string(macA) + "/" + Batch::name(1, 3, macA)};
        pass.listing = std::make_shared<const OwnListing>(std::move(listing));
        pass.unverifiedOwn = {claim};
        pass.ownDamage[claim.id()] =
            PathSync::OwnDamage{PathSync::OwnDamage::Kind::claimAlone, std::nullopt, {}};
        if (behind) pass.behind = {{macA, PathState::Behind{.from = 2, .path = 1}}};

        PathSync::setAsideStep(pass);

        EXPECT_TRUE(pass.resends.empty());
        EXPECT_NE(std::find(path.calls.begin(), path.calls.end(),
                            "claim " + std::string(macA) + "/4"),
                  path.calls.end());
        EXPECT_EQ(pass.outcome.setAside, 1);
        EXPECT_EQ(pass.setAsideIds, std::set<std::string>{claim.id()});
        EXPECT_TRUE(pass.unverifiedOwn.empty());
    }
}

// --- a pass over a shared folder -----------------------------------------------------------

const std::string laptopKey = "AAAAAAAA-0000-4000-8000-000000000001";

std::string computerName() {
    return "Test Mac";
}

class SetAsideFolder : public folderfixture::TemporaryShare {
protected:
    void SetUp() override {
        TemporaryShare::SetUp();
        MachineIdentity::setComputerNameSource(computerName);
        MachineIdentity::bindMachine(app->writer(), laptopKey);
        io = FolderPath::IO::live(root_);
        io.now = [this] { return clock; };
        folder = std::make_unique<FolderPath>(root_, io, base_ / "home");
    }

    Instant passTime() const { return at(std::int64_t(clock) * 1000); }
    PathSync::Outcome pass() { return PathSync::run(*app, *folder, passTime(), true); }
    PathState state() {
        return app->read([&] { return PathState::read(app->writer()); });
    }
    std::set<std::string> spoilt() const {
        const fs::path place = root_ / FolderPath::spoiltFolderName / laptopKey;
        return fs::exists(place) ? namesIn(place) : std::set<std::string>{};
    }

    std::shared_ptr<AppDatabase> app = AppDatabase::inMemory(DataServices::groupEndSteps());
    FolderPath::Date clock = folderfixture::december16;
    FolderPath::IO io;
    std::unique_ptr<FolderPath> folder;
};

// The database recorded placing the batch, so its log holds what the batch held: the short
// file goes aside in the first pass that finds it and the log's copy takes its place.
TEST_F(SetAsideFolder, AShortOwnBatchThisDatabasePlacedIsSetAsideAtOnceAndResentUnderItsClaim) {
    CompanyService(app).add("Mine", "#112233", "EUR", std::nullopt, false, false, passTime());
    ASSERT_EQ(pass().waitingToJoin, PathSync::WaitReason::confirming);
    clock += 60;
    ASSERT_EQ(pass().joined, ActionSync::Joined::Way::first);
    const Batch batch(laptopKey, laptopKey,
                      app->read([&] { return ActionSync::outgoing(app->writer(), {}, {}); }));
    const fs::path file = root_ / laptopKey / batch.name();
    const fs::path claim = root_ / laptopKey / claimName(batch.first);
    const std::string claimText = folderfixture::contentsOf(claim);
    const std::string id = laptopKey + "/" + batch.name();
    ASSERT_TRUE(state().ownChecked.contains(id));
    fs::resize_file(file, fs::file_size(file) / 2);

    clock += 60;
    const PathSync::Outcome mended = pass();
    EXPECT_EQ(mended.setAside, 1);
    EXPECT_EQ(mended.files, 1);
    EXPECT_FALSE(mended.behind);
    EXPECT_EQ(mended.unverified, 0);
    EXPECT_EQ(spoilt().size(), 1u);
    EXPECT_EQ(Batch::decode(folderfixture::contentsOf(file)), batch);
    EXPECT_EQ(folderfixture::contentsOf(claim), claimText);
    EXPECT_FALSE(state().unreadableSince.contains(id));
    expectOutsideUntouched();
}

TEST_F(SetAsideFolder, AShortOwnBatchNotRecordedHereIsSetAsideAt3600SecondsAndResentUnderItsClaim) {
    CompanyService(app).add("Mine", "#112233", "EUR", std::nullopt, false, false, passTime());
    ASSERT_EQ(pass().waitingToJoin, PathSync::WaitReason::confirming);
    clock += 60;
    const PathSync::Outcome joined = pass();
    ASSERT_EQ(joined.joined, ActionSync::Joined::Way::first);
    ASSERT_EQ(joined.files, 1);

    // The batch went out whole with its claim, then a sync client left it short.
    const Batch batch(laptopKey, laptopKey,
                      app->read([&] { return ActionSync::outgoing(app->writer(), {}, {}); }));
    const fs::path file = root_ / laptopKey / batch.name();
    const fs::path claim = root_ / laptopKey / claimName(batch.first);
    ASSERT_TRUE(fs::exists(file));
    const std::string claimText = folderfixture::contentsOf(claim);
    fs::resize_file(file, fs::file_size(file) / 2);
    const std::string id = laptopKey + "/" + batch.name();
    // A database put back to a copy from before the send keeps no record of placing it.
    app->write([&] {
        PathState kept = PathState::read(app->writer());
        ASSERT_EQ(kept.ownChecked.erase(id), 1u);
        writePathChecks(app->writer(), false, kept);
    });

    clock += 60;
    const Instant seen = passTime();
    EXPECT_EQ(pass().setAside, 0);
    EXPECT_EQ(state().unreadableSince.at(id), seen);

    clock += 3599;
    const PathSync::Outcome early = pass();
    EXPECT_EQ(early.setAside, 0);
    EXPECT_EQ(early.files, 0);
    EXPECT_TRUE(spoilt().empty());
    EXPECT_EQ(state().unreadableSince.at(id), seen);

    clock += 1;
    const PathSync::Outcome due = pass();
    EXPECT_EQ(due.setAside, 1);
    EXPECT_EQ(due.files, 1);
    EXPECT_EQ(due.sent, std::int64_t(batch.wires.size()));
    const std::set<std::string> aside = spoilt();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside.begin()->starts_with(batch.name() + "."));
    // The batch rebuilt from the log stands again under the claim that still names it.
    EXPECT_EQ(Batch::decode(folderfixture::contentsOf(file)), batch);
    EXPECT_EQ(folderfixture::contentsOf(claim), claimText);
    const PathState repaired = state();
    EXPECT_FALSE(repaired.unreadableSince.contains(id));
    EXPECT_TRUE(repaired.ownChecked.contains(id));
    EXPECT_FALSE(repaired.lastError.has_value());

    clock += 60;
    const PathSync::Outcome after = pass();
    EXPECT_EQ(after.setAside, 0);
    EXPECT_EQ(after.files, 0);
    EXPECT_FALSE(after.behind);
    EXPECT_EQ(spoilt().size(), 1u);
    EXPECT_TRUE(state().unreadableSince.empty());
    expectOutsideUntouched();
}

// A later copy of this database placed the batch, then the database was put back to a copy
// from before it and wrote other actions under those numbers; the batch was cut short since.
// It holds the sending back for its hour, in case it is still arriving, then goes aside with
// its claim whether its length gives it away or only its bytes do. It stood whole in the
// folder until the cut, and a Mac that read it may not have written since: the log cannot
// send its own version of those numbers beside it, so they count as lost, for the rejoin.
TEST_F(SetAsideFolder, AShortOwnBatchALaterCopyPlacedGoesAfterItsHourAndItsNumbersAreLost) {
    struct Case {
        const char* name;
        std::string written;  // the company the put-back database adds in place of "Later"
    };
    const std::vector<Case> cases = {
        {"as long as what was placed", "Other"},
        {"longer than what was placed", "Another company"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a folder and a database of its own.
        TearDown();
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        clock = folderfixture::december16;
        SetUp();
        CompanyService(app).add("Mine", "#112233", "EUR", std::nullopt, false, false, passTime());
        ASSERT_EQ(pass().waitingToJoin, PathSync::WaitReason::confirming);
        clock += 60;
        ASSERT_EQ(pass().joined, ActionSync::Joined::Way::first);
        Database copy = Database::openInMemory(true);
        app->writer().backupTo(copy);
        const std::int64_t placedTop = app->read([&] {
            return app->writer().scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?",
                                               {laptopKey});
        });

        CompanyService(app).add("Later", "#112233", "EUR", std::nullopt, false, false,
                                passTime());
        clock += 60;
        ASSERT_EQ(pass().files, 1);
        const auto later = app->read([&] {
            return PathSync::rebuildBatch(app->writer(), laptopKey, placedTop + 1,
                                          app->writer().scalarInteger(
                                              "SELECT MAX(seq) FROM action WHERE machine = ?",
                                              {laptopKey}),
                                          laptopKey, 0);
        });
        ASSERT_TRUE(later.batch.has_value());
        const fs::path file = root_ / laptopKey / later.batch->name();
        ASSERT_TRUE(fs::exists(file));

        copy.backupTo(app->writer());
        CompanyService(app).add(c.written, "#112233", "EUR", std::nullopt, false, false,
                                passTime());
        const auto rewritten = app->read([&] {
            return PathSync::rebuildBatch(app->writer(), laptopKey, later.batch->first,
                                          later.batch->last, laptopKey, 0);
        });
        ASSERT_TRUE(rewritten.batch.has_value()) << "the same numbers are written again";
        ASSERT_EQ(rewritten.batch->encoded().size() == later.batch->encoded().size(),
                  c.written.size() == std::string("Later").size());
        fs::resize_file(file, fs::file_size(file) / 2);
        const std::string cut = folderfixture::contentsOf(file);

        clock += 60;
        const PathSync::Outcome early = pass();
        EXPECT_EQ(early.files, 0);
        EXPECT_FALSE(early.behind);
        EXPECT_EQ(folderfixture::contentsOf(file), cut);
        clock += 3600;
        const PathSync::Outcome due = pass();

        EXPECT_TRUE(due.behind);
        EXPECT_EQ(due.setAside, 1);
        EXPECT_EQ(due.files, 0) << "nothing goes out under those numbers";
        EXPECT_EQ(spoilt().size(), 2u) << "the cut file and its claim";
        EXPECT_FALSE(fs::exists(file));
        const PathState after = state();
        ASSERT_EQ(after.behind.size(), 1u);
        EXPECT_EQ(after.behind.begin()->second.from, later.batch->first);
        EXPECT_EQ(after.behind.begin()->second.lost, later.batch->last);
        EXPECT_TRUE(after.unverified.empty());
        expectOutsideUntouched();
    }
}

// Emptied after a database put back to a copy from before its send: nothing here recorded
// placing the batch, yet its bytes are what the log writes, so the one pass that finds the
// claim empty gives it back and sends the work made since.
TEST_F(SetAsideFolder, AnEmptiedOwnClaimOfABatchNotRecordedHereIsMendedInTheSamePass) {
    CompanyService(app).add("Mine", "#112233", "EUR", std::nullopt, false, false, passTime());
    ASSERT_EQ(pass().waitingToJoin, PathSync::WaitReason::confirming);
    clock += 60;
    ASSERT_EQ(pass().joined, ActionSync::Joined::Way::first);
    const Batch batch(laptopKey, laptopKey,
                      app->read([&] { return ActionSync::outgoing(app->writer(), {}, {}); }));
    const fs::path file = root_ / laptopKey / batch.name();
    const fs::path claim = root_ / laptopKey / claimName(batch.first);
    const std::string batchText = folderfixture::contentsOf(file);
    const std::string claimText = folderfixture::contentsOf(claim);
    const std::string id = laptopKey + "/" + batch.name();
    app->write([&] {
        PathState kept = PathState::read(app->writer());
        ASSERT_EQ(kept.ownChecked.erase(id), 1u);
        writePathChecks(app->writer(), false, kept);
    });
    fs::resize_file(claim, 0);
    CompanyService(app).add("Later", "#445566", "EUR", std::nullopt, false, false, passTime());

    clock += 60;
    const PathSync::Outcome mended = pass();
    EXPECT_EQ(mended.setAside, 1);
    EXPECT_FALSE(mended.behind);
    EXPECT_EQ(mended.unverified, 0);
    EXPECT_GE(mended.files, 2);
    EXPECT_EQ(folderfixture::contentsOf(claim), claimText);
    EXPECT_EQ(folderfixture::contentsOf(file), batchText);
    const std::set<std::string> aside = spoilt();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside.begin()->starts_with(claimName(batch.first) + "."));
    EXPECT_TRUE(state().ownChecked.contains(id));

    clock += 60;
    const PathSync::Outcome after = pass();
    EXPECT_EQ(after.setAside, 0);
    EXPECT_EQ(after.files, 0);
    EXPECT_FALSE(after.behind);
    EXPECT_EQ(after.unverified, 0);
    expectOutsideUntouched();
}

// --- a pass over a path of whole records ---------------------------------------------------

TEST(PathSyncSetAsidePass, ARecordTheLogCannotProveLeavesThePassBehindFromItsFirstSeq) {
    auto app = AppDatabase::inMemory(DataServices::groupEndSteps());
    MachineIdentity::setComputerNameSource(computerName);
    MachineIdentity::bindMachine(app->writer(), laptopKey);
    CompanyService(app).add("Mine", "#112233", "EUR", std::nullopt, false, false, morning);
    app->writer().execute(
        "INSERT INTO log_join(id, joinedAt) VALUES (1, '2026-03-01T00:00:00.000Z')");
    PathState stored;
    stored.pathId = "PATH-1";
    app->write([&] { writePathState(app->writer(), stored, true); });
    const auto wires = app->read([&] { return ActionSync::outgoing(app->writer(), {}, {}); });
    ASSERT_FALSE(wires.empty());
    const Batch batch(laptopKey, laptopKey, wires);

    class WholePath : public passfake::FakePath {
    public:
        bool recordsAreWhole() const override { return true; }
        std::optional<std::int64_t> recordFormat(const std::string&,
                                                 const std::string&) const override {
            return 1;
        }
    } path;
    // The record on the path is one byte longer than the batch the log rebuilds.
    path.listing.unverified = {Skipped{.name = batch.name(),
                                       .key = laptopKey,
                                       .why = Skipped::Why::partial,
                                       .first = batch.first,
                                       .last = batch.last,
                                       .writer = laptopKey,
                                       .claimLength = encodedLength(batch) + 1}};

    const PathSync::Outcome outcome =
        PathSync::run(*app, path, systemNow() + std::chrono::minutes(1), true);

    EXPECT_TRUE(outcome.behind);
    EXPECT_EQ(outcome.setAside, 0);
    const PathState state = app->read([&] { return PathState::read(app->writer()); });
    ASSERT_TRUE(state.behind.contains(laptopKey));
    EXPECT_EQ(state.behind.at(laptopKey).from, batch.first);
    EXPECT_EQ(state.behind.at(laptopKey).lost, batch.last);
    EXPECT_FALSE(state.lastError.has_value());
}

// One of this Mac's batches stands in the folder without its claim (deleted by hand or by a
// file-sync client), so no reader follows the chain past it. The next pass gives the claim
// back where the batch holds the very bytes the log writes, counting the batch as sent; where
// it holds the log's actions in other bytes, the batch goes aside and the log sends it
// again. Either way the chain reads whole again. A batch that tells other actions than the
// log (another time, count, kind or record) stays as it is: it shows this Mac behind.
TEST_F(SetAsideFolder, AnOwnBatchThatLostItsClaimIsPutBackOnTheChain) {
    enum class Then { claimBack, sentAgain, behind };
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> rewrite;  // the batch's bytes
        Then then;
    };
    const std::vector<Case> cases = {
        {"the log's very bytes", [](const std::string& bytes) { return bytes; }, Then::claimBack},
        {"the log's actions in other bytes",
         [](const std::string& bytes) { return Json::parse(bytes).dump(1); }, Then::sentAgain},
        {"the same actions with other fields, which the log's take the place of",
         [](const std::string& bytes) {
             std::string changed = bytes;
             const std::size_t at = changed.find("'Mid'");
             EXPECT_NE(at, std::string::npos);
             if (at != std::string::npos) changed.replace(at, 5, "'Mud'");
             return changed;
         },
         Then::sentAgain},
        {"other actions",
         [](const std::string& bytes) {
             std::string changed = bytes;
             const std::size_t at = changed.find(R"("atCount":0)");
             EXPECT_NE(at, std::string::npos);
             if (at != std::string::npos) changed.replace(at, 11, R"("atCount":7)");
             return changed;
         },
         Then::behind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        app = AppDatabase::inMemory(DataServices::groupEndSteps());
        clock = folderfixture::december16;
        SetUp();
        CompanyService(app).add("Mine", "#112233", "EUR", std::nullopt, false, false, passTime());
        ASSERT_EQ(pass().waitingToJoin, PathSync::WaitReason::confirming);
        clock += 60;
        ASSERT_EQ(pass().joined, ActionSync::Joined::Way::first);
        std::vector<std::string> names;
        for (const char* company : {"Mid", "Last"}) {
            CompanyService(app).add(company, "#112233", "EUR", std::nullopt, false, false,
                                    passTime());
            clock += 60;
            ASSERT_EQ(pass().files, 1);
        }
        std::vector<fs::path> batches;
        for (const std::string& name : namesIn(root_ / laptopKey)) {
            if (parseBatchName(name)) batches.push_back(root_ / laptopKey / name);
        }
        ASSERT_EQ(batches.size(), 3u);
        const fs::path mid = batches[1];
        const BatchName range = *parseBatchName(mid.filename().string());
        const fs::path claim = root_ / laptopKey / claimName(range.first);
        const std::string claimText = folderfixture::contentsOf(claim);
        const std::string logged = folderfixture::contentsOf(mid);
        const std::int64_t wires = range.last - range.first + 1;
        fs::remove(claim);
        const std::string standing = c.rewrite(logged);
        if (standing != logged) folderfixture::writeText(mid, standing);
        const std::int64_t top = batchNameLast(batches[2].filename().string()).value();

        clock += 60;
        const PathSync::Outcome mended = pass();

        EXPECT_EQ(mended.setAside, 0) << "nothing that could not be read went aside";
        switch (c.then) {
            case Then::claimBack:
            case Then::sentAgain:
                EXPECT_FALSE(mended.behind);
                EXPECT_EQ(mended.files, 1);
                EXPECT_EQ(mended.sent, wires);
                EXPECT_EQ(folderfixture::contentsOf(claim), claimText);
                EXPECT_EQ(folderfixture::contentsOf(mid), logged);
                EXPECT_EQ(spoilt().size(), c.then == Then::sentAgain ? 1u : 0u);
                folder->beginRun();
                EXPECT_EQ(folder->position().at(laptopKey), top) << "the chain reads whole";
                folder->endRun();
                break;
            case Then::behind:
                EXPECT_TRUE(mended.behind);
                EXPECT_EQ(mended.files, 0);
                EXPECT_EQ(folderfixture::contentsOf(mid), standing);
                EXPECT_TRUE(spoilt().empty());
                break;
        }
        clock += 60;
        const PathSync::Outcome after = pass();
        EXPECT_EQ(after.files, 0);
        EXPECT_EQ(after.behind, c.then == Then::behind);
        expectOutsideUntouched();
    }
}

}  // namespace
}  // namespace quib::pathSyncSetAsideTest
