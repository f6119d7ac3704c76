#pragma once
// What the pass may do at once with one file of this Mac's own on the path that cannot be
// read: a file no Mac could have placed as a batch goes aside, and so does a batch cut short
// that this database placed itself, whose actions its log holds exactly as placed. A claim
// that no longer reads is damage whatever this database recorded: with no batch at its seq
// it goes aside and the log sends its seqs as usual; otherwise what the claim held is a
// batch there, and the pass mends it once the log proves that batch's bytes.
// Anything else may be a batch a later copy of this database placed, cut short or still
// arriving; only such a file can show a database put back to an older copy that it is
// behind, so it waits.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"

namespace quib::PathSync {

struct OwnDamage {
    enum class Kind {
        waits,         // left as it is: it may be what a later copy of this database placed
        notABatch,     // never a batch: aside at once, its range sent from the log as usual
        placedHere,    // placed by this database: aside at once and sent again from the log
        claimAlone,    // a claim with no batch at its seq: aside, its seqs sent as usual
        claimOfBatch,  // a claim of a batch at its seq, which the log must prove
    };
    Kind kind = Kind::waits;
    // For a claim placed here: the id of the batch it stands for, which is listed and reads.
    std::optional<std::string> batch;
    // For `claimOfBatch`: the ids of the batches listed at the claim's seq, one of which it
    // stood for, in id order.
    std::vector<std::string> batches;

    friend bool operator==(const OwnDamage&, const OwnDamage&) = default;
};

// `file` is an unverified own item under a current key. `mayBeABatch` says whether its
// bytes could begin a batch (asked only of a batch that cannot be read); `placed` holds
// the stamps this database keeps of the own files it placed or found agreeing with its
// log; `unreadable` the ids of own items that cannot be read now; `listed` the ids of
// every own batch the path lists.
OwnDamage judgeOwnDamage(const Skipped& file, bool mayBeABatch,
                         const std::map<std::string, PathState::Stamp>& placed,
                         const std::set<std::string>& unreadable,
                         const std::set<std::string>& listed);

// Whether judging `file` needs its bytes looked at: a batch, by its name, that cannot be
// read.
bool needsALook(const Skipped& file);

}  // namespace quib::PathSync
