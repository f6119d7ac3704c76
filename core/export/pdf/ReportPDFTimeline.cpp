/*
 * Places a report's tracked segments on a horizontal time axis, as fractions of the axis length.
 * The constructor settles the first and last moment, lets axis choose a whole-hour start, an end
 * and a tick step, and then builds ticks and lanes against that one scale. date turns hour
 * numbers, also those outside 0 to 23, into instants for both the axis and the ticks. capped
 * finally folds surplus lanes into one.
 */
#include "export/pdf/ReportPDFTimeline.hpp"

#include <algorithm>
#include <set>

#include "export/pdf/ReportPDFSummary.hpp"
#include "model/FormatterCache.hpp"

namespace quib {

namespace {

// ICU 72 writes a narrow or a plain no-break space before "AM" and "PM".
std::string plainSpaces(std::string text) {
    // Both spaces take several bytes in UTF-8, so the whole sequence is replaced and not a single
    // char.
    for (std::string_view wide : {std::string_view("\u202F"), std::string_view("\u00A0")}) {
        for (auto at = text.find(wide); at != std::string::npos; at = text.find(wide, at + 1)) {
            text.replace(at, wide.size(), " ");
        }
    }
    return text;
}

}  // namespace

ReportPDFTimeline::ReportPDFTimeline(const Report& report, std::string_view locale,
                                     const LevelNames& levelNames) {
    const Calendar& calendar = report.calendar;
    const Instant dayStart = calendar.startOfDay(report.range.lower);
    const auto day = calendar.fields(dayStart);
    // Goes through the calendar to hit the hour on the clock; counting hours from the day's start
    // is the fallback when it has no instant for it.
    const auto atHour = [&](int hour) {
        if (auto at = calendar.instant(day.year, day.month, day.day, hour)) return *at;
        return dayStart + std::chrono::hours(hour);
    };
    // A report without tracked time still gets an axis, from 9 to 17 on the first day of its
    // range.
    const Instant first = report.timeline.first.value_or(atHour(9));
    const Instant last = report.timeline.last.value_or(atHour(17));

    const Axis found = axis(first, last, report.range.upper, calendar);
    start = found.start;
    end = found.end;
    stepHours = found.stepHours;

    // The floor keeps the division valid when start and end coincide.
    const double span = std::max(static_cast<double>((end - start).count()), 1000.0);
    const auto along = [&](Instant date) { return static_cast<double>((date - start).count()) / span; };
    const auto hourOnly = FormatterCache::DatePattern::skeleton("j");
    // There is one tick more than there are steps, as both ends are marked. Hours count from the
    // day of first, the same base that axis used.
    for (int w = 0; w <= found.steps; ++w) {
        const Instant tick = date(found.firstHour + w * found.stepHours, first, calendar);
        ticks.push_back({tick, plainSpaces(FormatterCache::string(tick, hourOnly, calendar, locale)),
                         along(tick)});
    }

    const bool oneCompany = report.isOneCompany();
    std::vector<ReportPDFTimelineLane> all;
    for (const auto& source : report.timeline.lanes) {
        ReportPDFTimelineLane lane;
        lane.id = source.projectId;
        // The project's colour or else the company's is the default, and a slice of the report
        // overrides both.
        lane.colorHex = source.projectColorHex.value_or(source.companyColorHex);
        if (const auto* slice = report.slice(source.projectId)) lane.colorHex = slice->colorHex;
        if (oneCompany) {
            lane.name = source.projectName;
        } else {
            lane.name = source.companyName;
            lane.detail = source.projectName;
        }
        for (const auto& segment : source.segments) {
            lane.blocks.push_back({segment.entryId, along(segment.start), along(segment.end)});
        }
        all.push_back(std::move(lane));
    }
    lanes = capped(std::move(all), maxLanes, levelNames);
}

// Dates outside the axis give values below 0 or above 1; an axis without length gives 0.
double ReportPDFTimeline::fraction(Instant date) const {
    const auto span = (end - start).count();
    if (span <= 0) return 0;
    return static_cast<double>((date - start).count()) / static_cast<double>(span);
}

// Splits an hour number into whole days and an hour from 0 to 23, rounding days down for negative
// numbers too: 26 is 2 o'clock on the next day, -1 is 23 o'clock on the day before. Days are added
// by the calendar, not as 24 hours, so a day of another length does not shift the hour.
Instant ReportPDFTimeline::date(int hour, Instant dayOf, const Calendar& calendar) {
    const int days = hour >= 0 ? hour / 24 : -((-hour + 23) / 24);
    const int hh = hour - 24 * days;
    Instant base = calendar.startOfDay(dayOf);
    if (days != 0) base = calendar.addingDays(base, days);
    const auto day = calendar.fields(base);
    if (auto at = calendar.instant(day.year, day.month, day.day, hh)) return *at;
    return base + std::chrono::hours(hh);
}

ReportPDFTimeline::Axis ReportPDFTimeline::axis(Instant first, Instant last, Instant limit,
                                               const Calendar& calendar) {
    const int hour = calendar.fields(first).hour;
    const auto at = [&](int h) { return date(h, first, calendar); };
    // Tries the finest step first and takes the first axis that reaches last. Work from 9:20 to
    // 17:00 with a limit at midnight starts at 8 with a step of 2; six steps end at 20:00, and the
    // margin makes it 20:30. For steps below 6 the start moves back while the sixth step would
    // pass the limit, but not before hour 0.
    for (int t : {2, 3, 4, 6}) {
        int f = hour - hour % t;
        if (t <= 5) {
            while (f >= t && at(f + 6 * t) > limit) f -= t;
        }
        // A quarter of a step is left after the last tick, 900 seconds being a quarter of an hour.
        const auto margin = std::chrono::seconds(t * 900);
        int steps = 6;
        if (t == 6) {
            // The 6-hour step has no fixed count. It grows until the axis covers last or the next
            // tick would pass the limit, and it keeps at least one step.
            for (int k = 2;; ++k) {
                if (at(f + 6 * k) > limit || at(f + 6 * (k - 1)) + margin >= last) {
                    steps = k - 1;
                    break;
                }
            }
        }
        const Instant end = at(f + t * steps) + margin;
        if (end >= last) return {at(f), end, t, steps, f};
    }
    // No step reached last, so the axis spans exactly the tracked time.
    return {first, last, 6, 1, hour};
}

std::vector<ReportPDFTimelineLane> ReportPDFTimeline::capped(std::vector<ReportPDFTimelineLane> lanes,
                                                             int max, const LevelNames& levelNames) {
    const auto cap = static_cast<std::size_t>(std::max(max, 1));
    if (lanes.size() <= cap) return lanes;

    // Never cut inside a run of lanes of one project.
    std::size_t kept = 0;
    // Finds the last project change that leaves room for the overflow lane. With max 4 and lanes
    // A, A, B, B, C the change at index 2 is kept and B, B, C fold together. If the first lanes
    // all belong to one project, kept stays 0 and everything folds.
    for (std::size_t k = 1; static_cast<int>(k) <= max - 1; ++k) {
        if (lanes[k].id != lanes[k - 1].id) kept = k;
    }

    std::set<Uuid> projects;
    ReportPDFTimelineLane more;
    more.id = lanes[kept].id;
    more.colorHex = std::string(ReportPDFSummary::moreColorHex);
    for (std::size_t i = kept; i < lanes.size(); ++i) {
        // A project can have several lanes, so distinct ids are counted for the name and not
        // lanes.
        projects.insert(lanes[i].id);
        more.blocks.insert(more.blocks.end(), lanes[i].blocks.begin(), lanes[i].blocks.end());
    }
    // Blocks come from several lanes, each with its own order, so they are sorted again by start
    // and then by end.
    std::stable_sort(more.blocks.begin(), more.blocks.end(),
                     [](const ReportPDFTimelineBlock& a, const ReportPDFTimelineBlock& b) {
                         return a.from != b.from ? a.from < b.from : a.to < b.to;
                     });
    const auto words = levelNames.words(LevelNames::Level::project);
    more.name = std::to_string(projects.size()) + " more " +
                (projects.size() == 1 ? words.singular : words.plural);

    // The overflow lane copied what it needs above, so the folded lanes can be dropped now.
    lanes.resize(kept);
    lanes.push_back(std::move(more));
    return lanes;
}

}  // namespace quib
