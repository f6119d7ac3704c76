#pragma once
// What a pointer over a strip of the agent band is on: a block, a fold, the fold-again
// button of an unfolded cluster, or nothing.
#include <optional>
#include <utility>

#include "reports/AgentBandLayout.hpp"
#include "support/Uuid.hpp"

namespace quib {

class AgentBandHit {
public:
    enum class Case { block, fold, unfolded, nothing };

    static AgentBandHit block(const Uuid& entryId) {
        AgentBandHit hit(Case::block);
        hit.entryId_ = entryId;
        return hit;
    }
    static AgentBandHit fold(AgentBandLayout::Fold fold) {
        AgentBandHit hit(Case::fold);
        hit.fold_ = std::move(fold);
        return hit;
    }
    static AgentBandHit unfolded() { return AgentBandHit(Case::unfolded); }
    static AgentBandHit nothing() { return AgentBandHit(Case::nothing); }

    Case kind() const { return case_; }
    // The block's entry; none for the other cases.
    const std::optional<Uuid>& entryId() const { return entryId_; }
    // The fold under the pointer; none for the other cases.
    const std::optional<AgentBandLayout::Fold>& foldHit() const { return fold_; }

    friend bool operator==(const AgentBandHit&, const AgentBandHit&) = default;

private:
    explicit AgentBandHit(Case kind) : case_(kind) {}

    Case case_;
    std::optional<Uuid> entryId_;
    std::optional<AgentBandLayout::Fold> fold_;
};

}  // namespace quib
