#pragma once
// Whether this Mac must rejoin the shared log, and why; and whether files of this Mac's on
// the shared folder are not yet verified, which holds a rejoin back. Everything here reads
// inside the caller's transaction and changes nothing.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/CompactionHead.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Rejoin.hpp"
#include "actionlog/Skipped.hpp"
#include "database/MachineChain.hpp"
#include "support/Instant.hpp"
#include "support/Locked.hpp"
#include "sync/Fetched.hpp"

namespace quib {

class AppDatabase;
class Database;

namespace Rejoin {

inline constexpr std::string_view unverifiedRefusal =
    "A file of this Mac's in the folder is not downloaded yet";
// What a rejoin says instead of "nothing to rejoin" while the folder holds work no pass has
// read here: that work may forget this Mac or move on without it.
inline constexpr std::string_view syncFirstRefusal =
    "a sync is needed to know whether this Mac must rejoin; the folder holds work of your other "
    "Macs that it has not read yet (quib-cli logsync now)";
inline constexpr std::string_view spoiltRefusal =
    "A file of this Mac's in the folder is spoilt: move it away (logsync status names it); what "
    "it held that this Mac no longer has then goes from your other Macs too";

// The last answer of the costly part of the status, with the state it was worked out from.
// Shared by reference between threads; holds one answer at a time.
class StatusCache final {
public:
    struct Kept {
        std::vector<std::string> read;  // the fingerprint
        std::optional<Reason> reason;

        friend bool operator==(const Kept&, const Kept&) = default;
    };

    StatusCache() = default;
    StatusCache(const StatusCache&) = delete;
    StatusCache& operator=(const StatusCache&) = delete;

    Locked<std::optional<Kept>> store{std::nullopt};
};

// Why this Mac must rejoin, or none. `key` is this Mac's key; none takes the key the log
// registered for the connection. With a cache, an unchanged chain, device table, snapshot
// head and set of waiting snapshots reuse the last answer instead of checking this Mac's
// history against each waiting snapshot again. Throws the database's errors.
std::optional<Reason> status(Database& db, const std::optional<std::string>& key, Instant now,
                             StatusCache* cache);
// The same in one read of `app`, for the key it holds ("memory" when none), without cache.
std::optional<Reason> status(AppDatabase& app, Instant now);

// The part of the status that the snapshots waiting in the inbox decide: overtaken when one
// ahead of this Mac's log leaves out some of `chain`'s own work, rivalLost when one that
// diverged from this database's `head` wins over it; none otherwise. `passed`, when given,
// is set when a waiting snapshot was found to fit this Mac's work, an answer that rests on
// the log itself. Throws the database's errors.
std::optional<Reason> movedOnWithout(Database& db, const MachineChain& chain,
                                     const std::optional<Compaction::Head>& head, Instant now,
                                     bool* passed);
// The same against this database's latest head.
std::optional<Reason> movedOnWithout(Database& db, const MachineChain& chain, Instant now);

// The key of `chain` whose forget makes this Mac a forgotten one: its newest key, or an
// earlier one whose actions past its forget the log holds as this Mac's own; none when no
// forget stands against this Mac. Throws the database's errors.
std::optional<std::string> forgottenKey(Database& db, const MachineChain& chain);
// The name of the Mac whose forget of `key` the log holds first (the start of its key when
// it has no name); none when the log no longer holds that forget (a fold took it into a
// snapshot) or one of `chain`'s keys, this Mac's, wrote it. Throws the database's errors.
std::optional<std::string> forgottenBy(Database& db, const std::string& key,
                                       const MachineChain& chain);

// The Mac that forgot this Mac (`key` its key, any spelling), as forgottenBy names it; none
// when this Mac is not forgotten or the log names no Mac that forgot it.
std::optional<std::string> forgottenOn(Database& db, std::string_view key);
// The same in one read of `app`, for the key it holds.
std::optional<std::string> forgottenOn(AppDatabase& app);

// The marks whose key, in canonical form, is one of `keys`; each under its key as stored.
std::map<std::string, PathState::Behind> behindOf(
    const std::map<std::string, PathState::Behind>& marks, const std::set<std::string>& keys);

// What the cached part of the status depends on besides the log itself.
std::vector<std::string> statusFingerprint(Database& db, const std::vector<std::string>& keys,
                                           const std::vector<std::string>& stated,
                                           const std::optional<Compaction::Head>& head,
                                           Instant now);

// The path state's unverified file ids that lie under a key this Mac stands for, whole, in
// the stored order.
std::vector<std::string> unverifiedFiles(Database& db, std::string_view key);
bool unverified(Database& db, std::string_view key);
// The refusal text of a rejoin while such files exist: spoilt when one of them has been
// unreadable too long, else not downloaded yet; none without them.
std::optional<std::string> unverifiedFailure(Database& db, std::string_view key, Instant now);
// The ids of the batches in `skipped` (a fetch of the folder) that lie under a key this Mac
// stands for and cannot be read whole: cut short, only a placeholder, or not what their
// name says. A pass that has looked at such a file since lists it as unverified; before
// that, only the folder tells.
std::vector<std::string> damagedOnFolder(Database& db, std::string_view key,
                                         const std::vector<Skipped>& skipped);
// Whether `fetched`, the whole folder, holds another Mac's work that this database has
// neither taken in, held, refused nor folded: what the status says of this Mac rests on its
// last pass, and only a pass that reads that work learns whether it forgets this Mac or moves
// on without it. Of the snapshot keys only the folder's newest counts (an older one was
// passed), and of a forgotten Mac only its numbers up to its forget (the later ones are
// refused on every pass). Throws the database's errors.
bool folderHoldsUnread(Database& db, std::string_view key, const Fetched& fetched);

}  // namespace Rejoin
}  // namespace quib
