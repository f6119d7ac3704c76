/*
 * Drives a CloudPath through its saved state alone: a header text, a change token and index rows
 * go in through resume, and cursor hands back what has to be stored again. Between the two, tests
 * reach the shared state through withState, to inspect it or to mark rows as changed or gone.
 * Header and path texts, the regrading of stored rows and the note are checked the same way,
 * without a listing of the store. The fixture builds a fresh in-memory store and path for each
 * test, both on a clock fixed at one instant, so times compare exactly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/Batch.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib::CloudPathFrameTest {
namespace {

// Upper case here; the resume test asks for the same key in lower case and must still find the
// row.
const std::string key = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const std::string writer = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const std::string pathId = "11111111-2222-4333-8444-555555555555";
// A whole number of seconds, as the header text writes times, so a header read back can equal the
// one written.
const Instant start = fromUnixSeconds(1'766'000'000);

// The name comes from key, range and writer but not from the state, so two calls with the same
// range give rows that collide in the index even when their states differ.
PathIndexRow batchRow(std::int64_t first, std::int64_t last, std::string state = "ok") {
    PathIndexRow row;
    row.name = *CloudNames::batchRecord(key, Batch::name(first, last, writer));
    row.type = std::string(CloudNames::batchType);
    row.key = key;
    row.first = first;
    row.last = last;
    row.writer = writer;
    row.format = 1;
    row.size = 40;
    row.state = std::move(state);
    return row;
}

Blob bytes(std::string_view text) {
    return Blob(text.begin(), text.end());
}

class CloudPathFrameTest : public ::testing::Test {
protected:
    // Declared before the path, since members are built in declaration order and the path takes
    // this pointer.
    std::shared_ptr<EmulatedCloudStore> store = std::make_shared<EmulatedCloudStore>(
        EmulatedCloudStore::Backing::inMemory(), [] { return start; });
    CloudPath path{
        store, "QuibActions-test-frame", "development", {true, "ignored"}, [] { return start; },
        "UTC"};

    // Takes zone and environment from the path itself, so that resume accepts the header as its
    // own. The format keeps its default, which the text test shows to be 1.
    CloudPath::Header header() {
        CloudPath::Header made;
        made.zone = path.zone();
        made.environment = path.environment();
        made.account = "_user";
        made.path = CloudPath::PathInfo{pathId, {}, fromUnixSeconds(1'765'000'000)};
        made.relisted = start;
        return made;
    }
};

TEST_F(CloudPathFrameTest, ANewPathHandsOutNothingAndAnEmptyNote) {
    EXPECT_FALSE(path.cursor());
    // Even a path that has resumed nothing must give a note, or this dereference fails.
    const PathNote note = *path.note();
    EXPECT_EQ(note.environment, "development");
    EXPECT_FALSE(note.account);
    EXPECT_FALSE(note.retryAfter);
    EXPECT_FALSE(note.quotaExceeded);
    EXPECT_FALSE(note.relisted);
    EXPECT_TRUE(note.differences.empty() && note.locked.empty());
    EXPECT_TRUE(path.recordsAreWhole());
    // Available drops any reason given.
    EXPECT_EQ(path.availability(), (ICloudAvailability::Answer{true, std::nullopt}));
}

TEST_F(CloudPathFrameTest, HeaderTextsAreCompactSortedAndReadBack) {
    CloudPath::Header made = header();
    made.orphans = std::vector<std::string>{"a", "b"};
    // The exact text matters because an unchanged header has to encode to the same characters;
    // otherwise cursor would report a change after a plain resume.
    EXPECT_EQ(made.text(),
              "{\"account\":\"_user\",\"environment\":\"development\",\"format\":1,"
              "\"orphans\":[\"a\",\"b\"],\"path\":{\"from\":[],\"madeAt\":1765000000,"
              "\"pathId\":\"" +
                  pathId +
                  "\"},\"relisted\":1766000000,"
                  "\"zone\":\"QuibActions-test-frame\"}");
    EXPECT_EQ(CloudPath::Header::read(made.text()), made);

    struct Case {
        std::string text;
        bool reads;
    };
    // Account, environment, format and zone are enough, as the first case shows. A missing format,
    // a field of the wrong type or a time too large to hold refuses the whole header instead of
    // dropping that field.
    const std::vector<Case> cases = {
        {"{\"account\":\"a\",\"environment\":\"e\",\"format\":1,\"zone\":\"z\"}", true},
        {"{\"account\":\"a\",\"environment\":\"e\",\"zone\":\"z\"}", false},
        {"{\"account\":1,\"environment\":\"e\",\"format\":1,\"zone\":\"z\"}", false},
        {"{\"account\":\"a\",\"environment\":\"e\",\"format\":\"1\",\"zone\":\"z\"}", false},
        {"{\"account\":\"a\",\"environment\":\"e\",\"format\":1,\"zone\":\"z\",\"relisted\":1e300}",
         false},
        {"[1]", false},
        {"not json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudPath::Header::read(c.text).has_value(), c.reads) << c.text;
}

TEST_F(CloudPathFrameTest, PathIdsAndAncestorsCountOnlyAsCanonicalUuids) {
    // A malformed id does not fail the read: the path id becomes empty and bad ancestors are
    // dropped, leaving one of three. A missing ancestor list, as in the last check, does fail it.
    const auto info =
        CloudPath::PathInfo::read("{\"from\":[\"" + pathId +
                                  "\",\"../etc\",\"11111111-2222-4333-8444-55555555555a\"],"
                                  "\"pathId\":\"x\\u001b[2J\"}");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pathId, "");
    EXPECT_EQ(info->from, std::vector<std::string>{pathId});
    EXPECT_FALSE(CloudPath::PathInfo::read("{\"pathId\":\"" + pathId + "\"}"));
}

TEST_F(CloudPathFrameTest, ResumeTakesTheStoredCursorOnceAndCursorHandsOutOnlyChanges) {
    const std::string text = header().text();
    int reads = 0;
    // Counts its calls, to show that resume asks for the rows once and that a second resume is
    // ignored.
    auto rows = [&] {
        ++reads;
        // Three rows but two names: both rows for 1 to 4 share one, so the index ends with two
        // entries.
        return std::vector<PathIndexRow>{batchRow(1, 4), batchRow(1, 4, "unread"), batchRow(5, 9)};
    };
    path.resume(bytes("token-1"), text, rows);
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(path.cursor());  // the decoded header encodes to the same text
    path.withState([](const CloudPath::State& state) {
        EXPECT_EQ(state.index.size(), 2u);
        EXPECT_EQ(state.index.begin()->second.state, "ok");  // the first of two rows wins
        EXPECT_EQ(state.token, "token-1");
    });
    path.resume(bytes("token-1"), text, rows);
    EXPECT_EQ(reads, 1);

    EXPECT_EQ(path.recordFormat(Batch::name(1, 4, writer), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"),
              1);
    // A name that is no batch or a key that is no UUID gives an empty answer, not an exception.
    EXPECT_FALSE(path.recordFormat("x.quibbatch", key));
    EXPECT_FALSE(path.batchRow(Batch::name(1, 4, writer), "not-a-key"));

    const std::string gone = batchRow(5, 9).name;
    // Marks a name without a row as upserted, and forgets one name that is indexed and one that is
    // not. Just the indexed one may come out of cursor, as a deletion.
    path.withState([&](CloudPath::State& state) {
        state.upserted.insert("never-indexed");
        state.forget(gone);
        state.forget("not in the index");
    });
    const auto change = path.cursor();
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->upserted.empty());
    EXPECT_EQ(change->deleted, std::vector<std::string>{gone});
    // Token and header come along with any change, even when neither has changed itself.
    EXPECT_EQ(change->token, bytes("token-1"));
    EXPECT_EQ(change->header, text);
    // Handing out a change clears the marks, so the same change is not given twice.
    EXPECT_FALSE(path.cursor());
}

TEST_F(CloudPathFrameTest, ResumeWithoutRowsOrWithAForeignHeaderClearsWhatItCannotTrust) {
    CloudPath::Header later = header();
    later.format = 2;
    // A header of format 2 is refused, and the token goes with it. The change then carries
    // neither, which tells the caller to clear the stored ones.
    path.resume(bytes("token-1"), later.text(), [] { return std::vector<PathIndexRow>{}; });
    const auto change = path.cursor();
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->token);
    EXPECT_FALSE(change->header);

    // A second path is needed because each takes a stored cursor just once.
    CloudPath other{
        store, "QuibActions-test-frame", "development", {true, std::nullopt}, [] { return start; },
        "UTC"};
    // The failure to read rows stays inside resume. The token is dropped, since it would bring
    // only later changes and leave the lost rows out of the index, while the readable header is
    // kept.
    other.resume(bytes("token-2"), header().text(),
                 []() -> std::vector<PathIndexRow> { throw std::runtime_error("disk"); });
    const auto cleared = other.cursor();
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->token);
    EXPECT_EQ(cleared->header, header().text());
}

TEST_F(CloudPathFrameTest, StoredNewerRowsAreGradedAgain) {
    struct Case {
        std::string label;
        PathIndexRow row;
        std::string state;
    };
    // The claim is named for start 1, so it is whole only with a batch that also starts at 1: the
    // name for 1 to 4 fits, the one for 2 to 4 makes it partial.
    auto claimRow = [](std::optional<std::int64_t> format, std::optional<std::int64_t> length,
                       std::optional<std::string> batch) {
        PathIndexRow row;
        row.name = CloudNames::claimRecord(key, 1);
        row.type = std::string(CloudNames::claimType);
        row.first = 1;
        row.format = format;
        row.length = length;
        row.batch = std::move(batch);
        row.state = "newer";
        return row;
    };
    // The head holds the path's JSON text, from which the regrading takes the id.
    auto pathRow = [](std::optional<std::string> head) {
        PathIndexRow row;
        row.name = "path";
        row.type = std::string(CloudNames::pathType);
        row.format = 1;
        row.head = std::move(head);
        row.state = "newer";
        return row;
    };
    PathIndexRow laterBatch = batchRow(1, 4, "newer");
    laterBatch.format = 2;
    PathIndexRow oldBatch = batchRow(1, 4, "newer");
    PathIndexRow foreign = oldBatch;
    foreign.type = "Note";
    // Format is judged before content: the claim of format 3 has no batch, yet stays newer instead
    // of becoming partial. A readable batch becomes unread, not ok.
    const std::vector<Case> cases = {
        {"batch of a later format", laterBatch, "newer"},
        {"batch this build reads", oldBatch, "unread"},
        {"whole claim", claimRow(1, 40, Batch::name(1, 4, writer)), "ok"},
        {"claim of another batch", claimRow(1, 40, Batch::name(2, 4, writer)), "partial"},
        {"claim of negative length", claimRow(1, -1, Batch::name(1, 4, writer)), "partial"},
        {"claim without a format", claimRow(std::nullopt, 40, Batch::name(1, 4, writer)),
         "partial"},
        {"claim of a later format", claimRow(3, 40, std::nullopt), "newer"},
        {"path with an id", pathRow("{\"from\":[],\"pathId\":\"" + pathId + "\"}"), "ok"},
        {"path without an id", pathRow("{\"from\":[],\"pathId\":\"\"}"), "partial"},
        {"path without a head", pathRow(std::nullopt), "partial"},
        {"a type of no path", foreign, "newer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudPath::regradeNewerRow(c.row).state, c.state) << c.label;
    }
    // The regraded batch also loses its stored size of 40.
    EXPECT_FALSE(CloudPath::regradeNewerRow(oldBatch).size);
}

TEST_F(CloudPathFrameTest, TheNoteListsLockedBatchesAndRestoreOnlyMovesTheWaitLater) {
    // Without a writer the batch cannot be listed in the note, yet its row stays in the index,
    // which still counts three at the end.
    PathIndexRow noWriter = batchRow(9, 9, "locked");
    noWriter.writer.reset();
    path.resume(bytes("t"), header().text(), [&] {
        // Given with 5 to 8 first, while the note must list 1 to 4 first.
        return std::vector<PathIndexRow>{batchRow(5, 8, "locked"), batchRow(1, 4, "locked"),
                                         noWriter};
    });
    const PathNote note = *path.note();
    EXPECT_EQ(note.locked, (std::vector<std::string>{key + "/" + Batch::name(1, 4, writer),
                                                     key + "/" + Batch::name(5, 8, writer)}));
    EXPECT_EQ(note.account, "_user");
    EXPECT_EQ(note.relisted, fractionalUnixSeconds(start));

    // The later of the two waits wins: 100.5 seconds past the start is taken, then 50 is ignored,
    // as are a note without a wait and no note at all.
    PathNote later;
    later.retryAfter = 1'766'000'100.5;
    path.restore(later);
    EXPECT_EQ(path.note()->retryAfter, 1'766'000'100.5);
    PathNote earlier;
    earlier.retryAfter = 1'766'000'050.0;
    path.restore(earlier);
    path.restore(PathNote{});
    path.restore(std::nullopt);
    EXPECT_EQ(path.note()->retryAfter, 1'766'000'100.5);

    path.withState([](CloudPath::State& state) { state.quotaExceeded = true; });
    // A new run forgets the quota error but must keep the wait and the index.
    path.beginRun();
    EXPECT_FALSE(path.note()->quotaExceeded);
    EXPECT_EQ(path.note()->retryAfter, 1'766'000'100.5);
    path.withState([](const CloudPath::State& state) {
        EXPECT_TRUE(state.inRun);
        EXPECT_EQ(state.index.size(), 3u);
    });
    path.endRun();
    path.withState([](const CloudPath::State& state) { EXPECT_FALSE(state.inRun); });
}

}  // namespace
}  // namespace quib::CloudPathFrameTest
