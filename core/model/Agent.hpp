#pragma once
// The coding agents whose sessions are recorded as time, fixed in the program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct Agent {
    std::string id{};  // the stored identity, lower case
    std::string name{};
    std::string colorHex{};
    std::string lightColorHex{};  // a darker shade of the same hue, for light backgrounds
    std::string product{};

    static const Agent& claude();
    // Every known agent, in catalogue order.
    static const std::vector<Agent>& all();
    // The agent whose id the text names: white space and line breaks trimmed,
    // lower-cased, then matched exactly against the ids.
    static std::optional<Agent> named(std::string_view text);

    friend bool operator==(const Agent&, const Agent&) = default;
};

}  // namespace quib
