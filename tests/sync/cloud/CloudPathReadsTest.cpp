/*
 * Checks how CloudPath reads a zone: how it groups requests, finds rows in its index, lists and
 * fetches batches, keeps answers between passes, and verifies, sets aside and prunes what is
 * there. Most tests use two store handles over one in-memory backing: `sender` or a planted record
 * writes through one, and `path` reads through the other. `position`, `fetch` and `own` fill the
 * index, and the tests then look at its row states through `withState`. Tests about what is kept
 * or retried within a pass wrap their calls in `beginRun` and `endRun`, since those bounds decide
 * when the path asks again.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../FakePathSource.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/CompactionHead.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathNames.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib::CloudPathReadsTest {
namespace {

using pathfake::batchOf;

const std::string zone = "QuibActions-test-reads";
const std::string key = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
// The stores and paths here are given this one instant as their clock, so no time passes during a
// test and nothing is listed anew merely because it has aged.
const Instant start = fromUnixSeconds(1'766'000'000);

std::vector<std::size_t> sizes(const std::vector<std::vector<std::string>>& groups) {
    std::vector<std::size_t> out;
    for (const auto& group : groups) out.push_back(group.size());
    return out;
}

TEST(CloudPathGroupsTest, RequestGroupsAreBoundedByCountAndEstimatedBytes) {
    using Pairs = std::vector<std::pair<std::string, std::int64_t>>;
    // Builds `count` records named r0, r1 and so on, each with the same estimated size, so a test
    // can reach one limit while staying far from the other.
    auto many = [](std::size_t count, std::int64_t bytes) {
        Pairs pairs;
        for (std::size_t i = 0; i < count; ++i) pairs.emplace_back("r" + std::to_string(i), bytes);
        return pairs;
    };
    // No records give no groups at all, not one empty group that would become an empty request.
    EXPECT_TRUE(CloudPath::requestGroups({}).empty());
    // 401 records of 1024 bytes come to about 410 kB, so it is the count that splits them: 400
    // fill the first group and one is left over.
    EXPECT_EQ(sizes(CloudPath::requestGroups(many(401, 1024))), (std::vector<std::size_t>{400, 1}));
    // Here the bytes decide: 22 records of 900,000 make 19,800,000 and still fit together, while
    // the 23rd would bring the sum to 20,700,000 and starts a new group.
    EXPECT_EQ(sizes(CloudPath::requestGroups(many(23, 900'000))),
              (std::vector<std::size_t>{22, 1}));
    // The middle record alone is larger than a full group may be. It still gets a group of its own
    // rather than being dropped, and "a" and "b" are not joined across it, so the order of the
    // input is kept.
    Pairs mixed = {{"a", 10}, {"huge", 25'000'000}, {"b", 10}};
    EXPECT_EQ(CloudPath::requestGroups(mixed),
              (std::vector<std::vector<std::string>>{{"a"}, {"huge"}, {"b"}}));
    // A claim may state any length: the largest one still stands alone, without overflow.
    Pairs hostile = {{"a", 10}, {"max", std::numeric_limits<std::int64_t>::max()}, {"b", 10}};
    // Adding 10 to the largest 64-bit value would overflow, which is undefined for signed
    // integers, so the sum must be guarded before the addition and not checked after it.
    EXPECT_EQ(CloudPath::requestGroups(hostile),
              (std::vector<std::vector<std::string>>{{"a"}, {"max"}, {"b"}}));
}

// The readers look rows up in the order of their names; a row found last that has since left
// the index, or a copy of the state, must not lead a look-up astray.
TEST(CloudPathIndexTest, RowsAreFoundWhileTheIndexChangesAroundTheLastOneFound) {
    CloudPath::State state;
    for (const char* name : {"K-1", "K-1-b", "K-2", "K-2-b", "K-3"}) {
        PathIndexRow row;
        row.name = name;
        row.type = "batch";
        state.index.emplace(name, row);
    }
    // The rows were put into the index directly, so the state is told of the change before the
    // first look-up relies on it.
    state.indexChanged();
    // Gives the name held in the row that was found, not just whether there was one, so a look-up
    // that lands on a neighbouring row shows up as the wrong name.
    auto found = [](const CloudPath::State& in, const std::string& name) {
        const auto at = in.findRow(name);
        return at == in.index.end() ? std::string("none") : at->second.name;
    };
    EXPECT_EQ(found(state, "K-1-b"), "K-1-b");
    EXPECT_EQ(found(state, "K-2-b"), "K-2-b");
    EXPECT_EQ(found(state, "K-1"), "K-1");  // behind the last one found
    // Sorts after every name in the index, so a search going forward from the last row found runs
    // to the end and must stop there.
    EXPECT_EQ(found(state, "K-9"), "none");
    state.forget("K-1");  // the one found last leaves
    EXPECT_EQ(found(state, "K-1"), "none");
    EXPECT_EQ(found(state, "K-1-b"), "K-1-b");
    // The look-ups above have left the original remembering a place in its own map. A copy that
    // took that place over would point into the other state's index.
    const CloudPath::State copy = state;
    const auto inCopy = copy.findRow("K-2");
    ASSERT_NE(inCopy, copy.index.end());
    // Compares addresses because the names would be equal in both maps; only the address tells
    // that the row belongs to the copy.
    EXPECT_EQ(&inCopy->second, &copy.index.at("K-2"));
}

// Gives each test a reading path and a sending path on separate store handles over the same
// records, so what `sender` writes reaches `path` only by way of the zone.
class CloudPathReadsTest : public ::testing::Test {
protected:
    // Must stay declared before the two handles: members are initialised in the order of their
    // declaration, and `handle()` reads `backing`.
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    std::shared_ptr<EmulatedCloudStore> mine = handle();
    std::shared_ptr<EmulatedCloudStore> theirs = handle();
    CloudPath path{mine, zone, "development", {true, std::nullopt}, [] { return start; }, "UTC"};
    CloudPath sender{theirs, zone, "development", {true, std::nullopt}, [] { return start; },
                     "UTC"};

    // Opens another handle on the shared backing. Saving the zone again leaves its records in
    // place, which lets a test open a new reader after batches were sent.
    std::shared_ptr<EmulatedCloudStore> handle() {
        auto made = std::make_shared<EmulatedCloudStore>(backing, [] { return start; });
        made->saveZone(zone);
        return made;
    }
    // Dereferences the optional name unchecked, so it may be used only with batches whose names
    // can be turned into a record name.
    std::string recordOf(const Batch& batch) { return *CloudNames::batchRecord(key, batch.name()); }
    // Gives none both when the index has no row of that name and when the row has no state, so an
    // absent result alone does not tell the two apart.
    std::optional<std::string> state(const std::string& name) {
        return path.withState([&](const CloudPath::State& s) -> std::optional<std::string> {
            const auto found = s.index.find(name);
            if (found == s.index.end()) return std::nullopt;
            return found->second.state;
        });
    }
};

TEST_F(CloudPathReadsTest, FetchReadsWhatThisMacLacksAndPositionFollowsTheChain) {
    sender.send(batchOf(key, 1, 3));
    sender.send(batchOf(key, 4, 6));
    // The chain leads from the batch 1 to 3 on to the batch 4 to 6, so the position is the last
    // number of the second one.
    EXPECT_EQ(path.position(), (ActionPath::Seqs{{key, 6}}));
    // The caller states that it has everything up to 3, so the first batch is left out and only 4
    // to 6 comes back.
    const Fetched fetched = path.fetch({{key, 3}});
    ASSERT_EQ(fetched.batches.size(), 1u);
    EXPECT_EQ(fetched.batches[0].batch, batchOf(key, 4, 6));
    EXPECT_TRUE(fetched.skipped.empty());
    EXPECT_EQ(state(recordOf(batchOf(key, 4, 6))), "ok");
    // Held payloads of what the caller has are let go.
    path.fetch({{key, 6}});
    path.withState([](const CloudPath::State& s) { EXPECT_TRUE(s.payloads.empty()); });
}

TEST_F(CloudPathReadsTest, AHeldPathAnswersAsANewOneUntilTheZoneChanges) {
    // The three answers of one pass, compared member by member, so two passes are equal only if
    // position, batches and own listing all agree.
    struct Pass {
        ActionPath::Seqs position;
        Fetched fetched;
        OwnListing own;
        bool operator==(const Pass&) const = default;
    };
    // Runs one whole pass. The braces evaluate their elements from left to right, so position,
    // fetch and own are asked in that order, all between the same `beginRun` and `endRun`.
    auto pass = [](CloudPath& reader, const ActionPath::Seqs& has,
                   const ActionPath::Stamps& checked) {
        reader.beginRun();
        Pass read{reader.position(), reader.fetch(has),
                  *reader.own({key}, checked, std::nullopt, {})};
        reader.endRun();
        return read;
    };
    // Used only for comparison: an unchanged value means the path still works from the listing it
    // kept.
    auto lastListing = [&] {
        return path.withState([](const CloudPath::State& s) { return s.lastListing; });
    };
    sender.send(batchOf(key, 1, 3));
    const Pass first = pass(path, {}, {});
    // Asks with what the first pass returned, so this is the settled answer that later passes with
    // the same arguments must repeat.
    const Pass settled = pass(path, first.position, first.own.stamps);
    const auto listed = lastListing();
    // Nothing new: the same answers, from the listing kept, as a new path reads them.
    const Pass again = pass(path, first.position, first.own.stamps);
    EXPECT_EQ(lastListing(), listed);
    // This Mac's listing is the one kept, handed out again rather than copied.
    auto ownOf = [&] {
        path.beginRun();
        path.position();
        path.fetch(first.position);
        OwnListing::Shared own = path.own({key}, first.own.stamps, std::nullopt, {});
        path.endRun();
        return own;
    };
    const OwnListing::Shared kept = ownOf();
    // Compares the shared pointers and not the listings behind them: an equal listing built anew
    // would fail here.
    EXPECT_EQ(ownOf(), kept);
    CloudPath fresh{handle(), zone, "development", {true, std::nullopt}, [] { return start; },
                    "UTC"};
    // Lets the new path list the zone once. Its answer is dropped; the comparison below is made
    // with the same arguments as for the held path.
    pass(fresh, {}, {});
    EXPECT_EQ(again, settled);
    EXPECT_EQ(pass(fresh, first.position, first.own.stamps), again);
    // Other stamps are another question: the batch is read again.
    const Pass unchecked = pass(path, first.position, {});
    // With no stamps given, nothing counts as checked, so the one batch is read; with its stamp
    // given, as in `again`, none is.
    ASSERT_EQ(unchecked.own.batches.size(), 1u);
    EXPECT_TRUE(again.own.batches.empty());
    // Work sent elsewhere shows in the next pass.
    sender.send(batchOf(key, 4, 6));
    const Pass after = pass(path, first.position, first.own.stamps);
    EXPECT_NE(lastListing(), listed);
    EXPECT_EQ(after.position, (ActionPath::Seqs{{key, 6}}));
    ASSERT_EQ(after.fetched.batches.size(), 1u);
    EXPECT_EQ(after.fetched.batches[0].batch, batchOf(key, 4, 6));
}

// A pass decodes its stamps afresh each time; the mark they were stored under is what lets a
// held path skip comparing them. Steps in order, each on what the one before left.
TEST_F(CloudPathReadsTest, AHeldPathKnowsStampsByTheirMarkAndComparesThemUnderAnyOther) {
    using Stamps = ActionPath::Stamps;
    using Mark = ActionPath::StampsMark;
    sender.send(batchOf(key, 1, 3));
    // One pass that asks for the own listing with the given stamps and mark, returning the shared
    // pointer so that callers can tell a kept listing from an equal one.
    auto ownWith = [&](const Stamps& checked, const Mark& mark) {
        path.beginRun();
        path.position();
        OwnListing::Shared own = path.own({key}, checked, mark, {});
        path.endRun();
        return own;
    };
    // Asking with no stamps yields the true stamp of the one batch sent, the basis for the
    // variants below.
    const Stamps checked = ownWith({}, std::nullopt)->stamps;
    ASSERT_EQ(checked.size(), 1u);
    // The same file under another size: were it compared, the batch would be read again.
    Stamps moved = checked;
    // Makes the stamp disagree with the record. A batch read under these stamps therefore proves
    // they were compared, and none read proves they were not.
    moved.begin()->second.size = 1;
    OwnListing::Shared last = ownWith(checked, "m1");
    ASSERT_TRUE(last->batches.empty());
    struct Step {
        const char* what;
        Stamps stamps;
        Mark mark;
        bool kept;            // the listing kept is handed out again
        std::size_t batches;  // batches read, when not kept
    };
    // Each row depends on the one before. After "m2" the kept question has the `moved` stamps, so
    // `checked` without a mark differs and makes a new listing, with no batch to read. The same
    // stamps under "m3" then match by comparison, and the path learns that mark, which is why
    // `moved` under "m3" is accepted unseen. Without a mark `moved` is compared again, differs,
    // and the batch is read.
    const Step steps[] = {
        {"a fresh copy under the same mark", Stamps(checked), "m1", true, 0},
        {"the mark trusted: other stamps under it are not compared", moved, "m1", true, 0},
        {"other stamps under a new mark", moved, "m2", false, 1},
        {"other stamps without a mark", checked, std::nullopt, false, 0},
        {"the same stamps under a new mark", checked, "m3", true, 0},
        {"that mark known from then on", moved, "m3", true, 0},
        {"other stamps without a mark again", moved, std::nullopt, false, 1},
    };
    for (const Step& step : steps) {
        const OwnListing::Shared own = ownWith(step.stamps, step.mark);
        EXPECT_EQ(own == last, step.kept) << step.what;
        // A kept listing carries the batches of the question it was made for, so the count is
        // checked only for listings made anew.
        if (!step.kept) EXPECT_EQ(own->batches.size(), step.batches) << step.what;
        last = own;
    }
    // A mark known but the zone changed: the new batch is listed and read.
    sender.send(batchOf(key, 4, 6));
    const OwnListing::Shared after = ownWith(moved, std::nullopt);
    const OwnListing::Shared again = ownWith(after->stamps, "m4");
    sender.send(batchOf(key, 7, 9));
    // Same stamps and same mark as the call before, yet the zone has grown. The mark vouches only
    // for the stamps, so a new listing is made: three stamps, but only the batch 7 to 9 is read,
    // as the other two still match theirs.
    const OwnListing::Shared grown = ownWith(after->stamps, "m4");
    EXPECT_NE(grown, again);
    EXPECT_EQ(grown->stamps.size(), 3u);
    ASSERT_EQ(grown->batches.size(), 1u);
    EXPECT_EQ(grown->batches[0].batch, batchOf(key, 7, 9));
}

// Puts a batch row into the index in each state and checks that the plain yes or no of `verifies`
// agrees with `verify`, including what both note in the session as unreadable.
TEST_F(CloudPathReadsTest, VerifiesAnswersAsVerifyForEachStateOfABatchRow) {
    const Batch batch = batchOf(key, 1, 3);
    const PathEntry entry{batch.name(), 1, 3, batch.writer};
    struct Case {
        std::optional<std::string> state;  // none: the index holds no row of the batch
        bool trusted;
        std::optional<Skipped::Why> skipped;
    };
    // Only "ok" and "unread" are trusted. "locked", "unfetched" and a missing row are refused
    // without a note, since they say nothing about the content, while "partial", "wrong" and
    // "newer" are also recorded with their reason.
    const std::vector<Case> cases = {
        {"ok", true, std::nullopt},
        {"unread", true, std::nullopt},
        {"locked", false, std::nullopt},
        {"unfetched", false, std::nullopt},
        {"partial", false, Skipped::Why::partial},
        {"wrong", false, Skipped::Why::wrong},
        {"newer", false, Skipped::Why::newer},
        {std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = c.state.value_or("no row");
        std::vector<PathIndexRow> rows;
        if (c.state) {
            PathIndexRow row;
            row.name = recordOf(batch);
            row.type = std::string(CloudNames::batchType);
            row.key = key;
            row.first = 1;
            row.last = 3;
            row.writer = batch.writer;
            row.format = *c.state == "newer" ? 2 : 1;
            row.size = 120;
            row.modified = 1'766'000'000.5;
            row.state = c.state;
            rows.push_back(row);
        }
        CloudPath reader{handle(), zone, "development", {true, std::nullopt}, [] { return start; },
                         "UTC"};
        // Resumes with neither token nor header, the rows coming from the callback. It captures
        // `rows` by reference, which holds because `rows` is declared before `reader` and so
        // outlives it.
        reader.resume(std::nullopt, std::nullopt, [&] { return rows; });
        // Two sessions, so that a note left by one call cannot pass for a note of the other when
        // they are compared.
        PathSession asked;
        PathSession told;
        EXPECT_EQ(reader.verifies(key, entry, asked), c.trusted) << label;
        EXPECT_EQ(reader.verify(key, entry, told).has_value(), c.trusted) << label;
        EXPECT_EQ(asked.unreadable, told.unreadable) << label;
        const auto skipped = asked.unreadable.find(key + "/" + batch.name());
        ASSERT_EQ(skipped != asked.unreadable.end(), c.skipped.has_value()) << label;
        if (c.skipped) {
            EXPECT_EQ(skipped->second.why, *c.skipped) << label;
            // The size in the note is the one stored in the index row, not one measured from a
            // payload.
            EXPECT_EQ(skipped->second.size, 120) << label;
        }
        // Asked again, in the same session or a new one, it answers the same.
        EXPECT_EQ(reader.verifies(key, entry, asked), c.trusted) << label;
        PathSession later;
        EXPECT_EQ(reader.verifies(key, entry, later), c.trusted) << label;
    }
}

TEST_F(CloudPathReadsTest, TheReadersFindARecordByItsKeyInEitherSpelling) {
    const Batch batch = batchOf(key, 1, 3);
    sender.send(batch);
    EXPECT_EQ(path.position(), (ActionPath::Seqs{{key, 3}}));
    std::string lower = key;
    // The cast to unsigned char comes first because `tolower` is undefined for negative values,
    // which a plain char may hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const PathEntry entry{batch.name(), 1, 3, batch.writer};
    const auto length = static_cast<std::int64_t>(batch.encoded().size());
    // Each spelling gets its own session, so the second cannot succeed through something the first
    // left there.
    for (const std::string& spelled : {key, lower}) {
        PathSession session;
        const PathClaimRead claim = path.readClaim(spelled, 1, session);
        EXPECT_EQ(claim.kind, PathClaimRead::Kind::claim) << spelled;
        EXPECT_EQ(claim.batch, batch.name()) << spelled;
        EXPECT_EQ(claim.length, length) << spelled;
        const auto verified = path.verify(spelled, entry, session);
        ASSERT_TRUE(verified) << spelled;
        EXPECT_EQ(verified->size, length) << spelled;
        const PathSource::FileStamp stamp = path.stamp(spelled, batch.name());
        EXPECT_EQ(stamp.size, length) << spelled;
        EXPECT_TRUE(stamp.modified) << spelled;
        // A claim the zone does not hold, and a name that is no batch's, find nothing.
        EXPECT_EQ(path.readClaim(spelled, 4, session).kind, PathClaimRead::Kind::unreadable);
        const PathEntry odd{"1-3-" + batch.writer + ".quibbatch", 1, 3, batch.writer};
        EXPECT_FALSE(path.verify(spelled, odd, session)) << spelled;
        // A name that is not found gives a stamp without a size and does not throw.
        EXPECT_FALSE(path.stamp(spelled, odd.name).size) << spelled;
    }
}

TEST_F(CloudPathReadsTest, ABatchNotMatchingItsNameIsSkippedAsWrong) {
    // Holds the actions 1 to 2 but is planted below under the record name of a batch 1 to 3, so
    // the record and its payload disagree about the range.
    Batch liar = batchOf(key, 1, 2);
    CloudRecord planted{recordOf(batchOf(key, 1, 3)),
                        std::string(CloudNames::batchType),
                        {{"format", CloudValue::ofInt(1)}},
                        {{"machine", CloudValue::ofString(key)},
                         {"writer", CloudValue::ofString(liar.writer)},
                         {"payload", CloudValue::ofBytes(liar.encoded())}},
                        std::nullopt};
    // Written straight to the store, with no CloudPath in between, because `send` is given a batch
    // and not a separate record name.
    theirs->plant(planted, zone);
    theirs->plant(CloudRecord{CloudNames::claimRecord(key, 1),
                              std::string(CloudNames::claimType),
                              {{"format", CloudValue::ofInt(1)},
                               {"length", CloudValue::ofInt(10)},
                               {"batch", CloudValue::ofString(batchOf(key, 1, 3).name())}},
                              {},
                              std::nullopt},
                  zone);
    // Nothing was asked of `path` before, so `fetch` has to list the zone itself before it can
    // find the batch.
    const Fetched fetched = path.fetch({});
    EXPECT_TRUE(fetched.batches.empty());
    ASSERT_FALSE(fetched.skipped.empty());
    EXPECT_EQ(fetched.skipped[0].why, Skipped::Why::wrong);
    // The verdict stays in the index row, where `verify` and `verifies` find it later.
    EXPECT_EQ(state(planted.name), "wrong");
}

TEST_F(CloudPathReadsTest, AnOversizedPayloadIsPartialWithoutBeingDecoded) {
    const Batch batch = batchOf(key, 1, 1);
    // Name, machine and writer all fit the batch. What sets the record apart is its payload,
    // longer than 900,000 bytes, so the expected reason is `partial` and not `wrong`.
    CloudRecord planted{
        recordOf(batch),
        std::string(CloudNames::batchType),
        {{"format", CloudValue::ofInt(1)}},
        {{"machine", CloudValue::ofString(key)},
         {"writer", CloudValue::ofString(batch.writer)},
         {"payload", CloudValue::ofBytes(batch.encoded() + std::string(900'000, ' '))}},
        std::nullopt};
    theirs->plant(planted, zone);
    theirs->plant(CloudRecord{CloudNames::claimRecord(key, 1),
                              std::string(CloudNames::claimType),
                              {{"format", CloudValue::ofInt(1)},
                               {"length", CloudValue::ofInt(10)},
                               {"batch", CloudValue::ofString(batch.name())}},
                              {},
                              std::nullopt},
                  zone);
    const Fetched fetched = path.fetch({});
    EXPECT_TRUE(fetched.batches.empty());
    ASSERT_FALSE(fetched.skipped.empty());
    EXPECT_EQ(fetched.skipped[0].why, Skipped::Why::partial);
    EXPECT_EQ(state(planted.name), "partial");
}

TEST_F(CloudPathReadsTest, LockedRecordsAreProbedOncePerPassAndReadOnceTheKeysArrive) {
    sender.send(batchOf(key, 1, 1));
    sender.send(batchOf(key, 2, 2));
    // Set only after both batches were sent, so the records exist in the zone and it is only
    // reading them that fails.
    mine->faults().keysMissing = true;
    path.beginRun();
    try {
        // Must throw; the line after it is reached only if the path gave a position in spite of
        // the locked batches.
        path.position();
        ADD_FAILURE();
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::cloud(std::string(CloudPath::lockedSentence)));
    }
    EXPECT_EQ(state(recordOf(batchOf(key, 1, 1))), "locked");
    path.withState([](const CloudPath::State& s) { EXPECT_EQ(s.lockedProbe, 1); });
    // The keys are there from here on, yet the next call still throws: the path has already tried
    // in this pass and does not try again until a new one begins.
    mine->faults().keysMissing = false;
    // Within the pass the retry is not made again.
    EXPECT_THROW(path.position(), PathError);
    path.endRun();
    path.beginRun();
    // The new pass makes the retry, and both batches, 1 and 2, count towards the position.
    EXPECT_EQ(path.position(), (ActionPath::Seqs{{key, 2}}));
    // The position follows from the listing without reading payloads, so the unlocked row becomes
    // "unread" and not "ok".
    EXPECT_EQ(state(recordOf(batchOf(key, 2, 2))), "unread");
    path.endRun();
}

TEST_F(CloudPathReadsTest, SetAsideDeletesTheRecordButNeverALockedOne) {
    const Batch batch = batchOf(key, 1, 2);
    sender.send(batch);
    path.position();
    // Takes the changes gathered so far, so that the cursor asked for at the end is about what
    // happened after this point.
    path.cursor();
    try {
        // The name of a claim is not the name of a batch, so it is turned down with an error and
        // nothing is deleted.
        path.setAside(claimName(1), key);
        ADD_FAILURE();
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::cloud(key + "/" + claimName(1) + " cannot be named in iCloud"));
    }
    // Only the index row is altered; the record in the zone stays readable. The refusal below
    // therefore rests on the state in the index.
    path.withState([&](CloudPath::State& s) { s.index.at(recordOf(batch)).state = "locked"; });
    EXPECT_THROW(path.setAside(batch.name(), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"),
                 MoveAside::Refusal);
    path.withState([&](CloudPath::State& s) { s.index.at(recordOf(batch)).state = "unread"; });
    // The key is in lower case while the record was sent under the upper-case one; both lead to
    // the same record.
    path.setAside(batch.name(), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_FALSE(state(recordOf(batch)));
    const auto gone = theirs->records({recordOf(batch)}, zone);
    // A missing record still has its entry in the answer, holding a failure with the code
    // `unknownItem`, so `at` does not throw here.
    EXPECT_EQ(cloudFailure(gone.at(recordOf(batch)))->code(), CloudErrorCode::unknownItem);
    // Gone already: still done. A claim is never refused.
    path.setAside(batch.name(), key);
    path.setAsideClaim(1, key);
    const auto change = path.cursor();
    ASSERT_TRUE(change);
    // The claim is listed first although the batch was deleted first, and setting the batch aside
    // a second time adds no second entry.
    EXPECT_EQ(change->deleted,
              (std::vector<std::string>{CloudNames::claimRecord(key, 1), recordOf(batch)}));
}

// Prunes against a head that covers the key up to 3: the batch 1 to 3 lies within that and goes,
// while 4 to 6 ends beyond it and stays.
TEST_F(CloudPathReadsTest, PruneDeletesWhatTheSnapshotCoversAndTheirClaims) {
    sender.send(batchOf(key, 1, 3));
    sender.send(batchOf(key, 4, 6));
    Compaction::Head head;
    head.key = "00000000-0000-4000-8000-000000000009";
    head.cut = 9;
    head.covers = {{key, 3}};
    // The count is of records, not batches: one for the batch 1 to 3 and one for its claim.
    EXPECT_EQ(path.prune(head, {}, {}), 2);
    EXPECT_FALSE(state(recordOf(batchOf(key, 1, 3))));
    EXPECT_FALSE(state(CloudNames::claimRecord(key, 1)));
    EXPECT_EQ(state(recordOf(batchOf(key, 4, 6))), "unread");
    // Nothing more to prune: no deletion at all.
    EXPECT_EQ(path.prune(head, {}, {}), 0);
    // Without a network the listing fails, and prune gives 0 without an error.
    mine->faults().noNetwork = true;
    // Now the remaining batch would be covered too, so there is work to do and the 0 below comes
    // from the failed listing, not from an empty list.
    head.covers = {{key, 6}};
    EXPECT_EQ(path.prune(head, {}, {}), 0);
}

}  // namespace
}  // namespace quib::CloudPathReadsTest
