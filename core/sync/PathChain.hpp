#pragma once
// What a path's claims say about each machine's chain, and whether a snapshot head agrees.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "actionlog/CompactionHead.hpp"

namespace quib {

// A fetch hands the chain of a kept listing on to its caller at every pass: the sets are
// shared between copies and copied only when one copy is edited (the edit* members), so
// handing it on and reading it cost nothing however long the chain.
class PathChain {
public:
    // File ids of listed batches a claim names.
    const std::set<std::string>& batches() const { return data_->batches; }
    std::set<std::string>& editBatches() { return own().batches; }
    // File ids of every listed batch.
    const std::set<std::string>& listed() const { return data_->listed; }
    std::set<std::string>& editListed() { return own().listed; }
    // Claim id → the batch name it reserves.
    const std::map<std::string, std::string>& claims() const { return data_->claims; }
    std::map<std::string, std::string>& editClaims() { return own().claims; }

    // "<canonical key>/<the name's first 19 characters>", none unless those are ASCII
    // digits.
    static std::optional<std::string> claimId(std::string_view key, std::string_view name);

    // True when a batch the head folded is reserved by a claim for another batch, or is
    // listed but off the chain. A folded batch no longer listed contradicts nothing, nor
    // one claimed under another Mac's name for the same range of a machine neither is, nor
    // the machine's own batch claimed by another Mac's copy of its numbers, nor one off the
    // chain only for a gap below it (below).
    bool contradicts(const Compaction::Head& head) const;

    friend bool operator==(const PathChain& a, const PathChain& b) {
        return a.data_ == b.data_ ||
               (a.batches() == b.batches() && a.listed() == b.listed() && a.claims() == b.claims());
    }

private:
    // A batch the head folded can lie off the chain with nothing telling another story of
    // its seqs. A prune takes the claims and batches the head folded away, and a sync client
    // may bring the one before the other: the batch is left listed, the head covers it, and
    // no claim is at its seq. Or its claim still names it while the chain stops below it, at
    // a claim another Mac's pass has yet to mend. Either way no claim below reaches into it.
    // Or its claim was lost and a Mac that forgot the machine claimed a copy of its numbers
    // right past where the head covers it: the copy goes on from the head.
    bool offOnlyForAGap(const Compaction::Head& head, const std::string& canonical,
                        std::string_view name) const;

    struct Data {
        std::set<std::string> batches;
        std::set<std::string> listed;
        std::map<std::string, std::string> claims;
    };
    // This copy's own sets, copied first when another copy shares them.
    Data& own() {
        if (data_.use_count() > 1) data_ = std::make_shared<Data>(*data_);
        return *data_;
    }

    std::shared_ptr<Data> data_ = std::make_shared<Data>();
};

}  // namespace quib
