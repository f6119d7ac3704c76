/*
 * Turns a set of overlapping blocks into lanes with tops and heights for one strip. A sweep over
 * the blocks in start order gathers chains of overlap into clusters, and each finished cluster is
 * placed on its own, adding its places, its fold or its unfolded end to the shared layout. The
 * strip's height is the largest that any cluster needs, and never less than the base height.
 */
#include "reports/AgentBandLayout.hpp"

#include <algorithm>

#include "reports/AgentBand.hpp"

namespace quib {

namespace {

// Start, then end, then the id: the bytes of an id order as its upper-case text does.
bool layoutBlockBefore(const AgentBandBlock* a, const AgentBandBlock* b) {
    // The id breaks ties, so blocks with equal times get the same lanes whatever order they arrive
    // in.
    if (a->start != b->start) return a->start < b->start;
    if (a->end != b->end) return a->end < b->end;
    return a->entryId < b->entryId;
}

}  // namespace

// Works on pointers into the caller's blocks and keeps only ids and numbers in the result. The
// cluster, laneEnds and lanes vectors are reused from cluster to cluster to save allocations.
AgentBandLayout AgentBandLayout::build(const std::vector<AgentBandBlock>& blocks, bool unfolded) {
    AgentBandLayout layout;
    if (blocks.empty()) return layout;
    std::vector<const AgentBandBlock*> sorted;
    sorted.reserve(blocks.size());
    for (const AgentBandBlock& block : blocks) sorted.push_back(&block);
    if (!std::is_sorted(sorted.begin(), sorted.end(), layoutBlockBefore))
        std::sort(sorted.begin(), sorted.end(), layoutBlockBefore);
    layout.places.reserve(blocks.size());

    std::vector<const AgentBandBlock*> cluster;
    std::vector<Instant> laneEnds;
    std::vector<std::int64_t> lanes;
    Instant clusterEnd = Instant::min();
    for (const AgentBandBlock* block : sorted) {
        // A block that starts exactly at the cluster's end opens a new one: 9:00–10:00 and
        // 9:30–11:00 belong together, 11:00–12:00 does not. The call must come before clusterEnd
        // is raised, since it reports the end of the finished cluster.
        if (block->start >= clusterEnd) {
            placeCluster(cluster, unfolded, layout, clusterEnd, laneEnds, lanes);
        }
        cluster.push_back(block);
        clusterEnd = std::max(clusterEnd, block->end);
    }
    // The last cluster is still open when the loop ends.
    placeCluster(cluster, unfolded, layout, clusterEnd, laneEnds, lanes);
    return layout;
}

void AgentBandLayout::placeCluster(std::vector<const AgentBandBlock*>& cluster, bool unfolded,
                                   AgentBandLayout& layout, Instant clusterEnd,
                                   std::vector<Instant>& laneEnds,
                                   std::vector<std::int64_t>& lanes) {
    if (cluster.empty()) return;
    // First fit: the lowest lane that has ended by the block's start.
    laneEnds.clear();
    lanes.clear();
    for (const AgentBandBlock* block : cluster) {
        // The strict comparison lets a block take a lane whose last block ends at the very moment
        // it starts.
        std::size_t lane = 0;
        while (lane < laneEnds.size() && laneEnds[lane] > block->start) ++lane;
        if (lane == laneEnds.size()) {
            laneEnds.push_back(block->end);
        } else {
            laneEnds[lane] = block->end;
        }
        lanes.push_back(static_cast<std::int64_t>(lane));
    }
    const auto count = static_cast<std::int64_t>(laneEnds.size());
    const bool crowded = count > visibleLanes;
    const bool isUnfolded = unfolded && crowded;
    const bool isFolded = !unfolded && crowded;

    std::int64_t rows = 0;
    double laneHeight = 0;
    if (isUnfolded) {
        rows = count;
        laneHeight = unfoldedLaneHeight;
    } else {
        // Four or more lanes share the room as four rows, the last being the fold. The room is 18,
        // so one row is 18 high, two are 8.5 each and four are (18 - 3) / 4 = 3.75 each.
        rows = std::min(count, visibleLanes + 1);
        laneHeight =
            (laneRoom - static_cast<double>(rows - 1) * laneGap) / static_cast<double>(rows);
    }
    const double pitch = laneHeight + laneGap;
    // Up to four shared rows always come to 26: 3 * 4.75 + 4 + 3.75 + 4. Five unfolded lanes need
    // 4 * 7 + 4 + 6 + 4 = 42 and make the whole strip grow.
    const double need = (static_cast<double>(rows - 1) * pitch + inset) + laneHeight + inset;
    layout.height = std::max(layout.height, need);

    Fold fold;
    bool hides = false;
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        const AgentBandBlock& block = *cluster[i];
        const std::int64_t lane = lanes[i];
        // Blocks in the fourth lane and beyond get no place, only an id in the fold, so the count
        // is of blocks and not of lanes.
        if (isFolded && lane >= visibleLanes) {
            if (!hides) {
                fold.start = block.start;
                fold.end = block.end;
                hides = true;
            } else {
                fold.start = std::min(fold.start, block.start);
                fold.end = std::max(fold.end, block.end);
            }
            fold.entryIds.push_back(block.entryId);
            continue;
        }
        layout.places.push_back(Place{block.entryId, lane, rows,
                                      static_cast<double>(lane) * pitch + inset, laneHeight});
    }
    if (isFolded) {
        fold.top = static_cast<double>(visibleLanes) * pitch + inset;
        fold.height = laneHeight;
        layout.folds.push_back(std::move(fold));
    }
    if (isUnfolded) layout.unfoldedEnds.push_back(clusterEnd);
    // Leaves the vector empty for the next cluster, which build starts filling right after this
    // call.
    cluster.clear();
}

const AgentBandLayout::Place* AgentBandLayout::place(const Uuid& entryId) const {
    for (const Place& place : places) {
        if (place.entryId == entryId) return &place;
    }
    return nullptr;
}

}  // namespace quib
