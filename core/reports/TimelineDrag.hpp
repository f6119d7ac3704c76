#pragma once
// One drag of a block on a report's day timeline: its start edge, its end edge or the whole
// block. Pointer movement is carried in seconds, finer as the pointer strays from the line;
// the times move in whole minutes on the minute grid and are held by the lane's neighbours,
// the axis, the present and a shortest length of one minute. A plain value: the reports
// window model owns the drag in progress.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct TimelineDrag {
    enum class Part { start, end, whole };
    // "start", "end", "whole"; any other text gives none.
    static std::string_view rawValue(Part part);
    static std::optional<Part> partNamed(std::string_view raw);

    // The texts beside a block while it is dragged.
    struct Readout {
        std::string start;
        std::string end;  // "now" while the entry runs
        std::string length;
        std::optional<std::string> speed{};  // "½×", "¼×", "⅒×"; none at full speed
        bool movesStart = false;
        bool movesEnd = false;

        // "09:00–10:30, 1h 30m", for spoken announcements.
        std::string spoken() const;
        friend bool operator==(const Readout&, const Readout&) = default;
    };

    // The times an entry would have if the drag ended now.
    struct Times {
        Instant start{};
        std::optional<Instant> end{};
        friend bool operator==(const Times&, const Times&) = default;
    };

    // Times move on a grid of whole minutes.
    static constexpr std::chrono::seconds step{60};

    Uuid entryId{};
    Part part = Part::start;
    Instant start{};
    std::optional<Instant> end{};          // none while the entry runs
    std::optional<Instant> previousEnd{};  // a neighbour's end at or before `start`
    std::optional<Instant> nextStart{};    // a neighbour's start at or after `end`
    InstantRange bounds{};                 // both ends included: the axis span
    double secondsPerPoint = 0;
    double carried = 0;  // signed seconds, already scaled by the gain
    double gain = 1;

    TimelineDrag() = default;
    // A running entry (no end) only ever moves its start.
    TimelineDrag(const Uuid& entryId, Part part, Instant start, std::optional<Instant> end,
                 std::optional<Instant> previousEnd, std::optional<Instant> nextStart,
                 InstantRange bounds, double secondsPerPoint);

    // The gain for a pointer `distance` points off the line: 1 under 40, ½ under 90, ¼ under
    // 150, else (and for a distance that is not a number) ⅒. (The static form of `gain`,
    // which names the field.)
    static double gainFor(double distance);
    // A movement that comes to no finite number of seconds is dropped.
    void move(double dx, double distance);
    // The carried seconds in whole minutes, halves away from zero; saturated at the bounds.
    std::int64_t minutes() const;
    Times times(Instant now) const;
    // A limit keeps the dragged edge from where the whole minutes alone would put it.
    bool isHeld(Instant now) const;
    // The times differ from those the drag began with.
    bool changes(Instant now) const;
    Readout readout(Instant now, const Calendar& calendar, std::string_view locale) const;

    friend bool operator==(const TimelineDrag&, const TimelineDrag&) = default;

private:
    Instant shifted(Instant time) const;
};

}  // namespace quib

template <>
struct std::hash<quib::TimelineDrag> {
    std::size_t operator()(const quib::TimelineDrag& drag) const noexcept;
};
