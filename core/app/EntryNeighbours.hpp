#pragma once
// What lies around an entry being edited: the end before it, the start after it, and the end
// it may be pulled back to.
#include <optional>

#include "support/Instant.hpp"

namespace quib {

struct EntryNeighbours {
    std::optional<Instant> previousEnd{};
    std::optional<Instant> nextStart{};
    std::optional<Instant> snapEnd{};

    EntryNeighbours() = default;
    // A missing snap end takes the previous end.
    EntryNeighbours(std::optional<Instant> previous, std::optional<Instant> next,
                    std::optional<Instant> snap = std::nullopt)
        : previousEnd(previous), nextStart(next), snapEnd(snap ? snap : previous) {}

    // The snap end offered for `end`: only ever a pull back, by at least a second.
    std::optional<Instant> chipTime(std::optional<Instant> end) const {
        if (!snapEnd) return std::nullopt;
        if (!end) return snapEnd;
        if (*end - *snapEnd >= Milliseconds{1000}) return snapEnd;
        return std::nullopt;
    }

    friend bool operator==(const EntryNeighbours&, const EntryNeighbours&) = default;
};

}  // namespace quib
