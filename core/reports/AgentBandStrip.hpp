#pragma once
// One horizontal strip of an agent band: the band's bar with all its blocks, or one row's
// blocks, laid out in lanes and placed below the strips above it.
#include <optional>
#include <vector>

#include "reports/AgentBand.hpp"
#include "reports/AgentBandHit.hpp"
#include "reports/AgentBandLayout.hpp"

namespace quib {

struct ReportTimelineAxis;

struct AgentBandStrip {
    // The side of the fold-again button, and the height of a fold's count badge.
    static constexpr double foldButton = 12;
    static constexpr double foldBadgeWidth = 22;

    std::optional<AgentBandRow> row{};  // none for the band's bar
    std::vector<AgentBandBlock> blocks{};
    AgentBandLayout layout{};
    double top = 0;  // from the top of the band

    std::optional<AgentBandRowID> id() const {
        if (!row) return std::nullopt;
        return row->id;
    }
    bool isBar() const { return !row.has_value(); }
    double height() const { return layout.height; }

    // What lies under x and y (strip coordinates) on the axis drawn `width` points wide:
    // fold-again buttons first, then fold badges, then the nearest block, then fold rows.
    AgentBandHit hit(double x, double y, const ReportTimelineAxis& axis, double width) const;

    friend bool operator==(const AgentBandStrip&, const AgentBandStrip&) = default;
};

}  // namespace quib
