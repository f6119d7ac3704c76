#pragma once
// The chart of a one-day report: an hour axis and one lane per project. Positions along
// the axis are fractions of its span; the views turn them into points.
#include <optional>
#include <string>
#include <vector>

#include "model/Calendar.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportPDFTimelineTick {
    Instant date;
    std::string label;
    double fraction = 0;

    friend bool operator==(const ReportPDFTimelineTick&, const ReportPDFTimelineTick&) = default;
};

struct ReportPDFTimelineBlock {
    Uuid id;  // the time entry
    double from = 0;
    double to = 0;

    friend bool operator==(const ReportPDFTimelineBlock&, const ReportPDFTimelineBlock&) = default;
};

struct ReportPDFTimelineLane {
    Uuid id;  // the lane's project
    std::string colorHex;
    std::string name;
    std::optional<std::string> detail;
    std::vector<ReportPDFTimelineBlock> blocks;

    friend bool operator==(const ReportPDFTimelineLane&, const ReportPDFTimelineLane&) = default;
};

struct ReportPDFTimeline {
    static constexpr int maxLanes = 12;

    Instant start;
    Instant end;
    int stepHours = 2;
    std::vector<ReportPDFTimelineTick> ticks;
    std::vector<ReportPDFTimelineLane> lanes;

    ReportPDFTimeline() = default;
    // The day of a one-day report: its hour axis, labelled in the locale's hour format, and
    // one lane per project, more than twelve folded.
    ReportPDFTimeline(const Report& report, std::string_view locale, const LevelNames& levelNames);

    // Where an instant lies along the span; not clamped, 0 for an empty span.
    double fraction(Instant date) const;

    // The span and tick step of a day's hour axis.
    struct Axis {
        Instant start;
        Instant end;
        int stepHours = 6;
        int steps = 1;
        int firstHour = 0;
        friend bool operator==(const Axis&, const Axis&) = default;
    };
    // The first step of 2, 3, 4 or 6 hours whose ticks, from a multiple of the step at or
    // before the first hour, reach `last`; with steps under six hours the window of six
    // steps moves earlier, a step at a time, until it ends by `limit`.
    static Axis axis(Instant first, Instant last, Instant limit, const Calendar& calendar);
    // The instant `hour` hours into the day of `dayOf`, counting whole days on for hours
    // outside 0 ... 23; a skipped hour resolves to the moment of the change.
    static Instant date(int hour, Instant dayOf, const Calendar& calendar);

    // At most `max` lanes: the lanes after the last change of project within the first
    // `max` fold into one grey lane that names how many projects it holds.
    static std::vector<ReportPDFTimelineLane> capped(std::vector<ReportPDFTimelineLane> lanes,
                                                     int max, const LevelNames& levelNames);

    friend bool operator==(const ReportPDFTimeline&, const ReportPDFTimeline&) = default;
};

}  // namespace quib
