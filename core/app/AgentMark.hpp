#pragma once
// A marked stretch of one finished agent entry, the part a copy onto the user's own work
// takes. The reports window keeps at most one.
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct AgentBandBlock;

struct AgentMark {
    // Marks snap to whole minutes and are never shorter than two.
    static constexpr double step = 60;
    static constexpr double minimum = 120;

    Uuid entryId{};
    InstantRange range{};

    double seconds() const;

    // (Named apart from the field.) The mark a pointer sweep between two moments (in either order)
    // makes on a block: both ends snapped to the minute and clamped into the block's visible range;
    // none on a running block or when what is left is shorter than `minimum`. No database, no
    // state: cheap enough for every pointer move.
    static std::optional<InstantRange> markedRange(Instant from, Instant to,
                                                   const AgentBandBlock& block);
    // "10:00–10:03 · 3m".
    std::string caption(const Calendar& calendar, std::string_view locale) const;

    // The locale's short time of both ends joined by an en dash, with every narrow and plain
    // no-break space made an ordinary one.
    static std::string rangeText(const InstantRange& range, const Calendar& calendar,
                                 std::string_view locale);
    // One end written so.
    static std::string shortTime(Instant instant, const Calendar& calendar,
                                 std::string_view locale);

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
