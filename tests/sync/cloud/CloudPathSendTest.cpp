/*
 * Sends batches through a CloudPath into an emulated store and checks what ends up in the zone, in
 * the path's own state and in the error it throws. A send writes two records, the batch and a
 * claim on its first number, and the tests prepare the zone so that both, one or a conflicting
 * pair already stand. Two store handles share one backing: the path works through one, while the
 * other reads results back or plays an earlier sender. Quota state lasts from one send to the next
 * until a new run begins, so the order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../FakePathSource.hpp"
#include "actionlog/Batch.hpp"
#include "sync/PathNames.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib::CloudPathSendTest {
namespace {

using pathfake::batchOf;

const std::string zone = "QuibActions-test-send";
const std::string key = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const std::string snapshotKey = "00000000-0000-4000-8000-000000000007";
const Instant start = fromUnixSeconds(1'766'000'000);

class CloudPathSendTest : public ::testing::Test {
protected:
    // Declared before the handles and the path because members are initialised in this order:
    // handle() reads backing, and path takes store.
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    std::shared_ptr<EmulatedCloudStore> store = handle();
    std::shared_ptr<EmulatedCloudStore> other = handle();
    // The clock is fixed at start, which is why the tests can compare a stamp's modified time
    // exactly.
    CloudPath path{store, zone, "development", {true, std::nullopt}, [] { return start; }, "UTC"};

    // Every handle saves the zone itself, so a second handle repeats that on a backing where the
    // zone already stands.
    std::shared_ptr<EmulatedCloudStore> handle() {
        auto made = std::make_shared<EmulatedCloudStore>(backing, [] { return start; });
        made->saveZone(zone);
        return made;
    }

    // The machine key is put in canonical form first, so a batch carrying a lower-case key still
    // leads to the record stored under the upper-case one. The result is dereferenced unchecked:
    // the batch needs a name that batchRecord accepts.
    static std::string batchRecordOf(const Batch& batch) {
        return *CloudNames::batchRecord(canonicalKey(batch.machine), batch.name());
    }
    // Reads through the other handle, so a match shows that the record reached the shared backing.
    // An answer that is not a record makes std::get throw, which fails the test.
    CloudRecord fetched(const std::string& name) {
        return std::get<CloudRecord>(other->records({name}, zone).at(name));
    }
    // Returns the error so that callers can compare its whole text. If the send succeeds, the test
    // is marked failed but runs on with a placeholder error; exceptions of other types pass
    // through.
    PathError failure(const Batch& batch) {
        try {
            path.send(batch);
        } catch (const PathError& error) {
            return error;
        }
        ADD_FAILURE() << "sent";
        return PathError::cloud("");
    }
    // Copies the row out of the state, or gives nullopt when the index has none. Callers that
    // dereference the result rely on the row being there.
    std::optional<PathIndexRow> row(const std::string& name) {
        return path.withState([&](const CloudPath::State& s) -> std::optional<PathIndexRow> {
            const auto found = s.index.find(name);
            if (found == s.index.end()) return std::nullopt;
            return found->second;
        });
    }
};

TEST_F(CloudPathSendTest, ABatchGoesOutWithItsClaimAndEntersTheIndex) {
    Batch batch = batchOf(key, 1, 3);
    // The same key as the constant but in lower case: the record must still carry the upper-case
    // form, and the claim must be found under it.
    batch.machine = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    const PathState::Stamp stamp = path.send(batch);
    const std::string payload = batch.encoded();
    EXPECT_EQ(stamp.size, static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(stamp.modified, fractionalUnixSeconds(start));

    const CloudRecord record = fetched(batchRecordOf(batch));
    EXPECT_EQ(record.encrypted.at("machine").string(), key);
    EXPECT_EQ(record.encrypted.at("writer").string(), batch.writer);
    EXPECT_EQ(record.encrypted.at("payload").bytes(), payload);
    EXPECT_FALSE(record.encrypted.contains("head"));
    EXPECT_EQ(record.fields.at("endsGroup").intValue(), 1);
    const CloudRecord claim = fetched(CloudNames::claimRecord(key, 1));
    EXPECT_EQ(claim.fields.at("length").intValue(), static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(claim.fields.at("batch").string(), batch.name());

    EXPECT_EQ(row(batchRecordOf(batch))->state, "ok");
    EXPECT_EQ(row(CloudNames::claimRecord(key, 1))->state, "ok");
    // After a send the path holds the payload itself and marks the record as upserted, besides its
    // index row.
    path.withState([&](const CloudPath::State& s) {
        EXPECT_EQ(s.payloads.at(batchRecordOf(batch)), payload);
        EXPECT_TRUE(s.upserted.contains(batchRecordOf(batch)));
    });
}

TEST_F(CloudPathSendTest, GroupEndsAndSnapshotHeadsAreWrittenAsTheBatchSays) {
    Batch open = batchOf(key, 1, 2);
    open.wires.back().groupEnd = false;
    path.send(open);
    EXPECT_EQ(fetched(batchRecordOf(open)).fields.at("endsGroup").intValue(), 0);
    Batch unmarked = batchOf(key, 3, 3);
    // A last wire with no groupEnd value counts as ending its group; only an explicit false gives
    // 0, as in the batch before.
    unmarked.wires.back().groupEnd.reset();
    path.send(unmarked);
    EXPECT_EQ(fetched(batchRecordOf(unmarked)).fields.at("endsGroup").intValue(), 1);

    const Batch snapshot = batchOf(snapshotKey, 1, 2);
    path.send(snapshot);
    EXPECT_EQ(fetched(batchRecordOf(snapshot)).encrypted.at("head").bytes(),
              snapshot.wires.front().encoded());
    // The head belongs to the snapshot batch that starts at number 1; one starting at 3 under the
    // same key goes without.
    const Batch later = batchOf(snapshotKey, 3, 3);
    path.send(later);
    EXPECT_FALSE(fetched(batchRecordOf(later)).encrypted.contains("head"));
}

TEST_F(CloudPathSendTest, SizeAndQuotaAreCheckedBeforeAnyStoreCall) {
    Batch big = batchOf(key, 1, 1);
    // The base size already counts the two characters of "{}", hence the + 2 below. With a base of
    // 300, 899,702 letters replace them: 300 - 2 + 899,702 = 900,000, the largest size that is
    // still sent.
    const std::size_t base = big.encoded().size();
    // The wire's fields travel as one string: "{}" gives way to plain letters.
    big.wires[0].fields = std::string(900'000 - base + 2, 'x');
    ASSERT_EQ(big.encoded().size(), 900'000u);
    EXPECT_NO_THROW(path.send(big));

    Batch over = batchOf(key, 2, 2);
    over.wires[0].fields = std::string(900'001 - base + 2, 'x');
    ASSERT_EQ(over.encoded().size(), 900'001u);
    // With the quota flag and the network fault both set, the oversized batch must still get the
    // size error, and the small one after it the quota error. That fixes the order: size, quota,
    // store.
    path.withState([](CloudPath::State& s) { s.quotaExceeded = true; });
    store->faults().noNetwork = true;  // no store call may be made
    EXPECT_EQ(failure(over),
              PathError::cloud(key + "/" + over.name() +
                               " holds a change too large to sync (over 900 KB), so it cannot be "
                               "sent."));
    EXPECT_EQ(failure(batchOf(key, 2, 2)), PathError::cloud(std::string(CloudPath::quotaSentence)));
}

TEST_F(CloudPathSendTest, ABatchAlreadyThereInWholeOrInPartIsDone) {
    const Batch batch = batchOf(key, 1, 3);
    // A second path over the same zone, whose sends leave no trace in the index of path. To path,
    // the records are simply already there.
    CloudPath twin{other, zone, "development", {true, std::nullopt}, [] { return start; }, "UTC"};
    twin.send(batch);
    // Both records stand: the claim proves this batch's and the batch record matches.
    EXPECT_EQ(path.send(batch).modified, fractionalUnixSeconds(start));
    EXPECT_EQ(row(batchRecordOf(batch))->state, "ok");

    // The claim alone stands.
    const Batch second = batchOf(key, 4, 5);
    twin.send(second);
    // Taking away one record of the pair leaves a half-finished send; sending again must put back
    // the missing one.
    other->remove({batchRecordOf(second)}, zone);
    EXPECT_NO_THROW(path.send(second));
    EXPECT_EQ(fetched(batchRecordOf(second)).encrypted.at("payload").bytes(), second.encoded());

    // The batch record alone stands.
    const Batch third = batchOf(key, 6, 6);
    twin.send(third);
    other->remove({CloudNames::claimRecord(key, 6)}, zone);
    EXPECT_NO_THROW(path.send(third));
    EXPECT_EQ(fetched(CloudNames::claimRecord(key, 6)).fields.at("batch").string(), third.name());
}

TEST_F(CloudPathSendTest, AnEarlierShorterSendOfThisMacIsToldApartFromAClash) {
    CloudPath twin{other, zone, "development", {true, std::nullopt}, [] { return start; }, "UTC"};
    const Batch whole = batchOf(key, 1, 4);
    Batch shorter = whole;
    // Wires and last are cut together so that the batch's name fits its content: numbers 1 to 2,
    // an exact beginning of the whole 1 to 4.
    shorter.wires.resize(2);
    shorter.last = 2;
    twin.send(shorter);
    EXPECT_EQ(failure(whole),
              PathError::cloud(key + "/" + shorter.name() +
                               " in iCloud is an earlier send of this Mac's; Quib sends the rest "
                               "next sync"));
    // Although the send threw, the batch found in place has entered the index under its own name,
    // not under that of the longer batch.
    EXPECT_EQ(row(batchRecordOf(shorter))->state, "ok");

    // Other actions under the same numbers: a clash naming the batch in place.
    Batch foreign = batchOf(key, 5, 6);
    foreign.wires[0].fields = "{\"other\":1}";
    twin.send(foreign);
    // Both batches start at 5, so they compete for one claim. Their first wires differ, so 5 to 6
    // is no beginning of 5 to 7.
    EXPECT_EQ(failure(batchOf(key, 5, 7)), PathError::clash(foreign.name()));
    // The same name with other content: a clash naming this batch.
    Batch same = foreign;
    same.wires[1].fields = "{\"mine\":1}";
    EXPECT_EQ(failure(same), PathError::clash(same.name()));
    // A longer send already holds the claim.
    EXPECT_EQ(failure(batchOf(key, 5, 5)), PathError::clash(foreign.name()));
}

TEST_F(CloudPathSendTest, AClaimThatCannotBeReadOrAFullStorageStopsTheSend) {
    other->plant(
        CloudRecord{CloudNames::claimRecord(key, 1),
                    std::string(CloudNames::claimType),
                    {{"format", CloudValue::ofInt(1)},
                     {"length", CloudValue::ofInt(-1)},
                     {"batch", CloudValue::ofString(Batch::name(1, 2, pathfake::writerKey))}},
                    {},
                    std::nullopt},
        zone);
    // The negative length makes the claim unreadable, and the error names the claim rather than
    // the batch being sent.
    EXPECT_EQ(failure(batchOf(key, 1, 2)),
              PathError::cloud(key + "/" + claimName(1) + " in iCloud cannot be read yet"));
    path.withState([](const CloudPath::State& s) { EXPECT_FALSE(s.runListing); });

    // Only the claim for number 3 fails, yet the path then refuses number 4 as well: one quota
    // answer stops every later send of the run.
    store->faults().failNames = {{CloudNames::claimRecord(key, 3), CloudErrorCode::quotaExceeded}};
    EXPECT_EQ(failure(batchOf(key, 3, 3)), PathError::cloud(std::string(CloudPath::quotaSentence)));
    store->faults().failNames.clear();
    store->faults().noNetwork = true;  // refused before any call
    EXPECT_EQ(failure(batchOf(key, 4, 4)), PathError::cloud(std::string(CloudPath::quotaSentence)));
    store->faults().noNetwork = false;
    // A new run lifts the quota refusal. Clearing the store's faults alone would not, since the
    // path refuses before it asks the store.
    path.beginRun();
    EXPECT_NO_THROW(path.send(batchOf(key, 3, 3)));
}

TEST_F(CloudPathSendTest, ALostAnswerOrAMissingOneIsToldAsNoNetwork) {
    store->faults().loseAnswers = 1;
    EXPECT_EQ(failure(batchOf(key, 1, 1)),
              PathError::cloud(std::string(CloudPath::noNetworkSentence)));
    // The save happened all the same: sent again, it is found done.
    EXPECT_NO_THROW(path.send(batchOf(key, 1, 1)));
    // The store's reply lacks an entry for this one record. A missing answer must not pass for a
    // saved record, so the send fails as if there were no network.
    store->faults().leaveOut = *CloudNames::batchRecord(key, batchOf(key, 2, 2).name());
    EXPECT_EQ(failure(batchOf(key, 2, 2)),
              PathError::cloud(std::string(CloudPath::noNetworkSentence)));
}

}  // namespace
}  // namespace quib::CloudPathSendTest
