#pragma once
// The cloud record store's path object: one zone of the user's private database, an index of
// its records kept from the zone's change feed, and the frame in which a sync pass uses it
// (the run brackets, and the hand-over of the index, its change token and header to the
// sync state and back). All mutable state sits behind one lock, taken only for short
// sections and never across a store call.
//
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "actionlog/PathNote.hpp"
#include "settings/ICloudAvailability.hpp"
#include "support/Instant.hpp"
#include "support/Locked.hpp"
#include "sync/ActionPath.hpp"
#include "sync/MoveAside.hpp"
#include "sync/PathAnalysis.hpp"
#include "sync/PathError.hpp"
#include "sync/PathIndexRow.hpp"
#include "sync/PathListing.hpp"
#include "sync/PathSource.hpp"
#include "sync/cloud/CloudStore.hpp"

namespace quib {

class CloudPath final : public ActionPath, public PathSource {
public:
    using Clock = std::function<Instant()>;
    using IndexRows = std::function<std::vector<PathIndexRow>()>;

    // The zone's path record as a listing read it.
    struct PathInfo {
        std::string pathId;  // a UUID's canonical text, or empty
        std::vector<std::string> from;
        std::optional<Instant> madeAt;

        // Sorted keys, compact, "madeAt" as seconds since 1970 and left out when absent.
        std::string text() const;
        // None when the text is no such object; a pathId or a `from` entry that is no
        // canonical UUID text does not count (read as empty, or left out).
        static std::optional<PathInfo> read(std::string_view text);

        friend bool operator==(const PathInfo&, const PathInfo&) = default;
    };

    // What the kept index belongs to.
    struct Header {
        static constexpr std::int64_t currentFormat = 1;

        std::int64_t format = currentFormat;
        std::string zone;
        std::string environment;
        std::string account;
        std::optional<PathInfo> path;
        std::optional<Instant> relisted;
        std::optional<std::vector<std::string>> orphans;

        // Compact, sorted keys at every level, dates as seconds since 1970 with a fraction.
        std::string text() const;
        // None for anything but such a text with the four required keys of the right types.
        static std::optional<Header> read(std::string_view text);

        friend bool operator==(const Header&, const Header&) = default;
    };

    // The pass's listing of the zone and its analysis, kept until the index changes.
    struct RunListing {
        PathListing listing;
        PathAnalysis analysis;
    };

    // What one count of the index's changes (State::indexChanges) gave: a pass that finds
    // nothing new answers from here instead of working it out again from every row.
    struct IndexFacts {
        std::uint64_t at = 0;
        bool allBatchesLocked = false;
        bool anyUnread = false;                    // a row "locked" or "unfetched"
        std::vector<std::string> batchlessClaims;  // ok claims whose batch has no row, by name
        std::vector<std::string> lockedBatches;    // "<key>/<file>" of every locked batch, sorted
    };
    // A reader's answer, kept with the count of index changes and payload fetches it was
    // read at, and whether its session began as a new listing's does.
    struct Answered {
        std::uint64_t at = 0;
        std::uint64_t fetches = 0;
        bool fromListing = false;
    };
    struct PositionAnswer : Answered {
        Seqs position;
    };
    struct FetchAnswer : Answered {
        Seqs lacking;
        Fetched fetched;
    };
    struct OwnAnswer : Answered {
        std::set<std::string> keys;
        Stamps checked;
        // The mark `checked` came under, or the last one found to hand the same stamps.
        StampsMark mark;
        OwnListing::Shared own;
    };

    struct State {
        bool zoneReset = false;
        std::map<std::string, PathIndexRow> index;
        std::optional<std::string> token;
        std::optional<Header> header;
        bool loaded = false;
        std::optional<std::string> handedToken;
        std::optional<std::string> handedHeader;
        std::set<std::string> upserted;
        std::set<std::string> deleted;
        bool rebuilt = false;
        std::map<std::string, std::string> payloads;
        bool inRun = false;
        bool listedInRun = false;
        std::shared_ptr<const RunListing> runListing;  // dropped by every change of the index
        // Every change of `index` counts here (see indexChanged()); what is kept below holds
        // only at the count it was made at.
        std::uint64_t indexChanges = 0;
        std::uint64_t payloadFetches = 0;
        // The last listing made, across passes, with what its analysis found unreadable.
        std::shared_ptr<const RunListing> lastListing;
        std::uint64_t lastListingAt = 0;
        std::map<std::string, Skipped> lastListingUnreadable;
        std::optional<IndexFacts> facts;
        std::optional<PositionAnswer> positionAnswer;
        std::optional<FetchAnswer> fetchAnswer;
        std::optional<OwnAnswer> ownAnswer;
        std::optional<std::string> account;
        std::optional<Instant> accountReadAt;
        bool accountWasAvailable = false;
        std::optional<Instant> retryNotBefore;
        std::optional<double> backoff;
        bool quotaExceeded = false;
        std::vector<std::string> differences;
        std::map<std::string, std::int64_t> missingRuns;
        bool missingCountedInRun = false;
        bool lockedTriedInRun = false;
        std::int64_t lockedProbe = 0;
        // Resumed from stored answers, the index rows are read the first time anything needs
        // one (ensureRows): until then `index` is empty, and these stand in for the little of
        // it that a refresh bringing nothing reads. Every change of the index reads them first.
        bool rowsPending = false;
        IndexRows pendingRows;
        std::uint64_t pendingRowCount = 0;
        std::optional<PathIndexRow> pendingPathRow;
        std::set<std::string> pendingOrphans;
        // A reader answered in this run from a kept answer at this count of index changes
        // without the listing it would have made: the readers after it in the run begin as
        // on that run's listing.
        std::optional<std::uint64_t> runAnsweredAt;
        // Counts every answer kept (and every new mark of the own answer); cursor() hands the
        // answers again when it moved since the count it handed them at.
        std::uint64_t answersChanges = 0;
        std::uint64_t handedAnswersAt = 0;

        // The one rule by which a record that is gone leaves the state; nothing changes when
        // the index holds no row of that name.
        void forget(const std::string& name);
        // Called with every change of `index`: the pass's listing no longer holds, and
        // nothing kept from an earlier count is used again.
        void indexChanged();
        // The run's listing no longer holds, made or answered without it.
        void dropRunListing();
        // The facts of the index as it is now, worked out once per count of changes.
        const IndexFacts& indexFacts();
        // The row of that name, or the index's end. The readers ask for one key's rows in
        // the order of their names, so the rows just after the one found last are tried
        // before the index is searched.
        std::map<std::string, PathIndexRow>::const_iterator findRow(const std::string& name) const;

    private:
        // Where findRow found a row last, at the count of index changes it holds for (every
        // erasure from the index is followed by a count); a copy of the state starts afresh.
        struct Near {
            std::map<std::string, PathIndexRow>::const_iterator at;
            std::uint64_t count = 0;
            bool set = false;

            Near() = default;
            Near(const Near&) {}
            Near& operator=(const Near&) {
                set = false;
                return *this;
            }
        };
        mutable Near near_;
    };

    // The sentences of the path, shown to the user unchanged.
    static constexpr std::string_view signInSentence =
        "Sign in to iCloud in System Settings to sync.";
    static constexpr std::string_view restrictedSentence =
        "iCloud is restricted on this Mac (Screen Time or a profile).";
    static constexpr std::string_view attentionSentence =
        "Your iCloud account needs attention in System Settings.";
    static constexpr std::string_view notReadySentence =
        "iCloud cannot be reached: the account is not ready";
    static constexpr std::string_view otherPathSentence =
        "iCloud holds another Quib path, not started from the one this Mac joined.";
    static constexpr std::string_view deletedSentence =
        "Quib's data in iCloud was deleted in iCloud settings, so sync stopped. To sync again, "
        "run quib-cli logsync leave on each Mac and turn sync on.";
    static constexpr std::string_view keysResetSentence =
        "Your Apple Account's encrypted data was reset, so Quib's data in iCloud can no longer "
        "be read and sync stopped. To sync again, run quib-cli logsync leave on each Mac and "
        "turn sync on. If it stops again, delete Quib's data in iCloud settings first.";
    static constexpr std::string_view accountChangedSentence =
        "This Mac's iCloud account changed since it joined, so sync stopped: one account's data "
        "never goes to another. Sign back in to that account, or run quib-cli logsync leave and "
        "turn sync on to sync with this one.";
    static constexpr std::string_view noNetworkSentence =
        "iCloud cannot be reached: no internet connection";
    static constexpr std::string_view quotaSentence =
        "iCloud storage is full: this Mac's work is not sent. Free space in iCloud settings.";
    static constexpr std::string_view lockedSentence =
        "This Mac can't read some of Quib's iCloud records yet. If Advanced Data Protection is "
        "on, approve this Mac from one of your other devices.";
    static std::string notDeployedSentence(const CloudError& error);
    static std::string environmentChangedSentence(std::string_view joined, std::string_view now);

    static constexpr std::string_view markPrefix = "icloud|";
    static constexpr std::string_view lockedState = "locked";
    static constexpr std::string_view unfetchedState = "unfetched";

    // What the probe text "icloud|<environment>|<account>|<path id>" names.
    struct Probe {
        std::string environment;
        std::string account;
        std::string pathId;
        friend bool operator==(const Probe&, const Probe&) = default;
    };
    static std::optional<Probe> parseProbe(const std::optional<std::string>& text);

    // waitZone: the IANA zone in which a wait's "HH:mm" is told.
    CloudPath(std::shared_ptr<CloudStore> store, std::string zone, std::string environment,
              ICloudAvailability::Answer availability, Clock clock, std::string waitZone);

    CloudStore& store() const { return *store_; }
    const std::string& zone() const { return zone_; }
    const std::string& environment() const { return environment_; }
    bool recordsAreWhole() const override { return true; }
    const ICloudAvailability::Answer& availability() const { return availability_; }
    // Every time the path uses, and every decision whether a store call may be made yet.
    Instant now() const { return clock_(); }

    // The index row of a batch's record; none for a name that is no batch name, a key that
    // is no UUID, or a record the index does not hold.
    std::optional<PathIndexRow> batchRow(const std::string& name, const std::string& key) const;
    // The record name batchRow looks up.
    static std::optional<std::string> batchRecordName(const std::string& name,
                                                      const std::string& key);
    std::optional<std::int64_t> recordFormat(const std::string& name,
                                             const std::string& key) const override;

    void beginRun() override;
    void endRun() override;
    // Takes the stored cursor over, unless it is exactly what this object handed out or
    // took last: then the rows are not read.
    // With answers stored beside the rows for the same token, header and format, the rows
    // are read only when something needs them; anything else stored counts as none.
    void resume(const std::optional<Blob>& token, const std::optional<std::string>& header,
                const IndexRows& rows, const IndexAnswers& answers = {}) override;
    // Reads the stored rows a resume put off, once; a failed read counts as no rows.
    void ensureRows() const;
    // False while the rows a resume put off are not read yet.
    bool holdsRows() const {
        return state_.withLock([](const State& state) { return !state.rowsPending; });
    }
    std::optional<PathCursorChange> cursor() override;
    // Always a note.
    std::optional<PathNote> note() override;
    void restore(const std::optional<PathNote>& note) override;

    // Every store call of the path: a pending wait stops it before the store is asked, a
    // reset of the account's keys among per-record answers fails it, a success clears the
    // back-off, and every failure becomes a PathError with its sentence.
    template <class F>
    auto guarded(F&& operation);
    // Throws PathError::cloud with the wait sentence while a wait the service asked for runs.
    void checkWait() const;
    // The failure to throw for a store error; busy and quota answers change the state.
    PathError pathError(const CloudError& error);
    std::string waitSentence(Instant until) const;
    // The account's user record name, looked up at most once an hour while the account
    // stays available; its status is asked every time.
    std::string currentAccount();

    // Which path the zone holds and whether this Mac may sync with it: finds the path record
    // or makes one in an empty zone, and refuses another account, another environment,
    // another path than the one joined, and a zone that vanished under a joined path.
    PathIdentity identify(const std::optional<std::string>& known,
                          const std::vector<std::string>& from,
                          const std::optional<std::string>& probed) override;
    // The zone's path record; none when it has none. Throws PathError.
    std::optional<PathInfo> readPathRecord();
    CloudRecord readRecord(const std::string& name);

    // Saves one batch with its claim in one atomic call, and tells a batch already there, an
    // earlier shorter send of this Mac's and another Mac's batch apart. Throws PathError.
    PathState::Stamp send(const Batch& batch) override;

    // The reading operations: each lists the zone once (the pass's listing kept) and hands
    // it to the readers the folder path shares.
    Seqs position() override;
    Fetched fetch(const Seqs& lacking) override;
    OwnListing::Shared own(const std::set<std::string>& keys, const Stamps& checked,
                           const StampsMark& mark, const std::set<std::string>& tidying) override;
    // Deleting is setting aside here: nothing of the record stays in the zone. A batch whose
    // record this Mac cannot read yet is refused.
    void setAside(const std::string& name, const std::string& key) override;
    void setAsideClaim(std::int64_t seq, const std::string& key) override;
    std::int64_t prune(const Compaction::Head& coveredBy, const Seqs& refused,
                       const std::set<std::string>& forgotten) override;

    // What the shared readers ask of the zone, answered from the index and the payloads held.
    PathClaimRead readClaim(const std::string& key, std::int64_t seq,
                            PathSession& session) override;
    std::optional<PathVerified> verify(const std::string& key, const PathEntry& entry,
                                       PathSession& session) override;
    // Answers from the batch's row, as verify would, without making what verify hands back.
    bool verifies(const std::string& key, const PathEntry& entry, PathSession& session) override;
    BatchRead readBatch(const std::string& key, const PathEntry& entry,
                        PathSession& session) override;
    FileStamp stamp(const std::string& key, const std::string& name) override;
    OwnCopy ownCopy(const std::string& key, const PathCopy& copy) override;
    void prefetch(const Items& items, PathSession& session) override;
    bool prefetchesOwn() const override { return true; }

    // The zone as a listing with its analysis, refreshed first; the retry of records this
    // Mac could not read yet when asked. Throws PathError.
    // asMade, when given, tells whether the session began as that of a listing just made
    // (or as one made again would), rather than as a later step's in the same pass.
    std::shared_ptr<const RunListing> listZone(PathSession& session, bool retry,
                                               const std::optional<std::string>& account,
                                               bool* asMade = nullptr);
    // Records this Mac could not read or the feed could not deliver, asked again once a pass,
    // one probe first.
    void retryLocked();
    // Batch payloads into the ones held, in bounded request groups.
    void fetchPayloads(const std::vector<std::pair<std::string, std::int64_t>>& pairs);
    // At most 400 names and 20,000,000 estimated bytes a group; a larger pair alone.
    static std::vector<std::vector<std::string>> requestGroups(
        const std::vector<std::pair<std::string, std::int64_t>>& pairs);
    std::optional<PathIndexRow> claimRow(const std::string& key, std::int64_t first) const;
    static bool allBatchesLocked(const State& state);

    static constexpr std::string_view unreadablePathSentence =
        "iCloud's Quib path cannot be read yet";

    // The merged answer of one reading of the change feed: a name is in at most one of the
    // three, as the feed said last.
    struct FeedResult {
        std::vector<CloudRecord> changed;  // in the order the names were first seen
        std::vector<std::string> deleted;  // ascending
        std::map<std::string, CloudError> failed;
        std::optional<std::string> token;

        friend bool operator==(const FeedResult&, const FeedResult&) = default;
    };
    // Brings the index up to date from the change feed, at most once a pass: from the kept
    // token, or as a full relist when the header, token or last relist cannot be trusted.
    // False when the zone was found missing. Throws PathError.
    bool refresh(const std::optional<std::string>& account);
    // Every page of the feed from `since`, merged.
    FeedResult readFeed(const std::optional<std::string>& since);
    // The row of a record, graded; `previous` is what the index held under its name.
    static PathIndexRow indexRow(const CloudRecord& record,
                                 const std::optional<PathIndexRow>& previous);
    // The row of a record the store could not deliver; none for a name of no record kind.
    static std::optional<PathIndexRow> failedRow(const std::string& name, const CloudError& error,
                                                 const std::optional<PathIndexRow>& previous);
    static std::optional<PathInfo> pathInfo(const PathIndexRow& row);

    static constexpr std::string_view expiredSentence =
        "iCloud's list of changes expired while Quib read it; Quib tries again next sync";

    // A stored row graded "newer" is graded again: this build may read it now.
    static PathIndexRow regradeNewerRow(PathIndexRow row);

    // For the operations of the pass, and for tests: one short section under the lock.
    template <class F>
    decltype(auto) withState(F&& function) const {
        ensureRows();
        return state_.withLock(std::forward<F>(function));
    }

private:
    struct FeedApply {
        bool full = false;
        bool orphansEmpty = false;
        bool noteDifferences = false;
        bool zoneReset = false;
        Instant time{};
        std::string account;
    };
    void clearBackoff();
    // A record saved or found on the store enters the index; a batch with its payload is
    // then known whole.
    static void recordInState(State& state, const CloudRecord& record,
                              const std::optional<std::string>& payload);
    void noteRecord(const CloudRecord& record, const std::optional<std::string>& payload);
    void checkSameBatch(const CloudRecord& record, const std::string& payload,
                        const Batch& batch) const;
    PathError claimConflict(const std::string& other, const Batch& batch, const std::string& key);
    PathState::Stamp sendBatchAlone(const CloudRecord& record, const std::string& payload,
                                    const Batch& batch, const std::string& key);
    static void storeRow(State& state, PathIndexRow row);
    // The index row of a listed batch; none when the index holds none under its name. The
    // name a canonical key and a batch's file name make is the record's own, and a batch
    // row under it was parsed from such a name, so only another key or row tells the name
    // apart again.
    static const PathIndexRow* indexedBatch(const State& state, const std::string& key,
                                            const std::string& name);
    std::int64_t batchEstimate(const std::string& key, std::int64_t first,
                               const std::string& file) const;
    // Asks each group in turn; a group refused as too large is asked again in halves. take
    // answers false to stop.
    template <class Answer>
    void askInGroups(
        std::vector<std::vector<std::string>> groups,
        const std::function<Answer(const std::vector<std::string>&)>& ask,
        const std::function<bool(const std::vector<std::string>&, const Answer&)>& take);
    void deleteRecord(const std::string& name);
    std::set<std::string> deleteAll(const std::vector<std::string>& names, std::int64_t& counter);
    void applyFeed(State& state, const FeedResult& feed, const FeedApply& how) const;
    // listZone's steps: the refresh and retry it begins with, then the listing. deferred:
    // none is made while the rows are not read yet (the caller may answer from a kept
    // answer, and asks again without it when it cannot).
    void prepareListing(bool retry, const std::optional<std::string>& account, bool* asMade);
    std::shared_ptr<const RunListing> listIndex(PathSession& session, bool* asMade, bool deferred);
    // verify of a batch the session has not verified yet, under its session id.
    std::optional<PathVerified> verifyUnseen(const std::string& id, const std::string& key,
                                             const PathEntry& entry, PathSession& session);

    std::shared_ptr<CloudStore> store_;
    std::string zone_;
    std::string environment_;
    ICloudAvailability::Answer availability_;
    Clock clock_;
    std::string waitZone_;
    Locked<State> state_;
};

template <class F>
auto CloudPath::guarded(F&& operation) {
    checkWait();
    using Result = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<Result>) {
            operation();
            clearBackoff();
        } else {
            Result result = operation();
            if constexpr (std::is_same_v<Result, CloudAnswers> ||
                          std::is_same_v<Result, CloudDeleteAnswers>) {
                if (auto reset = cloudResetFailure(result)) throw pathError(*reset);
            }
            clearBackoff();
            return result;
        }
    } catch (const CloudError& error) {
        throw pathError(error);
    } catch (const PathError&) {
        throw;
    } catch (const std::exception& error) {
        throw PathError::cloud(error.what());
    }
}

}  // namespace quib
