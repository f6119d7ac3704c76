/*
 * Runs a CloudPath against a scripted store to check what happens around a call: which sentence a
 * store failure turns into, how long the path then waits, and when it asks again who is signed in.
 * A test arms one failure, calls through guarded, and reads the back-off and the retry moment out
 * of the path's state. Time is the fixture's now, so a test has to move it to the retry moment
 * before a call reaches the store again. The store's counters tell a refusal by the path itself
 * from a failure the store gave.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/cloud/CloudPath.hpp"

namespace quib::CloudPathCallsTest {
namespace {

// 2026-03-10 08:00:00 UTC.
const Instant morning{std::chrono::milliseconds(1'773'129'600'000)};

// A store that answers as the test sets it and counts what it was asked.
class ScriptedStore : public CloudStore {
public:
    CloudAccount status = CloudAccount::available;
    std::string user = "_user-one";
    // Thrown by the next saveZone or records call and then forgotten, so one assignment fails one
    // call.
    std::optional<CloudError> failNext;
    // Returned whole whatever names are asked for; a test puts in exactly the outcomes it wants
    // guarded to see.
    CloudAnswers answers;
    int statusCalls = 0;
    int nameCalls = 0;
    int recordCalls = 0;

    CloudAccount accountStatus() override {
        ++statusCalls;
        return status;
    }
    std::string userRecordName() override {
        ++nameCalls;
        return user;
    }
    void saveZone(const std::string&) override { failIfArmed(); }
    void deleteZone(const std::string&) override {}
    CloudChanges changes(const std::string&, const std::optional<std::string>&, bool) override {
        return {};
    }
    using CloudStore::records;
    // Counts before it may throw, so a failed call is counted too. An unchanged count therefore
    // means that the path never got as far as the store.
    CloudAnswers records(const std::vector<std::string>&, const std::string&) override {
        ++recordCalls;
        failIfArmed();
        return answers;
    }
    CloudAnswers save(const std::vector<CloudRecord>&, const std::string&, bool) override {
        return {};
    }
    CloudDeleteAnswers remove(const std::vector<std::string>&, const std::string&) override {
        return {};
    }

private:
    void failIfArmed() {
        if (failNext) {
            // The error is copied out and the slot cleared before the throw, because nothing after
            // the throw would run.
            CloudError error = *failNext;
            failNext.reset();
            throw error;
        }
    }
};

class CloudPathCallsTest : public ::testing::Test {
protected:
    // The members are initialised in this order, and make uses the store, so path has to stay
    // last. GoogleTest builds a new fixture for each test, so counters and waits start afresh.
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
    Instant now = morning;
    std::unique_ptr<CloudPath> path = make("production", {true, std::nullopt});

    // The clock lambda reads now at each call instead of keeping a copy, so assigning to now moves
    // time for a path that already exists. It captures the fixture, which must therefore outlive
    // the path.
    std::unique_ptr<CloudPath> make(std::string environment, ICloudAvailability::Answer answer) {
        return std::make_unique<CloudPath>(
            store, "QuibActions", std::move(environment), answer, [this] { return now; },
            "Europe/Berlin");
    }

    // The PathError a fetch through the guarded call throws, or a failed test.
    PathError failure() {
        try {
            path->guarded([&] { return store->records({"path"}, "QuibActions"); });
        } catch (const PathError& error) {
            return error;
        }
        // Reached only when the call went through. ADD_FAILURE marks the test as failed but does
        // not leave the function, so an empty error is returned for the caller to carry on with.
        ADD_FAILURE() << "no PathError";
        return PathError::cloud("");
    }

    // The value is copied out of the state, so the test holds no reference into the path after
    // withState returns.
    std::optional<double> backoff() {
        return path->withState([](const CloudPath::State& state) { return state.backoff; });
    }
    std::optional<Instant> retryNotBefore() {
        return path->withState([](const CloudPath::State& state) { return state.retryNotBefore; });
    }
};

// Without a hint from the server the wait doubles from 60 seconds and stops at 900: after 480 the
// next would be 960, which is cut to 900 and stays there. A call that succeeds clears the
// back-off, so the next busy answer waits 60 again.
TEST_F(CloudPathCallsTest, BusyAnswersBackOffAndASuccessStartsOver) {
    const std::vector<double> waits = {60, 120, 240, 480, 900, 900};
    for (const double wait : waits) {
        store->failNext = CloudError(CloudErrorCode::zoneBusy);
        const PathError error = failure();
        EXPECT_EQ(error.kind(), PathError::Kind::cloud);
        EXPECT_EQ(backoff(), wait);
        // The state holds seconds as a double and the clock counts milliseconds, so a wait of 60
        // is 60,000 here.
        EXPECT_EQ(retryNotBefore(), now + Milliseconds(static_cast<std::int64_t>(wait * 1000)));
        now = *retryNotBefore();  // the wait has passed
    }
    EXPECT_NO_THROW(path->guarded([&] { return store->records({"path"}, "QuibActions"); }));
    EXPECT_FALSE(backoff());
    store->failNext = CloudError(CloudErrorCode::requestRateLimited);
    failure();
    EXPECT_EQ(backoff(), 60);
}

// The first failure has no hint and sets a back-off of 60. A hint of 30 then decides the wait but
// leaves the back-off at 60. A hint of 0 counts as no hint, so the doubling goes on from 60 to
// 120.
TEST_F(CloudPathCallsTest, AServerHintSetsTheWaitAndLeavesTheBackOff) {
    store->failNext = CloudError(CloudErrorCode::serviceUnavailable);
    failure();
    // Needed between failures: while a wait is pending the store is not asked, and the armed error
    // would stay unused.
    now = *retryNotBefore();
    store->failNext = CloudError(CloudErrorCode::serviceUnavailable, 30.0);
    failure();
    EXPECT_EQ(retryNotBefore(), now + std::chrono::seconds(30));
    EXPECT_EQ(backoff(), 60);
    now = *retryNotBefore();
    store->failNext = CloudError(CloudErrorCode::serviceUnavailable, 0.0);
    failure();
    EXPECT_EQ(backoff(), 120);
    // A hint beyond a day waits a day.
    now = *retryNotBefore();
    // So many seconds do not fit a 64-bit count of milliseconds, so the limit of a day has to
    // apply before the conversion.
    store->failNext = CloudError(CloudErrorCode::serviceUnavailable, 1e300);
    failure();
    EXPECT_EQ(retryNotBefore(), now + std::chrono::hours(24));
}

TEST_F(CloudPathCallsTest, APendingWaitStopsCallsWithoutAskingTheStore) {
    // The hint is 600 seconds and the clock stands at 08:00 UTC, which puts the retry moment at
    // 08:10.
    store->failNext = CloudError(CloudErrorCode::zoneBusy, 600.0);
    const PathError first = failure();
    // 08:10 UTC is 09:10 in Berlin.
    EXPECT_EQ(first.description(), "iCloud asked Quib to wait until 09:10");
    // Before the moment the store is not asked.
    now += std::chrono::minutes(9);
    // Nothing is armed in the store now, so this error can only come from the pending wait. The
    // count of 1 below confirms it.
    EXPECT_EQ(failure().description(), "iCloud asked Quib to wait until 09:10");
    EXPECT_EQ(store->recordCalls, 1);
    // A busy answer met meanwhile (two calls in flight) whose wait ends sooner keeps it.
    EXPECT_EQ(path->pathError(CloudError(CloudErrorCode::zoneBusy, 5.0)).description(),
              "iCloud asked Quib to wait until 09:10");
    now = *retryNotBefore();  // equal to the moment: the call is made
    EXPECT_NO_THROW(path->guarded([&] { return store->records({"path"}, "QuibActions"); }));
    EXPECT_EQ(store->recordCalls, 2);
}

// An error for a single record is left in the answers for the caller to judge, and the call still
// counts as a success that clears the back-off. A key reset is different: one among twelve answers
// turns the whole call into an error.
TEST_F(CloudPathCallsTest, AKeyResetAmongAnswersFailsTheCallOtherFailuresAreTheCallers) {
    store->answers.emplace("a", CloudError(CloudErrorCode::unknownItem));
    store->failNext = CloudError(CloudErrorCode::zoneBusy);
    failure();
    now = *retryNotBefore();
    const auto answers = path->guarded([&] { return store->records({"a"}, "QuibActions"); });
    EXPECT_EQ(answers.size(), 1u);
    // The zoneBusy failure above set a back-off; the call that returned unknownItem for its one
    // record has cleared it.
    EXPECT_FALSE(backoff());

    for (int i = 0; i < 10; ++i) {
        const std::string name = "ok" + std::to_string(i);
        store->answers.emplace(name, CloudRecord{name, "Claim", {}, {}, std::nullopt});
    }
    store->answers.emplace("reset", CloudError(CloudErrorCode::encryptedDataReset));
    const PathError error = failure();
    EXPECT_EQ(error, PathError::unavailable(std::string(CloudPath::keysResetSentence)));
}

TEST_F(CloudPathCallsTest, EveryCodeBecomesItsSentence) {
    using C = CloudErrorCode;
    struct Case {
        CloudError error;
        std::string environment;
        PathError expected;
    };
    // Two things vary besides the code. A message from the store replaces the code's name in the
    // sentence where one is given, as in the two limitExceeded rows. The environment matters for
    // invalidArguments: production gives an unavailable error with a long explanation, development
    // a cloud error with the store's own message.
    const std::vector<Case> cases = {
        {CloudError(C::networkFailure), "production",
         PathError::cloud(std::string(CloudPath::noNetworkSentence))},
        {CloudError(C::serverResponseLost), "production",
         PathError::cloud(std::string(CloudPath::noNetworkSentence))},
        {CloudError(C::quotaExceeded), "production",
         PathError::cloud(std::string(CloudPath::quotaSentence))},
        {CloudError(C::notAuthenticated), "production",
         PathError::unavailable(std::string(CloudPath::signInSentence))},
        {CloudError(C::accountTemporarilyUnavailable), "production",
         PathError::unavailable(std::string(CloudPath::attentionSentence))},
        {CloudError(C::limitExceeded), "production",
         PathError::cloud("iCloud refused a call as too large (limitExceeded)")},
        {CloudError(C::limitExceeded, std::nullopt, std::nullopt, "too many"), "production",
         PathError::cloud("iCloud refused a call as too large (too many)")},
        {CloudError(C::missingEntitlement), "production",
         PathError::unavailable("This Quib cannot use its iCloud container (missingEntitlement).")},
        {CloudError(C::invalidArguments, std::nullopt, std::nullopt, "bad field"), "production",
         PathError::unavailable(
             "iCloud's Production environment is not ready for Quib's sync yet: it refused "
             "Quib's records (invalidArguments). Nothing was sent; Quib tries again at the next "
             "sync.")},
        {CloudError(C::invalidArguments, std::nullopt, std::nullopt, "bad field"), "development",
         PathError::cloud("iCloud: bad field")},
        {CloudError(C::decryptFailed), "production",
         PathError::cloud(std::string(CloudPath::lockedSentence))},
        {CloudError(C::encryptedDataReset), "production",
         PathError::unavailable(std::string(CloudPath::keysResetSentence))},
        {CloudError(C::zoneNotFound), "production", PathError::cloud("iCloud: zoneNotFound")},
        {CloudError(C::other, std::nullopt, std::nullopt, "odd"), "production",
         PathError::cloud("iCloud: odd")},
    };
    for (const auto& c : cases) {
        // Each case gets a new path, so no wait or flag left by the case before can stop the call
        // or colour the result.
        path = make(c.environment, {true, std::nullopt});
        store->failNext = c.error;
        EXPECT_EQ(failure(), c.expected) << cloudErrorCodeText(c.error.code());
    }
    // The path is still that of the last case, which was no quota error, so the flag must be
    // unset. The same path then meets a quota error and has to set it.
    path->withState([](const CloudPath::State& state) { EXPECT_FALSE(state.quotaExceeded); });
    store->failNext = CloudError(C::quotaExceeded);
    failure();
    path->withState([](const CloudPath::State& state) { EXPECT_TRUE(state.quotaExceeded); });

    // An error of no store passes as its own description; a PathError unchanged.
    EXPECT_THROW(path->guarded([]() -> int { throw std::runtime_error("disk full"); }), PathError);
    try {
        path->guarded([]() -> int { throw PathError::clash("x"); });
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::clash("x"));
    }
}

// The account's status is asked on each call, but its name only when the remembered one is more
// than an hour old. After 59 minutes the counts are therefore 2 and 1.
TEST_F(CloudPathCallsTest, TheAccountNameIsRememberedForAnHour) {
    EXPECT_EQ(path->currentAccount(), "_user-one");
    now += std::chrono::minutes(59);
    EXPECT_EQ(path->currentAccount(), "_user-one");
    EXPECT_EQ(store->statusCalls, 2);
    EXPECT_EQ(store->nameCalls, 1);
    // The clock now stands 120 minutes after the first call and 61 after the second, so the name
    // is too old from whichever of them the hour is counted.
    now += std::chrono::minutes(61);
    // A listing is put in by hand, as if it had been read under the first account. When the name
    // turns out to be another, the path must drop it, or records of one account would be taken for
    // those of the other.
    path->withState([](CloudPath::State& state) {
        state.listedInRun = true;
        state.runListing = std::make_shared<const CloudPath::RunListing>();
    });
    store->user = "_user-two";
    EXPECT_EQ(path->currentAccount(), "_user-two");
    EXPECT_EQ(store->nameCalls, 2);
    path->withState([](const CloudPath::State& state) {
        EXPECT_FALSE(state.listedInRun);
        EXPECT_FALSE(state.runListing);
    });
}

TEST_F(CloudPathCallsTest, AccountStatesAndAnUnsignedBuildRefuse) {
    struct Case {
        CloudAccount status;
        PathError expected;
    };
    // Three of the states give an unavailable error; unknown gives a cloud error instead.
    const std::vector<Case> cases = {
        {CloudAccount::noAccount, PathError::unavailable(std::string(CloudPath::signInSentence))},
        {CloudAccount::restricted,
         PathError::unavailable(std::string(CloudPath::restrictedSentence))},
        {CloudAccount::temporarilyUnavailable,
         PathError::unavailable(std::string(CloudPath::attentionSentence))},
        {CloudAccount::unknown, PathError::cloud(std::string(CloudPath::notReadySentence))},
    };
    // Fills the memory of the name first, so that the check after the loop can show that a refusal
    // empties it.
    path->currentAccount();
    for (const auto& c : cases) {
        store->status = c.status;
        try {
            path->currentAccount();
            ADD_FAILURE();
        } catch (const PathError& error) {
            EXPECT_EQ(error, c.expected);
        }
    }
    // The memory stopped with the first refusal: the name is asked again.
    store->status = CloudAccount::available;
    path->currentAccount();
    // The clock has not moved, so the second request cannot come from the name's age.
    EXPECT_EQ(store->nameCalls, 2);

    // The false in the answer stands for a build that is not signed for iCloud. The path refuses
    // from this alone, which the unchanged status count at the end proves.
    path = make("development", {false, std::nullopt});
    const int calls = store->statusCalls;
    try {
        path->currentAccount();
        ADD_FAILURE();
    } catch (const PathError& error) {
        EXPECT_EQ(error, PathError::unavailable(
                             "iCloud cannot be used: this build is not signed for iCloud."));
    }
    EXPECT_EQ(store->statusCalls, calls);
}

// A probe is exactly four parts divided by bars, the first being icloud. The account may be empty,
// but a part too few or too many gives nothing.
TEST_F(CloudPathCallsTest, ProbesAndEnvironmentSentences) {
    using P = CloudPath::Probe;
    // The parentheses around the expected value keep the macro from splitting it at the commas
    // inside the braces.
    EXPECT_EQ(CloudPath::parseProbe("icloud|development|_u|ID"), (P{"development", "_u", "ID"}));
    EXPECT_EQ(CloudPath::parseProbe("icloud|development||ID"), (P{"development", "", "ID"}));
    EXPECT_FALSE(CloudPath::parseProbe("icloud|development|_u"));
    EXPECT_FALSE(CloudPath::parseProbe("icloud|development|_u|ID|x"));
    EXPECT_FALSE(CloudPath::parseProbe("folder|development|_u|ID"));
    EXPECT_FALSE(CloudPath::parseProbe(std::nullopt));
    EXPECT_EQ(CloudPath::environmentChangedSentence("development", "production"),
              "This Mac joined sync in iCloud's Development environment, and this build syncs "
              "with Production, so sync stopped: the two never see each other's data. To sync in "
              "Production, turn sync off, run quib-cli logsync leave (or Leave in Settings), and "
              "turn sync on again.");
}

}  // namespace
}  // namespace quib::CloudPathCallsTest
