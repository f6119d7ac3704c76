#pragma once
// The front of compaction: fold now when the log allows it, the same decision on a copy
// that writes nothing, the day's try record, the safety copy before a database's first
// fold, and the due check that the command line and the sync pass run after they wrote.
// A fold that cannot happen is an answer (holds), not an error.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "support/Instant.hpp"
#include "sync/CompactionCut.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace quib {
class AppDatabase;
class Database;
}  // namespace quib

namespace quib::Compaction {

struct Result {
    std::optional<Instant> cut;           // the written or would-be snapshot's cut
    std::optional<std::string> snapshot;  // its key
    std::int64_t folded = 0;
    std::int64_t rows = 0;
    std::int64_t frozen = 0;
    std::vector<Hold> heldBy;            // in the order found
    std::optional<std::string> failure;  // the guard's reason, now or earlier today

    bool compacted() const { return snapshot.has_value(); }
    // "guard: " and the failure; else the holds' raw values joined by ","; none when the
    // fold was written or nothing held it.
    std::optional<std::string> heldBackText() const;

    friend bool operator==(const Result&, const Result&) = default;
};

// Folds now when the log allows it. `db` is the writing connection, outside any
// transaction; `file` is the database's file (none in memory, which makes no safety copy);
// `ignoringTry` skips today's recorded guard refusal; `syncing` says a sync pass runs it,
// the only time a database joined to a path folds. Throws the database's errors, the
// build's and the safety copy's; a guard refusal is recorded for the day and answered.
Result compact(Database& db, Instant now, const std::optional<std::filesystem::path>& file,
               bool ignoringTry, bool syncing, const FoldParts& parts = {});

// The same decision on an in-memory copy acting under the database's key: writes nothing,
// records no try, makes no safety copy.
Result status(AppDatabase& app, Instant now, bool syncing);

// When a fold is due, at most once a UTC day: none for a database in memory or opened
// read-only, and after today's recorded try. A hold from the sync path's state alone is
// not recorded, so a later call the same day tries again. An error is recorded as the
// day's try and thrown again.
std::optional<Result> compactIfDue(AppDatabase& app, Instant now, bool syncing);

// The try record: one row, the UTC day of `now` and what held the fold back.
void recordTry(Database& db, Instant now, const std::optional<std::string>& heldBack);
bool lastTryDay(Database& db, Instant now);
// The guard's reason recorded for today's try.
std::optional<std::string> todaysRefusal(Database& db, Instant now);

// "quib-before-compaction-<UTC stamp>.sqlite" beside `file`, unless such a copy lies there
// already. Outside any transaction; a failed copy leaves no file and throws.
void safetyCopy(Database& db, const std::filesystem::path& file, Instant now);
inline constexpr std::string_view safetyCopyPrefix = "quib-before-compaction-";

// Everything a fold was decided on, for the write to check again.
struct FoldPlan {
    std::optional<Head> head;  // the newest head the decision saw
    Snapshot snapshot;
    std::vector<LoggedAction> after;  // the actions at or after the cut, in log order
    std::string key;                  // this Mac's, for the gate
    PathGate gate;
    ActionSync::Replayed replayed;  // the snapshot and `after`, replayed
    // A long log's replay, left in the scratch database it was written to in parts: the
    // write reads its rows back from there, and `replayed` holds its questions alone.
    std::shared_ptr<Database> replayedIn;
};

// The actions at or after `cut` in log order, inside the caller's read.
std::vector<LoggedAction> actionsFrom(Database& db, std::int64_t cut);

// Everything of a fold before its write: the decision, the safety copy, the actions after
// the cut and their replay; a result instead when nothing is to be written. Throws as
// `compact` does.
std::variant<Result, FoldPlan> planFold(Database& db, Instant now,
                                        const std::optional<std::filesystem::path>& file,
                                        bool ignoringTry, bool syncing,
                                        const FoldParts& parts = {});

// The snapshot's actions and `after` (in log order) replayed a part of linked records at a
// time into a scratch database whose pages past a bounded cache go to a file, left there
// with the questions the replay raised, when they are more than `parts.replayWholeUpTo` and
// fall into more than one part; none otherwise. Its rows and questions are those of the
// whole replay. Throws what the replay throws.
struct PartedReplay {
    std::shared_ptr<Database> scratch;
    std::vector<Settle::Question> questions;
};
std::optional<PartedReplay> replayInParts(const Snapshot& snapshot,
                                          const std::vector<LoggedAction>& after,
                                          const FoldParts& parts);

// Inside the caller's write: writes the fold unless anything the plan rests on moved (then
// none, and nothing written), guarded. Answers the count of folded actions. Throws
// GuardFailed when the fold would change the data; the caller rolls back.
std::optional<std::int64_t> commitFold(Database& db, const FoldPlan& plan, Instant now);

}  // namespace quib::Compaction
