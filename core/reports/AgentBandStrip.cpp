#include "reports/AgentBandStrip.hpp"

#include <cmath>

#include "reports/ReportTimelineAxis.hpp"

namespace quib {

std::vector<AgentBandStrip> AgentBand::strips(bool open,
                                              const std::set<AgentBandRowID>& unfolded) const {
    std::vector<AgentBandStrip> result;
    result.reserve(open ? rows.size() + 1 : 1);
    // The bar never unfolds: opening the band is how its sessions get room.
    result.push_back(
        AgentBandStrip{std::nullopt, blocks, AgentBandLayout::build(blocks, false), 0});
    if (!open) return result;
    for (const AgentBandRow& row : rows) {
        const AgentBandStrip& above = result.back();
        const double top = above.top + above.layout.height + stripGap;
        AgentBandLayout layout = AgentBandLayout::build(row.blocks, unfolded.count(row.id) > 0);
        result.push_back(AgentBandStrip{row, row.blocks, std::move(layout), top});
    }
    return result;
}

const AgentBandStrip* AgentBand::strip(double y, const std::vector<AgentBandStrip>& strips) {
    for (auto it = strips.rbegin(); it != strips.rend(); ++it) {
        if (it->top <= y) return &*it;
    }
    return nullptr;
}

double AgentBand::height(const std::vector<AgentBandStrip>& strips) {
    if (strips.empty()) return 0;
    return strips.back().top + strips.back().layout.height;
}

AgentBandHit AgentBandStrip::hit(double x, double y, const ReportTimelineAxis& axis,
                                 double width) const {
    using Layout = AgentBandLayout;
    for (const Instant end : layout.unfoldedEnds) {
        const double left = axis.position(end, width) + Layout::inset;
        if (left <= x && x <= left + foldButton && Layout::inset <= y &&
            y <= Layout::inset + foldButton)
            return AgentBandHit::unfolded();
    }
    // The badge sits on the right end of its fold row and reaches up into the lanes above:
    // it wins over a block under it.
    for (const Layout::Fold& fold : layout.folds) {
        const auto [fx, fw] = axis.span(fold.start, fold.end, width);
        const double right = fx + fw;
        const double bottom = fold.top + fold.height;
        if (right - foldBadgeWidth <= x && x <= right && bottom - foldButton <= y && y <= bottom)
            return AgentBandHit::fold(fold);
    }
    const Uuid* best = nullptr;
    bool bestInside = false;
    double bestDistance = 0;
    // Places come in block order, as the strip's blocks mostly do: each search starts after
    // the block found last and wraps around, so a whole strip costs one pass. A band holds
    // one block per entry, so the block found is the first with its id.
    std::size_t next = 0;
    const auto findBlock = [&](const Uuid& entryId) -> const AgentBandBlock* {
        for (std::size_t step = 0; step < blocks.size(); ++step) {
            const std::size_t at = (next + step) % blocks.size();
            if (blocks[at].entryId == entryId) {
                next = at + 1;
                return &blocks[at];
            }
        }
        return nullptr;
    };
    for (const Layout::Place& place : layout.places) {
        if (!(place.top - 0.5 <= y && y <= place.top + place.height + 0.5)) continue;
        const AgentBandBlock* block = findBlock(place.entryId);
        if (!block) continue;
        const auto [bx, bw] = axis.span(block->start, block->end, width);
        const double distance = std::fabs(x - (bx + bw / 2));
        // Narrow blocks stay 16 points wide to the pointer.
        const double reach = bw <= 16 ? 8 : bw / 2;
        if (!(distance <= reach)) continue;
        const bool inside = bx <= x && x <= bx + bw;
        if (!best || (inside && !bestInside) || (inside == bestInside && distance < bestDistance)) {
            best = &place.entryId;
            bestInside = inside;
            bestDistance = distance;
        }
    }
    if (best) return AgentBandHit::block(*best);
    for (const Layout::Fold& fold : layout.folds) {
        const auto [fx, fw] = axis.span(fold.start, fold.end, width);
        if (fold.top - 0.5 <= y && y <= fold.top + fold.height + 0.5 && fx <= x && x <= fx + fw)
            return AgentBandHit::fold(fold);
    }
    return AgentBandHit::nothing();
}

}  // namespace quib
