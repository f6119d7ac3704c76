#pragma once
// What one drag of agent time in the reports window carries: the agent time a copy takes,
// where it comes from, its label, and the stretches it shows while dragged; and the three
// drags a band gives: of a block, of a marked stretch, of a row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/AgentCopySource.hpp"
#include "app/AgentMark.hpp"
#include "model/InstantRange.hpp"
#include "reports/AgentBand.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentCopyDrag {
    AgentCopySource source = AgentCopySource::entry(Uuid());
    Uuid companyId{};  // the agent's company
    std::string agentName{};
    Uuid agentProjectId{};  // the agent's project of the repository
    std::string repositoryName{};
    std::string colorHex{};
    std::optional<std::string> title{};
    std::vector<InstantRange> spans{};
    bool isPart = false;     // made from a mark
    bool isRunning = false;  // the agent still records

    // Spans are summed as they are: time two of them share counts twice.
    double seconds() const;
    std::int64_t entryCount() const { return static_cast<std::int64_t>(spans.size()); }
    const std::string& name() const { return title ? *title : repositoryName; }
    // "1h 05m"; with two spans or more "30m · 3 entries".
    std::string amountText() const;

    friend bool operator==(const AgentCopyDrag&, const AgentCopyDrag&) = default;
};

// The band's drag of the block of that entry: a finished one with its entry's whole span, a
// running one from its entry's start to the block's end. None without such a block, for a
// finished block without a span, or for a running one of no length.
std::optional<AgentCopyDrag> drag(const AgentBand& band, const Uuid& entryId);
// The marked stretch inside its finished block's visible range.
std::optional<AgentCopyDrag> drag(const AgentBand& band, const AgentMark& mark);
// The row's finished entries, each whole; `within` travels unchanged in the source.
std::optional<AgentCopyDrag> drag(const AgentBand& band, const AgentBandRowID& row,
                                  const InstantRange& within);

}  // namespace quib
