/*
 * Tests createOnly, which saves over a taken name, and atomicPair, which saves a claim on a taken
 * name together with its batch. Both operations begin with a save that must succeed and judge what
 * later saves answer. The fixture therefore lets the first save through and hands the others to a
 * function of the test. Faithful answers are compared first, then bent ones, down to the exact
 * order of the failures. Reads go to the emulated store unless a test hooks them, so they show
 * what was really kept.
 */
#include <gtest/gtest.h>

#include "ContractStore.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib::ContractNameChecksTest {
namespace {

using Observed = std::map<std::string, std::string>;
using Failures = std::vector<std::string>;

// The code with the emulated store's message in brackets, compared as a whole.
const std::string taken = "serverRecordChanged (record to insert already exists)";

class ContractNameChecksTest : public contract_testing::ContractZoneTest {
protected:
    ContractNameChecksTest() : ContractZoneTest("QuibContract-names") {}

    // Counts saves since it was last set to 0. A test that runs several checks must reset it
    // before each, or the opening save would also go to the later function.
    int saves = 0;

    // The first save goes to the store as it is; later ones through `later`.
    void afterTheFirstSave(std::function<CloudAnswers(const std::vector<CloudRecord>&)> later) {
        // later is copied into the hook, so the function passed in may be a temporary.
        store.onSave = [this, later](const std::vector<CloudRecord>& records) {
            // The count is compared before it rises, so only the first call gets here. That save
            // is not atomic, whatever the caller asked for.
            if (saves++ == 0) return store.inner->save(records, zone, false);
            return later(records);
        };
    }
};

TEST_F(ContractNameChecksTest, AFaithfulStoreRefusesTakenNamesAndKeepsTheFirstRecord) {
    const auto notes = check(CloudContract::createOnly);
    EXPECT_EQ(notes.failures, Failures{});
    // other, other2 and same are three further saves to the one name. Each is refused with the
    // server's copy attached, hence 3 of 3, and the last read still finds the first record.
    EXPECT_EQ(notes.observed, (Observed{{"other.answer", taken},
                                        {"other.serverRecord", "present, the first record"},
                                        {"other2.answer", taken},
                                        {"other2.serverRecord", "present, the first record"},
                                        {"same.answer", taken},
                                        {"same.serverRecord", "present, the first record"},
                                        {"serverRecordPresent", "3 of 3"},
                                        {"kept", "the first record"}}));

    // The claim is refused for its taken name and the batch only because it shares the save. The
    // reads afterwards prove it: the batch is unknown and the claim still belongs to the first
    // writer.
    const auto pair = check(CloudContract::atomicPair);
    EXPECT_EQ(pair.failures, Failures{});
    EXPECT_TRUE(pair.observed.at("claim").starts_with("serverRecordChanged"));
    EXPECT_TRUE(pair.observed.at("batch").starts_with("batchRequestFailed"));
    EXPECT_TRUE(pair.observed.at("batchAfter").starts_with("unknownItem"));
    EXPECT_EQ(pair.observed.at("claimAfter"), "the first writer's");
}

// The code decides whether a refusal is right. A refusal without the server's copy is only
// observed as absent, while a copy that differs from the first record is a failure.
TEST_F(ContractNameChecksTest, RefusalsAreJudgedByTheirCodeAndTheServersCopy) {
    struct Case {
        const char* name;
        // What a variant's save answers, given the store's own answer.
        std::function<CloudAnswer(const CloudRecord& sent, CloudAnswer answer)> answer;
        std::string serverRecord;  // the observation of each variant; empty: none written
        std::string present;
        Failures failures;
    };
    // With the right code and no copy the present count is 0 of 3 and nothing fails. With another
    // payload the count is 3 of 3 and each variant fails. With zoneBusy the copy is not judged at
    // all.
    const std::vector<Case> cases = {
        {"no server copy",
         [](const CloudRecord&, CloudAnswer answer) -> CloudAnswer {
             return CloudError(std::get<CloudError>(answer).code());
         },
         "absent",
         "0 of 3",
         {}},
        {"a copy with another payload",
         [](const CloudRecord&, CloudAnswer answer) -> CloudAnswer {
             auto server = *std::get<CloudError>(answer).serverRecord();
             server.encrypted.insert_or_assign("payload", CloudValue::ofBytes("elsewhere"));
             return CloudError(CloudErrorCode::serverRecordChanged, std::nullopt, server);
         },
         "present, encrypted payload differs",
         "3 of 3",
         {"serverRecord (other) is not the record first saved",
          "serverRecord (other2) is not the record first saved",
          "serverRecord (same) is not the record first saved"}},
        {"busy",
         [](const CloudRecord&, CloudAnswer) -> CloudAnswer {
             return CloudError(CloudErrorCode::zoneBusy);
         },
         "",
         "0 of 3",
         {"saving a taken name (other) answered zoneBusy, not serverRecordChanged",
          "saving a taken name (other2) answered zoneBusy, not serverRecordChanged",
          "saving a taken name (same) answered zoneBusy, not serverRecordChanged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs the check anew, so its opening save must again reach the store unaltered.
        saves = 0;
        afterTheFirstSave([&](const std::vector<CloudRecord>& records) {
            // The emulated store really refuses the save; only its answer is rewritten. The cases
            // count on that, as std::get throws if the answer is a record instead of an error.
            auto answers = store.inner->save(records, zone, false);
            for (auto& [name, answer] : answers) answer = c.answer(records.at(0), answer);
            return answers;
        });
        const auto notes = check(CloudContract::createOnly);
        EXPECT_EQ(notes.failures, c.failures);
        EXPECT_EQ(notes.observed.at("serverRecordPresent"), c.present);
        for (const char* label : {"other", "other2", "same"}) {
            const std::string key = std::string(label) + ".serverRecord";
            if (c.serverRecord.empty()) {
                // No entry at all, which is different from the entry absent of the first case.
                EXPECT_FALSE(notes.observed.contains(key));
            } else {
                EXPECT_EQ(notes.observed.at(key), c.serverRecord);
            }
        }
        // Holds in each case, because bending the answer changes nothing in the store.
        EXPECT_EQ(notes.observed.at("kept"), "the first record");
    }
}

// Removing the record just before the save makes the emulated store act like one that overwrites:
// each of the three variants is answered ok.
TEST_F(ContractNameChecksTest, AStoreThatOverwritesTakenNamesIsCaughtOnEachVariant) {
    afterTheFirstSave([&](const std::vector<CloudRecord>& records) {
        store.inner->remove({records.at(0).name}, zone);
        return store.inner->save(records, zone, false);
    });
    const auto notes = check(CloudContract::createOnly);
    EXPECT_EQ(notes.failures,
              (Failures{"saving a taken name (other) answered ok, not serverRecordChanged",
                        "saving a taken name (other2) answered ok, not serverRecordChanged",
                        "saving a taken name (same) answered ok, not serverRecordChanged"}));
    // A save that went through brings no error, and so no server copy to count.
    EXPECT_EQ(notes.observed.at("serverRecordPresent"), "0 of 3");
    // The last variant carried the first payload again.
    EXPECT_EQ(notes.observed.at("kept"), "the first record");
}

// With no answer to the opening save there is nothing to compare later ones with, so both
// operations must stop at once.
TEST_F(ContractNameChecksTest, AnUnansweredFirstSaveEndsEitherCheck) {
    for (auto operation : {CloudContract::createOnly, CloudContract::atomicPair}) {
        store.onSave = [](const std::vector<CloudRecord>&) { return CloudAnswers{}; };
        // Reset for each operation, so that a count of 1 means the save was its only call.
        store.calls = 0;
        const auto notes = check(operation);
        EXPECT_EQ(store.calls, 1);
        EXPECT_FALSE(notes.failures.empty());
        // Only the two ends of the sentence are compared, so the wording between them may differ
        // between the operations.
        EXPECT_TRUE(notes.failures.front().starts_with("first: saving a "));
        EXPECT_TRUE(notes.failures.front().ends_with(" answered no answer"));
    }
}

// Each case breaks one promise of the atomic save, or only the read after it, and the failures
// must name just the parts that are wrong.
TEST_F(ContractNameChecksTest, AnAtomicPairThatLeavesAnythingBehindIsNamed) {
    struct Case {
        const char* name;
        // Answers the second save, in which record 0 is the claim on the taken name and record 1
        // its batch.
        std::function<CloudAnswers(const std::vector<CloudRecord>&)> second;
        bool dropClaimFromRead;
        std::string claimAfter;
        Failures failures;
    };
    // In the first case the batch is saved alone while the claim is refused. In the second the old
    // claim is removed first, so the pair goes in whole and all four failures appear. In the third
    // the save is refused properly and only the read lacks the claim.
    const std::vector<Case> cases = {
        {"the batch saved anyway",
         [&](const std::vector<CloudRecord>& records) {
             auto answers = store.inner->save({records.at(1)}, zone, false);
             answers.emplace(records.at(0).name, CloudError(CloudErrorCode::serverRecordChanged));
             return answers;
         },
         false,
         "the first writer's",
         {"its batch answered ok, not batchRequestFailed",
          "the sibling was saved after all, or could not be read: ok"}},
        {"the pair taken whole",
         [&](const std::vector<CloudRecord>& records) {
             store.inner->remove({records.at(0).name}, zone);
             return store.inner->save(records, zone, true);
         },
         false,
         "ok",
         {"the taken claim answered ok, not serverRecordChanged",
          "its batch answered ok, not batchRequestFailed",
          "the sibling was saved after all, or could not be read: ok",
          "the claim no longer names the first writer's batch"}},
        {"the claim left out of the read",
         [&](const std::vector<CloudRecord>& records) {
             return store.inner->save(records, zone, true);
         },
         true,
         "no answer",
         {"the claim no longer names the first writer's batch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saves = 0;
        afterTheFirstSave(c.second);
        store.onRecords = [&](const std::vector<std::string>& names) {
            auto answers = store.inner->records(names, zone);
            // The read asks for the claim second, the other way round from the save, so
            // names.at(1) is the claim here.
            if (c.dropClaimFromRead) answers.erase(names.at(1));
            return answers;
        };
        const auto notes = check(CloudContract::atomicPair);
        EXPECT_EQ(notes.failures, c.failures);
        // "ok" means the claim was read but names another batch; "no answer" means it was missing
        // from the read.
        EXPECT_EQ(notes.observed.at("claimAfter"), c.claimAfter);
    }
}

}  // namespace
}  // namespace quib::ContractNameChecksTest
