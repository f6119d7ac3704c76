/*
 * Tests the limits and staleToken checks of CloudContract, and one run of all checks with its
 * report written to JSON and read back. The faithful run fixes what a store should answer; the
 * other tests bend onSave or onChanges and compare the exact failures. The emulated store behind
 * the hooks keeps working, so what a hook pretends and what is really stored can differ, and the
 * checks have to notice.
 */
#include <gtest/gtest.h>

#include "ContractStore.hpp"
#include "sync/contract/CloudContract.hpp"

namespace quib::ContractLimitChecksTest {
namespace {

using Check = CloudContract::Check;
using Failures = std::vector<std::string>;

class ContractLimitChecksTest : public contract_testing::ContractZoneTest {
protected:
    ContractLimitChecksTest() : ContractZoneTest("QuibContract-limits") {}
};

TEST_F(ContractLimitChecksTest, AWholeRunOverAFaithfulStorePassesAndReadsBack) {
    // The iterators hand over the whole list of checks in its own order, which the expected lines
    // below follow.
    const auto report = CloudContract::run(
        store, {CloudContract::allChecks().begin(), CloudContract::allChecks().end()}, std::nullopt,
        5, 2.0, CloudContract::operation);
    // A passing report is one heading and one line per check. Comparing all lines also proves that
    // no failure line is mixed in.
    std::vector<std::string> expected = {"Contract in " + report.zone + ": passed"};
    for (const Check check : CloudContract::allChecks()) {
        expected.push_back("  pass " + std::string(CloudContract::checkName(check)));
    }
    EXPECT_EQ(report.lines(), expected);
    // limits and staleToken are the eleventh and twelfth results, so a check added before them
    // shifts these indexes.
    const auto& limits = report.results.at(10).observed;
    EXPECT_EQ(limits.at("save400"), "400 of 400 saved");
    // Only the start is compared, so the message behind the code may change freely.
    EXPECT_TRUE(limits.at("save401").starts_with("threw limitExceeded"));
    EXPECT_TRUE(limits.at("over1MB").starts_with("limitExceeded"));
    EXPECT_EQ(limits.at("save900KB"), "ok");
    EXPECT_EQ(limits.at("fetch400"), "400 of 400 read");
    // 22 records of 900,000 bytes make 19,800,000 bytes.
    EXPECT_EQ(limits.at("fetchBytes"), "22 of 22 read whole, 19800000 bytes in one call");
    // Either code counts as a proper refusal of a token from the deleted zone.
    EXPECT_TRUE(report.results.at(11).observed.at("answer").starts_with("zoneNotFound") ||
                report.results.at(11).observed.at("answer").starts_with("changeTokenExpired"));
    EXPECT_EQ(report.results.at(11).observed.at("oldRecords"), "gone");

    // Equal lines alone would not show that the observations survive JSON, so those of limits are
    // compared as well.
    const auto back = CloudContract::Report::fromJson(report.json());
    EXPECT_EQ(back.lines(), report.lines());
    EXPECT_EQ(back.results.at(10).observed, limits);
}

// The hook stores nothing, so each limit is passed in the answers while the later reads find
// nothing. Four failures come from this: two for the 401 records, one for the oversized record and
// one for the fetch.
TEST_F(ContractLimitChecksTest, AStoreThatTakesTooMuchIsNamed) {
    // Every save answered for each record as saved, whatever its count or size.
    store.onSave = [](const std::vector<CloudRecord>& records) {
        CloudAnswers answers;
        for (const auto& record : records) answers.emplace(record.name, record);
        return answers;
    };
    const auto notes = check(CloudContract::limits);
    // The text ends in a blank because the list of codes is empty; the same empty list appears as
    // [] in the failure.
    EXPECT_EQ(notes.observed.at("save401"), "answered per record: 401 saved, codes ");
    EXPECT_EQ(notes.failures, (Failures{"a save of 401 records took 401",
                                        "a save of 401 records answered [], not limitExceeded",
                                        "a record over 1 MB was saved",
                                        // Nothing was really stored: the reads find none of it.
                                        "a fetch of 400 names read 0 of the 400 saved"}));
    // The byte count is what the records would amount to, not what arrived: it stays 19,800,000
    // with none read.
    EXPECT_EQ(notes.observed.at("fetchBytes"), "0 of 22 read whole, 19800000 bytes in one call");
    EXPECT_TRUE(notes.observed.at("fetchBytes.code").starts_with("unknownItem"));
}

TEST_F(ContractLimitChecksTest, AStaleTokenMustBeRefusedAndTheOldRecordsGone) {
    struct Case {
        const char* name;
        // Stands in for the store's answer to the one call that carries the old token.
        std::function<CloudChanges(const std::optional<std::string>&)> staleAnswer;
        std::string answer;
        Failures failures;
    };
    const std::vector<Case> cases = {
        {"accepted",
         [](const std::optional<std::string>&) {
             return CloudChanges{{}, {"x"}, {}, "t", false};
         },
         "accepted: 0 changed, 1 deleted",
         {"a token from before the zone was made again was accepted"}},
        {"another error",
         [](const std::optional<std::string>&) -> CloudChanges {
             throw CloudError(CloudErrorCode::networkFailure);
         },
         "networkFailure",
         {"a stale token answered networkFailure, not zoneNotFound or changeTokenExpired"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The token from the first listing made without one, taken anew for each case.
        std::optional<std::string> old;
        store.onChanges = [&](const std::string&, const std::optional<std::string>& since,
                              bool payloads) {
            // The test of since comes first because two empty optionals compare equal: without it
            // the very first listing would already get the stale answer.
            if (since && since == old) return c.staleAnswer(since);
            auto page = store.inner->changes(zone, since, payloads);
            // Later listings without a token must not replace it, or the token from before the
            // zone was deleted would be lost.
            if (!since && !old) old = page.token;
            return page;
        };
        const auto notes = check(CloudContract::staleToken);
        EXPECT_EQ(notes.observed.at("answer"), c.answer);
        // The records are judged apart from the token, so a wrong answer to the token leaves this
        // observation as gone.
        EXPECT_EQ(notes.observed.at("oldRecords"), "gone");
        EXPECT_EQ(notes.failures, c.failures);
    }

    // A zone made again that still lists the old claim.
    std::optional<CloudRecord> claim;
    store.onChanges = [&](const std::string&, const std::optional<std::string>& since,
                          bool payloads) {
        auto page = store.inner->changes(zone, since, payloads);
        // Remembers the first record ever listed, which is one from before the zone is deleted.
        if (!claim && !page.changed.empty()) claim = page.changed.front();
        // Adds it to a full listing that would be empty, as the new zone's is. Before the claim is
        // first seen there is nothing to add, so early empty listings stay true.
        if (!since && claim && page.changed.empty()) page.changed.push_back(*claim);
        return page;
    };
    const auto notes = check(CloudContract::staleToken);
    EXPECT_EQ(notes.observed.at("oldRecords"), "still listed");
    // The token itself is still answered by the emulated store, so the listing is the only
    // failure.
    EXPECT_EQ(notes.failures,
              Failures{"a record of the deleted zone is listed in the zone made again"});
}

}  // namespace
}  // namespace quib::ContractLimitChecksTest
