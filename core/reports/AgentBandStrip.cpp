#include "reports/AgentBandStrip.hpp"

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

}  // namespace quib
