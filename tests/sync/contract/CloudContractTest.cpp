#include "sync/contract/CloudContract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ContractStore.hpp"

namespace quib::CloudContractTest {
namespace {

using Check = CloudContract::Check;
using contract_testing::ContractStore;

const Instant start = fromUnixSeconds(1'766'000'000);

class CloudContractTest : public ::testing::Test {
protected:
    ContractStore store;
    Instant now = start;
    // Grows over all runs within one test and is not cleared in between.
    std::vector<Check> ran;
    std::vector<double> pauses;

    // Each reading moves the time on by 1.5 seconds. A check timed by one reading before and one
    // after therefore lasts exactly 1.5 seconds, and the dates in a report depend on how many
    // readings the runner takes.
    CloudContract::Clock clock() {
        return [this] {
            now += Milliseconds(1500);
            return now;
        };
    }

    // Every check notes that it ran and passes, but for the failures a test plants.
    std::map<Check, CloudContract::CheckOperation> planted;
    // Gives the runner an operation for each check it asks about. The operation notes the check
    // before anything can throw, so a failing check still counts as run. Planted behaviour is
    // looked up at that moment, which lets a test plant something new between two runs.
    CloudContract::Operations operations() {
        return [this](Check check) -> CloudContract::CheckOperation {
            return [this, check](CloudContract::Notes& notes, const CloudContract::Run& run) {
                ran.push_back(check);
                if (const auto found = planted.find(check); found != planted.end()) {
                    found->second(notes, run);
                }
            };
        };
    }

    // Runs the checks with harmless defaults. The zone needs the QuibContract- prefix or the
    // runner refuses it; passing no zone makes the runner choose a name itself.
    CloudContract::Report run(const std::vector<Check>& checks,
                              std::optional<std::string> zone = "QuibContract-test",
                              std::int64_t polls = 5, double delay = 2.0) {
        return CloudContract::run(
            store, checks, zone, polls, delay, operations(),
            [this](double seconds) { pauses.push_back(seconds); }, clock());
    }
};

// Three requests with userRecord twice become two results, userRecord before staleToken, whatever
// order was asked for.
TEST_F(CloudContractTest, ChecksRunOnceEachInTheirOwnOrderInAZoneMadeAndDeleted) {
    const auto report =
        run({Check::staleToken, Check::userRecord, Check::userRecord}, std::nullopt);
    EXPECT_EQ(ran, (std::vector<Check>{Check::userRecord, Check::staleToken}));
    ASSERT_EQ(report.results.size(), 2u);
    EXPECT_EQ(report.results[0].check, Check::userRecord);
    EXPECT_EQ(report.results[1].check, Check::staleToken);
    EXPECT_DOUBLE_EQ(report.results[0].seconds, 1.5);
    EXPECT_TRUE(report.passed);
    EXPECT_TRUE(report.zoneDeleted);
    EXPECT_EQ(report.cleanup, std::nullopt);
    // 13 is the length of the prefix QuibContract-, and the generated rest has 36 characters.
    ASSERT_EQ(report.zone.size(), 13u + 36u);
    EXPECT_TRUE(report.zone.starts_with("QuibContract-"));
    EXPECT_EQ(store.zonesSaved, std::vector<std::string>{report.zone});
    EXPECT_EQ(store.zonesDeleted, std::vector<std::string>{report.zone});
    // Asks the inner store directly, so this rests on the zone being gone and not on what the
    // wrapper noted.
    EXPECT_THROW(store.inner->changes(report.zone, std::nullopt, true), CloudError);
    EXPECT_EQ(report.lines(), (std::vector<std::string>{"Contract in " + report.zone + ": passed",
                                                        "  pass userRecord", "  pass staleToken"}));
}

// No check failed, but none succeeded either, so an empty run must not be reported as passed.
TEST_F(CloudContractTest, AnEmptyListMakesAndDeletesTheZoneAndDoesNotPass) {
    const auto report = run({});
    EXPECT_TRUE(report.results.empty());
    EXPECT_FALSE(report.passed);
    EXPECT_EQ(store.zonesSaved.size(), 1u);
    EXPECT_TRUE(report.zoneDeleted);
}

// The name is refused when it is the bare prefix, has another prefix or differs in case. The
// reason then appears as the set-up message and as the failure of each requested check, so no
// check looks as if it had been left out.
TEST_F(CloudContractTest, ARefusedZoneCallsNothingAndFailsEveryCheck) {
    for (const std::string zone : {"QuibContract-", "QuibActions-test-1", "quibcontract-x"}) {
        SCOPED_TRACE(zone);
        const auto report = run({Check::feed, Check::firstSave}, zone);
        const std::string sentence =
            "the zone " + zone + " does not start QuibContract-: nothing was called";
        // The store and the notes are shared by all three rounds, so zero here also covers the
        // rounds before.
        EXPECT_EQ(store.calls, 0);
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(report.setup, sentence);
        ASSERT_EQ(report.results.size(), 2u);
        for (const auto& result : report.results) {
            EXPECT_FALSE(result.passed);
            EXPECT_EQ(result.failures, std::vector<std::string>{sentence});
            EXPECT_TRUE(result.observed.empty());
            EXPECT_EQ(result.seconds, 0);
        }
        // Results follow the checks' own order even when nothing ran: feed was asked for first but
        // is listed second.
        EXPECT_EQ(report.results[0].check, Check::firstSave);
        EXPECT_FALSE(report.zoneDeleted);
        EXPECT_EQ(report.cleanup, "not made");
        EXPECT_FALSE(report.passed);
        EXPECT_EQ(report.lines(),
                  (std::vector<std::string>{
                      "Contract in " + zone + ": FAILED", "  setup: " + sentence,
                      "  FAIL firstSave", "       " + sentence, "  FAIL feed", "       " + sentence,
                      "  the zone " + zone + " was not deleted: not made"}));
    }
}

// Here the name is fine and the store refuses it. A zone that was not made is not deleted either,
// which keeps the runner from removing something it did not create.
TEST_F(CloudContractTest, AZoneThatCannotBeMadeRunsNothingAndDeletesNothing) {
    store.onSaveZone = [](const std::string&) {
        throw CloudError(CloudErrorCode::quotaExceeded, std::nullopt, std::nullopt,
                         std::string("full"));
    };
    const auto report = run({Check::feed});
    EXPECT_EQ(report.setup, "saving the zone answered quotaExceeded (full)");
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(store.zonesDeleted.empty());
    EXPECT_EQ(report.cleanup, "not made");
    EXPECT_EQ(report.results.at(0).failures,
              std::vector<std::string>{"saving the zone answered quotaExceeded (full)"});
}

// A failed clean-up is shown in the report but leaves the verdict alone. A zone that is already
// gone counts as deleted, and then the report has just its heading and the line for the check.
TEST_F(CloudContractTest, TheZoneDeletionIsReportedButDoesNotDecide) {
    struct Case {
        const char* name;
        CloudError error;
        bool deleted;
        std::string cleanup;
    };
    const std::vector<Case> cases = {
        {"already gone", CloudError(CloudErrorCode::zoneNotFound), true, "already gone"},
        {"failed", CloudError(CloudErrorCode::networkFailure), false, "networkFailure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.onDeleteZone = [&](const std::string&) { throw c.error; };
        const auto report = run({Check::userRecord});
        EXPECT_TRUE(report.passed);
        EXPECT_EQ(report.zoneDeleted, c.deleted);
        EXPECT_EQ(report.cleanup, c.cleanup);
        const auto lines = report.lines();
        if (c.deleted) {
            EXPECT_EQ(lines.size(), 2u);
        } else {
            EXPECT_EQ(lines.back(), "  the zone QuibContract-test was not deleted: networkFailure");
        }
    }
}

// The runner turns any exception into a failure of that one check and goes on with the next. What
// the check had noted before it threw is kept, since that shows how far it got.
TEST_F(CloudContractTest, AThrowingCheckFailsWithWhatItThrewAndKeepsItsNotes) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no message", [] { throw CloudError(CloudErrorCode::networkFailure); }, "networkFailure"},
        {"a message",
         [] {
             throw CloudError(CloudErrorCode::networkFailure, std::nullopt, std::nullopt,
                              std::string("offline"));
         },
         "networkFailure (offline)"},
        {"another error", [] { throw std::runtime_error("bad state"); }, "thrown: bad state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        planted[Check::feed] = [&](CloudContract::Notes& notes, const CloudContract::Run&) {
            notes.observed["before"] = "seen";
            c.thrower();
        };
        const auto report = run({Check::feed, Check::limits});
        const auto& result = report.results.at(0);
        EXPECT_FALSE(result.passed);
        // A CloudError is given as its code with the message in brackets if there is one; another
        // exception as its text after the word thrown.
        EXPECT_EQ(result.observed.at("thrown"), c.text);
        EXPECT_EQ(result.observed.at("before"), "seen");
        EXPECT_EQ(result.failures, std::vector<std::string>{"a call threw " + c.text});
        EXPECT_TRUE(report.results.at(1).passed);  // the next check still ran
        EXPECT_FALSE(report.passed);
    }
}

// At least one poll and a delay of at least zero. NaN has its own case because it compares false
// with every number, so a plain comparison could let it through.
TEST_F(CloudContractTest, PollsAndDelayAreRaisedToTheirLeast) {
    struct Case {
        std::int64_t polls;
        double delay;
        std::int64_t runPolls;
        double runDelay;
    };
    const std::vector<Case> cases = {{5, 2.0, 5, 2.0},
                                     {0, -1.0, 1, 0.0},
                                     {-4, std::numeric_limits<double>::quiet_NaN(), 1, 0.0}};
    for (const auto& c : cases) {
        std::int64_t polls = 0;
        // A value that no case expects, so a check that did not run would be noticed.
        double delay = -5;
        planted[Check::feed] = [&](CloudContract::Notes&, const CloudContract::Run& run) {
            polls = run.polls();
            delay = run.pollDelay();
            run.pause();
        };
        // Pauses pile up from one case to the next, and the expectation below wants exactly the
        // one this case asked for.
        pauses.clear();
        run({Check::feed}, "QuibContract-test", c.polls, c.delay);
        EXPECT_EQ(polls, c.runPolls);
        EXPECT_EQ(delay, c.runDelay);
        EXPECT_EQ(pauses, std::vector<double>{c.runDelay});
    }
}

TEST_F(CloudContractTest, TheSaveStepNotesEveryRecordLeftUnsaved) {
    // The Run is built by hand here, so nothing else would make the zone that the inner store
    // needs.
    store.inner->saveZone("QuibContract-test");
    const CloudContract::Run run(store, "QuibContract-test", 1, 0, {}, {});
    CloudRecord first{"A", "Probe", {}, {}, std::nullopt};
    CloudRecord second{"B", "Other", {{"n", CloudValue::ofInt(1)}}, {}, std::nullopt};
    store.onSave = [&](const std::vector<CloudRecord>& records) {
        // Record A really is stored and only its answer is dropped, so this is the case of a store
        // that stays silent about a name.
        auto answers = store.inner->save(records, "QuibContract-test", false);
        answers.erase("A");
        return answers;
    };
    CloudContract::Notes notes;
    // Returns only the records that were confirmed. The rest are noted under the step's label and
    // the record's type, as in first.Probe.
    const auto saved = run.save({first, second}, notes, "first");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.at("B").fields, second.fields);
    EXPECT_TRUE(saved.at("B").modified);  // the server's copy
    EXPECT_EQ(notes.observed, (std::map<std::string, std::string>{{"first.Probe", "no answer"}}));
    EXPECT_EQ(notes.failures, std::vector<std::string>{"first: saving a Probe answered no answer"});

    // A second save of the same name without a tag is refused by the store.
    store.onSave = {};
    CloudContract::Notes again;
    EXPECT_TRUE(run.save({second}, again, "again").empty());
    EXPECT_EQ(again.failures, std::vector<std::string>{
                                  "again: saving a Other answered serverRecordChanged (record to "
                                  "insert already exists)"});

    store.onSave = [](const std::vector<CloudRecord>&) -> CloudAnswers {
        throw CloudError(CloudErrorCode::zoneBusy);
    };
    CloudContract::Notes thrown;
    // When the whole call fails, save adds no note and lets the error pass, so that the runner can
    // record it as a thrown call.
    EXPECT_THROW(run.save({first}, thrown, "x"), CloudError);
    EXPECT_TRUE(thrown.failures.empty());
}

// Three pages mention three names. The name both is changed and deleted on page one and ends as
// deleted, so within a page the deletion wins. changedThenDeleted is deleted on page two.
// deletedThenChanged is deleted on page one and changed on page three, so it ends as changed and
// leaves the deleted set.
TEST_F(CloudContractTest, TheListingKeepsTheLastWordOnEachNameAcrossPages) {
    auto record = [](const std::string& name) {
        return CloudRecord{name, "Probe", {}, {}, std::nullopt};
    };
    std::vector<CloudChanges> pages = {
        {{record("changedThenDeleted"), record("deletedThenChanged"), record("both")},
         {"both"},
         {},
         "t1",
         true},
        {{}, {"changedThenDeleted"}, {}, "t2", true},
        {{record("deletedThenChanged")}, {}, {}, "t3", false},
    };
    pages[0].deleted.push_back("deletedThenChanged");
    std::vector<std::optional<std::string>> asked;
    store.onChanges = [&](const std::string&, const std::optional<std::string>& since, bool) {
        asked.push_back(since);
        // A request for a fourth page would throw here, so reading on after the last page cannot
        // go unnoticed.
        return pages.at(asked.size() - 1);
    };
    const CloudContract::Run run(store, "QuibContract-test", 1, 0, {}, {});
    const auto listing = run.listing(std::string("t0"), false);
    EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{"t0", "t1", "t2"}));
    EXPECT_EQ(listing.pages, 3);
    EXPECT_EQ(listing.token, "t3");
    EXPECT_EQ(listing.changed.size(), 1u);
    EXPECT_TRUE(listing.changed.contains("deletedThenChanged"));
    EXPECT_EQ(listing.deleted, (std::set<std::string>{"both", "changedThenDeleted"}));
}

// The feed says more is coming on each page. Reading has to stop with an error after exactly
// pageLimit pages, instead of looping forever or returning a partial listing as if it were
// complete.
TEST_F(CloudContractTest, AFeedThatNeverEndsStopsAtItsPageLimit) {
    std::int64_t fetched = 0;
    store.onChanges = [&](const std::string&, const std::optional<std::string>&, bool) {
        ++fetched;
        return CloudChanges{{}, {}, {}, "t", true};
    };
    const CloudContract::Run run(store, "QuibContract-test", 1, 0, {}, {});
    try {
        run.listing(std::nullopt, true);
        FAIL() << "no throw";
    } catch (const CloudError& error) {
        EXPECT_EQ(CloudContract::errorText(error), "other (the feed kept saying more is coming)");
    }
    EXPECT_EQ(fetched, CloudContract::pageLimit);
}

// The record's name and date differ as well but are not reported: only plain fields, encrypted
// fields and the type are compared, in that order.
TEST_F(CloudContractTest, DifferencesComePlainThenEncryptedThenType) {
    const CloudRecord expected{"n",
                               "Probe",
                               {{"a", CloudValue::ofInt(1)}, {"b", CloudValue::ofInt(2)}},
                               {{"same", CloudValue::ofString("x")}},
                               std::nullopt};
    CloudRecord actual{"other name",
                       "Other",
                       {{"b", CloudValue::ofInt(2)}},
                       {{"same", CloudValue::ofString("x")}, {"z", CloudValue::ofBytes("q")}},
                       start};
    // a is only in the expected record, so it is absent; z is only in the actual one, so it is
    // extra; b and same agree and are not mentioned.
    EXPECT_EQ(CloudContract::differences(expected, actual),
              (std::vector<std::string>{"a absent", "encrypted z extra", "type Other"}));
    actual.fields.insert_or_assign("b", CloudValue::ofString("2"));  // another kind of value
    actual.fields.insert_or_assign("c", CloudValue::ofInt(3));
    actual.type = "Probe";
    actual.encrypted.erase("z");
    actual.fields.insert_or_assign("a", CloudValue::ofInt(1));
    EXPECT_EQ(CloudContract::differences(expected, actual),
              (std::vector<std::string>{"b differs", "c extra"}));
    EXPECT_TRUE(CloudContract::differences(expected, expected).empty());
}

// The same size and seed give the same bytes, so a payload can be worked out again instead of
// being kept. The first expectation fixes the actual bytes for seed 0, so any change to the
// generator shows up. A size of zero or less gives an empty payload.
TEST_F(CloudContractTest, PayloadsFollowTheirSeed) {
    EXPECT_EQ(CloudContract::payload(4, 0), std::string("\x3b\xf2\x55\x54", 4));
    EXPECT_EQ(CloudContract::payload(300, 7), CloudContract::payload(300, 7));
    const auto a = CloudContract::payload(300, 7);
    const auto b = CloudContract::payload(300, 8);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a.size(), 300u);
    EXPECT_TRUE(CloudContract::payload(0, 7).empty());
    EXPECT_TRUE(CloudContract::payload(-1, 7).empty());
}

// The text is compared as a whole, which fixes the sorted keys, the indentation and the escaped
// slash. A setup that is not set is left out.
TEST_F(CloudContractTest, TheJsonFormIsExactAndReadsBack) {
    planted[Check::feed] = [](CloudContract::Notes& notes, const CloudContract::Run&) {
        notes.observed["token"] = "a/b";
        notes.failures.push_back("the feed showed 0 records");
    };
    store.onDeleteZone = [](const std::string&) { throw CloudError(CloudErrorCode::zoneNotFound); };
    const auto report = run({Check::feed});
    // The clock is read four times: 21.5 seconds at the start, 23 and 24.5 around the check, 26 at
    // the end. Dates are written in whole seconds, so the start appears as 19:33:21.
    EXPECT_EQ(report.json(), R"({
  "cleanup": "already gone",
  "finishedAt": "2025-12-17T19:33:26Z",
  "passed": false,
  "results": [
    {
      "check": "feed",
      "failures": [
        "the feed showed 0 records"
      ],
      "observed": {
        "token": "a\/b"
      },
      "passed": false,
      "seconds": 1.5
    }
  ],
  "startedAt": "2025-12-17T19:33:21Z",
  "zone": "QuibContract-test",
  "zoneDeleted": true
})");
    // The fractions of a second are lost in the text, so they are cut off here too before the two
    // reports are compared.
    auto whole = report;
    whole.startedAt = fromUnixSeconds(unixSeconds(whole.startedAt));
    whole.finishedAt = fromUnixSeconds(unixSeconds(whole.finishedAt));
    EXPECT_EQ(CloudContract::Report::fromJson(report.json()), whole);

    const auto refused = run({Check::limits}, "nope");
    const auto back = CloudContract::Report::fromJson(refused.json());
    EXPECT_EQ(back.setup, refused.setup);
    EXPECT_EQ(back.cleanup, "not made");
}

// The overall verdict is read as it stands and not worked out from the results: the sample says
// passed although its one check failed. Missing fields, wrong kinds and unknown names, on the
// other hand, are refused.
TEST_F(CloudContractTest, TheDecoderIsStrictButTakesTheVerdictAsStored) {
    const std::string base = R"({"zone": "QuibContract-x", "startedAt": "2025-01-01T00:00:00Z",
        "finishedAt": "2025-01-01T00:00:09Z", "zoneDeleted": true, "passed": true, "results":
        [{"check": "feed", "passed": false, "observed": {}, "failures": ["x"], "seconds": 2}]})";
    const auto read = CloudContract::Report::fromJson(base);
    EXPECT_TRUE(read.passed);
    EXPECT_FALSE(read.results.at(0).passed);
    EXPECT_EQ(read.setup, std::nullopt);
    EXPECT_EQ(read.cleanup, std::nullopt);

    struct Case {
        const char* name;
        std::string from;
        std::string to;
    };
    const std::vector<Case> cases = {
        {"no zone", R"("zone": "QuibContract-x",)", ""},
        {"no verdict", R"(, "passed": true)", ""},
        {"an unknown check", R"("check": "feed")", R"("check": "Feed")"},
        {"a result without seconds", R"(, "seconds": 2)", ""},
        {"a date without its zone", "00:00:09Z", "00:00:09"},
        {"a number for a text", R"(["x"])", "[1]"},
        {"not JSON", "}]}", "}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = base;
        const auto at = text.find(c.from);
        // Guards the cases themselves: if the sample text changes and a piece is no longer found,
        // the test stops here instead of failing in a confusing way.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, c.from.size(), c.to);
        EXPECT_THROW(CloudContract::Report::fromJson(text), CloudContract::UnreadableReport);
    }
}

// Goes through the complete list of checks, so a new one is covered as soon as it is listed. Names
// have to match exactly, in case and spelling, and anything else gives nothing.
TEST_F(CloudContractTest, EveryCheckNameReadsBackAndNoOther) {
    for (const Check check : CloudContract::allChecks()) {
        EXPECT_EQ(CloudContract::checkNamed(CloudContract::checkName(check)), check);
    }
    EXPECT_EQ(CloudContract::checkName(Check::staleToken), "staleToken");
    EXPECT_EQ(CloudContract::checkNamed("stale_token"), std::nullopt);
    EXPECT_EQ(CloudContract::checkNamed("UserRecord"), std::nullopt);
}

}  // namespace
}  // namespace quib::CloudContractTest
