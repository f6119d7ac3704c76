#pragma once
// What a report's day timeline shows, without geometry: the day, the axis span, the to-do
// lanes and their blocks and live copies. Two snapshots compared tell the view how to move
// from one drawing to the next (`TimelineMotion`).
#include <optional>
#include <vector>

#include "model/DayKey.hpp"
#include "model/InstantRange.hpp"
#include "reports/TimelineLane.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct Report;
struct ReportTimelineAxis;

struct TimelineLayout {
    struct Block {
        Uuid entryId{};
        Instant start{};
        std::optional<Instant> end{};  // none while the segment runs
        friend bool operator==(const Block&, const Block&) = default;
    };

    DayKey day = DayKey::unchecked("");
    InstantRange hours{};  // both ends included; never reversed
    std::vector<TimelineLaneID> lanes{};
    std::vector<Block> blocks{};  // lane by lane, each lane's segments in order
    std::vector<Uuid> live{};     // lane by lane, each lane's live copies in order

    TimelineLayout() = default;
    // Without an axis the report's own is built.
    explicit TimelineLayout(const Report& report, const ReportTimelineAxis* axis = nullptr);

    friend bool operator==(const TimelineLayout&, const TimelineLayout&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::TimelineLayout::Block> {
    std::size_t operator()(const quib::TimelineLayout::Block& block) const noexcept;
};

template <>
struct std::hash<quib::TimelineLayout> {
    std::size_t operator()(const quib::TimelineLayout& layout) const noexcept;
};
