/*
 * Turns a report's buckets into a chart that is ready to draw: columns with coloured segments,
 * detail rows, labels and states, plus reference lines, a scale and a summary. The build first
 * counts entries per bucket and indexes slices and companies, then makes one column per bucket in
 * the same order, and takes the scale and average last. The drawing side then asks for bar heights
 * as fractions of the scale and for the columns whose labels fit the width. Time is taken from the
 * buckets; entries are used only for counts.
 */
#include "reports/ReportChart.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "model/DurationFormat.hpp"
#include "model/FormatterCache.hpp"
#include "reports/Report.hpp"

namespace quib {

namespace {

// Used for a segment whose project has no slice in the report.
constexpr std::string_view noSliceColour = "#8E8E93";

std::string formatted(Instant instant, const char* pattern, const Calendar& calendar,
                      std::string_view locale) {
    return FormatterCache::string(instant, FormatterCache::DatePattern::format(pattern), calendar,
                                  locale);
}

struct DateTexts {
    std::string dateText;
    std::string fullDateText;
};

// Weeks and months are named by the start cut to the range, so the first label does not show a
// date before it: if the week began on the 12th and the range on the 14th, it reads as the 14th.
// Hours and days use the bucket's own start.
DateTexts dateTexts(ReportBucketUnit unit, Instant bucketStart, Instant cutStart,
                    const Calendar& calendar, std::string_view locale) {
    switch (unit) {
        case ReportBucketUnit::hour: {
            std::string text = formatted(bucketStart, "h a", calendar, locale);
            return {text, text};
        }
        case ReportBucketUnit::day:
            return {formatted(bucketStart, "d", calendar, locale),
                    formatted(bucketStart, "EEEE d MMMM", calendar, locale)};
        case ReportBucketUnit::week:
            return {formatted(cutStart, "d MMM", calendar, locale),
                    "Week of " + formatted(cutStart, "d MMMM", calendar, locale)};
        case ReportBucketUnit::month:
            return {formatted(cutStart, "MMM", calendar, locale),
                    formatted(cutStart, "LLLL yyyy", calendar, locale)};
    }
    return {};
}

}  // namespace

bool ReportChart::hasAgentMarkers() const {
    return std::any_of(columns.begin(), columns.end(),
                       [](const ReportChartColumn& column) { return column.hasAgentMarker(); });
}

std::string_view ReportChart::chartTitle(ReportBucketUnit unit) {
    switch (unit) {
        case ReportBucketUnit::hour:
            return "Timeline";
        case ReportBucketUnit::day:
            return "By day";
        case ReportBucketUnit::week:
            return "By week";
        case ReportBucketUnit::month:
            return "By month";
    }
    return "By day";
}

// Keep the hours ascending: the build takes the last line as the lowest top of the scale.
std::vector<int> ReportChart::referenceHours(ReportBucketUnit unit) {
    switch (unit) {
        case ReportBucketUnit::hour:
        case ReportBucketUnit::day:
            return {4, 8};
        case ReportBucketUnit::week:
            return {20, 40};
        case ReportBucketUnit::month:
            return {80, 160};
    }
    return {4, 8};
}

ReportChart ReportChart::build(const Report& report, std::string_view locale) {
    const std::vector<ReportBucket>& buckets = report.buckets;
    ReportChart chart;
    // The first bucket speaks for all, as a list of buckets shares one unit.
    chart.unit = buckets.empty() ? ReportBucketUnit::day : buckets.front().unit;
    // Up to seven day columns, so no weekday name appears twice.
    chart.namesWeekdays = chart.unit == ReportBucketUnit::day && buckets.size() < 8;

    // Each entry counts once, in the bucket of its start cut to the range.
    // Entries come by start, so the bucket of the one before mostly holds the next.
    std::vector<std::int64_t> counts(buckets.size(), 0);
    auto last = buckets.end();
    for (const ReportEntry& entry : report.entries) {
        // An entry begun before the range counts where the range opens: one started at 23:30 falls
        // in the first bucket of a range from midnight.
        const Instant instant = std::max(report.range.lower, entry.startedAt);
        if (last != buckets.end() && last->start <= instant && instant < last->end) {
            ++counts[static_cast<std::size_t>(last - buckets.begin())];
            continue;
        }
        // Searches by end, then checks the start, so an instant outside all buckets is not
        // counted. The remembered bucket changes only on a hit.
        const auto found = std::upper_bound(
            buckets.begin(), buckets.end(), instant,
            [](Instant at, const ReportBucket& bucket) { return at < bucket.end; });
        if (found != buckets.end() && found->start <= instant) {
            ++counts[static_cast<std::size_t>(found - buckets.begin())];
            last = found;
        }
    }

    double highest = 0;
    for (const ReportBucket& bucket : buckets) highest = std::max(highest, bucket.seconds);

    for (int hours : referenceHours(chart.unit)) {
        chart.referenceLines.push_back({hours * 3600.0, std::to_string(hours) + "h"});
    }

    std::unordered_map<Uuid, const ProjectSlice*> sliceOf;
    // The first slice of a project wins if it is listed twice. The pointers refer into the report,
    // which must not change during the build; the chart itself gets copies.
    for (const ProjectSlice& slice : report.projects) sliceOf.try_emplace(slice.projectId, &slice);
    // Automatic colouring splits by project only for a one-company report, where company colours
    // would tell nothing apart.
    const bool projectSegments =
        report.coloring == ReportColoring::byProject ||
        (report.coloring == ReportColoring::automatic && report.isOneCompany());

    // A company listed twice sums once, under its first place, and shows at both.
    std::unordered_map<Uuid, std::size_t> companyIndex;
    // The size is read before the insertion, so new companies get 0, 1, 2 and so on, and a repeat
    // uses up no number: A, B, A gives A 0 and B 1, with two sums.
    for (const CompanyTotal& companyTotal : report.companies)
        companyIndex.try_emplace(companyTotal.company.id, companyIndex.size());
    std::vector<double> companySums(companyIndex.size(), 0.0);

    chart.columns.reserve(buckets.size());
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        const ReportBucket& bucket = buckets[i];
        ReportChartColumn column;
        column.start = bucket.start;
        column.end = bucket.end;
        column.unit = chart.unit;
        // The state is judged on the part of the bucket inside the range. If that part opens on
        // Thursday and now is Tuesday, the column is future although its week has begun.
        const Instant visibleStart = std::max(report.range.lower, bucket.start);
        const Instant visibleEnd = std::min(report.range.upper, bucket.end);
        // Means the column holding the current instant, whatever the unit. The end is exclusive,
        // so at the very end the column is already past.
        if (visibleStart <= report.now && report.now < visibleEnd) {
            column.state = ReportChartColumnState::today;
        } else if (visibleStart > report.now) {
            column.state = ReportChartColumnState::future;
        } else {
            column.state = bucket.seconds > 0 ? ReportChartColumnState::past
                                              : ReportChartColumnState::pastEmpty;
        }

        if (projectSegments) {
            for (const BucketProjectTotal& total : bucket.projects) {
                if (!(total.seconds > 0)) continue;
                const auto slice = sliceOf.find(total.projectId);
                column.segments.push_back(
                    {total.companyId, total.projectId,
                     slice == sliceOf.end() ? std::string(noSliceColour) : slice->second->colorHex,
                     total.seconds});
            }
        } else {
            // Each company's sum adds its projects' totals in the bucket's order, in one pass
            // over them rather than one for every company.
            std::fill(companySums.begin(), companySums.end(), 0.0);
            for (const BucketProjectTotal& total : bucket.projects) {
                const auto company = companyIndex.find(total.companyId);
                // Time of a company the report does not list gets no segment, though it stays in
                // the column's seconds.
                if (company != companyIndex.end()) companySums[company->second] += total.seconds;
            }
            for (std::size_t c = 0; c < report.companies.size(); ++c) {
                const Company& company = report.companies[c].company;
                // Cannot throw: the index was filled from this same company list.
                const double sum = companySums[companyIndex.at(company.id)];
                if (sum > 0)
                    column.segments.push_back({company.id, std::nullopt, company.colorHex, sum});
            }
        }

        // Rows are per project under either colouring. A project without a slice has no names to
        // show and is left out, even where it has a segment.
        for (const BucketProjectTotal& total : bucket.projects) {
            const auto found = sliceOf.find(total.projectId);
            if (found == sliceOf.end()) continue;
            const ProjectSlice& slice = *found->second;
            column.rows.push_back({total.projectId, total.companyId, slice.companyName,
                                   slice.projectName, slice.companyColorHex, total.seconds,
                                   slice.projectColorHex, slice.colorHex});
        }

        const DateTexts texts =
            dateTexts(chart.unit, bucket.start, visibleStart, report.calendar, locale);
        column.dateText = texts.dateText;
        column.fullDateText = texts.fullDateText;
        if (chart.namesWeekdays) {
            column.weekday = formatted(bucket.start, "EEE", report.calendar, locale);
            column.showsLabel = true;
        } else if (column.state == ReportChartColumnState::today) {
            column.showsLabel = true;
        } else if (chart.unit == ReportBucketUnit::day) {
            // Longer day charts label the first of the month and the first day of each week; the
            // column of today was handled above.
            const CivilDateTime civil = report.calendar.fields(bucket.start);
            column.showsLabel = civil.day == 1 || civil.weekday == report.calendar.firstWeekday();
        } else {
            // Every second column from the first: 0, 2, 4.
            column.showsLabel = i % 2 == 0;
        }

        column.seconds = bucket.seconds;
        column.entryCount = counts[i];
        column.agentUncopiedSeconds = bucket.agentUncopiedSeconds;
        chart.columns.push_back(std::move(column));
    }

    const double lastLine = chart.referenceLines.empty() ? 0 : chart.referenceLines.back().seconds;
    // The scale never drops below the top reference line: with lines at 4 and 8 hours, a highest
    // day of 6 hours gives 8, and one of 10 gives 10.
    chart.scaleSeconds = highest > lastLine ? highest : lastLine;
    chart.title = std::string(chartTitle(chart.unit));

    chart.summaryText =
        Report::timeEntriesText(static_cast<long long>(report.entries.size()), locale);
    double trackedSum = 0;
    int trackedCount = 0;
    for (const ReportChartColumn& column : chart.columns) {
        if (column.seconds > 0) {
            trackedSum += column.seconds;
            ++trackedCount;
        }
    }
    // Guards the division and drops the average when nothing was tracked.
    if (trackedCount > 0) {
        // Empty columns do not lower the average, and it is rounded to whole minutes: days of
        // 3600, 5450 and 0 seconds give 9050 / 2 = 4525, written as 4500.
        const double average = std::round(trackedSum / trackedCount / 60) * 60;
        const ReportBucketUnit firstUnit =
            buckets.empty() ? ReportBucketUnit::day : buckets.front().unit;
        const char* word = firstUnit == ReportBucketUnit::week    ? "week"
                           : firstUnit == ReportBucketUnit::month ? "month"
                                                                  : "day";
        chart.summaryText +=
            " · avg " + DurationFormat::shortText(average) + " per tracked " + word;
    }

    // With several agents no single colour fits, so the marker colour is left as the chart was
    // created.
    if (report.agents.size() == 1)
        chart.agentMarkerColorHex = report.agents.front().company.colorHex;
    return chart;
}

// The negated tests also send NaN to 0. On a scale of 28800, 14400 seconds gives 0.5, and anything
// above the scale gives 1.
double ReportChart::fraction(double seconds) const {
    if (!(scaleSeconds > 0)) return 0;
    const double f = seconds / scaleSeconds;
    if (!(f >= 0)) return 0;
    return f >= 1 ? 1 : f;
}

// Pitch, widths and gap must share one length unit. Only week and month charts with a positive
// pitch are thinned by width; the others use the labels chosen in the build.
std::set<int> ReportChart::labelledColumns(double pitch, double labelWidth, double todayWidth,
                                           double gap) const {
    std::set<int> result;
    const int count = static_cast<int>(columns.size());
    if ((unit == ReportBucketUnit::week || unit == ReportBucketUnit::month) && pitch > 0) {
        std::optional<int> today;
        for (int i = 0; i < count; ++i) {
            if (columns[static_cast<std::size_t>(i)].isToday()) {
                today = i;
                break;
            }
        }
        double rawStep = std::ceil((labelWidth + gap) / pitch);
        // Capped before the cast, since a tiny pitch could give a step too large for an int. At
        // the cap only column 0 is on the grid.
        rawStep = std::min(rawStep, static_cast<double>(count));
        // At least 2, the same spacing as the build's. With a label of 40, a gap of 8 and a pitch
        // of 20, 48 / 20 = 2.4 rounds up to 3.
        int step = rawStep >= 3 ? static_cast<int>(rawStep) : 2;
        // The least distance between the centres of a plain label and today's: half of each width
        // plus the gap. For widths 40 and 60 and a gap of 8 it is 58, so at pitch 20 a label two
        // columns away is dropped and one three away stays.
        const double clearance = gap + (labelWidth + todayWidth) / 2;
        for (int index = 0; index < count; index += step) {
            if (today && std::abs(index - *today) * pitch < clearance) continue;
            result.insert(index);
        }
        // Today is labelled even when it lies off the step grid.
        if (today) result.insert(*today);
        return result;
    }
    for (int i = 0; i < count; ++i) {
        if (columns[static_cast<std::size_t>(i)].showsLabel) result.insert(i);
    }
    return result;
}

}  // namespace quib
