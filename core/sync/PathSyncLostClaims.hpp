#pragma once
// This Mac's own batches that stand on the path without the claim that put them on its
// chain: a file-sync client, or a person, deleted the claim and left the batch. No reader
// follows the chain past such a batch, so every Mac, and every Mac that joins later, would
// stop there for good. The owner gives the claim back where its log writes those very bytes;
// where the batch tells the log's actions in other bytes it goes aside, and the log sends
// that range again.
#include <set>
#include <string>
#include <vector>

#include "sync/PathSyncSetAside.hpp"

namespace quib::PathSync {

struct Pass;

struct LostClaims {
    // The batches to send as the log writes them: sending one that stands places its claim
    // and leaves the batch as it is.
    std::vector<Resend> placed;
    std::set<std::string> setAside;  // of those, the ids whose file went aside first

    friend bool operator==(const LostClaims&, const LostClaims&) = default;
};

// Looks at the own listing's batches off the chain under a key of this Mac's chain: a batch
// this Mac wrote, at whose first seq no claim of any kind stands, and whose seqs no claimed
// batch holds. Under a key this Mac left by a rejoin, such a batch gets its claim back for
// its own bytes where they read back to them. Under a current key that is not behind there,
// it rebuilds each such batch's range from the log in one read;
// one that tells other actions than the log, or ones it lacks, marks the key behind in
// `pass.behind` from the first of them. Otherwise it reads the batch's bytes once and moves
// the batch aside on the path where they are not the log's. The sending is the caller's.
// Throws the path's and the database's errors.
LostClaims findLostClaims(Pass& pass);

// Whether this Mac can vouch for its own batch `name` (file id `id`, under canonical `key`)
// whose start the held snapshot folded, so that the log can no longer write it: the held
// snapshot folded that very batch, or this database placed it and the listing's stamp shows
// it standing as placed. Its bytes are the caller's to compare.
bool vouchesForFoldedBatch(const Pass& pass, const std::string& key, const std::string& id,
                           const std::string& name);

}  // namespace quib::PathSync
