#pragma once
// The sync pass's bookkeeping of this Mac's own files on the path: file ids, the behind map
// (from which seq this Mac lacks actions it once sent), the confirmed reach of its current
// keys, whether incoming snapshots are whole, the receipt totals and a batch's byte budget.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncReceipt.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"
#include "support/Instant.hpp"
#include "sync/OwnListing.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathSyncOutcome.hpp"

namespace quib {

class AppDatabase;

namespace PathSync {

using BehindMap = std::map<std::string, PathState::Behind>;

// The canonical key of a file id ("KEY/name"): the text before the first "/", the whole id
// when it has none.
std::string keyOfId(std::string_view id);
// The text after the first "/"; empty when there is none.
std::string nameOfId(std::string_view id);

// The entries under one of the current keys, in their order.
std::vector<Skipped> currentKeyFiles(const std::vector<Skipped>& files, const Keys& keys);
// The canonical key of every entry that has one, in order, repeats kept.
std::vector<std::string> keysOfFiles(const std::vector<Skipped>& files);

// `base` and every entry of `more` whose id is not yet among them, sorted by id.
std::vector<Skipped> mergeSkipped(std::vector<Skipped> base, const std::vector<Skipped>& more);

// Adds one receive's totals to the pass's outcome; `waiting` is what the inbox holds now.
void addReceipt(const ActionSync::Receipt& receipt, Outcome& outcome);

// The one way a key becomes behind: keeps the lower `from`; a new entry has `path` 0.
void markBehind(BehindMap& behind, const std::string& key, std::int64_t from);

// Marks behind every current key whose batchless claim, listed on the path now, names a
// seq the log lacks, and carries over the lost ranges known at the start of the pass, but
// not a mark that only own files which could not be read whole made (markOfUnreadableFiles
// over the stored `unverified` map). A file that cannot be read whole, or is not what its
// name says, never marks a key behind. Counts through one read of `app` per claim; throws
// its errors, keeping the marks made before.
void behindFromOwnFiles(BehindMap& behind, const BehindMap& start,
                        const std::map<std::string, Instant>& unverified, const OwnListing& own,
                        const Keys& keys, AppDatabase& app);

// Whether the behind `mark` of `key` is one that own files unverified at the last pass
// (`unverified`, the stored map) made as they were taken before: a mark from the first seq
// of the lowest of them up to no further than the last of the highest. Such files could
// not be read whole, so the mark never told what this Mac sent.
bool markOfUnreadableFiles(const PathState::Behind& mark, std::string_view key,
                           const std::map<std::string, Instant>& unverified);

// Per current key (upper-cased) that is behind or has unverified files: how far its files
// on the path are known to be in order, from the held snapshot's cover through gapless
// confirmed batches, and never past the seq before the behind mark.
std::map<std::string, std::int64_t> confirmedReach(const Keys& keys,
                                                   const std::set<std::string>& ownChecked,
                                                   const BehindMap& behind,
                                                   const std::set<std::string>& unverifiedKeys);
// The same over the stamps kept by file id, whose ids it reads in place.
std::map<std::string, std::int64_t> confirmedReach(
    const Keys& keys, const std::map<std::string, PathState::Stamp>& ownChecked,
    const BehindMap& behind, const std::set<std::string>& unverifiedKeys);

// The key and seq of a refused action's id ("key:seq"); none when the seq does not read.
std::optional<std::pair<std::string, std::int64_t>> refusalKeyAndSeq(std::string_view id);

// Marks behind, from its seq, each of this Mac's current keys that a clash refused.
void markRefusedOwn(BehindMap& behind, const std::vector<ActionSync::Refusal>& refused,
                    const Keys& keys);

// The bytes one batch may take: the batch limit, less the encoded size of a snapshot's
// first wire (seq 1) on a path that stores whole records. Throws when that wire cannot be
// encoded.
std::int64_t batchBudget(std::string_view key, const std::vector<ActionSync::Wire>& wires,
                         bool whole);

}  // namespace PathSync
}  // namespace quib
