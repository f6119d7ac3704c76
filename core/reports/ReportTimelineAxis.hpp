#pragma once
// The hour axis of a report's day timeline. Its hour labels come from formatters that are
// costly to make and asked for on every redraw, so one is made per calendar, zone and locale
// and kept for the life of the process.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/datefmt.h>

#include "model/Calendar.hpp"
#include "reports/TimelineDrag.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct Report;
struct TimelineLane;
struct TimelineSegment;
struct LiveCopy;

// A shared hour formatter: formatting takes its own lock, since one ICU formatter may not
// format on two threads at once. Its settings never change after it is made.
class HourFormatter {
public:
    HourFormatter(const Calendar& calendar, std::string_view locale);
    ~HourFormatter();
    HourFormatter(const HourFormatter&) = delete;
    HourFormatter& operator=(const HourFormatter&) = delete;

    // "14" in en_GB, "2 PM" in en_US.
    std::string format(Instant instant) const;
    // The pattern ICU chose for the locale's preferred hour.
    const std::string& pattern() const { return pattern_; }

private:
    mutable std::mutex lock_;
    std::unique_ptr<icu::DateFormat> formatter_;
    std::string pattern_;
};

struct ReportTimelineAxis {
    // --- The axis of one report: its window, ticks and now mark, and the mapping between
    // dates and points at a width the caller gives (positions from the axis's left edge).
    Instant start{};
    Instant end{};  // at least an hour after `start` for an axis made from a report
    std::int64_t strideHours = 1;
    std::vector<Instant> ticks{};  // ascending; the first is the whole hour of `start`
    Calendar calendar{};
    std::optional<Instant> now{};  // only when the report's now is on the axis

    // The narrowest a block is drawn, and the narrowest zone in which one can be hit.
    static constexpr double minimumBlockWidth = 5;
    static constexpr double minimumHitWidth = 16;

    // A drawn extent in points.
    struct Extent {
        double x = 0;
        double width = 0;
        friend bool operator==(const Extent&, const Extent&) = default;
    };

    ReportTimelineAxis() = default;
    // Whole hours around the report's entries and agent time (at least three of them, inside
    // the range where the range allows), or the range itself when the day holds nothing.
    explicit ReportTimelineAxis(const Report& report);

    // Dates outside the axis land on its edges; an axis of no length puts everything at 0.
    double position(Instant date, double width) const;
    // Never narrower than `minimumBlockWidth`: a short span is widened around its middle and
    // kept inside the axis.
    Extent span(Instant from, Instant to, double width) const;
    Extent block(const TimelineSegment& segment, double width) const;
    // The segment under x: one whose block holds x beats one merely within reach, then the
    // nearer middle, then the earlier segment. Live copies are not looked at.
    std::optional<Uuid> entry(double x, const TimelineLane& lane, double width) const;
    // `start` at a width of 0 or less; x beyond the edges gives the edges.
    Instant date(double x, double width) const;
    // The locale's own hour ("9 AM", "09"), with plain spaces only.
    std::string label(Instant date, std::string_view locale) const;

    // --- Dragging: what a press grabs, and what a point of movement is worth.
    static constexpr double dragEdgeWidth = 6;         // the grab zones at a block's edges
    static constexpr double narrowestMovedBlock = 18;  // narrower blocks never move whole
    // The axis span in seconds over the width; 0 at a width of 0 or less.
    double secondsPerPoint(double width) const;
    // The entry a press at x grabs and which part of it, or none.
    std::optional<std::pair<Uuid, TimelineDrag::Part>> dragZone(double x, const TimelineLane& lane,
                                                                double width) const;

    friend bool operator==(const ReportTimelineAxis&, const ReportTimelineAxis&) = default;

    // One formatter per "calendar|zone|locale", made on first use under one lock.
    static std::shared_ptr<const HourFormatter> hourFormatter(const Calendar& calendar,
                                                              std::string_view locale);
    // How many the cache holds.
    static std::size_t hourFormatterCount();

    // --- Carrying entries and live copies ---
    // The entry a press at x would carry: one under x whose block is narrow, or whose middle,
    // away from both end bands, holds x.
    std::optional<Uuid> carriedEntry(double x, const TimelineLane& lane, double width) const;
    // The drawn extent of a live copy.
    Extent box(const LiveCopy& copy, double width) const;
    // The live copy of the lane whose box holds x, edges included; the one drawn last wins.
    const LiveCopy* liveCopy(double x, const TimelineLane& lane, double width) const;
};

}  // namespace quib

template <>
struct std::hash<quib::ReportTimelineAxis> {
    std::size_t operator()(const quib::ReportTimelineAxis& axis) const noexcept;
};
