/*
 * Sorts a report's entries into calendar days and derives each day's totals, titles and initial
 * open state. `groups` and `sums` walk the entries in the same way, one keeping copies of the
 * entries and the other only running totals. Both key a map by the day's text in descending order,
 * which yields the newest day first, and `initiallyExpandedDays` relies on that order.
 */
#include "reports/ReportDayGroup.hpp"

#include <algorithm>
#include <map>

#include "model/DurationFormat.hpp"
#include "model/FormatterCache.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"

namespace quib {

double ReportDayGroup::seconds() const {
    double sum = 0;
    for (const ReportEntry& entry : entries) sum += entry.seconds;
    return sum;
}

std::optional<double> ReportDayGroup::billedSeconds() const {
    std::optional<double> sum;
    for (const ReportEntry& entry : entries) {
        // The sum comes into being with the first billed entry, so a billed total of 0 stays
        // distinct from no billing at all.
        if (entry.billedSeconds) sum = sum.value_or(0) + *entry.billedSeconds;
    }
    return sum;
}

std::string ReportDayGroup::entriesText(std::int64_t count) {
    if (count == 1) return "1 entry";
    return std::to_string(count) + " entries";
}

std::string ReportDayGroup::totalText() const {
    return DurationFormat::shortText(seconds());
}

std::string ReportDayGroup::title(const Calendar& calendar, std::string_view locale) const {
    return FormatterCache::string(start, FormatterCache::DatePattern::format("EEEE d MMM"),
                                  calendar, locale);
}

std::string ReportDayGroup::continuedTitle(const Calendar& calendar,
                                           std::string_view locale) const {
    return title(calendar, locale) + " (continued)";
}

std::vector<ReportDayGroup> ReportDayGroup::groups(const Report& report) {
    // Entries mostly arrive newest first, so the day of the last entry is
    // kept and only a change of day asks the calendar; the day's bounds then
    // place every further entry of that day without it.
    std::map<std::string, std::vector<const ReportEntry*>, std::greater<>> byDay;
    // Bounds of the day that `current` points to; the two must change together.
    std::optional<InstantRange> currentBounds;
    std::vector<const ReportEntry*>* current = nullptr;
    for (const ReportEntry& entry : report.entries) {
        // With a range from 1 March 00:00, an entry begun on 28 February at 23:30 is placed on 1
        // March.
        const Instant placed = std::max(report.range.lower, entry.startedAt);
        if (!currentBounds || !currentBounds->contains(placed)) {
            const DayKey key(placed, report.calendar);
            currentBounds = key.range(report.calendar);
            // Inserting into a std::map moves no existing element, so the pointer stays good as
            // further days are added. A day met again later finds its earlier list and appends to
            // it, so entries need not arrive sorted by day.
            current = &byDay[key.string()];
        }
        current->push_back(&entry);
    }
    std::vector<ReportDayGroup> result;
    result.reserve(byDay.size());
    for (auto& [text, dayEntries] : byDay) {
        ReportDayGroup group;
        // The text came from a DayKey above, so it needs no check on the way back.
        group.day = DayKey::unchecked(text);
        group.start = group.day.start(report.calendar);
        group.entries.reserve(dayEntries.size());
        for (const ReportEntry* entry : dayEntries) group.entries.push_back(*entry);
        result.push_back(std::move(group));
    }
    return result;
}

// Placement here must stay the same as in `groups`, or a day's sums would no longer match the
// entries listed under it.
std::vector<ReportDayGroup::Sum> ReportDayGroup::sums(const Report& report) {
    // As `groups` places the entries, each day's sums added in the report's order.
    std::map<std::string, Sum, std::greater<>> byDay;
    std::optional<InstantRange> currentBounds;
    Sum* current = nullptr;
    for (const ReportEntry& entry : report.entries) {
        const Instant placed = std::max(report.range.lower, entry.startedAt);
        if (!currentBounds || !currentBounds->contains(placed)) {
            const DayKey key(placed, report.calendar);
            currentBounds = key.range(report.calendar);
            current = &byDay[key.string()];
        }
        // A new day starts from a default Sum, with zero totals and no billed seconds. Its day and
        // start are filled in only after the loop, from the map's key.
        ++current->count;
        current->seconds += entry.seconds;
        if (entry.billedSeconds)
            current->billedSeconds = current->billedSeconds.value_or(0) + *entry.billedSeconds;
    }
    std::vector<Sum> result;
    result.reserve(byDay.size());
    for (auto& [text, sum] : byDay) {
        sum.day = DayKey::unchecked(text);
        sum.start = sum.day.start(report.calendar);
        result.push_back(std::move(sum));
    }
    return result;
}

bool ReportDayGroup::groupsByDay(const Report& report) {
    // Only the first bucket's unit is looked at, and a report without buckets counts as grouped by
    // day.
    return report.buckets.empty() || report.buckets.front().unit != ReportBucketUnit::hour;
}

std::set<DayKey> ReportDayGroup::initiallyExpandedDays(const Report& report,
                                                       const ReportPeriod& period) {
    return initiallyExpandedDays(report, period, groups(report));
}

// Takes groups already built, so a caller that has them avoids a second grouping. They must be in
// newest-first order, since the front one is taken as the newest day.
std::set<DayKey> ReportDayGroup::initiallyExpandedDays(const Report& report,
                                                       const ReportPeriod& period,
                                                       const std::vector<ReportDayGroup>& groups) {
    if (groups.empty()) return {};
    const DayKey& newest = groups.front().day;
    if (period.kind() == ReportPeriod::Kind::thisMonth ||
        period.kind() == ReportPeriod::Kind::lastMonth) {
        return {newest};
    }
    // Today and yesterday are reckoned from the report's own `now` and calendar, not from the
    // clock at the time of the call.
    const DayKey today = ReportPeriod::today().dayRange(report.calendar, report.now).first;
    const DayKey yesterday = ReportPeriod::yesterday().dayRange(report.calendar, report.now).first;
    std::set<DayKey> result;
    for (const ReportDayGroup& group : groups) {
        if (group.day == today || group.day == yesterday) result.insert(group.day);
    }
    // For a past range with neither day in it, the newest day opens, so a report with entries has
    // at least one open section.
    if (result.empty()) result.insert(newest);
    return result;
}

}  // namespace quib
