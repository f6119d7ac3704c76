#pragma once
// Zones worded for people (a city, "Paris time", "UTC+2") and two questions
// about pairs of zones: whether they keep the same clock, and whether a
// recorded zone shows another clock than a given one at an instant.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "support/Instant.hpp"

namespace quib {

class ZoneText {
public:
    // Identifiers that all read as "UTC".
    static constexpr std::array<std::string_view, 10> utcAliases{
        "UTC",           "GMT",      "Etc/UTC", "Etc/GMT", "Etc/UCT",
        "Etc/Universal", "Etc/Zulu", "Zulu",    "UCT",     "Universal"};
    static bool isUtcAlias(std::string_view name);

    // "Buenos Aires" for America/Argentina/Buenos_Aires; "UTC" for a UTC alias.
    static std::string city(std::string_view name);
    // "UTC" for a UTC alias or a name whose city is UTC; else the name.
    static std::string name(std::string_view name);
    // "UTC" likewise; else the city followed by " time".
    static std::string label(std::string_view name);
    // "UTC", "UTC+2", "UTC\u22125", "UTC+5:30" (with the minus sign U+2212).
    // A zone ICU does not know reads as UTC.
    static std::string offset(std::string_view zoneId, Instant at);

    // Whether the two zones show the same clock at the instant and at 52
    // weekly samples after it (about a year).
    static bool sameClock(const std::optional<std::string>& a, const std::optional<std::string>& b,
                          Instant at);
    // Whether a real recorded zone's offset at the instant differs from the zone's.
    static bool differs(const std::optional<std::string>& recorded, std::string_view zoneId,
                        Instant at);
};

}  // namespace quib
