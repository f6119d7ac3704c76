/*
 * Runs the userRecord, firstSave and encrypted checks of CloudContract against an emulated store
 * and compares the exact notes they leave. Each check yields observed, a map from a key to what
 * the store answered, and failures, the sentences for answers that break the contract. A test
 * installs hooks on the fixture's store to bend an answer, then calls check, which runs one
 * operation in the fixture's zone. Two tests go through CloudContract::run instead, to see a whole
 * report. Hooks mostly ask store.inner first and alter its answer, so the emulated store still
 * holds the real records. Hooks stay set until replaced, which matters where a test runs more than
 * one check.
 */
#include <gtest/gtest.h>

#include "ContractStore.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib::ContractFirstChecksTest {
namespace {

using Check = CloudContract::Check;
using Observed = std::map<std::string, std::string>;
using Failures = std::vector<std::string>;

class ContractFirstChecksTest : public contract_testing::ContractZoneTest {
protected:
    ContractFirstChecksTest() : ContractZoneTest("QuibContract-first") {}
};

// The checks are asked for as encrypted, firstSave, userRecord, yet the results come back as
// userRecord, firstSave, encrypted. The indexes below rely on that fixed order, not on the order
// of the list passed in.
TEST_F(ContractFirstChecksTest, AFaithfulStorePassesTheFirstThreeChecksOfARun) {
    const auto report =
        CloudContract::run(store, {Check::encrypted, Check::firstSave, Check::userRecord},
                           std::nullopt, 5, 2.0, CloudContract::operation);
    // Stops the test here on a wrong count, since the lines below index into results.
    ASSERT_EQ(report.results.size(), 3u);
    for (const auto& result : report.results) {
        // The message guards against a result that failed without a sentence, because front() on
        // an empty vector is undefined.
        EXPECT_TRUE(result.passed) << CloudContract::checkName(result.check) << ": "
                                   << (result.failures.empty() ? "" : result.failures.front());
    }
    EXPECT_TRUE(report.passed);
    EXPECT_EQ(report.results[0].observed.at("accountStatus"), "available");
    // Comparing the whole map also proves that no further key was noted, such as a code or a
    // message. The keys stand in the map's alphabetical order, not in the order the records were
    // saved.
    EXPECT_EQ(report.results[1].observed, (Observed{{"read.ActionBatch", "same"},
                                                    {"read.Claim", "same"},
                                                    {"read.QuibPath", "same"},
                                                    {"save.ActionBatch", "ok"},
                                                    {"save.ActionBatch.modified", "present"},
                                                    {"save.Claim", "ok"},
                                                    {"save.Claim.modified", "present"},
                                                    {"save.QuibPath", "ok"},
                                                    {"save.QuibPath.modified", "present"}}));
    EXPECT_EQ(report.results[2].observed,
              (Observed{{"read", "ok"}, {"roundTrip", "same"}, {"save", "ok"}}));
}

// An unavailable account does not end the check: with noAccount and an empty name, both failures
// are listed and both answers are observed.
TEST_F(ContractFirstChecksTest, TheAccountCheckAsksBothQuestionsWhateverTheFirstAnswer) {
    struct Case {
        const char* name;
        CloudAccount account;
        std::string user;
        Failures failures;
    };
    const std::vector<Case> cases = {
        {"available", CloudAccount::available, "_user", {}},
        {"no account, no name",
         CloudAccount::noAccount,
         "",
         {"the account is noAccount, not available", "the user record name is empty"}},
        {"restricted",
         CloudAccount::restricted,
         "_user",
         {"the account is restricted, not available"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hooks hold c by reference, so they read the case straight from the cases vector,
        // which outlives the loop.
        store.onAccount = [&] { return c.account; };
        store.onUserRecordName = [&] { return c.user; };
        const auto notes = check(CloudContract::userRecord);
        EXPECT_EQ(notes.observed,
                  (Observed{{"accountStatus", std::string(cloudAccountText(c.account))},
                            {"userRecordName", c.user}}));
        EXPECT_EQ(notes.failures, c.failures);
    }

    // A throw keeps what was seen before it.
    store.onUserRecordName = []() -> std::string {
        throw CloudError(CloudErrorCode::notAuthenticated);
    };
    // Goes through run rather than check, because check hands back notes only when the operation
    // returns. The report keeps accountStatus and adds the code of the error under thrown.
    const auto report = CloudContract::run(store, {Check::userRecord}, std::nullopt, 1, 0,
                                           CloudContract::operation);
    EXPECT_EQ(report.results.at(0).observed,
              (Observed{{"accountStatus", "restricted"}, {"thrown", "notAuthenticated"}}));
}

// The store keeps its records complete; only the answers to the save lose their modification date.
// Each save still counts as ok, so the missing date is the one thing to complain about.
TEST_F(ContractFirstChecksTest, SavesWithoutTimesAreNamedInTheRecordsOrder) {
    store.onSave = [&](const std::vector<CloudRecord>& records) {
        // The hook is given neither the zone nor the atomic flag, so it names the fixture's zone
        // itself and saves record by record.
        auto answers = store.inner->save(records, zone, false);
        for (auto& [name, answer] : answers) {
            // An answer holds either a record or an error; get_if gives null for an error and
            // leaves it as it is.
            if (auto* record = std::get_if<CloudRecord>(&answer)) record->modified.reset();
        }
        return answers;
    };
    const auto notes = check(CloudContract::firstSave);
    // QuibPath, Claim, ActionBatch is the order of the records in the save. Walking the answers, a
    // map sorted by name, need not give it.
    EXPECT_EQ(notes.failures,
              (Failures{"the server's QuibPath came with no modification date",
                        "the server's Claim came with no modification date",
                        "the server's ActionBatch came with no modification date"}));
    EXPECT_EQ(notes.observed.at("save.Claim.modified"), "absent");
}

// The claim is really stored, but its answer is missing from the save and its read is turned into
// unknownItem. The check must go on to the read and report both, as a save without an answer does
// not prove that nothing was stored.
TEST_F(ContractFirstChecksTest, AClaimLeftOutOfTheSaveIsStillReadBack) {
    std::vector<std::string> read;
    store.onSave = [&](const std::vector<CloudRecord>& records) {
        auto answers = store.inner->save(records, zone, false);
        // CloudNames::parse gives a value only when the name fits the type asked for, so it picks
        // out the claim without knowing its exact name.
        std::erase_if(answers, [](const auto& entry) {
            return CloudNames::parse(entry.first, CloudNames::claimType).has_value();
        });
        return answers;
    };
    store.onRecords = [&](const std::vector<std::string>& names) {
        // Keeps the names asked for, to show that the claim is still among them after its save
        // went unanswered.
        read = names;
        auto answers = store.inner->records(names, zone);
        for (auto& [name, answer] : answers) {
            if (CloudNames::parse(name, CloudNames::claimType))
                answer = CloudError(CloudErrorCode::unknownItem);
        }
        return answers;
    };
    const auto notes = check(CloudContract::firstSave);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], "path");
    EXPECT_EQ(notes.observed.at("save.Claim"), "no answer");
    // Without a saved record there is no date to judge, so the key is left out rather than noted
    // as absent.
    EXPECT_FALSE(notes.observed.contains("save.Claim.modified"));
    EXPECT_EQ(notes.observed.at("read.Claim"), "unknownItem");
    EXPECT_EQ(notes.failures, (Failures{"saving a Claim answered no answer",
                                        "reading a Claim answered unknownItem"}));
}

// Moves each encrypted value to the plain fields on the way back. The values themselves are right,
// so only a comparison that keeps the two groups apart can notice.
TEST_F(ContractFirstChecksTest, EncryptedFieldsKeptInPlainAreNamedInBothChecks) {
    store.onRecords = [&](const std::vector<std::string>& names) {
        auto answers = store.inner->records(names, zone);
        for (auto& [name, answer] : answers) {
            if (auto* record = std::get_if<CloudRecord>(&answer)) {
                for (auto& [key, value] : record->encrypted)
                    record->fields.insert_or_assign(key, value);
                // Without this the values would be in both groups, and the notes would lack the
                // four "encrypted ... absent" parts.
                record->encrypted.clear();
            }
        }
        return answers;
    };
    // The differences of one record are joined into one text: first the plain fields that should
    // not be there, then the encrypted ones that are missing, each group by key.
    const std::string found =
        "head extra, machine extra, payload extra, writer extra, encrypted head absent, "
        "encrypted machine absent, encrypted payload absent, encrypted writer absent";
    const auto first = check(CloudContract::firstSave);
    EXPECT_EQ(first.observed.at("read.ActionBatch"), found);
    // One failure only: the path and the claim pass through the same hook and still read back the
    // same.
    EXPECT_EQ(first.failures, Failures{"ActionBatch read back with " + found});

    // The encrypted check sees the same difference and also lists the leaked keys on their own, so
    // one cause gives two failures here.
    const auto notes = check(CloudContract::encrypted);
    EXPECT_EQ(notes.observed.at("roundTrip"), found);
    EXPECT_EQ(notes.observed.at("leaked"), "head, machine, payload, writer");
    EXPECT_EQ(notes.failures,
              (Failures{"encrypted fields read back with " + found,
                        "encrypted keys came back among the plain fields: head, machine, payload, "
                        "writer"}));
}

TEST_F(ContractFirstChecksTest, ARefusedEncryptedSaveEndsItsCheck) {
    // Answers for the first record of the save with a code and a message; the notes join them as
    // "quotaExceeded (full)".
    store.onSave = [](const std::vector<CloudRecord>& records) {
        return CloudAnswers{
            {records.at(0).name, CloudError(CloudErrorCode::quotaExceeded, std::nullopt,
                                            std::nullopt, std::string("full"))}};
    };
    // Shows that the check returns after the refusal: the read hook must not run, and save stays
    // the only key observed.
    bool read = false;
    store.onRecords = [&](const std::vector<std::string>&) {
        read = true;
        return CloudAnswers{};
    };
    const auto notes = check(CloudContract::encrypted);
    EXPECT_FALSE(read);
    EXPECT_EQ(notes.observed, (Observed{{"save", "quotaExceeded (full)"}}));
    EXPECT_EQ(notes.failures,
              Failures{"saving a record with encrypted fields answered quotaExceeded (full)"});

    // An empty hook makes the wrapper pass saves on to the emulated store again. The read hook
    // stays and answers with an empty map, so this time the save succeeds and the read gets "no
    // answer".
    store.onSave = {};
    const auto unread = check(CloudContract::encrypted);
    EXPECT_EQ(unread.observed.at("read"), "no answer");
    EXPECT_EQ(unread.failures, Failures{"reading it back answered no answer"});
}

// The name is the same for each path record, so two of them can be told apart only by their
// pathId.
TEST_F(ContractFirstChecksTest, ThePathRecordIsNewEachTimeAndToTheSecond) {
    const auto a = CloudContract::pathRecord({"X"});
    const auto b = CloudContract::pathRecord({"X"});
    EXPECT_EQ(a.name, "path");
    EXPECT_EQ(a.type, "QuibPath");
    EXPECT_NE(a.fields.at("pathId"), b.fields.at("pathId"));
    EXPECT_EQ(a.fields.at("from"), CloudValue::ofStrings({"X"}));
    const Instant made = *a.fields.at("madeAt").date();
    // The trip through unixSeconds drops any fraction of a second, so the two are equal only if
    // madeAt was already whole. A time with a fraction would fail here.
    EXPECT_EQ(made, fromUnixSeconds(unixSeconds(made)));
    EXPECT_TRUE(CloudNames::parse(a.name, a.type));
}

}  // namespace
}  // namespace quib::ContractFirstChecksTest
