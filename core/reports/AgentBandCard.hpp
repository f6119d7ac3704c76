#pragma once
// The small card the reports window shows for a block of the agent band, a fold of
// sessions, a live copy or a plain timeline block: a few lines of text and values, no layout.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/AgentAmounts.hpp"
#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib {

struct AgentBandCard {
    static constexpr std::string_view runningNote =
        "Still running. Drag it onto a to-do to carry it on as your own timer.";

    std::string title{};
    std::optional<std::string> subtitle{};
    std::optional<std::string> rangeText{};
    std::optional<std::string> durationText{};
    std::optional<AgentAmounts> amounts{};
    std::optional<std::string> colorHex{};
    std::vector<std::string> notes{};

    // The short time of day of the instant with no date, in the calendar's zone and the
    // locale, every no-break space made a plain one so that cards read alike in any locale.
    static std::string clockText(Instant instant, const Calendar& calendar,
                                 std::string_view locale);

    friend bool operator==(const AgentBandCard&, const AgentBandCard&) = default;
};

}  // namespace quib
