/*
 * Runs feed, delete and recreate checks of CloudContract against a store whose hooks can replace
 * its answers, and pins what each check notes and which failures it reports. The first test goes
 * through CloudContract::run; the others call one check at a time through the base fixture's check
 * helper. A hook stays in place until it is replaced, and one that forwards to store.inner keeps
 * the store's own behaviour except for the part it bends. Observed notes tell what the store did
 * and may vary without a failure, as when a late save is still accepted.
 */
#include <gtest/gtest.h>

#include "ContractStore.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib::ContractFeedChecksTest {
namespace {

using Check = CloudContract::Check;
using Failures = std::vector<std::string>;

class ContractFeedChecksTest : public contract_testing::ContractZoneTest {
protected:
    ContractFeedChecksTest() : ContractZoneTest("QuibContract-feed") {}
};

TEST_F(ContractFeedChecksTest, AFaithfulStorePassesTheFeedChecks) {
    const auto report =
        CloudContract::run(store, {Check::feed, Check::deleteUnknown, Check::recreate},
                           std::nullopt, 5, 2.0, CloudContract::operation);
    ASSERT_EQ(report.results.size(), 3u);
    for (const auto& result : report.results) {
        EXPECT_EQ(result.failures, Failures{}) << CloudContract::checkName(result.check);
    }
    // The results do not follow the order of the request: feed is asked for first but read from
    // index 2, and recreate comes at index 0.
    EXPECT_EQ(report.results[0].observed,
              (std::map<std::string, std::string>{
                  {"delete", "ok"}, {"read", "ok"}, {"saveAgain", "ok"}}));
    const auto& feed = report.results[2].observed;
    EXPECT_EQ(feed.at("fromNil"), "all three after 1 listing(s), 1 page(s)");
    EXPECT_EQ(feed.at("fromNil.payload"), "present");
    EXPECT_EQ(feed.at("sinceToken"), "all three after 1 listing(s)");
    EXPECT_EQ(feed.at("afterDelete"), "new record and deletion after 1 listing(s)");
    EXPECT_EQ(feed.at("resent"), "none");
    // Only this one outcome is ruled out; how else the store treats such a record is left open.
    EXPECT_NE(feed.at("createThenDelete"), "listed as changed");
}

TEST_F(ContractFeedChecksTest, AWaitListsFromTheSameStartUpToItsPolls) {
    // The batch record shows only from the third listing from no token on.
    std::vector<std::optional<std::string>> asked;
    int fromNil = 0;
    store.onChanges = [&](const std::string&, const std::optional<std::string>& since,
                          bool payloads) {
        asked.push_back(since);
        auto page = store.inner->changes(zone, since, payloads);
        // Counts only listings without a token. The start listing makes it 1 and the wait's first
        // two make it 2 and 3, all without the batch; the wait's third makes it 4 and shows it,
        // hence "3 listing(s)" below.
        if (!since && ++fromNil <= 3) {
            std::erase_if(page.changed, [](const CloudRecord& record) {
                return record.type == CloudNames::batchType;
            });
        }
        return page;
    };
    const auto notes = check(CloudContract::feed, 3, 0);
    EXPECT_EQ(notes.observed.at("fromNil"), "all three after 3 listing(s), 1 page(s)");
    EXPECT_EQ(notes.failures, Failures{});
    // The wait listed three times, but a pause of 0 is not recorded as a pause.
    EXPECT_TRUE(pauses.empty());
    // The first listing only takes the start token; the wait's three all start from none.
    ASSERT_GE(asked.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(asked[i], std::nullopt);
    EXPECT_NE(asked[4], std::nullopt);

    // A batch that never shows: the wait gives up after two listings, pausing once.
    fromNil = -1'000;
    // From -1000 the counter needs 1003 listings to reach 3, so the batch stays hidden for the
    // whole check. The starts noted by the first check must go, because the count below looks at
    // the first three entries.
    asked.clear();
    const auto missing = check(CloudContract::feed, 2, 1.5);
    EXPECT_EQ(missing.observed.at("fromNil"), "missing");
    EXPECT_EQ(missing.observed.at("fromNil.payload"), "absent");
    ASSERT_FALSE(missing.failures.empty());
    EXPECT_TRUE(
        missing.failures.front().starts_with("a listing from nil lacks a record saved: [\""));
    EXPECT_TRUE(missing.failures.front().ends_with("\"]"));
    EXPECT_EQ(missing.failures.front().find(", "), std::string::npos);  // one name
    // The three are the start listing and the wait's two tries.
    EXPECT_EQ(std::count(asked.begin(), asked.begin() + 3, std::nullopt), 3);
    // pauses was still empty after the first check, so its front comes from this one: the 1.5
    // passed in, spent between the two tries.
    EXPECT_EQ(pauses.front(), 1.5);
}

TEST_F(ContractFeedChecksTest, DeletingANameNeverSavedMayAnswerSuccessOrUnknownItem) {
    struct Case {
        const char* name;
        // The outer optional tells whether the answer has an entry, the inner one whether that
        // entry holds an error. Success therefore has to be written as an empty
        // std::optional<CloudError>, since a plain std::nullopt empties the outer one and means
        // "no answer".
        std::optional<std::optional<CloudError>> answer;  // none: no entry
        std::string text;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"success", std::optional<CloudError>(), "ok", true},
        {"unknown", std::optional<CloudError>(CloudError(CloudErrorCode::unknownItem)),
         "unknownItem", true},
        {"no zone",
         std::optional<CloudError>(CloudError(CloudErrorCode::zoneNotFound, std::nullopt,
                                              std::nullopt, std::string("gone"))),
         "zoneNotFound (gone)", false},
        {"no entry", std::nullopt, "no answer", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.onRemove = [&](const std::vector<std::string>& names) {
            CloudDeleteAnswers answers;
            // The check picks the name itself, so the entry is keyed by whatever name it asked to
            // delete.
            if (c.answer) answers.emplace(names.at(0), *c.answer);
            return answers;
        };
        const auto notes = check(CloudContract::deleteUnknown);
        EXPECT_EQ(notes.observed.at("answer"), c.text);
        EXPECT_EQ(notes.failures, c.passes ? Failures{}
                                           : Failures{"deleting a name never saved answered " +
                                                      c.text + ", not success or unknownItem"});
    }
}

TEST_F(ContractFeedChecksTest, RecreateStopsAtTheFirstStepThatFails) {
    store.onSave = [](const std::vector<CloudRecord>&) { return CloudAnswers{}; };
    // Set to zero so that the count covers this check alone.
    store.calls = 0;
    auto notes = check(CloudContract::recreate);
    // The first save got no entry for its record, so neither the delete nor a second save may
    // follow.
    EXPECT_EQ(store.calls, 1);
    EXPECT_EQ(notes.failures, Failures{"first: saving a Claim answered no answer"});

    // Clearing the hook gives the store its own save back, so the check now reaches the delete.
    store.onSave = {};
    store.onRemove = [](const std::vector<std::string>& names) {
        return CloudDeleteAnswers{{names.at(0), CloudError(CloudErrorCode::zoneBusy)}};
    };
    store.calls = 0;
    notes = check(CloudContract::recreate);
    // One save and one refused delete; the read and the second save are not tried.
    EXPECT_EQ(store.calls, 2);
    EXPECT_EQ(notes.observed.at("delete"), "zoneBusy");
    EXPECT_EQ(notes.failures, Failures{"deleting it answered zoneBusy"});
}

TEST_F(ContractFeedChecksTest, AFeedWhoseFirstSaveFailsEndsAtOnce) {
    int listings = 0;
    store.onChanges = [&](const std::string&, const std::optional<std::string>& since,
                          bool payloads) {
        ++listings;
        return store.inner->changes(zone, since, payloads);
    };
    store.onSave = [&](const std::vector<CloudRecord>& records) {
        auto answers = store.inner->save(records, zone, false);
        // Both records do reach the inner store, but the second loses its answer. The check has to
        // go by the answers, so a missing entry counts as a failed save.
        answers.erase(records.at(1).name);
        return answers;
    };
    const auto notes = check(CloudContract::feed);
    // The single listing is the one that takes the start token, made before the save; no wait
    // begins after it.
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(notes.failures, Failures{"save: saving a ActionBatch answered no answer"});
}

TEST_F(ContractFeedChecksTest, ARecordMadeAndDeletedBetweenTwoFeedsMustNotShowAsChanged) {
    // The store's last listing keeps claim D, the record of the eleventh number, as changed.
    std::optional<CloudRecord> claimD;
    store.onSave = [&](const std::vector<CloudRecord>& records) {
        // claimD stays empty until this save, so earlier listings pass through unchanged.
        if (records.size() == 1 && records[0].name.ends_with("0000000000000000011")) {
            claimD = records[0];
        }
        return store.inner->save(records, zone, false);
    };
    store.onChanges = [&](const std::string&, const std::optional<std::string>& since,
                          bool payloads) {
        auto page = store.inner->changes(zone, since, payloads);
        // Moves D from the deleted names to the changed records, so the page shows it as still
        // alive. Listings with payloads are left alone, which keeps the feed's other steps
        // faithful and leaves exactly one failure.
        if (claimD && !payloads) {
            page.changed.push_back(*claimD);
            std::erase(page.deleted, claimD->name);
        }
        return page;
    };
    const auto notes = check(CloudContract::feed);
    EXPECT_EQ(notes.observed.at("createThenDelete"), "listed as changed");
    EXPECT_EQ(notes.failures,
              Failures{"a record made and deleted between two feeds is listed as changed"});
}

}  // namespace
}  // namespace quib::ContractFeedChecksTest

namespace quib::ContractFeedChecksTest {
namespace {

TEST_F(ContractFeedChecksTest, APayloadFreeListingLeavesOutThePayloadAlone) {
    auto notes = check(CloudContract::feedNoPayload);
    EXPECT_EQ(notes.failures, Failures{});
    EXPECT_EQ(notes.observed,
              (std::map<std::string, std::string>{{"withPayload.payload", "present"},
                                                  {"withoutPayload.fields", "same"},
                                                  {"withoutPayload.payload", "absent"}}));

    // A store that sends the payload anyway and drops the head.
    store.onChanges = [&](const std::string&, const std::optional<std::string>& since,
                          bool payloads) {
        // Asks the inner store for payloads whatever the caller wanted. Only the payload-free
        // listing loses its head, so the full listing stays a sound base for the comparison.
        auto page = store.inner->changes(zone, since, true);
        if (!payloads) {
            for (auto& record : page.changed) record.encrypted.erase("head");
        }
        return page;
    };
    notes = check(CloudContract::feedNoPayload);
    EXPECT_EQ(notes.observed.at("withoutPayload.payload"), "present");
    EXPECT_EQ(notes.observed.at("withoutPayload.fields"),
              "encrypted head absent, encrypted payload extra");
    // The payload is reported twice, once by its own test and once as an extra field, because the
    // field comparison covers it too.
    EXPECT_EQ(notes.failures, (Failures{"a listing without payloads carried the payload",
                                        "a listing without payloads read encrypted head absent, "
                                        "encrypted payload extra"}));

    // One whose feed never shows the record.
    store.onChanges = [](const std::string&, const std::optional<std::string>&, bool) {
        // The page is empty with or without payloads, so both tries of the wait run out; still
        // just one failure is expected.
        return CloudChanges{{}, {}, {}, "t", false};
    };
    notes = check(CloudContract::feedNoPayload, 2, 0);
    EXPECT_EQ(notes.observed.at("withoutPayload"), "missing");
    EXPECT_EQ(notes.failures, Failures{"a listing without payloads lacks the record saved"});
}

TEST_F(ContractFeedChecksTest, ASaveShowsInTheSaversNextListingOrIsNamedNever) {
    auto notes = check(CloudContract::readYourWrites, 3, 0);
    EXPECT_EQ(notes.failures, Failures{});
    EXPECT_EQ(notes.observed.at("inNextFeed"), "yes");
    EXPECT_EQ(notes.observed.at("visibleAfter"), "1 listing(s)");

    // Seen on the second listing since the token, then never.
    struct Case {
        // How many listings since a token come back empty before the record may show.
        int hiddenListings;
        std::string inNextFeed;
        std::string visibleAfter;
        Failures failures;
    };
    // A late save is noted but is no failure: with 1 hidden, the second listing shows it and the
    // failures stay empty. With 1000 hidden, the three tries allowed run out, and only that fails.
    const std::vector<Case> cases = {
        {1, "no", "2 listing(s)", {}},
        {1'000, "no", "never", {"a save never showed in the saver's feed after 3 listings"}},
    };
    for (const auto& c : cases) {
        int sinceToken = 0;
        std::vector<std::optional<std::string>> asked;
        store.onChanges = [&](const std::string&, const std::optional<std::string>& since,
                              bool payloads) {
            auto page = store.inner->changes(zone, since, payloads);
            // Listings from no token are neither counted nor changed, so the numbers cover just
            // those made since the token.
            if (since) {
                asked.push_back(since);
                // Traced with 1 hidden: the first listing makes the counter 1 and is emptied, the
                // second makes it 2 and keeps the record. The page's other parts, its token among
                // them, stay as they were.
                if (++sinceToken <= c.hiddenListings) page.changed.clear();
            }
            return page;
        };
        notes = check(CloudContract::readYourWrites, 3, 0);
        EXPECT_EQ(notes.observed.at("inNextFeed"), c.inNextFeed);
        EXPECT_EQ(notes.observed.at("visibleAfter"), c.visibleAfter);
        EXPECT_EQ(notes.failures, c.failures);
        // If the wait moved on to the token of an emptied page, it could start past the record and
        // never see it.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), asked.front()),
                  static_cast<long>(asked.size()));  // every wait's listing from the same token
    }
}

}  // namespace
}  // namespace quib::ContractFeedChecksTest
