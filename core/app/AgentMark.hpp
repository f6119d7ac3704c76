#pragma once
// A marked stretch of one finished agent entry, the part a copy onto the user's own work
// takes. The reports window keeps at most one.
#include "model/InstantRange.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentMark {
    Uuid entryId{};
    InstantRange range{};

    friend bool operator==(const AgentMark&, const AgentMark&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::AgentMark> {
    std::size_t operator()(const quib::AgentMark& mark) const noexcept {
        std::size_t h = std::hash<quib::Uuid>{}(mark.entryId);
        h = h * 31 + static_cast<std::size_t>(mark.range.lower.time_since_epoch().count());
        return h * 31 + static_cast<std::size_t>(mark.range.upper.time_since_epoch().count());
    }
};
