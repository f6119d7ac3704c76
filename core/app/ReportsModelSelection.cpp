// The selection, the focus, the expanded days and their reconciliation with each snapshot.
#include <algorithm>

#include "app/ReportsModel.hpp"

namespace quib {

namespace {

bool selectionIsOnly(const std::set<Uuid>& selection, const Uuid& id) {
    return selection.size() == 1 && *selection.begin() == id;
}

}  // namespace

std::vector<ReportEntry> ReportsModel::focusedTableEntries() const {
    if (!report_) return {};
    std::vector<ReportEntry> kept;
    for (ReportEntry& entry : tableEntries(*report_))
        if (focus_.matches(entry)) kept.push_back(std::move(entry));
    return kept;
}

std::vector<ReportAgentSection> ReportsModel::focusedAgentSections() const {
    if (!report_) return {};
    std::vector<ReportAgentSection> kept;
    for (ReportAgentSection& section : agentSections(*report_)) {
        // The focus is applied to the entries, not to the section as a whole; a section left with
        // no entries is dropped along with its heading.
        std::erase_if(section.entries,
                      [&](const ReportEntry& entry) { return !focus_.matches(entry); });
        if (!section.entries.empty()) kept.push_back(std::move(section));
    }
    return kept;
}

std::vector<ReportDayGroup> ReportsModel::focusedDayGroups() const {
    // Without a focus the held groups are returned as they are, and only the focused path below
    // drops groups that end up empty.
    if (focus_.isEmpty()) return dayGroups_;
    std::vector<ReportDayGroup> kept;
    // Each group is copied, because the filtering erases entries and dayGroups_ must stay whole
    // for when the focus is lifted.
    for (ReportDayGroup group : dayGroups_) {
        std::erase_if(group.entries,
                      [&](const ReportEntry& entry) { return !focus_.matches(entry); });
        if (!group.entries.empty()) kept.push_back(std::move(group));
    }
    return kept;
}

// Lists the selected entries that pass the focus, table entries first and agent entries after
// them. Agent sections count whether open or closed, unlike in visibleEntryIds.
std::vector<ReportEntry> ReportsModel::selectedEntries() const {
    std::vector<ReportEntry> selected;
    for (ReportEntry& entry : focusedTableEntries())
        if (selectedEntryIds_.count(entry.id)) selected.push_back(std::move(entry));
    for (ReportAgentSection& section : focusedAgentSections())
        for (ReportEntry& entry : section.entries)
            if (selectedEntryIds_.count(entry.id)) selected.push_back(std::move(entry));
    return selected;
}

// The order of these ids is what extending a selection and moving it by steps work on, so it has
// to follow the order of the lists: table entries then open agent sections for a single day, and
// the expanded day groups otherwise. Entries in closed sections and collapsed days are left out,
// so neither gesture can land on them.
std::vector<Uuid> ReportsModel::visibleEntryIds() const {
    std::vector<Uuid> ids;
    if (!report_) return ids;
    if (report_->isSingleDay()) {
        for (const ReportEntry& entry : focusedTableEntries()) ids.push_back(entry.id);
        for (const ReportAgentSection& section : focusedAgentSections()) {
            if (!openAgentSections_.count(section.companyId)) continue;
            for (const ReportEntry& entry : section.entries) ids.push_back(entry.id);
        }
        return ids;
    }
    for (const ReportDayGroup& group : focusedDayGroups()) {
        if (!expandedDays_.count(group.day)) continue;
        for (const ReportEntry& entry : group.entries) ids.push_back(entry.id);
    }
    return ids;
}

bool ReportsModel::isPicked(const DayKey& day) const {
    if (!pickedColumnStart_ || !report_) return false;
    for (const ReportBucket& bucket : report_->buckets) {
        if (bucket.start != *pickedColumnStart_) continue;
        const Instant start = day.start(report_->calendar);
        // A day belongs to the column its start falls in, with the column's end excluded. For a
        // column running from one Monday to the next, the first Monday through Sunday are picked
        // and the second Monday is not.
        return start >= bucket.start && start < bucket.end;
    }
    return false;
}

// Both the anchor, from which a range extends, and the last picked entry, from which moveSelection
// steps, are kept in line with the selection here. Replace and toggle move both; extend moves only
// the last picked entry.
void ReportsModel::selectEntry(const Uuid& id, ReportSelectionGesture gesture) {
    switch (gesture) {
        case ReportSelectionGesture::replace:
            setSelection({id});
            selectionAnchor_ = id;
            lastPickedEntryId_ = id;
            return;
        case ReportSelectionGesture::toggle: {
            std::set<Uuid> selection = selectedEntryIds_;
            // Erase returns 0 when the id was not selected, and then it is added. The entry
            // becomes the anchor even when the toggle took it out.
            if (!selection.erase(id)) selection.insert(id);
            setSelection(std::move(selection));
            selectionAnchor_ = id;
            lastPickedEntryId_ = id;
            return;
        }
        case ReportSelectionGesture::extend: {
            const std::vector<Uuid> visible = visibleEntryIds();
            const auto anchor = selectionAnchor_
                                    ? std::find(visible.begin(), visible.end(), *selectionAnchor_)
                                    : visible.end();
            const auto clicked = std::find(visible.begin(), visible.end(), id);
            // With no anchor, or with either end not visible, there is no range to span, so the
            // click counts as a plain one and sets a new anchor.
            if (anchor == visible.end() || clicked == visible.end()) {
                selectEntry(id, ReportSelectionGesture::replace);
                return;
            }
            const auto [low, high] = std::minmax(anchor, clicked);
            // The click may lie above or below the anchor, hence the ordering, and one past high
            // is needed because the end of a range is excluded. With A B C D E visible, the anchor
            // on D and a click on B, this selects B, C and D. The anchor stays on D, so a
            // following extend to E gives D and E.
            setSelection(std::set<Uuid>(low, high + 1));
            lastPickedEntryId_ = id;
            return;
        }
    }
}

void ReportsModel::selectEntries(const std::vector<Uuid>& ids) {
    if (report_ && !ids.empty()) {
        // An entry the report doesn't hold yet, such as one written since the last snapshot, calls
        // for a fresh read first.
        const bool missing =
            std::any_of(ids.begin(), ids.end(), [&](const Uuid& id) { return !findEntry(id); });
        if (missing) refresh(clock_());
    }
    // Set after the refresh, because applying a snapshot removes selected ids that are not in its
    // report.
    setSelection(std::set<Uuid>(ids.begin(), ids.end()));
    selectionAnchor_ = ids.empty() ? std::nullopt : std::optional<Uuid>(ids.front());
    lastPickedEntryId_ = selectionAnchor_;
    // A report over several days opens the days that hold a selected entry, so that the selection
    // can be seen; days already open stay open.
    if (report_ && !report_->isSingleDay()) {
        std::set<DayKey> days = expandedDays_;
        for (const ReportDayGroup& group : dayGroups_) {
            const bool holds =
                std::any_of(group.entries.begin(), group.entries.end(), [&](const ReportEntry& e) {
                    return std::find(ids.begin(), ids.end(), e.id) != ids.end();
                });
            if (holds) days.insert(group.day);
        }
        setExpandedDays(std::move(days));
    }
}

void ReportsModel::clearSelection() {
    setSelection({});
    selectionAnchor_.reset();
    lastPickedEntryId_.reset();
}

// Steps from the last picked entry and stops at the ends instead of wrapping. With five visible
// entries and the pick at index 3, a step of 3 gives 6, clamped to 4. Returns nothing, and changes
// nothing, when no entry is visible.
std::optional<Uuid> ReportsModel::moveSelection(int step) {
    const std::vector<Uuid> visible = visibleEntryIds();
    if (visible.empty()) return std::nullopt;
    const auto picked = lastPickedEntryId_
                            ? std::find(visible.begin(), visible.end(), *lastPickedEntryId_)
                            : visible.end();
    std::ptrdiff_t target;
    const auto last = static_cast<std::ptrdiff_t>(visible.size()) - 1;
    if (picked != visible.end()) {
        target = std::clamp<std::ptrdiff_t>((picked - visible.begin()) + step, 0, last);
    } else {
        // With no pick, or one that is no longer visible, a step back starts at the last entry and
        // any other step at the first.
        target = step < 0 ? last : 0;
    }
    const Uuid id = visible[static_cast<std::size_t>(target)];
    selectEntry(id, ReportSelectionGesture::replace);
    return id;
}

// A click on the block that is the whole selection deselects it; a click on one of several
// selected blocks narrows the selection to that one. The result tells whether the block is
// selected afterwards.
bool ReportsModel::clickTimelineBlock(const Uuid& id) {
    if (selectionIsOnly(selectedEntryIds_, id)) {
        clearSelection();
        return false;
    }
    // A focus that filters the entry out is lifted first, or the selected entry would be missing
    // from the lists.
    clearFocusHiding(id);
    selectEntry(id, ReportSelectionGesture::replace);
    return true;
}

// The pointer leads into report_, so it must not be kept across a refresh or anything else that
// replaces the report. Null means there is no report or the id is in neither list.
const ReportEntry* ReportsModel::findEntry(const Uuid& id) const {
    if (!report_) return nullptr;
    for (const ReportEntry& entry : report_->entries)
        if (entry.id == id) return &entry;
    for (const ReportEntry& entry : report_->agentEntries)
        if (entry.id == id) return &entry;
    return nullptr;
}

void ReportsModel::clearFocusHiding(const Uuid& id) {
    if (focus_.isEmpty()) return;
    const ReportEntry* entry = findEntry(id);
    // An id the report doesn't hold leaves the focus alone, since nothing tells whether the focus
    // would hide it.
    if (entry && !focus_.matches(entry->companyId, entry->projectId, entry->planItemId))
        setFocus(ReportFocus());
}

void ReportsModel::focusOn(const ReportFocus::Item& item, bool adding, int clickCount) {
    setFocus(focus_.clicked(item, adding, clickCount));
    // Comes after setFocus, because the trim filters by the focus now in force.
    trimSelectionToFocus();
}

void ReportsModel::clearFocus() {
    if (!focus_.isEmpty()) setFocus(ReportFocus());
}

// Collects what the focused table, agent sections and day groups hold, including closed sections
// and collapsed days: being folded away doesn't cost an entry its selection here. Without a focus
// the selection is kept whole, but an anchor found in none of the lists is still cleared.
void ReportsModel::trimSelectionToFocus() {
    if (!report_) return;
    std::set<Uuid> shown;
    for (const ReportEntry& entry : focusedTableEntries()) shown.insert(entry.id);
    for (const ReportAgentSection& section : focusedAgentSections())
        for (const ReportEntry& entry : section.entries) shown.insert(entry.id);
    for (const ReportDayGroup& group : focusedDayGroups())
        for (const ReportEntry& entry : group.entries) shown.insert(entry.id);
    if (!focus_.isEmpty() && !selectedEntryIds_.empty()) {
        std::set<Uuid> kept;
        for (const Uuid& id : selectedEntryIds_)
            if (shown.count(id)) kept.insert(id);
        setSelection(std::move(kept));
    }
    if (selectionAnchor_ && !shown.count(*selectionAnchor_)) selectionAnchor_.reset();
}

// Clears the anchor and the last picked entry too if they are among the ids, so no later extend or
// step starts from a dropped entry.
void ReportsModel::dropFromSelection(const std::set<Uuid>& ids) {
    std::set<Uuid> kept;
    for (const Uuid& id : selectedEntryIds_)
        if (!ids.count(id)) kept.insert(id);
    setSelection(std::move(kept));
    if (selectionAnchor_ && ids.count(*selectionAnchor_)) selectionAnchor_.reset();
    if (lastPickedEntryId_ && ids.count(*lastPickedEntryId_)) lastPickedEntryId_.reset();
}

void ReportsModel::toggleDay(const DayKey& day) {
    std::set<DayKey> days = expandedDays_;
    if (!days.count(day)) {
        days.insert(day);
        setExpandedDays(std::move(days));
        return;
    }
    // Collapsing a day also deselects its entries. They are taken from the unfocused dayGroups_,
    // so entries the focus hides are deselected as well.
    days.erase(day);
    setExpandedDays(std::move(days));
    for (const ReportDayGroup& group : dayGroups_) {
        if (group.day != day) continue;
        std::set<Uuid> ids;
        for (const ReportEntry& entry : group.entries) ids.insert(entry.id);
        dropFromSelection(ids);
        return;
    }
}

void ReportsModel::windowClosed() {
    if (agentTimeOverride_) setAgentTimeOverride(std::nullopt);
    clearFocus();
}

// Called by apply once report_ and dayGroups_ hold the new snapshot, which clearFocusHiding and
// trimSelectionToFocus depend on, as both read those members instead of the arguments.
void ReportsModel::reconcileWindowState(
    const Report& report, const std::vector<ReportDayGroup>& dayGroups,
    const std::optional<std::vector<ReportDayGroup>>& previousDayGroups) {
    // Set when the range has moved. The first snapshot after that starts the window's state over
    // instead of carrying it across, and the flag is cleared so that later snapshots of the same
    // range reconcile. The focus is not reset.
    if (resetsWindowState_) {
        resetsWindowState_ = false;
        setExpandedDays(ReportDayGroup::initiallyExpandedDays(report, period_, dayGroups));
        setSelection({});
        setPickedColumnStart(std::nullopt);
        selectionAnchor_.reset();
        lastPickedEntryId_.reset();
        setUnfoldedAgentRows({});
        setAgentMark(std::nullopt);
        setAgentCopyOffer(std::nullopt);
        return;
    }
    if (agentMark_) {
        // The mark survives only while its entry is still there, has ended and covers the whole
        // marked range. Touching bounds count as covered: an entry from 9:00 to 10:00 still holds
        // a mark from 9:15 to 10:00, but not once it is shortened to 9:50.
        const bool holds = std::any_of(report.agentEntries.begin(), report.agentEntries.end(),
                                       [&](const ReportEntry& e) {
                                           return e.id == agentMark_->entryId && e.endedAt &&
                                                  !(e.startedAt > agentMark_->range.lower) &&
                                                  !(agentMark_->range.upper > *e.endedAt);
                                       });
        if (!holds) setAgentMark(std::nullopt);
    }
    if (!report.isSingleDay()) {
        std::set<DayKey> fresh;
        for (const ReportDayGroup& group : dayGroups) fresh.insert(group.day);
        if (previousDayGroups)
            for (const ReportDayGroup& group : *previousDayGroups) fresh.erase(group.day);
        if (!fresh.empty()) {
            std::set<DayKey> days = expandedDays_;
            for (const DayKey& day :
                 ReportDayGroup::initiallyExpandedDays(report, period_, dayGroups))
                if (fresh.count(day)) days.insert(day);
            setExpandedDays(std::move(days));
        }
    }
    std::set<Uuid> present;
    for (const ReportEntry& entry : report.entries) present.insert(entry.id);
    // Agent entries can stay selected only in a single day's report; over several days only the
    // report's own entries count as present.
    if (report.isSingleDay())
        for (const ReportEntry& entry : report.agentEntries) present.insert(entry.id);
    {
        std::set<Uuid> kept;
        for (const Uuid& id : selectedEntryIds_)
            if (present.count(id)) kept.insert(id);
        setSelection(std::move(kept));
    }
    // A pick waits here until a snapshot holds its entry, and is then used up. The focus hiding it
    // must go first, or the trim at the end would take the entry out of the selection again.
    if (pendingPick_ && present.count(*pendingPick_)) {
        const Uuid pick = *pendingPick_;
        pendingPick_.reset();
        clearFocusHiding(pick);
        setSelection({pick});
        selectionAnchor_ = pick;
        lastPickedEntryId_ = pick;
    }
    if (selectionAnchor_ && !present.count(*selectionAnchor_)) selectionAnchor_.reset();
    if (lastPickedEntryId_ && !present.count(*lastPickedEntryId_)) lastPickedEntryId_.reset();
    if (pickedColumnStart_) {
        // The picked column is known by its start alone, so it is dropped when no bucket of the
        // new report begins at that exact moment.
        const bool starts =
            std::any_of(report.buckets.begin(), report.buckets.end(),
                        [&](const ReportBucket& b) { return b.start == *pickedColumnStart_; });
        if (!starts) setPickedColumnStart(std::nullopt);
    }
    // Runs last, on the settled selection: an entry may still be present yet no longer match the
    // focus, for instance after it moved to another project.
    trimSelectionToFocus();
}

}  // namespace quib
