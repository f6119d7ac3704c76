#pragma once
// Where the blocks of one strip of the agent band sit, without geometry along the axis: blocks
// that overlap in a chain form a cluster, each takes the first lane free at its start, and a
// cluster that needs more than three lanes is folded into one row with a count, unless the
// user has unfolded the strip, which then grows to show every lane.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentBandBlock;

struct AgentBandLayout {
    static constexpr std::int64_t visibleLanes = 3;
    static constexpr double stripHeight = 26;
    static constexpr double inset = 4;
    static constexpr double laneGap = 1;
    static constexpr double unfoldedLaneHeight = 6;
    // What lanes share of a strip of the least height.
    static constexpr double laneRoom = stripHeight - 2 * inset;

    struct Place {
        Uuid entryId{};
        std::int64_t lane = 0;
        // The lane rows of the block's cluster, the fold row counted.
        std::int64_t lanes = 1;
        double top = 0;  // from the strip's top edge
        double height = 0;

        friend bool operator==(const Place&, const Place&) = default;
    };

    // The blocks of one cluster that have no lane of their own, drawn as one row.
    struct Fold {
        Instant start{};  // the earliest start of the hidden blocks
        Instant end{};    // their latest end
        std::vector<Uuid> entryIds{};
        double top = 0;
        double height = 0;

        std::int64_t count() const { return static_cast<std::int64_t>(entryIds.size()); }
        // Folds are told apart by their start.
        const Instant& id() const { return start; }
        // "+2".
        std::string text() const { return "+" + std::to_string(count()); }

        friend bool operator==(const Fold&, const Fold&) = default;
    };

    std::vector<Place> places{};  // block order inside a cluster, clusters in time order
    std::vector<Fold> folds{};
    // The end of every cluster shown unfolded, where its fold-again button sits.
    std::vector<Instant> unfoldedEnds{};
    double height = stripHeight;

    bool isFolded() const { return !folds.empty(); }
    bool isUnfolded() const { return !unfoldedEnds.empty(); }

    // `unfolded`: every lane of a crowded cluster is shown instead of a fold.
    static AgentBandLayout build(const std::vector<AgentBandBlock>& blocks, bool unfolded);
    // The first place of the entry; none for a block hidden in a fold.
    const Place* place(const Uuid& entryId) const;

    friend bool operator==(const AgentBandLayout&, const AgentBandLayout&) = default;

private:
    static void placeCluster(std::vector<const AgentBandBlock*>& cluster, bool unfolded,
                             AgentBandLayout& layout, Instant clusterEnd,
                             std::vector<Instant>& laneEnds, std::vector<std::int64_t>& lanes);
};

}  // namespace quib
