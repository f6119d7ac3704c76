#pragma once
// The card of a live copy: the preview of the copy a running agent entry will leave.
#include <string>
#include <string_view>

#include "reports/AgentBandCard.hpp"

namespace quib {

struct LiveCopyCard {
    static constexpr std::string_view title = "Live copy";

    std::string place{};
    std::string rangeText{};  // always ends in "–now"
    std::string sourceText{};
    std::string note{};

    // The same lines in the agent band's card.
    AgentBandCard bandCard() const;
    // One line for speech: the place, the range and the source, without the title.
    std::string spokenText() const;

    friend bool operator==(const LiveCopyCard&, const LiveCopyCard&) = default;
};

}  // namespace quib
