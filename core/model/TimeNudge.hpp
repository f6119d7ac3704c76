#pragma once
// Moving an entry's start or end by a step or to a chosen time without crossing its
// neighbours, the present moment or the shortest span an edit leaves. Pure: the caller
// passes now and the neighbours' bounds.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/Instant.hpp"

namespace quib {

struct TimeNudge {
    // The offered steps, in minutes.
    static constexpr std::array<int, 6> steps{-15, -5, -1, 1, 5, 15};
    // The shortest span an edit leaves between start and end, in seconds.
    static constexpr double shortestSpan = 60;

    // A bound stops a time that would cross it; a time already beyond a bound moves freely
    // on that side.
    static Instant nudge(Instant time, double by, std::optional<Instant> notBefore,
                         std::optional<Instant> notAfter);
    static Instant move(Instant time, Instant to, std::optional<Instant> notBefore,
                        std::optional<Instant> notAfter);
    static Instant nudgeStart(Instant start, double by, std::optional<Instant> previousEnd,
                              std::optional<Instant> end, Instant now);
    static Instant moveStart(Instant start, Instant to, std::optional<Instant> previousEnd,
                             std::optional<Instant> end, Instant now);
    static Instant nudgeEnd(Instant end, double by, Instant start, std::optional<Instant> nextStart,
                            Instant now);
    static Instant moveEnd(Instant end, Instant to, Instant start, std::optional<Instant> nextStart,
                           Instant now);
    // "−15m", "+1h", "+90m", "+0m" (with the minus sign U+2212).
    static std::string label(int minutes);
    // The earliest present time not before `from`; none when none is left.
    static std::optional<Instant> earliestBound(const std::vector<std::optional<Instant>>& times,
                                                Instant from);
};

}  // namespace quib
