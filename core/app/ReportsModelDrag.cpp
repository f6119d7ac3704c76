// Drags on the report's day timeline: which edge of an entry may move, the drag's limits
// from the entry's neighbours, the pointer followed without redrawing inside a minute step,
// and the one write that saves the new times.
#include <algorithm>
#include <chrono>

#include "app/ReportsModel.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "reports/ReportWording.hpp"

namespace quib {

namespace {

std::int64_t dragWholeSecondOf(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
}

// The entry's to-do counts only when the entry carries its title.
std::optional<Uuid> dragTodoKey(const ReportEntry& entry) {
    return entry.planItemTitle ? entry.planItemId : std::nullopt;
}

}  // namespace

std::string ReportsModel::noToDoText(const LevelNames& names) {
    return ReportWording::noToDoText(names);
}

std::optional<RefusedPress> ReportsModel::timelineRefusal(const Uuid& id) const {
    const ReportEntry* entry = findEntry(id);
    if (!entry || entry->isAgentTime) return std::nullopt;
    if (entry->isRunning()) return RefusedPress::runningEnd();
    return std::nullopt;
}

std::optional<TimelineDrag::Part> ReportsModel::timelineDragPart(const Uuid& id,
                                                                 TimelineDrag::Part part) const {
    if (!report_ || !report_->isSingleDay()) return std::nullopt;
    const ReportEntry* entry = findEntry(id);
    if (!entry || entry->isAgentTime) return std::nullopt;
    const bool startsBefore = entry->startedAt < report_->range.lower;
    if (!entry->endedAt) {
        if (startsBefore) return std::nullopt;
        return TimelineDrag::Part::start;
    }
    const bool endsAfter = *entry->endedAt > report_->range.upper;
    switch (part) {
        case TimelineDrag::Part::start:
            if (startsBefore) return std::nullopt;
            break;
        case TimelineDrag::Part::end:
            if (endsAfter) return std::nullopt;
            break;
        case TimelineDrag::Part::whole:
            if (startsBefore || endsAfter) return std::nullopt;
            break;
    }
    return part;
}

bool ReportsModel::beginTimelineDrag(const Uuid& id, TimelineDrag::Part part,
                                     const ReportTimelineAxis& axis, double width) {
    if (timelineDrag_) return false;
    const std::optional<TimelineDrag::Part> allowed = timelineDragPart(id, part);
    if (!allowed) return false;
    const ReportEntry* found = findEntry(id);
    // An axis that ends before it starts comes from no report: nothing to drag along.
    if (!found || axis.end < axis.start) return false;
    const ReportEntry entry = *found;

    std::optional<Instant> previousEnd;
    std::optional<Instant> nextStart;
    const std::optional<Uuid> todo = dragTodoKey(entry);
    for (const ReportEntry& other : report_->entries) {
        if (other.id == entry.id || other.isAgentTime || other.projectId != entry.projectId ||
            dragTodoKey(other) != todo)
            continue;
        // A neighbour shorter than a whole second holds nothing.
        if (other.endedAt &&
            dragWholeSecondOf(*other.endedAt) <= dragWholeSecondOf(other.startedAt))
            continue;
        if (other.endedAt && *other.endedAt <= entry.startedAt)
            previousEnd = previousEnd ? std::max(*previousEnd, *other.endedAt) : *other.endedAt;
        if (entry.endedAt && other.startedAt >= *entry.endedAt)
            nextStart = nextStart ? std::min(*nextStart, other.startedAt) : other.startedAt;
    }

    selectEntry(id, ReportSelectionGesture::replace);
    const TimelineDrag drag(id, *allowed, entry.startedAt, entry.endedAt, previousEnd, nextStart,
                            InstantRange{axis.start, axis.end}, axis.secondsPerPoint(width));
    timelineDragCarry_ = drag;
    changes_.set(timelineDrag_, drag, Property::timelineDrag);
    return true;
}

void ReportsModel::moveTimelineDrag(double dx, double distance) {
    if (!timelineDrag_ || !timelineDragCarry_) return;
    TimelineDrag& carry = *timelineDragCarry_;
    carry.move(dx, distance);
    // The view redraws per minute step or change of speed, not per pointer event.
    if (timelineDrag_->minutes() == carry.minutes() && timelineDrag_->gain == carry.gain) return;
    changes_.set(timelineDrag_, carry, Property::timelineDrag);
}

void ReportsModel::clearTimelineDrag() {
    changes_.set(timelineDrag_, std::nullopt, Property::timelineDrag);
    timelineDragCarry_.reset();
}

void ReportsModel::cancelTimelineDrag() {
    clearTimelineDrag();
}

bool ReportsModel::endTimelineDrag(Instant now) {
    if (!timelineDrag_) return false;
    const TimelineDrag drag = *timelineDrag_;
    // A report computed a moment ago limits by the now it shows.
    const Instant effectiveNow = report_ ? std::min(report_->now, now) : now;
    if (!drag.changes(effectiveNow)) {
        clearTimelineDrag();
        return false;
    }
    const TimelineDrag::Times moved = drag.times(effectiveNow);

    const std::optional<std::optional<TimeEntry>> read = this->read(
        [&](Database& db) { return fetchRecord<TimeEntry>(db, columnValue(drag.entryId)); });
    if (!read) {
        clearTimelineDrag();
        return false;
    }
    if (!*read) {
        setLastError(std::string(entryGoneSentence));
        clearTimelineDrag();
        return false;
    }
    const TimeEntry& stored = **read;
    // Only the dragged edges take the drag's times; the other edge is what is stored now,
    // which another Mac may have changed while the pointer was down.
    const Instant start = drag.part == TimelineDrag::Part::end ? stored.startedAt : moved.start;
    const std::optional<Instant> end =
        drag.part == TimelineDrag::Part::start ? stored.endedAt : moved.end;
    const EntryFields loaded{stored.projectId, stored.planItemId, stored.startedAt, stored.endedAt,
                             stored.note};
    const EntryEdit edit{drag.entryId,
                         stored.projectId,
                         stored.planItemId,
                         start,
                         end,
                         stored.note,
                         true,
                         std::nullopt,
                         loaded,
                         false};
    const std::optional<std::string> key = db_->deviceKey();
    bool saved = true;
    try {
        db_->write([&] { TimeEntryService::updateInWrite(db_->writer(), key, edit, now); });
    } catch (const std::exception& error) {
        failed(error);
        saved = false;
    }
    if (saved) {
        setLastError(std::nullopt);
        setSavedEntryId(drag.entryId);
        refresh(now);
    }
    clearTimelineDrag();
    return saved;
}

}  // namespace quib
