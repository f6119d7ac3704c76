/*
 * Checks how a CloudPath turns the store's change feed into its index: it grades records, merges
 * pages, and lists again from the beginning when the token, the day, the account or a missing
 * batch calls for it. Typically a test writes to the emulated store, refreshes the path and looks
 * at a copy of its state. cursor hands out the collected changes and clears the rebuilt mark, so
 * it has to be called before asking whether a later refresh rebuilt. beginRun and endRun bound a
 * pass, in which the feed is read once. The last tests use scripted pages to fix the exact order
 * of answers and errors.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/Batch.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib::CloudPathFeedTest {
namespace {

const std::string zone = "QuibActions-test-feed";
const std::string key = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const std::string writer = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const std::string pathId = "11111111-2222-4333-8444-555555555555";
const Instant start = fromUnixSeconds(1'766'000'000);
const std::string account(EmulatedCloudStore::defaultAccount);

std::string batchFile(std::int64_t first, std::int64_t last) {
    return Batch::name(first, last, writer);
}
// Dereferenced without a check, which holds because the key is a canonical UUID and the file name
// comes from Batch::name.
std::string batchName(std::int64_t first, std::int64_t last) {
    return *CloudNames::batchRecord(key, batchFile(first, last));
}

// With readable false the encrypted machine and writer are left out while the payload stays. That
// is enough for the path to grade the record as locked.
CloudRecord batch(std::int64_t first, std::int64_t last, bool readable = true) {
    CloudRecord record{batchName(first, last),
                       std::string(CloudNames::batchType),
                       {{"format", CloudValue::ofInt(1)}, {"endsGroup", CloudValue::ofInt(1)}},
                       {{"payload", CloudValue::ofBytes("{}")}},
                       std::nullopt};
    if (readable) {
        record.encrypted.emplace("machine", CloudValue::ofString(key));
        record.encrypted.emplace("writer", CloudValue::ofString(writer));
    }
    return record;
}

// The record name carries only the first number; the last one is found in the batch field. Length
// and format can be set to odd values, or the format left out, to get the grades partial and
// newer.
CloudRecord claim(std::int64_t first, std::int64_t last, std::int64_t length = 10,
                  std::optional<std::int64_t> format = 1) {
    CloudRecord record{CloudNames::claimRecord(key, first),
                       std::string(CloudNames::claimType),
                       {{"length", CloudValue::ofInt(length)},
                        {"batch", CloudValue::ofString(batchFile(first, last))}},
                       {},
                       std::nullopt};
    if (format) record.fields.emplace("format", CloudValue::ofInt(*format));
    return record;
}

// Without an id the pathId field is missing altogether, not empty.
CloudRecord pathRecord(std::optional<std::string> id) {
    CloudRecord record{"path",
                       std::string(CloudNames::pathType),
                       {{"format", CloudValue::ofInt(1)}, {"from", CloudValue::ofStrings({})}},
                       {},
                       std::nullopt};
    if (id) record.fields.emplace("pathId", CloudValue::ofString(*id));
    return record;
}

class CloudPathFeedTest : public ::testing::Test {
protected:
    // The order of these members matters: the store is made from backing, and path from store.
    // Both clocks read now through the fixture, so moving it moves the store and the path
    // together.
    Instant now = start;
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    std::shared_ptr<EmulatedCloudStore> store = makeStore();
    CloudPath path{store, zone, "development", {true, std::nullopt}, [this] { return now; }, "UTC"};

    std::shared_ptr<EmulatedCloudStore> makeStore() {
        EmulatedCloudStore::Limits limits;
        // Two changes to a page make even the small listings here run over several pages.
        limits.pageSize = 2;
        auto made = std::make_shared<EmulatedCloudStore>(
            backing, [this] { return now; }, account, limits);
        // Made up front because refresh answers false when there is no zone.
        made->saveZone(zone);
        return made;
    }

    std::optional<PathIndexRow> row(const std::string& name) {
        // The return type is spelled out because the two returns differ: one is nullopt and the
        // other a row.
        return path.withState([&](const CloudPath::State& state) -> std::optional<PathIndexRow> {
            const auto found = state.index.find(name);
            if (found == state.index.end()) return std::nullopt;
            return found->second;
        });
    }
    // Returns a copy, so a state taken before a later refresh keeps the old values.
    CloudPath::State state() {
        return path.withState([](const CloudPath::State& s) { return s; });
    }
};

TEST_F(CloudPathFeedTest, AFullListingGradesEveryRecordAndIsReadOncePerPass) {
    store->save({pathRecord(pathId), batch(1, 4), claim(1, 4), batch(5, 6, false)}, zone, false);
    // Put in with plant, apart from the saved records, as its type is none that the path knows. It
    // still gets a row, graded foreign, which makes the five rows below.
    store->plant(CloudRecord{"stray", "Note", {}, {}, std::nullopt}, zone);
    path.beginRun();
    EXPECT_TRUE(path.refresh(account));
    const CloudPath::State after = state();
    EXPECT_EQ(after.index.size(), 5u);
    EXPECT_EQ(row("path")->state, "ok");
    EXPECT_EQ(row(batchName(1, 4))->state, "unread");
    EXPECT_EQ(row(batchName(1, 4))->endsGroup, true);
    EXPECT_EQ(row(CloudNames::claimRecord(key, 1))->state, "ok");
    EXPECT_EQ(row(batchName(5, 6))->state, "locked");
    EXPECT_EQ(row("stray")->state, "foreign");
    EXPECT_TRUE(after.rebuilt);
    ASSERT_TRUE(after.header);
    EXPECT_EQ(after.header->path->pathId, pathId);
    // A full listing notes its own time; the daily relist is counted from it.
    EXPECT_EQ(after.header->relisted, start);
    EXPECT_EQ(after.header->account, account);

    // Read once per pass: a change made meanwhile waits for the next pass.
    store->save({claim(5, 6)}, zone, false);
    // Still answers true, though it works from what this pass has already read.
    EXPECT_TRUE(path.refresh(account));
    EXPECT_FALSE(row(CloudNames::claimRecord(key, 5)));
    path.endRun();
    path.beginRun();
    EXPECT_TRUE(path.refresh(account));
    EXPECT_EQ(row(CloudNames::claimRecord(key, 5))->state, "ok");
    // Incremental: only the new name is handed out.
    path.cursor();
    store->remove({CloudNames::claimRecord(key, 5)}, zone);
    path.endRun();
    // No pass is open here, and a refresh outside a pass does read the feed again.
    EXPECT_TRUE(path.refresh(account));
    const auto change = path.cursor();
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->rebuilt);
    EXPECT_TRUE(change->upserted.empty());
    // The claim's arrival was handed out by the earlier cursor call, so only its deletion is left.
    EXPECT_EQ(change->deleted, std::vector<std::string>{CloudNames::claimRecord(key, 5)});
}

TEST_F(CloudPathFeedTest, RecordsAreGradedByKindFormatAndWhatIsReadable) {
    // Dereferences the state directly, so it suits only records for which indexRow sets one.
    auto graded = [](const CloudRecord& record, std::optional<PathIndexRow> previous = {}) {
        return *CloudPath::indexRow(record, previous).state;
    };
    CloudRecord later = batch(1, 4);
    // A format above the 1 that the other records carry is graded newer, even though the rest of
    // the record is readable.
    later.fields.insert_or_assign("format", CloudValue::ofInt(2));
    CloudRecord noMachine = batch(1, 4);
    noMachine.encrypted.erase("machine");
    CloudRecord misnamed = batch(1, 4);
    // The type says batch but the name does not parse as one, so the record is foreign.
    misnamed.name = "x";
    EXPECT_EQ(graded(later), "newer");
    EXPECT_EQ(graded(noMachine), "locked");
    EXPECT_EQ(graded(misnamed), "foreign");
    EXPECT_EQ(graded(batch(1, 4)), "unread");

    CloudRecord seen = batch(1, 4);
    seen.modified = start;
    // Sets by hand what is known of a batch that was dealt with earlier. As long as the
    // modification time is equal, indexRow carries state and size over; a difference of one
    // millisecond drops both and the batch is unread again.
    PathIndexRow ok = CloudPath::indexRow(seen, std::nullopt);
    ok.state = "ok";
    ok.size = 77;
    EXPECT_EQ(CloudPath::indexRow(seen, ok).state, "ok");
    EXPECT_EQ(CloudPath::indexRow(seen, ok).size, 77);
    CloudRecord changed = seen;
    changed.modified = start + Milliseconds(1);
    EXPECT_EQ(CloudPath::indexRow(changed, ok).state, "unread");
    EXPECT_FALSE(CloudPath::indexRow(changed, ok).size);

    // A length of 0 is valid; only a negative one makes the claim partial.
    EXPECT_EQ(graded(claim(1, 4, 0)), "ok");
    EXPECT_EQ(graded(claim(1, 4, -1)), "partial");
    EXPECT_EQ(graded(claim(1, 4, 10, std::nullopt)), "partial");
    EXPECT_EQ(graded(claim(1, 4, 10, 2)), "newer");
    CloudRecord otherBatch = claim(1, 4);
    // The claim's name says it starts at 1 while its batch starts at 2. The two must agree, or the
    // claim is partial.
    otherBatch.fields.insert_or_assign("batch", CloudValue::ofString(batchFile(2, 4)));
    EXPECT_EQ(graded(otherBatch), "partial");

    EXPECT_EQ(graded(pathRecord(std::nullopt)), "partial");
    EXPECT_EQ(graded(pathRecord("not-a-uuid")), "partial");
    EXPECT_EQ(graded(pathRecord(pathId)), "ok");

    // A head of a snapshot is kept as text; an oversized one is nobody's head.
    CloudRecord headed = batch(1, 4);
    headed.encrypted.emplace("head", CloudValue::ofBytes("{\"kind\":\"snapshot.head\"}"));
    EXPECT_EQ(CloudPath::indexRow(headed, std::nullopt).head, "{\"kind\":\"snapshot.head\"}");
    // With 900,001 bytes the head is left out of the row, but the row itself is still made.
    headed.encrypted.insert_or_assign("head", CloudValue::ofBytes(std::string(900'001, 'x')));
    EXPECT_FALSE(CloudPath::indexRow(headed, std::nullopt).head);
}

// A batch known before becomes locked when it cannot be decrypted and unfetched after another
// error, and keeps its head text. Without an earlier row the type has to come from the name, so
// path and claim names get a row and stray gets none.
TEST_F(CloudPathFeedTest, RecordsTheStoreCouldNotDeliverKeepWhatWasKnown) {
    PathIndexRow before = CloudPath::indexRow(batch(1, 4), std::nullopt);
    before.head = "head text";
    const CloudError decrypt(CloudErrorCode::decryptFailed);
    const CloudError other(CloudErrorCode::networkFailure);
    EXPECT_EQ(CloudPath::failedRow(batchName(1, 4), decrypt, before)->state, "locked");
    EXPECT_EQ(CloudPath::failedRow(batchName(1, 4), decrypt, before)->head, "head text");
    EXPECT_EQ(CloudPath::failedRow(batchName(1, 4), other, before)->state, "unfetched");
    EXPECT_EQ(CloudPath::failedRow(CloudNames::claimRecord(key, 1), decrypt, std::nullopt)->state,
              "unfetched");
    EXPECT_EQ(CloudPath::failedRow("path", other, std::nullopt)->type, CloudNames::pathType);
    EXPECT_FALSE(CloudPath::failedRow("stray", other, std::nullopt));
}

// When the history is gone the path lists from the beginning and compares the result with its old
// index. Claim 1 has vanished and claim 5 is new, so both are noted; the batch is in both and is
// not.
TEST_F(CloudPathFeedTest, AnExpiredTokenRelistsAndNotesTheDifferences) {
    store->save({batch(1, 4), claim(1, 4)}, zone, false);
    path.refresh(account);
    path.cursor();
    // Another Mac's delete, then the store forgets its history: the token no longer serves.
    store->remove({CloudNames::claimRecord(key, 1)}, zone);
    store->expireHistory(zone);
    store->save({claim(5, 6)}, zone, false);
    EXPECT_TRUE(path.refresh(account));
    const CloudPath::State after = state();
    EXPECT_TRUE(after.rebuilt);
    EXPECT_EQ(after.differences, (std::vector<std::string>{CloudNames::claimRecord(key, 1),
                                                           CloudNames::claimRecord(key, 5)}));
    EXPECT_FALSE(after.index.contains(CloudNames::claimRecord(key, 1)));
}

TEST_F(CloudPathFeedTest, AMissingZoneEmptiesTheIndexAndAnswersFalse) {
    store->save({batch(1, 4)}, zone, false);
    path.refresh(account);
    // A payload is put in by hand to show that it goes together with the index.
    path.withState([](CloudPath::State& s) { s.payloads[batchName(1, 4)] = "{}"; });
    // Moves the clock so that the relisted time checked below can be told from that of the first
    // refresh.
    now += std::chrono::minutes(5);
    store->userDeletesZone(zone);
    EXPECT_FALSE(path.refresh(account));
    CloudPath::State after = state();
    EXPECT_TRUE(after.index.empty());
    EXPECT_TRUE(after.payloads.empty());
    EXPECT_FALSE(after.token);
    // A zone deleted by the user is not a reset. After resetEncryptedData refresh answers false as
    // well, and this flag is what tells the two apart.
    EXPECT_FALSE(after.zoneReset);
    EXPECT_TRUE(after.rebuilt);
    EXPECT_EQ(after.header->relisted, now);

    store->saveZone(zone);
    store->resetEncryptedData();
    EXPECT_FALSE(path.refresh(account));
    EXPECT_TRUE(state().zoneReset);
}

TEST_F(CloudPathFeedTest, ADayAfterTheLastRelistTheIndexIsListedAfresh) {
    store->save({batch(1, 4)}, zone, false);
    path.refresh(account);
    path.cursor();
    // One second short of a day still continues the old index; at exactly 86,400 seconds it is
    // listed afresh.
    now = start + std::chrono::seconds(86'399);
    path.refresh(account);
    EXPECT_FALSE(state().rebuilt);
    now = start + std::chrono::seconds(86'400);
    path.refresh(account);
    EXPECT_TRUE(state().rebuilt);
    EXPECT_EQ(state().header->relisted, now);
    // Another account's index is never continued.
    path.cursor();
    // The clock has not moved since the last relist, so the other account alone causes this one.
    path.refresh(std::string("_another"));
    EXPECT_TRUE(state().rebuilt);
}

// A missing batch may simply not have arrived yet, so the claim is counted once per pass before
// anything follows. After three counted passes the next refresh lists everything again, and the
// claim whose batch is still missing is noted as an orphan.
TEST_F(CloudPathFeedTest, AClaimWhoseBatchStaysMissingBecomesAnOrphan) {
    store->save({batch(1, 4), claim(1, 4)}, zone, false);
    path.refresh(account);
    store->remove({batchName(1, 4)}, zone);
    for (std::int64_t pass = 1; pass <= 3; ++pass) {
        now += std::chrono::minutes(1);
        path.beginRun();
        path.refresh(account);
        path.endRun();
        EXPECT_EQ(state().missingRuns.at(CloudNames::claimRecord(key, 1)), pass);
        // The first pass is left out because the mark from the very first listing is still set
        // then; the cursor call below clears it for the passes that follow.
        if (pass > 1) EXPECT_FALSE(state().rebuilt);  // counted, not yet relisted
        path.cursor();
    }
    path.refresh(account);
    const CloudPath::State after = state();
    EXPECT_TRUE(after.rebuilt);
    EXPECT_EQ(after.header->orphans, std::vector<std::string>{CloudNames::claimRecord(key, 1)});
    // Once the claim is an orphan its count is dropped.
    EXPECT_TRUE(after.missingRuns.empty());
    // Its batch back, the claim is whole again and counts no more.
    store->save({batch(1, 4)}, zone, false);
    path.refresh(account);
    EXPECT_TRUE(state().missingRuns.empty());
}

// Payloads are kept by record name, but a name can be deleted and saved again with other content.
// A relist therefore keeps a payload only if the record's modification time is unchanged too:
// batch 1 to 4 keeps its own, batch 5 to 6 loses it.
TEST_F(CloudPathFeedTest, AFullRelistKeepsOnlyPayloadsOfUnchangedRecords) {
    store->save({batch(1, 4), batch(5, 6)}, zone, false);
    path.refresh(account);
    path.withState([](CloudPath::State& s) {
        s.payloads[batchName(1, 4)] = "one";
        s.payloads[batchName(5, 6)] = "two";
    });
    store->remove({batchName(5, 6)}, zone);
    now += std::chrono::seconds(1);
    store->save({batch(5, 6)}, zone, false);  // the same name, a new modification time
    // More than a day after the first listing, which forces the full relist.
    now = start + std::chrono::hours(25);
    path.refresh(account);
    const CloudPath::State after = state();
    EXPECT_TRUE(after.rebuilt);
    EXPECT_EQ(after.payloads.size(), 1u);
    EXPECT_TRUE(after.payloads.contains(batchName(1, 4)));
}

// A store that answers the pages it is given, in order.
class PagedStore : public CloudStore {
public:
    // Each changes call takes one entry from the front, a page to return or an error to throw.
    // There must be an entry for each call the path makes, since front on an empty deque is
    // undefined.
    std::deque<std::variant<CloudChanges, CloudError>> pages;
    // The token passed with each call, where nullopt means reading from the beginning.
    std::vector<std::optional<std::string>> asked;

    CloudAccount accountStatus() override { return CloudAccount::available; }
    std::string userRecordName() override { return "_user"; }
    void saveZone(const std::string&) override {}
    void deleteZone(const std::string&) override {}
    CloudChanges changes(const std::string&, const std::optional<std::string>& since,
                         bool) override {
        asked.push_back(since);
        auto next = pages.front();
        pages.pop_front();
        if (auto* error = std::get_if<CloudError>(&next)) throw *error;
        return std::get<CloudChanges>(next);
    }
    using CloudStore::records;
    CloudAnswers records(const std::vector<std::string>&, const std::string&) override {
        return {};
    }
    CloudAnswers save(const std::vector<CloudRecord>&, const std::string&, bool) override {
        return {};
    }
    CloudDeleteAnswers remove(const std::vector<std::string>&, const std::string&) override {
        return {};
    }
};

// The last word on a name wins. Claim 1 is changed, deleted and changed again, so it ends as
// changed with length 99; claim 5 is changed and then deleted, so it ends as deleted. The batch
// comes both as a record and as a failure on one page, and the failure wins.
TEST(CloudPathFeedPagesTest, PagesMergeAsTheFeedSaidLast) {
    auto store = std::make_shared<PagedStore>();
    CloudPath path{store, zone, "development", {true, std::nullopt}, [] { return start; }, "UTC"};
    CloudRecord first = claim(1, 4);
    CloudRecord third = claim(1, 4, 99);
    store->pages = {
        CloudChanges{{first, claim(5, 6)}, {}, {}, "t1", true},
        CloudChanges{{}, {first.name, claim(5, 6).name, "zz"}, {}, "t2", true},
        CloudChanges{{third, batch(1, 4)},
                     {"aa"},
                     {{batchName(1, 4), CloudError(CloudErrorCode::decryptFailed)}},
                     "t3",
                     false},
    };
    const CloudPath::FeedResult feed = path.readFeed(std::nullopt);
    ASSERT_EQ(feed.changed.size(), 1u);
    EXPECT_EQ(feed.changed[0], third);
    // In name order rather than in the order of the pages: aa came last but stands before zz.
    EXPECT_EQ(feed.deleted, (std::vector<std::string>{claim(5, 6).name, "aa", "zz"}));
    EXPECT_EQ(feed.failed.size(), 1u);
    EXPECT_TRUE(feed.failed.contains(batchName(1, 4)));
    EXPECT_EQ(feed.token, "t3");
    // Each call passes on the token of the page before it.
    EXPECT_EQ(store->asked, (std::vector<std::optional<std::string>>{std::nullopt, "t1", "t2"}));
}

TEST(CloudPathFeedPagesTest, AFeedExpiringTwiceOrFromTheStartFailsTheRefresh) {
    auto store = std::make_shared<PagedStore>();
    CloudPath path{store, zone, "development", {true, std::nullopt}, [] { return start; }, "UTC"};
    const CloudError expired(CloudErrorCode::changeTokenExpired);
    // From the beginning the store should never call a token expired.
    store->pages = {expired};
    try {
        path.refresh(std::string("_user"));
        ADD_FAILURE();
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::cloud("iCloud: changeTokenExpired"));
    }
    // On a second page, and again when read once more from the beginning.
    const CloudChanges page{{claim(1, 4)}, {}, {}, "t1", true};
    // The token expires on the second page, the path starts again from the beginning, and it
    // expires there too. It gives up after that one new start instead of trying for ever.
    store->pages = {page, expired, page, expired};
    try {
        path.refresh(std::string("_user"));
        ADD_FAILURE();
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::cloud(std::string(CloudPath::expiredSentence)));
    }
    // Both readings had delivered a page with a claim before they failed. The index is still
    // empty, so pages are applied only when the whole feed has been read.
    EXPECT_TRUE(path.withState([](const CloudPath::State& s) { return s.index.empty(); }));
    // A reset among a page's failures fails the reading; nothing is applied.
    store->pages = {CloudChanges{
        {claim(1, 4)}, {}, {{"x", CloudError(CloudErrorCode::encryptedDataReset)}}, "t1", false}};
    try {
        path.refresh(std::string("_user"));
        ADD_FAILURE();
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::unavailable(std::string(CloudPath::keysResetSentence)));
    }
    EXPECT_TRUE(path.withState([](const CloudPath::State& s) { return s.index.empty(); }));
}

}  // namespace
}  // namespace quib::CloudPathFeedTest
