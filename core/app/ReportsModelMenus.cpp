// The entry menu, its focus switches, and the chart column's menu and clicks.
#include <algorithm>
#include <chrono>
#include <limits>

#include "app/ReportsModel.hpp"

namespace quib {

namespace {

// A switch counts as on only when its target is the whole focus. With two items focused, neither
// reads as on, although both are part of the focus.
bool menuSwitchIsOn(const ReportFocus& focus, const ReportFocus::Target& target) {
    return focus.items().size() == 1 && focus.items().front().target == target;
}

std::string menuProjectText(const ReportEntry& entry) {
    return entry.companyName + " \u00B7 " + entry.projectName;
}

// The start must match exactly: an instant inside a bucket but after its start finds nothing. The
// pointer leads into the report's own buckets, so it holds only while that report is left in
// place.
const ReportBucket* menuBucket(const Report& report, Instant start) {
    for (const ReportBucket& bucket : report.buckets)
        if (bucket.start == start) return &bucket;
    return nullptr;
}

// An hour shares the day's title because columnPeriod widens a column to whole days, so opening an
// hour opens the day it lies in.
std::string_view menuOpenTitle(ReportBucketUnit unit) {
    switch (unit) {
        case ReportBucketUnit::hour:
        case ReportBucketUnit::day:
            return "Open Day";
        case ReportBucketUnit::week:
            return "Open Week";
        case ReportBucketUnit::month:
            return "Open Month";
    }
    return "Open Day";
}

}  // namespace

std::optional<ReportEntry> ReportsModel::reportEntry(const Uuid& id) const {
    if (const ReportEntry* found = findEntry(id)) return *found;
    return std::nullopt;
}

// An entry already selected leaves the selection alone, so a menu on one of several selected
// entries still acts on them all through menuTargets. Any other entry has its agent section opened
// first and then becomes the sole selection.
void ReportsModel::selectForMenu(const Uuid& id) {
    if (selectedEntryIds_.count(id)) return;
    if (report_) {
        for (const ReportAgentSection& section : agentSections(*report_)) {
            const bool holds = std::any_of(section.entries.begin(), section.entries.end(),
                                           [&](const ReportEntry& e) { return e.id == id; });
            if (!holds) continue;
            // The set is extended from a copy, so sections that are already open stay open.
            std::set<Uuid> open = openAgentSections_;
            open.insert(section.companyId);
            setOpenAgentSections(std::move(open));
            break;
        }
    }
    clearFocusHiding(id);
    selectEntry(id, ReportSelectionGesture::replace);
}

// The selection is used only when it has two or more entries and holds this one. With A and B
// selected, a menu on C acts on C alone.
std::vector<ReportEntry> ReportsModel::menuTargets(const ReportEntry& entry) const {
    if (selectedEntryIds_.size() >= 2 && selectedEntryIds_.count(entry.id))
        return selectedEntries();
    return {entry};
}

EntryMenuState ReportsModel::entryMenu(const ReportEntry& entry) const {
    return EntryMenuState(entry, menuTargets(entry));
}

// Builds the items from narrowest to widest: to-do, project, company. Agent time never gets a
// company item. Other time loses it when the report's sole company is the entry's own, and the
// to-do's second text then drops the company name too.
std::vector<ReportFocusMenuItem> ReportsModel::focusMenuItems(const ReportEntry& entry) const {
    std::vector<ReportFocus::Item> items;
    const bool hasToDo = entry.planItemId && entry.planItemTitle;
    if (entry.isAgentTime) {
        if (hasToDo)
            items.emplace_back(ReportFocus::Target::todo(*entry.planItemId), *entry.planItemTitle,
                               menuProjectText(entry));
        items.emplace_back(ReportFocus::Target::project(entry.projectId), menuProjectText(entry));
    } else {
        const std::optional<Uuid> sole = report_ ? report_->soleCompanyId() : std::nullopt;
        const bool companyShows = !(sole && *sole == entry.companyId);
        if (hasToDo)
            items.emplace_back(ReportFocus::Target::todo(*entry.planItemId), *entry.planItemTitle,
                               companyShows ? menuProjectText(entry) : entry.projectName);
        items.emplace_back(ReportFocus::Target::project(entry.projectId), menuProjectText(entry));
        if (companyShows)
            items.emplace_back(ReportFocus::Target::company(entry.companyId), entry.companyName);
    }
    std::vector<ReportFocusMenuItem> switches;
    for (ReportFocus::Item& item : items) {
        // The state is read before the item is moved into the list; the other order would compare
        // a moved-from target.
        const bool on = menuSwitchIsOn(focus_, item.target);
        switches.push_back({std::move(item), on});
    }
    return switches;
}

// A day belongs to the bucket its group starts in, with the bucket's end excluded, so a day
// starting exactly at that end goes to the next column. An empty list tells columnMenu and
// pickColumn that there is nothing to show.
std::vector<DayKey> ReportsModel::columnDays(const ReportBucket& bucket) const {
    std::vector<DayKey> days;
    for (const ReportDayGroup& group : focusedDayGroups())
        if (group.start >= bucket.start && group.start < bucket.end) days.push_back(group.day);
    return days;
}

// Gives the period a column stands for, and whether it is a single day. The days are those of the
// bucket cut to the report's range, so a week column in a report starting on Wednesday begins on
// Wednesday.
std::optional<std::pair<ReportPeriod, bool>> ReportsModel::columnPeriod(Instant start,
                                                                        Instant now) const {
    if (!report_) return std::nullopt;
    const ReportBucket* bucket = menuBucket(*report_, start);
    if (!bucket) return std::nullopt;
    const Instant from = std::max(report_->range.lower, bucket->start);
    const Instant to = std::min(report_->range.upper, bucket->end);
    if (!(to > from)) return std::nullopt;
    const DayKey first(from, calendar_);
    // The end is exclusive, so one second is taken off before naming the day: a bucket ending
    // Tuesday 00:00 has Monday as its last day.
    const DayKey last(to - std::chrono::seconds{1}, calendar_);
    const ReportPeriod custom = ReportPeriod::custom(first, last);
    const std::optional<ReportPeriodUnit> unit = custom.stepUnit(calendar_, now);
    std::vector<ReportPeriod> candidates;
    if (unit == ReportPeriodUnit::day)
        candidates = {ReportPeriod::today(), ReportPeriod::yesterday()};
    if (unit == ReportPeriodUnit::week)
        candidates = {ReportPeriod::thisWeek(), ReportPeriod::lastWeek()};
    if (unit == ReportPeriodUnit::month)
        candidates = {ReportPeriod::thisMonth(), ReportPeriod::lastMonth()};
    // A named period replaces the custom one only if its first and last day both match; otherwise
    // the column stays a custom range.
    for (const ReportPeriod& candidate : candidates)
        if (candidate.dayRange(calendar_, now) == std::make_pair(first, last))
            return std::make_pair(candidate, first == last);
    return std::make_pair(custom, first == last);
}

// Only a missing report or bucket gives no menu at all. When the segment, its column or its row
// can't be found, the menu comes back without a focus item but with what was already filled in.
std::optional<ReportColumnMenu> ReportsModel::columnMenu(Instant start,
                                                         const std::optional<Uuid>& segmentId,
                                                         Instant now) const {
    if (!report_) return std::nullopt;
    const ReportBucket* bucket = menuBucket(*report_, start);
    if (!bucket) return std::nullopt;
    ReportColumnMenu menu;
    menu.canShowEntries = !columnDays(*bucket).empty();
    if (const auto column = columnPeriod(start, now)) {
        // The open title is left out when the column covers the same days as the window's period,
        // since opening it would lead nowhere new.
        if (column->first.dayRange(calendar_, now) != period_.dayRange(calendar_, now))
            menu.openTitle = std::string(menuOpenTitle(bucket->unit));
    }
    if (!segmentId) return menu;
    const ReportChart chart = chart_ ? *chart_ : ReportChart::build(*report_, locale_);
    const auto column = std::find_if(chart.columns.begin(), chart.columns.end(),
                                     [&](const ReportChartColumn& c) { return c.start == start; });
    if (column == chart.columns.end()) return menu;
    const auto segment =
        std::find_if(column->segments.begin(), column->segments.end(),
                     [&](const ReportChartSegment& s) { return s.id() == *segmentId; });
    if (segment == column->segments.end()) return menu;
    const auto row =
        std::find_if(column->rows.begin(), column->rows.end(), [&](const ReportChartRow& r) {
            // A segment without a project takes the first row of its company, which is enough
            // because only the company name is read from it.
            return r.companyId == segment->companyId &&
                   (!segment->projectId || r.projectId == *segment->projectId);
        });
    if (row == column->rows.end()) return menu;
    ReportFocus::Item item =
        segment->projectId
            ? ReportFocus::Item(ReportFocus::Target::project(*segment->projectId),
                                row->companyName + " \u00B7 " + row->projectName)
            : ReportFocus::Item(ReportFocus::Target::company(segment->companyId), row->companyName);
    const bool on = menuSwitchIsOn(focus_, item.target);
    menu.focus = ReportFocusMenuItem{std::move(item), on};
    return menu;
}

// pickColumn works as a toggle, so a column already picked is unpicked first; without that, asking
// for its entries would clear the pick instead.
void ReportsModel::showColumnEntries(Instant start) {
    if (pickedColumnStart_ == start) setPickedColumnStart(std::nullopt);
    pickColumn(start);
}

// Picking the same start twice clears the pick, and this is settled before the bucket is looked
// up. A column without days changes nothing.
void ReportsModel::pickColumn(Instant start) {
    if (!report_) return;
    if (pickedColumnStart_ == start) {
        setPickedColumnStart(std::nullopt);
        return;
    }
    const ReportBucket* bucket = menuBucket(*report_, start);
    if (!bucket) return;
    const std::vector<DayKey> days = columnDays(*bucket);
    if (days.empty()) return;
    setPickedColumnStart(start);
    // The column's days join those already expanded, so no open day is closed by a pick.
    std::set<DayKey> expanded = expandedDays_;
    expanded.insert(days.begin(), days.end());
    setExpandedDays(std::move(expanded));
    // The serial stops at the largest int rather than overflow.
    const int last = scrollRequest_ ? scrollRequest_->serial : 0;
    // The serial rises with each pick, so a second request for the same day still differs from the
    // last: the first gets 1, the next 2.
    const int serial = last == std::numeric_limits<int>::max() ? last : last + 1;
    changes_.set(scrollRequest_, std::optional<ReportScrollRequest>({days.front(), serial}),
                 Property::scrollRequest);
}

// The column's period is worked out in full before any state changes, and a start without a column
// leaves both the range editing and the period as they were.
void ReportsModel::openColumn(Instant start, Instant now) {
    const auto column = columnPeriod(start, now);
    if (!column) return;
    setIsEditingCustomRange(false);
    setPeriod(column->first);
}

}  // namespace quib
