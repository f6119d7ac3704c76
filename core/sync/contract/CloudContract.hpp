#pragma once
// A run of checks against a record store that proves what the action log's sync relies on
// of it: a throw-away zone is made, the chosen checks run in it one after another, each in a
// frame that turns a throw into a failure, and the zone is deleted again. The report keeps
// what each check saw and its failure sentences, and reads back from its JSON form. The run
// never throws; it talks to the store only through `CloudStore`.
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/Instant.hpp"
#include "sync/cloud/CloudStore.hpp"

namespace quib {

struct CloudContract {
    static constexpr std::string_view zonePrefix = "QuibContract-";

    // In the order a run executes them.
    enum class Check {
        userRecord,
        firstSave,
        encrypted,
        createOnly,
        atomicPair,
        recreate,
        deleteUnknown,
        feed,
        feedNoPayload,
        readYourWrites,
        limits,
        staleToken,
    };
    static const std::array<Check, 12>& allChecks();
    static std::string_view checkName(Check check);
    // Exactly the twelve names, letter case included.
    static std::optional<Check> checkNamed(std::string_view name);

    struct CheckResult {
        Check check = Check::userRecord;
        bool passed = false;
        std::map<std::string, std::string> observed;
        std::vector<std::string> failures;
        double seconds = 0;

        friend bool operator==(const CheckResult&, const CheckResult&) = default;
    };

    // A stored report that does not read back.
    class UnreadableReport : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Report {
        std::string zone;
        Instant startedAt;
        Instant finishedAt;
        std::optional<std::string> setup;
        std::vector<CheckResult> results;
        bool zoneDeleted = false;
        std::optional<std::string> cleanup;
        bool passed = false;

        // Passed when the zone was made and at least one check ran, every one passing; the
        // zone's deletion does not count.
        static Report make(std::string zoneName, Instant begun, Instant ended,
                           std::optional<std::string> setupFailure,
                           std::vector<CheckResult> checkResults, bool deleted,
                           std::optional<std::string> cleanupText);

        // The text form: the verdict, the setup's failure, each check and its failures, and
        // a zone left behind. What the checks observed is only in the JSON form.
        std::vector<std::string> lines() const;
        // Pretty, keys sorted, "/" escaped, times as UTC date-times.
        std::string json() const;
        // Strict: every key but "setup" and "cleanup" must be there, a check must be one of
        // the twelve, and "passed" is taken as stored. Throws UnreadableReport.
        static Report fromJson(std::string_view text);

        friend bool operator==(const Report&, const Report&) = default;
    };

    // What one check writes while it runs.
    struct Notes {
        std::map<std::string, std::string> observed;
        std::vector<std::string> failures;
    };

    struct Listing {
        std::map<std::string, CloudRecord> changed;  // the latest copy of each
        std::set<std::string> deleted;
        std::string token;
        std::int64_t pages = 0;
    };

    // The pause between two listings of a check that waits for a change to show.
    using Pause = std::function<void(double seconds)>;
    using Clock = std::function<Instant()>;

    class Run;
    // One check's work over the run; may throw whatever a store call or a step throws.
    using CheckOperation = std::function<void(Notes& notes, const Run& run)>;
    // The operation of each check.
    using Operations = std::function<CheckOperation(Check check)>;

    class Run {
    public:
        Run(CloudStore& store, std::string zone, std::int64_t polls, double pollDelay, Pause pause,
            Clock clock);

        CloudStore& store() const { return store_; }
        const std::string& zone() const { return zone_; }
        std::int64_t polls() const { return polls_; }
        double pollDelay() const { return pollDelay_; }
        void pause() const;

        // Saves the records in one call, not atomically: the saved copies by name. Each
        // record left unsaved is noted under `label` "." its type; throws what the store
        // throws.
        std::map<std::string, CloudRecord> save(const std::vector<CloudRecord>& records,
                                                Notes& notes, const std::string& label) const;
        // The zone's feed after `since` (from its start without), page by page.
        Listing listing(const std::optional<std::string>& since, bool payloads) const;
        // One check in its frame: a throw becomes its failure.
        CheckResult perform(Check check, const CheckOperation& operation) const;

    private:
        CloudStore& store_;
        std::string zone_;
        std::int64_t polls_;
        double pollDelay_;
        Pause pause_;
        Clock clock_;
    };

    static constexpr std::int64_t pageLimit = 100'000;

    // Never throws. `zone` none makes "QuibContract-" and a new upper-case UUID; `polls`
    // below 1 runs with 1, a `pollDelay` below 0 (or not a number) with 0.
    static Report run(CloudStore& store, const std::vector<Check>& checks,
                      const std::optional<std::string>& zone, std::int64_t polls, double pollDelay,
                      const Operations& operations, Pause pause = {}, Clock clock = {});

    // The checks built so far, by check; none for the others, which then fail in their
    // frame.
    static CheckOperation operation(Check check);
    // The account is available and names its user.
    static void userRecord(Notes& notes, const Run& run);
    // A path, a claim and a batch record save in one call, come back under their names with
    // a modification time, and read back the same.
    static void firstSave(Notes& notes, const Run& run);
    // A batch record's encrypted fields read back the same and never among its plain ones.
    static void encrypted(Notes& notes, const Run& run);
    // A saved claim stays its first writer's: a new record under a taken name is refused
    // whatever it carries, and an atomic pair with a taken claim leaves nothing behind.
    static void createOnly(Notes& notes, const Run& run);
    static void atomicPair(Notes& notes, const Run& run);
    // A deleted name can be saved and read again; deleting a name never saved is no error;
    // the feed lists what was saved, from its start and since a token, then a deletion and
    // what came after it.
    static void recreate(Notes& notes, const Run& run);
    static void deleteUnknown(Notes& notes, const Run& run);
    static void feed(Notes& notes, const Run& run);
    // A listing without payloads leaves out the payload and nothing else; a save shows in
    // the saver's next listing.
    static void feedNoPayload(Notes& notes, const Run& run);
    static void readYourWrites(Notes& notes, const Run& run);
    // The store's record limits: 400 records a call, 1 MB a record; and a change token from
    // before the zone was made again is refused.
    static void limits(Notes& notes, const Run& run);
    static void staleToken(Notes& notes, const Run& run);
    // The same for a deletion's answers.
    static std::string deleteAnswerText(const CloudDeleteAnswers& answers, const std::string& name);
    // A path record listing `from`, with a new identity and this second as its time.
    static CloudRecord pathRecord(const std::vector<std::string>& from);

    // The records the checks build: a batch record under the name the path gives it (the
    // key and "-invalid" when it gives none) and a claim naming its batch file.
    static std::string batchRecordName(const std::string& key, const std::string& fileName);
    static CloudRecord batchRecord(const std::string& name, const std::string& key,
                                   const std::string& writer, std::int64_t first, std::int64_t last,
                                   bool endsGroup, std::string payloadBytes,
                                   const std::optional<std::string>& head);
    static CloudRecord claimRecord(const std::string& name, std::int64_t length,
                                   const std::string& fileName);
    // "ok", the error text of a failure, or "no answer" when the name is missing.
    static std::string answerText(const CloudAnswers& answers, const std::string& name);
    // The record answered for the name; none for a failure or no answer.
    static const CloudRecord* answeredRecord(const CloudAnswers& answers, const std::string& name);
    // The failure's code answered for the name.
    static std::optional<CloudErrorCode> failureCode(const CloudAnswers& answers,
                                                     const std::string& name);
    static std::string joined(const std::vector<std::string>& texts);

    // How `actual` departs from `expected`: plain fields, then encrypted ones, each by name,
    // then the type. Names and times are not compared.
    static std::vector<std::string> differences(const CloudRecord& expected,
                                                const CloudRecord& actual);
    // A store error's code name, with its message in parentheses; "thrown: " and the
    // description of any other error.
    static std::string errorText(const std::exception& error);
    static std::string errorText(const std::exception_ptr& error);
    // `count` bytes from `seed` by x <- 181 x + 59 (mod 256).
    static std::string payload(std::int64_t count, std::uint8_t seed);
};

}  // namespace quib
