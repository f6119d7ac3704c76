/*
 * Exercises an emulated cloud store through its own calls: saving, fetching and deleting records,
 * reading the change feed, and changing zone, account, quota and fault settings. The fixture opens
 * two handles, a and b, on one in-memory backing, so what one writes the other can read, while
 * faults are armed on a single handle. Time comes from a function the tests control, which makes
 * modification dates exact. Outcomes for single names come back in a map and are unpacked with
 * codeOf, whereas a call that fails as a whole throws and goes through thrown. A zone has to be
 * saved before records can go into it, and feed tokens are carried from one reading to the next.
 */
#include "sync/cloud/EmulatedCloudStore.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sync/cloud/CloudNames.hpp"

namespace quib::EmulatedCloudStoreTest {
namespace {

// The prefix matters: deleteZone refuses names outside the test and contract prefixes, as a test
// below shows.
const std::string zone = "QuibActions-test-store";
// Serves twice: as the leading part of batch and claim names, and as the encrypted machine value
// of a batch.
const std::string key = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const std::string writer = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const Instant start = fromUnixSeconds(1'766'000'000);

// Pads the number with zeros to 19 digits, the width of the largest 64-bit signed integer, so that
// names sort as text in the order of their numbers: 2 gives eighteen zeros and a 2, which sorts
// before 10 with its seventeen zeros. The number must not be negative, since a minus sign would
// end up behind the zeros. The same digits stand in the name twice.
std::string batchName(std::int64_t first) {
    std::string digits = std::to_string(first);
    digits = std::string(19 - digits.size(), '0') + digits;
    return key + "-" + digits + "-" + digits + "-" + writer;
}

// Builds an unsaved batch: format and first are plain, payload and machine are encrypted. It has
// no date and no change tag, so saving it asks for a new record and is refused when the name is
// taken. A caller varies the payload to tell two versions apart or to reach a size limit.
CloudRecord batch(std::int64_t first, std::string payload = "{\"wires\":[]}") {
    return CloudRecord{batchName(first),
                       std::string(CloudNames::batchType),
                       {{"format", CloudValue::ofInt(1)}, {"first", CloudValue::ofInt(first)}},
                       {{"payload", CloudValue::ofBytes(std::move(payload))},
                        {"machine", CloudValue::ofString(key)}},
                       std::nullopt};
}

// Builds an unsaved claim with plain fields only. Tests use it beside a batch where the difference
// counts: with nothing encrypted, a claim stays readable when the keys are missing.
CloudRecord claim(std::int64_t first) {
    return CloudRecord{CloudNames::claimRecord(key, first),
                       std::string(CloudNames::claimType),
                       {{"format", CloudValue::ofInt(1)}, {"length", CloudValue::ofInt(12)}},
                       {},
                       std::nullopt};
}

// Gives the error code of one name's answer. A success also yields other, so an expectation of a
// specific code fails on an unexpected success, but comparing with other proves nothing.
CloudErrorCode codeOf(const CloudAnswer& answer) {
    const auto failure = cloudFailure(answer);
    return failure ? failure->code() : CloudErrorCode::other;
}

// Runs the call and returns the code of the CloudError it throws. If nothing is thrown, the test
// is marked as failed here and other is returned so that it can go on. Exceptions of another type
// are not caught and reach the test framework.
template <class F>
CloudErrorCode thrown(F&& call) {
    try {
        call();
    } catch (const CloudError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no CloudError thrown";
    return CloudErrorCode::other;
}

// The order of the members is part of the set-up. Members are initialised in the order they are
// declared, and make() reads backing and limits, so both have to stand before a and b.
class EmulatedCloudStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    // Moved forward by hand in the tests. The handles read it through the lambda in make(), so one
    // change is seen by a and b alike.
    Instant now = start;
    EmulatedCloudStore::Limits limits;
    EmulatedCloudStore a = make();
    EmulatedCloudStore b = make();

    // Opens one more handle on the shared backing with the limits as they are now. A test that
    // needs smaller pages changes limits first and then calls this, instead of relying on a or b
    // to notice the change. The lambda holds this, so a handle must not outlive the fixture.
    EmulatedCloudStore make() {
        return EmulatedCloudStore(
            backing, [this] { return now; }, std::string(EmulatedCloudStore::defaultAccount),
            limits);
    }

    // Saving the zone through a is enough for b as well, because the zone lives in the shared
    // backing.
    void SetUp() override { a.saveZone(zone); }

    // Every page of the feed from `token`, gathered.
    CloudChanges readAll(EmulatedCloudStore& store, std::optional<std::string> token,
                         bool payloads = false) {
        // Starts at the beginning when the token is empty. Names that failed on a page are not
        // gathered, so tests that arm failing names read the pages themselves.
        CloudChanges all;
        for (;;) {
            CloudChanges page = store.changes(zone, token, payloads);
            for (auto& record : page.changed) all.changed.push_back(std::move(record));
            for (auto& name : page.deleted) all.deleted.push_back(std::move(name));
            // The last page's token is the one that remains, so passing the result's token to a
            // later call shows just what happened since.
            all.token = page.token;
            token = page.token;
            if (!page.moreComing) return all;
        }
    }
};

// A save without a change tag can create a record but not overwrite one. The refusal carries the
// server's copy, and the untouched payload and date show that the second save left no trace.
TEST_F(EmulatedCloudStoreTest, RecordsAreCreatedNeverReplaced) {
    const auto first = a.save({batch(1), claim(1)}, zone, true);
    const auto& saved = std::get<CloudRecord>(first.at(batchName(1)));
    EXPECT_EQ(saved.modified, start);
    EXPECT_EQ(saved.encrypted.at("payload").bytes(), "{\"wires\":[]}");

    // Time moves on before the second save, so a wrongly replaced record would also show in its
    // date.
    now += Milliseconds(1500);
    const auto again = b.save({batch(1, "other")}, zone, false);
    const auto failure = cloudFailure(again.at(batchName(1)));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), CloudErrorCode::serverRecordChanged);
    ASSERT_TRUE(failure->serverRecord());
    EXPECT_EQ(failure->serverRecord()->encrypted.at("payload").bytes(), "{\"wires\":[]}");
    EXPECT_EQ(failure->serverRecord()->modified, start);

    // Comparing whole records covers the date and the change tag too, not just the payload.
    const auto fetched = b.records({batchName(1)}, zone);
    EXPECT_EQ(std::get<CloudRecord>(fetched.at(batchName(1))), saved);
}

// Follows one claim through its life under change tags: created, replaced with the current tag,
// refused with a stale tag, removed, refused again and created anew. The tag read by b equals the
// one a got from saving, so either handle may make the next edit.
TEST_F(EmulatedCloudStoreTest, ASaveCarryingTheCurrentChangeTagReplacesTheRecord) {
    const std::string name = CloudNames::claimRecord(key, 1);
    const auto first = std::get<CloudRecord>(a.save({claim(1)}, zone, false).at(name));
    ASSERT_TRUE(first.changeTag);
    EXPECT_EQ(std::get<CloudRecord>(b.records({name}, zone).at(name)).changeTag, first.changeTag);
    // Taken after the creation and before the edit, so the feed read from here has to hold exactly
    // the edit.
    const std::string token = readAll(b, std::nullopt).token;

    now += Milliseconds(1500);
    CloudRecord edited = first;
    edited.fields.insert_or_assign("length", CloudValue::ofInt(40));
    // With the date cleared, the date checked on the saved record can only be the one the store
    // gave it.
    edited.modified.reset();
    const auto second = std::get<CloudRecord>(b.save({edited}, zone, false).at(name));
    ASSERT_TRUE(second.changeTag);
    EXPECT_NE(second.changeTag, first.changeTag);
    EXPECT_EQ(second.modified, now);
    const auto fetched = std::get<CloudRecord>(a.records({name}, zone).at(name));
    EXPECT_EQ(fetched, second);
    EXPECT_EQ(fetched.fields.at("length").intValue(), 40);
    // The token was obtained through b and is used on a: tokens belong to the zone's feed, not to
    // the handle that read it.
    const auto feed = readAll(a, token);
    ASSERT_EQ(feed.changed.size(), 1u);
    EXPECT_EQ(feed.changed[0].changeTag, second.changeTag);

    // The first version's tag is stale now: the server's record comes back, nothing changes.
    edited.fields.insert_or_assign("length", CloudValue::ofInt(99));
    const auto stale = cloudFailure(a.save({edited}, zone, false).at(name));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->code(), CloudErrorCode::serverRecordChanged);
    ASSERT_TRUE(stale->serverRecord());
    EXPECT_EQ(*stale->serverRecord(), second);

    // A tag for a name the store no longer holds never creates it.
    a.remove({name}, zone);
    // The tag was current until the record was removed. The answer is therefore unknownItem and
    // not serverRecordChanged, as there is no server record left to hand back.
    CloudRecord current = second;
    current.modified.reset();
    EXPECT_EQ(codeOf(a.save({current}, zone, false).at(name)), CloudErrorCode::unknownItem);
    EXPECT_EQ(codeOf(a.records({name}, zone).at(name)), CloudErrorCode::unknownItem);

    // Without a tag the name is free to create again, under a tag of its own.
    const auto again = std::get<CloudRecord>(a.save({claim(1)}, zone, false).at(name));
    // If the new record got the old tag back, an edit prepared before the removal could overwrite
    // it.
    EXPECT_NE(again.changeTag, second.changeTag);
}

// A tag the store never gave out counts as stale and fails its own name with serverRecordChanged.
// The second claim has nothing wrong with it, yet gets batchRequestFailed because the call is
// atomic.
TEST_F(EmulatedCloudStoreTest, ATaggedSaveInAnAtomicCallFailsTheWholeCall) {
    const std::string name = CloudNames::claimRecord(key, 1);
    auto stored = std::get<CloudRecord>(a.save({claim(1)}, zone, false).at(name));
    stored.changeTag = "not-a-version";
    const auto answers = a.save({stored, claim(2)}, zone, true);
    EXPECT_EQ(codeOf(answers.at(name)), CloudErrorCode::serverRecordChanged);
    EXPECT_EQ(codeOf(answers.at(CloudNames::claimRecord(key, 2))),
              CloudErrorCode::batchRequestFailed);
}

// Checks that doubles survive both as plain and as encrypted values. 1.5 and -0.25 have exact
// binary forms, so comparing for equality is sound here.
TEST_F(EmulatedCloudStoreTest, FloatingPointValuesTravelAsDoubles) {
    CloudRecord record = claim(1);
    record.fields.insert_or_assign("rate", CloudValue::ofDouble(1.5));
    record.encrypted.insert_or_assign("share", CloudValue::ofDouble(-0.25));
    a.save({record}, zone, false);
    const auto fetched = std::get<CloudRecord>(b.records({record.name}, zone).at(record.name));
    EXPECT_EQ(fetched.fields.at("rate").doubleValue(), 1.5);
    // Reading a double as an integer gives nothing; the value is not rounded or converted.
    EXPECT_EQ(fetched.fields.at("rate").intValue(), std::nullopt);
    EXPECT_EQ(fetched.encrypted.at("share"), CloudValue::ofDouble(-0.25));
    // The kind of a value is part of its equality, so a double 2.0 and an integer 2 count as
    // different.
    EXPECT_NE(CloudValue::ofDouble(2.0), CloudValue::ofInt(2));
}

// One taken name, claim 1, spoils an atomic save of three. It keeps its own code, which tells a
// caller which name to deal with, and the other two report batchRequestFailed.
TEST_F(EmulatedCloudStoreTest, AnAtomicSaveWritesAllOrNothing) {
    a.save({claim(1)}, zone, false);
    const auto answers = a.save({batch(1), claim(1), claim(2)}, zone, true);
    EXPECT_EQ(codeOf(answers.at(CloudNames::claimRecord(key, 1))),
              CloudErrorCode::serverRecordChanged);
    EXPECT_EQ(codeOf(answers.at(batchName(1))), CloudErrorCode::batchRequestFailed);
    EXPECT_EQ(codeOf(answers.at(CloudNames::claimRecord(key, 2))),
              CloudErrorCode::batchRequestFailed);
    // The answers alone would not show a partial write, so the two innocent names are fetched to
    // prove that they were not stored.
    const auto after = a.records({batchName(1), CloudNames::claimRecord(key, 2)}, zone);
    EXPECT_EQ(codeOf(after.at(batchName(1))), CloudErrorCode::unknownItem);
    EXPECT_EQ(codeOf(after.at(CloudNames::claimRecord(key, 2))), CloudErrorCode::unknownItem);

    // Without the atomic flag the others go in.
    const auto loose = a.save({batch(1), claim(1)}, zone, false);
    EXPECT_TRUE(std::holds_alternative<CloudRecord>(loose.at(batchName(1))));
    EXPECT_EQ(codeOf(loose.at(CloudNames::claimRecord(key, 1))),
              CloudErrorCode::serverRecordChanged);
}

// A missing name is an outcome of its own and does not fail the call, for fetches as well as for
// deletes.
TEST_F(EmulatedCloudStoreTest, EveryNameGetsAnOutcomeAndDeletesLeaveTombstones) {
    a.save({batch(1), claim(1)}, zone, false);
    // The first name is asked for twice, but answers are keyed by name, so three requests give two
    // entries.
    const auto fetched = a.records({batchName(1), "missing", batchName(1)}, zone);
    EXPECT_EQ(fetched.size(), 2u);
    EXPECT_EQ(codeOf(fetched.at("missing")), CloudErrorCode::unknownItem);

    const CloudChanges before = readAll(b, std::nullopt);
    const auto removed = a.remove({batchName(1), "missing"}, zone);
    // For a delete, an empty outcome means success; an error is present only for a name that
    // failed.
    EXPECT_FALSE(removed.at(batchName(1)));
    EXPECT_EQ(removed.at("missing")->code(), CloudErrorCode::unknownItem);

    // Read from a token taken before the delete, the feed reports the removed name and nothing
    // else, as the claim has not changed since.
    const CloudChanges after = readAll(b, before.token);
    EXPECT_TRUE(after.changed.empty());
    EXPECT_EQ(after.deleted, std::vector<std::string>{batchName(1)});
    // From the beginning, what is gone is no news.
    const CloudChanges fresh = readAll(b, std::nullopt);
    ASSERT_EQ(fresh.changed.size(), 1u);
    EXPECT_EQ(fresh.changed[0].name, CloudNames::claimRecord(key, 1));
    EXPECT_TRUE(fresh.deleted.empty());
    // A name deleted may be made again.
    EXPECT_TRUE(
        std::holds_alternative<CloudRecord>(a.save({batch(1)}, zone, true).at(batchName(1))));
}

// Five claims are saved from 5 down to 1, so the order of saving differs from the order of names.
// Claim 3 is then removed and saved again, which gives it three events but must leave one entry.
// With two entries a page, the five names come as pages of 2, 2 and 1.
TEST(EmulatedCloudStoreFeedTest, PagesGiveTheLatestValuePerNameInOrder) {
    EmulatedCloudStore::Limits limits;
    limits.pageSize = 2;
    auto backing = EmulatedCloudStore::Backing::inMemory();
    EmulatedCloudStore store(
        backing, [] { return start; }, "_user", limits);
    store.saveZone(zone);
    for (std::int64_t first = 5; first >= 1; --first) store.save({claim(first)}, zone, false);
    store.remove({CloudNames::claimRecord(key, 3)}, zone);
    store.save({claim(3)}, zone, false);

    std::optional<std::string> token;
    std::vector<std::string> names;
    std::vector<std::size_t> sizes;
    for (;;) {
        const CloudChanges page = store.changes(zone, token, false);
        // Deletions are counted too, so a leftover tombstone for claim 3 would make the total six
        // and change the page sizes.
        sizes.push_back(page.changed.size() + page.deleted.size());
        // Names are sorted inside one page; nothing is claimed here about order from one page to
        // the next.
        EXPECT_TRUE(std::is_sorted(page.changed.begin(), page.changed.end(),
                                   [](const auto& x, const auto& y) { return x.name < y.name; }));
        for (const auto& record : page.changed) names.push_back(record.name);
        token = page.token;
        if (!page.moreComing) break;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
    // Sorting puts equal names side by side, which the search for neighbours below needs in order
    // to find a name given on two pages.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.size(), 5u);
    EXPECT_TRUE(std::adjacent_find(names.begin(), names.end()) == names.end());
    // Read up to date: an empty page, the same token.
    const CloudChanges quiet = store.changes(zone, token, false);
    EXPECT_TRUE(quiet.changed.empty());
    EXPECT_FALSE(quiet.moreComing);
    EXPECT_EQ(quiet.token, token);
}

// Three ways to lose a token, all with the same error code, after which a reader has to start
// again from no token.
TEST_F(EmulatedCloudStoreTest, TokensExpireOnForeignBytesANewIncarnationOrLostHistory) {
    a.save({claim(1)}, zone, false);
    const std::string token = readAll(a, std::nullopt).token;
    EXPECT_EQ(thrown([&] { a.changes(zone, std::string("garbage"), false); }),
              CloudErrorCode::changeTokenExpired);
    // A genuine token with one character added is refused just like plain garbage.
    EXPECT_EQ(thrown([&] { a.changes(zone, token + "9", false); }),
              CloudErrorCode::changeTokenExpired);

    a.save({claim(2)}, zone, false);
    // The older token stops before claim 2 and the later one after it. Once history is dropped,
    // the older one can no longer be continued, while the later one has missed nothing and stays
    // good.
    const std::string later = readAll(a, token).token;
    a.expireHistory(zone);
    EXPECT_EQ(thrown([&] { a.changes(zone, token, false); }), CloudErrorCode::changeTokenExpired);
    EXPECT_NO_THROW(a.changes(zone, later, false));

    // The zone comes back under the same name but as a new one, so the token that survived the
    // lost history is refused now, and the zone reads as empty.
    a.userDeletesZone(zone);
    a.saveZone(zone);
    EXPECT_EQ(thrown([&] { a.changes(zone, later, false); }), CloudErrorCode::changeTokenExpired);
    EXPECT_TRUE(readAll(a, std::nullopt).changed.empty());
}

// A zone of more pages than one is read from its beginning again once its history was lost:
// the pages' own tokens lie below the lost history, and stay good.
TEST_F(EmulatedCloudStoreTest, AZoneReadsWholeAgainAfterItsHistoryIsLost) {
    // Has to be set before make(), which hands the limits to the new handle.
    limits.pageSize = 2;
    EmulatedCloudStore paged = make();
    for (std::int64_t first = 1; first <= 5; ++first) paged.save({claim(first)}, zone, false);
    paged.expireHistory(zone);
    // Five claims at two a page take three pages, so the reading has to continue twice from a page
    // token although the history is already gone.
    const CloudChanges whole = readAll(paged, std::nullopt);
    EXPECT_EQ(whole.changed.size(), 5u);
    // Up to date when the history went: still good.
    paged.expireHistory(zone);
    EXPECT_NO_THROW(paged.changes(zone, whole.token, false));
    // A reading begun before a loss is not.
    const CloudChanges first = paged.changes(zone, std::nullopt, false);
    // Without more to come, the token would be up to date and would survive the loss, and the last
    // expectation would test something else.
    ASSERT_TRUE(first.moreComing);
    paged.save({claim(6)}, zone, false);
    paged.expireHistory(zone);
    EXPECT_EQ(thrown([&] { paged.changes(zone, first.token, false); }),
              CloudErrorCode::changeTokenExpired);
}

// The flag leaves out payload and nothing else: machine is encrypted as well and still comes. It
// works the same way for the feed and for a fetch, and a fetch that does not mention it gets the
// payload.
TEST_F(EmulatedCloudStoreTest, PayloadsStayOutOfListingsOnly) {
    a.save({batch(1)}, zone, false);
    const CloudChanges listing = readAll(b, std::nullopt, false);
    ASSERT_EQ(listing.changed.size(), 1u);
    EXPECT_FALSE(listing.changed[0].encrypted.contains("payload"));
    EXPECT_TRUE(listing.changed[0].encrypted.contains("machine"));
    EXPECT_TRUE(listing.changed[0].fields.contains("format"));
    EXPECT_TRUE(readAll(b, std::nullopt, true).changed[0].encrypted.contains("payload"));
    const auto light = b.records({batchName(1)}, zone, false);
    EXPECT_FALSE(std::get<CloudRecord>(light.at(batchName(1))).encrypted.contains("payload"));
}

// The feed reads a page's fields in one go and a fetch one record's: both give each record
// alike, whatever its values, a page's edge or a failing neighbour.
TEST_F(EmulatedCloudStoreTest, TheFeedGivesEachRecordAsAFetchDoes) {
    // Two entries a page, so that the five names below are spread over several pages.
    limits.pageSize = 2;
    EmulatedCloudStore paged = make();
    // A record with one value of each kind: integer, text with a non-ASCII letter, bytes, date,
    // list of texts with an empty one, and double. The bytes are given with their length because
    // they contain a zero byte, at which a plain C string would end.
    CloudRecord every{
        "every",
        "Other",
        {{"int", CloudValue::ofInt(-7)},
         {"text", CloudValue::ofString("t/\xc3\xa9")},
         {"bytes", CloudValue::ofBytes(std::string("\0\xff", 2))},
         {"date", CloudValue::ofDate(start)},
         {"list", CloudValue::ofStrings({"a", "", "c"})},
         {"real", CloudValue::ofDouble(0.25)}},
        {{"secret", CloudValue::ofString("s")}, {"payload", CloudValue::ofBytes("p")}},
        std::nullopt};
    // Copied before the plain secret is added: a plain value whose name is also encrypted must not
    // be answered, so this is what a reader should see.
    const CloudFields everyFields = every.fields;
    every.fields.emplace("secret", CloudValue::ofString("plain copy"));
    CloudRecord planted = batch(1);
    planted.fields.emplace("machine", CloudValue::ofString("plain machine"));
    planted.fields.emplace("payload", CloudValue::ofBytes("plain"));
    planted.fields.emplace("extra", CloudValue::ofInt(3));
    // Planted, not saved, because a save writes a key held both ways as encrypted only, and the
    // plain copies have to be in the store for this test.
    paged.plant(every, zone);
    paged.plant(planted, zone);
    paged.save({claim(1), claim(2), batch(2)}, zone, false);
    // The feed now has five names to report: batches 1 and 2 and the mixed record as changed,
    // claim 2 as deleted, and claim 1 as failing through the fault armed next.
    paged.remove({claim(2).name}, zone);
    paged.faults().failNames = {{claim(1).name, CloudErrorCode::permissionFailure}};

    const std::vector<std::string> names = {batchName(1), batchName(2), "every"};
    for (const bool payloads : {false, true}) {
        std::map<std::string, CloudRecord> withKeys;
        // The pass with keys has to come first: it fills withKeys, which the pass without keys
        // compares its plain fields and change tags against.
        for (const bool keys : {true, false}) {
            paged.faults().keysMissing = !keys;
            std::map<std::string, CloudRecord> listed;
            std::set<std::string> failed;
            std::vector<std::string> deleted;
            std::optional<std::string> token;
            for (;;) {
                CloudChanges page = paged.changes(zone, token, payloads);
                for (auto& record : page.changed) listed.emplace(record.name, std::move(record));
                // Failures come on the page beside its good records, so one failing name must not
                // cost its neighbours their place.
                for (const auto& [name, error] : page.failed) failed.insert(name);
                deleted.insert(deleted.end(), page.deleted.begin(), page.deleted.end());
                token = page.token;
                if (!page.moreComing) break;
            }
            SCOPED_TRACE(::testing::Message() << "payloads " << payloads << ", keys " << keys);
            EXPECT_EQ(failed, std::set<std::string>{claim(1).name});
            // The deletion comes on a page read on from a token.
            EXPECT_EQ(deleted, std::vector<std::string>{claim(2).name});
            ASSERT_EQ(listed.size(), names.size());
            // The fault on claim 1 is still armed but does not matter here, as that name is not
            // asked for.
            const CloudAnswers fetched = paged.records(names, zone, payloads);
            for (const std::string& name : names) {
                ASSERT_TRUE(listed.contains(name)) << name;
                const CloudRecord& record = listed.at(name);
                if (keys) {
                    EXPECT_EQ(fetched.at(name), CloudAnswer(record)) << name;
                    withKeys.emplace(name, record);
                } else {
                    // Without keys a fetch fails, while the feed still gives the record with its
                    // encrypted part empty. This holds even when payloads are not wanted, since
                    // each of the three records has another encrypted value: secret or machine.
                    EXPECT_EQ(codeOf(fetched.at(name)), CloudErrorCode::decryptFailed) << name;
                    EXPECT_TRUE(record.encrypted.empty()) << name;
                    EXPECT_EQ(record.fields, withKeys.at(name).fields) << name;
                    EXPECT_EQ(record.changeTag, withKeys.at(name).changeTag) << name;
                }
            }
            // Checked against fixed values as well, because a plain copy leaking through both the
            // feed and the fetch would pass the comparison between them. It runs with and without
            // keys.
            EXPECT_EQ(listed.at("every").fields, everyFields);
            EXPECT_EQ(listed.at(batchName(1)).fields,
                      (CloudFields{{"extra", CloudValue::ofInt(3)},
                                   {"first", CloudValue::ofInt(1)},
                                   {"format", CloudValue::ofInt(1)}}));
            if (keys) {
                CloudFields secrets = {{"secret", CloudValue::ofString("s")}};
                if (payloads) secrets.emplace("payload", CloudValue::ofBytes("p"));
                EXPECT_EQ(listed.at("every").encrypted, secrets);
                EXPECT_EQ(listed.at(batchName(2)).encrypted.contains("payload"), payloads);
                EXPECT_EQ(listed.at(batchName(2)).encrypted.at("machine"),
                          CloudValue::ofString(key));
            }
        }
    }
}

// Missing keys are armed on b alone, so a can write a readable batch that b cannot decrypt.
TEST_F(EmulatedCloudStoreTest, EncryptedValuesNeedTheKeysOfTheirGeneration) {
    a.save({batch(1), claim(1)}, zone, false);
    b.faults().keysMissing = true;

    // Both names go in one call, which shows that the batch fails by itself and the claim beside
    // it is still answered.
    const auto fetched = b.records({batchName(1), CloudNames::claimRecord(key, 1)}, zone);
    const auto failure = cloudFailure(fetched.at(batchName(1)));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), CloudErrorCode::decryptFailed);
    // The message names the fields that could not be read, here in alphabetical order.
    EXPECT_EQ(failure->message(), "encrypted fields unreadable: machine, payload");
    // A claim has nothing encrypted.
    EXPECT_TRUE(std::holds_alternative<CloudRecord>(fetched.at(CloudNames::claimRecord(key, 1))));
    // The feed gives the record without them.
    const CloudChanges listing = readAll(b, std::nullopt, true);
    ASSERT_EQ(listing.changed.size(), 2u);
    // The claim's name is a prefix of the batch's, so it comes first.
    EXPECT_EQ(listing.changed[1].name, batchName(1));
    // The listing drops the encrypted part but keeps plain fields such as first, so a reader
    // without keys can still tell which batch it is.
    EXPECT_TRUE(listing.changed[1].encrypted.empty());
    EXPECT_EQ(listing.changed[1].fields.at("first"), CloudValue::ofInt(1));

    b.faults().keysMissing = false;  // the keys arrive
    EXPECT_TRUE(
        std::holds_alternative<CloudRecord>(b.records({batchName(1)}, zone).at(batchName(1))));
}

// Covers two separate reasons to hide a plain value. The keys head, machine, payload and writer
// may exist only encrypted, and any other key is hidden when the same record also has it
// encrypted.
TEST_F(EmulatedCloudStoreTest, PlainCopiesOfEncryptedOnlyKeysAreNeverAnswered) {
    CloudRecord planted = batch(1);
    planted.fields.emplace("payload", CloudValue::ofBytes("plain"));
    // This batch has no encrypted writer, so the plain one is hidden purely because of its name.
    planted.fields.emplace("writer", CloudValue::ofString(writer));
    planted.fields.emplace("machine", CloudValue::ofString("plain machine"));
    a.plant(planted, zone);
    const CloudRecord read =
        std::get<CloudRecord>(b.records({batchName(1)}, zone).at(batchName(1)));
    EXPECT_FALSE(read.fields.contains("payload"));
    EXPECT_FALSE(read.fields.contains("writer"));
    EXPECT_FALSE(read.fields.contains("machine"));
    EXPECT_EQ(read.encrypted.at("machine"), CloudValue::ofString(key));

    // Saved both ways, a key is written encrypted only.
    CloudRecord both = claim(2);
    // batch is not one of the encrypted-only keys; its plain copy goes because an encrypted value
    // has the same name.
    both.fields.emplace("batch", CloudValue::ofString("plain"));
    both.encrypted.emplace("batch", CloudValue::ofString("secret"));
    const auto saved = a.save({both}, zone, true);
    EXPECT_FALSE(std::get<CloudRecord>(saved.at(both.name)).fields.contains("batch"));
    // Without keys the encrypted value cannot be shown, which is where a plain copy would be
    // tempting to fall back on. It must stay hidden even then.
    b.faults().keysMissing = true;
    const CloudChanges listing = readAll(b, std::nullopt);
    const auto found = std::find_if(listing.changed.begin(), listing.changed.end(),
                                    [&](const auto& r) { return r.name == both.name; });
    ASSERT_NE(found, listing.changed.end());
    EXPECT_FALSE(found->fields.contains("batch"));
}

// A zone that cannot be used fails the whole call, so the four calls throw instead of answering
// name by name. The state is arranged through a and observed through b, and the code tells a
// caller why the zone is gone.
TEST_F(EmulatedCloudStoreTest, ZoneStatesFailEveryZoneCall) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        CloudErrorCode code;
    };
    const std::string other = "QuibActions-test-other";
    const std::vector<Case> cases = {
        {"never made", [] {}, CloudErrorCode::zoneNotFound},
        {"deleted by the user",
         [&] {
             a.saveZone(other);
             a.userDeletesZone(other);
         },
         CloudErrorCode::userDeletedZone},
        {"lost to a reset",
         [&] {
             a.saveZone(other);
             a.resetEncryptedData();
         },
         CloudErrorCode::encryptedDataReset},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(thrown([&] { b.changes(other, std::nullopt, false); }), c.code) << c.name;
        EXPECT_EQ(thrown([&] { b.records({"x"}, other); }), c.code) << c.name;
        EXPECT_EQ(thrown([&] { b.save({claim(1)}, other, true); }), c.code) << c.name;
        EXPECT_EQ(thrown([&] { b.remove({"x"}, other); }), c.code) << c.name;
        // Saving the zone clears any of the three states, but the old records do not come back.
        b.saveZone(other);  // revives it, empty
        EXPECT_TRUE(b.changes(other, std::nullopt, false).changed.empty()) << c.name;
        // Removes the revived zone so that the next case starts without one. The name has the test
        // prefix, so the delete is accepted.
        a.deleteZone(other);
    }
}

// A prefix alone is refused: at least one character has to follow it, so QuibActions-test-x may go
// and QuibActions-test- may not.
TEST_F(EmulatedCloudStoreTest, OnlyTestAndContractZonesMayBeDeleted) {
    struct Case {
        std::string zone;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"QuibActions-test-", true}, {"QuibActions-test-x", false}, {"QuibContract-", true},
        {"QuibContract-y", false},   {"QuibActions", true},
    };
    for (const auto& c : cases) {
        // The refused names are never made, and still answer invalidArguments and not
        // zoneNotFound: the name is judged before the zone is looked up.
        if (!c.refused) a.saveZone(c.zone);
        try {
            a.deleteZone(c.zone);
            EXPECT_FALSE(c.refused) << c.zone;
        } catch (const CloudError& error) {
            EXPECT_TRUE(c.refused) << c.zone;
            EXPECT_EQ(error.code(), CloudErrorCode::invalidArguments);
            EXPECT_EQ(error.message(),
                      "Quib deletes only test and contract zones, never " + c.zone);
        }
    }
    // An accepted delete has to have had its effect, not merely have raised no error.
    EXPECT_EQ(thrown([&] { a.changes("QuibActions-test-x", std::nullopt, false); }),
              CloudErrorCode::zoneNotFound);
}

// Separates limits on a call, which throw and store nothing, from limits on a record and the
// quota, which fail single names and let the others in.
TEST(EmulatedCloudStoreLimitTest, CallsAndRecordsAboveTheLimitsAndQuotaFail) {
    EmulatedCloudStore::Limits limits;
    limits.maxNames = 3;
    limits.maxCallBytes = 5000;
    limits.maxRecordBytes = 1000;
    EmulatedCloudStore store(
        EmulatedCloudStore::Backing::inMemory(), [] { return start; }, "_user", limits);
    store.saveZone(zone);
    EXPECT_EQ(thrown([&] {
                  store.records({"a", "b", "c", "d"}, zone);
              }),
              CloudErrorCode::limitExceeded);
    EXPECT_EQ(thrown([&] {
                  store.remove({"a", "b", "c", "d"}, zone);
              }),
              CloudErrorCode::limitExceeded);
    EXPECT_EQ(thrown([&] {
                  store.save({claim(1), claim(2), claim(3), claim(4)}, zone, false);
              }),
              CloudErrorCode::limitExceeded);
    // The first payload of 1200 bytes is over the 1000 allowed for a record, but both records
    // together stay under the 5000 of a call. So the save is accepted, batch 1 fails by name and
    // batch 2 is stored.
    const std::vector<CloudRecord> many = {batch(1, std::string(1200, 'x')), batch(2)};
    // Two payloads of 2600 bytes make 5200, over the 5000 bytes of a call, so the call is refused
    // before its records are judged one by one.
    EXPECT_EQ(thrown([&] {
                  store.save({batch(1, std::string(2600, 'x')), batch(2, std::string(2600, 'x'))},
                             zone, false);
              }),
              CloudErrorCode::limitExceeded);
    const auto big = store.save(many, zone, false);
    EXPECT_EQ(codeOf(big.at(batchName(1))), CloudErrorCode::limitExceeded);
    EXPECT_TRUE(std::holds_alternative<CloudRecord>(big.at(batchName(2))));

    // The account holds batch 2; room for one more.
    store.setQuota(batch(2).byteSize() + batch(3).byteSize() + 10);
    const auto full = store.save({batch(3), batch(4)}, zone, false);
    EXPECT_TRUE(std::holds_alternative<CloudRecord>(full.at(batchName(3))));
    EXPECT_EQ(codeOf(full.at(batchName(4))), CloudErrorCode::quotaExceeded);
    // An empty quota means no quota, after which the same batch 4 goes in.
    store.setQuota(std::nullopt);
    EXPECT_TRUE(
        std::holds_alternative<CloudRecord>(store.save({batch(4)}, zone, false).at(batchName(4))));
}

// Each fault is armed on a, and b is used to show that the shared store itself still works. The
// steps build on each other: claims stored early on are relied on further down.
TEST_F(EmulatedCloudStoreTest, ArmedFaultsHitOnlyTheirHandle) {
    using C = CloudErrorCode;
    a.faults().noNetwork = true;
    EXPECT_EQ(thrown([&] { a.changes(zone, std::nullopt, false); }), C::networkUnavailable);
    EXPECT_NO_THROW(b.changes(zone, std::nullopt, false));
    a.faults().noNetwork = false;

    // The count goes down with each call: the fetch and the account status below use up the two,
    // and the third call succeeds. Asking for the account status counts like any other call.
    a.faults().busyCalls = 2;
    a.faults().busyCode = C::zoneBusy;
    a.faults().busyRetryAfter = 3.5;
    try {
        a.records({"x"}, zone);
        ADD_FAILURE();
    } catch (const CloudError& error) {
        EXPECT_EQ(error.code(), C::zoneBusy);
        EXPECT_EQ(error.retryAfter(), 3.5);
    }
    EXPECT_EQ(thrown([&] { a.accountStatus(); }), C::zoneBusy);
    EXPECT_NO_THROW(a.records({"x"}, zone));

    // A lost answer: the save happened all the same.
    a.faults().loseAnswers = 1;
    EXPECT_EQ(thrown([&] { a.save({claim(1)}, zone, true); }), C::serverResponseLost);
    // Repeating the save shows that the first one was carried out. A caller who retries after a
    // lost answer thus meets its own record as a conflict.
    EXPECT_EQ(codeOf(a.save({claim(1)}, zone, true).at(claim(1).name)), C::serverRecordChanged);

    // One name left out of an answer.
    a.faults().leaveOut = claim(2).name;
    const auto partial = a.save({claim(2), claim(3)}, zone, false);
    // The name is not missing from the map but has a fixed failure in its place, so looking it up
    // still works. The record was stored nevertheless, which b confirms.
    EXPECT_EQ(cloudFailure(partial.at(claim(2).name)), EmulatedCloudStore::noAnswer());
    EXPECT_TRUE(std::holds_alternative<CloudRecord>(partial.at(claim(3).name)));
    EXPECT_TRUE(
        std::holds_alternative<CloudRecord>(b.records({claim(2).name}, zone).at(claim(2).name)));

    // A per-name failure: fetches of a batch record outside the ordinary codes read as
    // unreadable; a claim keeps its code.
    a.save({batch(1)}, zone, false);
    a.faults().failNames = {{batchName(1), C::permissionFailure},
                            {claim(1).name, C::permissionFailure}};
    const auto fetched = a.records({batchName(1), claim(1).name}, zone);
    EXPECT_EQ(codeOf(fetched.at(batchName(1))), C::decryptFailed);
    EXPECT_EQ(codeOf(fetched.at(claim(1).name)), C::permissionFailure);
    // The feed applies the same change of code as a fetch, and puts the name under failed instead
    // of throwing.
    const CloudChanges listing = a.changes(zone, std::nullopt, false);
    EXPECT_EQ(listing.failed.at(batchName(1)).code(), C::decryptFailed);
    // Assigning replaces the earlier failing names. The planted failure also counts as a real one
    // for an atomic save, so claim 8 is turned down along with claim 9.
    a.faults().failNames = {{claim(9).name, C::quotaExceeded}};
    const auto atomic = a.save({claim(9), claim(8)}, zone, true);
    EXPECT_EQ(codeOf(atomic.at(claim(9).name)), C::quotaExceeded);
    EXPECT_EQ(codeOf(atomic.at(claim(8).name)), C::batchRequestFailed);
}

// Signed out and not ready are different states with different codes. In both, accountStatus still
// answers normally while the calls that need the account throw.
TEST_F(EmulatedCloudStoreTest, AccountStatesAnswerAsTheUserLeftThem) {
    using C = CloudErrorCode;
    a.signOut();
    EXPECT_EQ(a.accountStatus(), CloudAccount::noAccount);
    EXPECT_EQ(thrown([&] { a.userRecordName(); }), C::notAuthenticated);
    EXPECT_EQ(thrown([&] { a.changes(zone, std::nullopt, false); }), C::notAuthenticated);
    // The zone saved in the set-up belongs to the default account, so it is not found here, and it
    // is not lost either.
    a.signIn("_someone-else");
    EXPECT_EQ(a.userRecordName(), "_someone-else");
    // Another account has zones of its own.
    EXPECT_EQ(thrown([&] { a.changes(zone, std::nullopt, false); }), C::zoneNotFound);
    a.signIn(std::string(EmulatedCloudStore::defaultAccount));
    a.setNotReady(true);
    EXPECT_EQ(a.accountStatus(), CloudAccount::temporarilyUnavailable);
    EXPECT_EQ(thrown([&] { a.records({"x"}, zone); }), C::accountTemporarilyUnavailable);
    a.setNotReady(false);
    EXPECT_EQ(a.accountStatus(), CloudAccount::available);
    EXPECT_EQ(b.userRecordName(), EmulatedCloudStore::defaultAccount);
}

// Pins the rule behind the changed codes: a failure is turned into decryptFailed only if the
// record's name is that of a batch and the code is not an ordinary one.
TEST(EmulatedCloudStoreRulesTest, MarkUnreadableBatchTurnsOnlyUnusualBatchFailures) {
    using C = CloudErrorCode;
    EXPECT_EQ(EmulatedCloudStore::ordinaryFailureCodes().size(), 18u);
    EXPECT_EQ(EmulatedCloudStore::encryptedOnlyKeys(),
              (std::set<std::string>{"head", "machine", "payload", "writer"}));
    const CloudError permission(C::permissionFailure, 2.0, std::nullopt, "no");
    // Only the code changes; the retry delay of 2 seconds and the message are carried over.
    const CloudError marked = EmulatedCloudStore::markUnreadableBatch(permission, batchName(1));
    EXPECT_EQ(marked, CloudError(C::decryptFailed, 2.0, std::nullopt, "no"));
    EXPECT_EQ(EmulatedCloudStore::markUnreadableBatch(permission, claim(1).name), permission);
    const CloudError network(C::networkFailure);
    EXPECT_EQ(EmulatedCloudStore::markUnreadableBatch(network, batchName(1)), network);
    EXPECT_EQ(EmulatedCloudStore::noAnswer().message(), "CloudKit gave no answer for this record");
}

// Proves that a file backing can be written by one process and read by another. The parent makes
// the zone, a child saves two records, and the parent reads them through a new handle.
TEST(EmulatedCloudStoreFileTest, OneFileServesTwoProcesses) {
    // The process number keeps test runs going on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quib-emulated-store-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "store.sqlite";
    {
        // The block closes this handle before the fork. An open SQLite connection must not be
        // carried into a child process.
        EmulatedCloudStore store(EmulatedCloudStore::Backing::file(path), [] { return start; });
        store.saveZone(zone);
    }
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The child can report only through its exit status: 0 for a stored batch, 2 for a failed
        // answer, 3 for an exception. Its store is closed at the end of the try block, and _exit
        // then leaves without running the exit handlers and test reporting inherited from the
        // parent.
        int status = 1;
        try {
            EmulatedCloudStore store(EmulatedCloudStore::Backing::file(path), [] { return start; });
            const auto saved = store.save({batch(1), claim(1)}, zone, true);
            status = std::holds_alternative<CloudRecord>(saved.at(batchName(1))) ? 0 : 2;
        } catch (...) {
            status = 3;
        }
        ::_exit(status);
    }
    int status = 0;
    // Waiting first guarantees that the child's save is finished before the parent opens the file
    // again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EmulatedCloudStore store(EmulatedCloudStore::Backing::file(path), [] { return start; });
    const auto fetched = store.records({batchName(1)}, zone);
    EXPECT_EQ(std::get<CloudRecord>(fetched.at(batchName(1))).encrypted.at("payload").bytes(),
              "{\"wires\":[]}");
    EXPECT_EQ(store.changes(zone, std::nullopt, false).changed.size(), 2u);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quib::EmulatedCloudStoreTest
