#pragma once
// The action-log sync as the user sees it: the settings it was read for, what this Mac
// remembers of its path, whether it joined, what other Macs' actions wait here and why,
// whose clocks run ahead, what was refused, whether this Mac must rejoin and the Macs'
// names. Beside the stored status, the path itself is asked what of this Mac's work it
// still lacks, which batch files no claim names, and which snapshots held here its files
// contradict. Everything here reads; nothing writes to the database or to the path.
// The status told in sentences is PathSyncStatusLines.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Rejoin.hpp"
#include "settings/SyncConfig.hpp"
#include "support/Instant.hpp"
#include "sync/ActionPath.hpp"
#include "sync/Fetched.hpp"
#include "sync/PathListing.hpp"
#include "sync/PathSyncOutcome.hpp"

namespace quib {

class AppDatabase;
class Database;

struct PathSyncStatus {
    // Inbox actions further than this ahead of now wait for their time.
    static constexpr std::int64_t dueWithinMs = 300'000;

    // A Mac whose clock ran ahead, as the log merge recorded it.
    struct ClockAhead {
        std::string machine;              // as stored
        std::optional<std::string> name;  // none when the Mac has no known name
        std::int64_t aheadMs = 0;
        std::int64_t atWall = 0;  // milliseconds since 1970

        friend bool operator==(const ClockAhead&, const ClockAhead&) = default;
    };

    // An action the log merge refused.
    struct Refused {
        std::string machine;
        std::int64_t seq = 0;

        friend bool operator==(const Refused&, const Refused&) = default;
    };

    // What waits on a path.
    struct FolderView {
        // How many of this Mac's actions the path still lacks; 0 before this Mac joined.
        std::optional<std::int64_t> toSend;
        // Batch files on the path that no claim names (file ids), ascending.
        std::vector<std::string> offChain;
        // One name per held snapshot that the path's files contradict, in the inbox's order,
        // a maker named as often as it has such snapshots.
        std::vector<std::string> waitingOnNames;
        // Ids of the files only a placeholder stands for.
        std::set<std::string> placeholders;
        // Of the other Macs, the batches off the chain past what this Mac holds of their
        // machine that no claim of any kind stands for, the lowest of each machine: none of
        // that Mac's work reaches this one from there until the claim is here. Not kept in the
        // path's note, nor are the fields below.
        std::vector<PathUnclaimed> unclaimed;
        // Claims the chain passed over for the newer batch their owner placed at their seq.
        std::vector<PathOldClaim> oldClaims;
        // The machine keys (canonical) whose folder or records this copy of the path holds.
        std::set<std::string> keys;

        friend bool operator==(const FolderView&, const FolderView&) = default;
    };

    // Work of another Mac that this one can see it lacks: what stands in its way on the path,
    // or what the other Macs' actions say they have seen of it.
    struct Gap {
        enum class Cause {
            skippedFile,     // a file of that Mac's that this one passes over tells it
            renamedFolder,   // that Mac's key folder stands under a changed name
            unclaimedBatch,  // a batch of that Mac's waits for its claim
            folded,          // a snapshot held here folded it: it comes with the snapshot
            folderLeftOut,   // this copy of the folder holds no folder of that Mac's
            notDelivered,    // its folder is here, but not the files that hold that work
            unknown,         // the path was not read
        };
        std::string key;  // canonical
        std::int64_t from = 0;                // the first seq this Mac lacks
        std::optional<std::int64_t> seenTo;  // how far the other Macs have seen that Mac's work
        Cause cause = Cause::unknown;

        // The cause's name, as JSON gives it.
        static std::string_view rawValue(Cause cause);

        friend bool operator==(const Gap&, const Gap&) = default;
    };
    // One per other Mac with such a gap, by key. Pure.
    static std::vector<Gap> gaps(const PathSyncStatus& status,
                                 const std::optional<FolderView>& view);

    SyncConfig config;  // the caller's, as given
    PathState state;
    bool joined = false;
    std::optional<Instant> joinedAt;
    // Every inbox action: other Macs' actions received but not applied yet.
    std::int64_t waiting = 0;
    // Of those, the ones due more than dueWithinMs after now.
    std::int64_t waitingForTime = 0;
    // Written in a format newer than this build reads.
    std::int64_t waitingForNewerQuib = 0;
    // Waiting on actions of this Mac's own not yet known to be on the path. The rest of
    // `waiting` waits for an earlier action of the same Mac.
    std::int64_t waitingForOwnNumbers = 0;
    std::vector<ClockAhead> clockAhead;  // by machine
    // How far this Mac's log clock runs ahead of now, beyond the bound the other Macs hold
    // actions to: its new work is stamped at least that far ahead.
    std::optional<std::int64_t> stampsAheadMs;
    // "machine:seq" of each action counted in waitingForNewerQuib, in the inbox's order.
    std::vector<std::string> unreadable;
    std::vector<Refused> refused;  // by machine
    std::optional<Rejoin::Reason> needsRejoin;
    // The Mac that forgot this one, when that is why it must rejoin and the log names it.
    std::optional<std::string> forgottenBy;
    MachineNameMap names;  // canonical key → shown name
    // The ids of the skipped files, damaged files of this Mac's own keys, that would stop a
    // join but hold this Mac's back no longer; filled while it has not joined.
    std::set<std::string> ownUnreadable;
    // The files of the path state's skipped list that hold the first join back.
    std::vector<Skipped> holdingTheJoin() const;
    // The keys this Mac answers for as its own (canonical), its earlier keys included.
    std::set<std::string> ownKeys;
    // Per machine (canonical key), the highest seq this database holds of it.
    std::map<std::string, std::int64_t> held;
    // Per other machine (canonical key, not this Mac's, not forgotten), the highest seq of it
    // that the newest action of any other Mac in the log or the inbox had seen.
    std::map<std::string, std::int64_t> seenOf;
    // Per machine (canonical key), the highest seq of it that a snapshot held in the inbox
    // covers, of the snapshots this Mac takes or that moved on without it; read only where
    // `seenOf` names work this Mac lacks. A fold and a prune explain such a gap: the files
    // that held the work may be gone from the folder.
    std::map<std::string, std::int64_t> foldedTo;

    // The status in one read of `app`, under the key the database writes this Mac's actions
    // under. Throws the database's errors, and a decode error for a value the tables should
    // not hold; nothing comes back in part.
    static PathSyncStatus read(AppDatabase& app, const SyncConfig& config, Instant now);
    // The same inside a read the caller holds, under this Mac's machine key.
    static PathSyncStatus read(Database& db, const std::string& key, const SyncConfig& config,
                               Instant now);

    // The Macs whose held actions wait for their time, `aheadMs` per machine key, named as
    // the machines list names them, else by the name their own held actions give, else by
    // the start of the key; in key order. Inside the caller's read; throws the database's
    // errors.
    static std::vector<ClockAhead> namedClocks(Database& db,
                                               const std::map<std::string, std::int64_t>& aheadMs);
    // The same in one read of `app`.
    static std::vector<ClockAhead> namedClocks(AppDatabase& app,
                                               const std::map<std::string, std::int64_t>& aheadMs);

    // Why the first join waits, from the status's own fields; none when it does not wait or
    // nothing is known yet.
    std::optional<PathSync::WaitReason> waitingToJoin() const;

    // What waits on the path: a fetch from the path beyond what this database holds, then
    // the view of that fetch with what the fetch found the path to hold. What the passes
    // stored in `stored` of the path is taken back first, so that only files changed since
    // are read; nothing is written to the path or the database. None on any failure; never
    // throws.
    static std::optional<FolderView> folderView(AppDatabase& app, ActionPath& path,
                                                const PathState& stored);
    // The same with the path state as the database holds it.
    static std::optional<FolderView> folderView(AppDatabase& app, ActionPath& path);

    // How many of this Mac's actions the path lacks, by what the path states it holds;
    // none when the path cannot say or the database cannot be read. Never throws.
    static std::optional<std::int64_t> toSend(AppDatabase& app, ActionPath& path);
    // The same for a caller that waits for the answer; a path call is a plain call here, so
    // this is the count on the calling thread.
    static std::optional<std::int64_t> toSendBlocking(AppDatabase& app, ActionPath& path);

    // The view of a fetch, inside the caller's read: `lacking` is what the path holds per
    // machine and `key` this Mac's machine key. Throws the database's errors.
    static FolderView view(Database& db, const Fetched& fetched,
                           const ActionSync::Position& lacking, const std::string& key);

    // How many of this Mac's actions a path holding `lacking` lacks, inside the caller's
    // read; 0 before this database joined a shared log. Throws the database's errors.
    static std::int64_t toSend(Database& db, const std::string& key,
                               const ActionSync::Position& lacking);

    // How many of this Mac's actions lie past what it sent to the path it joined, inside the
    // caller's read: its own batches whose stamps `stored` keeps stand for what that path
    // holds of its keys, from the snapshot's cover on. For a folder where another path now
    // stands. 0 before this database joined a shared log. Throws the database's errors.
    static std::int64_t toSendBySentFiles(Database& db, const std::string& key,
                                          const PathState& stored);

    // The view of a fetch a pass already made, what the path holds as the path now states it
    // (the fetch's own position when the path cannot say). None without a fetch or when the
    // database cannot be read; never throws.
    static std::optional<FolderView> folderView(AppDatabase& app, ActionPath& path,
                                                const std::optional<Fetched>& fetched);

    friend bool operator==(const PathSyncStatus&, const PathSyncStatus&) = default;
};

}  // namespace quib
