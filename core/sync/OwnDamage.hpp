#pragma once
// What the pass may do at once with one file of this Mac's own on the path that cannot be
// read: a file no Mac could have placed as a batch goes aside, and so does a batch cut short
// that this database placed itself, whose actions its log holds exactly as placed, or an
// emptied claim of a batch placed here that still reads whole and agrees with its log.
// Anything else may be a batch a later copy of this database placed, cut short or still
// arriving; only such a file can show a database put back to an older copy that it is
// behind, so it waits.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "actionlog/PathState.hpp"
#include "actionlog/Skipped.hpp"

namespace quib::PathSync {

struct OwnDamage {
    enum class Kind {
        waits,       // left as it is: it may be what a later copy of this database placed
        notABatch,   // never a batch: aside at once, its range sent from the log as usual
        placedHere,  // placed by this database: aside at once and sent again from the log
    };
    Kind kind = Kind::waits;
    // For a claim placed here: the id of the batch it stands for, which is listed and reads.
    std::optional<std::string> batch;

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
